#!/usr/bin/env bash
# Writes the HTML pages in several encodings and, as the oracle, what ICU's uconv reads from each page in the
# encoding that the page declares (UTF-16LE without a byte-order mark, *.utf16le). Run once; the outputs are
# checked in and the HTML loading tests compare against them.
set -euo pipefail
cd "$(dirname "$0")"

# The byte-order mark, written into the sources that start with one (uconv keeps it in UTF-8 and UTF-16).
bom=$'\xEF\xBB\xBF'

# page <name> <encoding written> <encoding read by the oracle> <UTF-8 source text>
page() {
  local name=$1 written=$2 read=$3 source=$4
  printf '%s' "$source" | uconv -f UTF-8 -t "$written" >"$name.html"
  uconv --remove-signature -f "$read" -t UTF-16LE <"$name.html" >"$name.utf16le"
}

page cp1251-http-equiv windows-1251 windows-1251 '<html><head><meta http-equiv="Content-Type" content="text/html; charset=windows-1251"><title>Привет</title></head><body>Съешь же ещё этих мягких французских булок</body></html>'
page cp1255-meta-charset windows-1255 windows-1255 '<!DOCTYPE html><html dir="rtl"><head><meta charset="windows-1255"></head><body>שלום עולם – ₪ 100</body></html>'
page iso-8859-8-i ISO-8859-8 ISO-8859-8 '<html><head><META HTTP-EQUIV="content-type" CONTENT="text/html;charset=ISO-8859-8-I"></head><body>עברית לוגית</body></html>'
page shift-jis Shift_JIS windows-932 '<html><head><meta content="text/html; charset=Shift_JIS" http-equiv="Content-Type"></head><body>日本語のテキスト、ひらがなとカタカナ</body></html>'
page euc-jp EUC-JP EUC-JP '<html><head><meta http-equiv=Content-Type content="text/html; charset=euc-jp"></head><body>日本語のページ</body></html>'
page koi8-r KOI8-R KOI8-R "<html><head><meta http-equiv='Content-Type' content='text/html; charset=koi8-r'></head><body>Широкая электрификация</body></html>"
page latin1 ISO-8859-1 ISO-8859-1 '<html><head><meta http-equiv="Content-Type" content="text/html; charset=iso-8859-1"></head><body>Crème brûlée, déjà vu, naïve</body></html>'
page greek-after-comment windows-1253 windows-1253 '<html><head><!-- <meta charset="windows-1251"> is an old header --><meta charset=windows-1253></head><body>Καλημέρα κόσμε</body></html>'
page no-meta windows-1252 windows-1252 '<html><body>Café – “quoted” € 5</body></html>'
page utf16-meta-on-utf8 UTF-8 UTF-8 '<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-16"></head><body>Größe ≠ 10 €</body></html>'
page utf8-bom-wins UTF-8 UTF-8 "$bom"'<html><head><meta charset="windows-1251"></head><body>Ünïcödé ✓</body></html>'
page utf16le-bom UTF-16LE UTF-16LE "$bom"'<html><head><meta charset="windows-1252"></head><body>Двунаправленный עברית ✓</body></html>'
page utf16be-bom UTF-16BE UTF-16BE "$bom"'<html><body>Big-endian ✓ 𝄞</body></html>'

#!/usr/bin/env python3
# Writes encodingPages.inc, the encoding fixtures of the filler tests: one page per character set, named by
# a META tag, with the text that Python's codecs read from its body bytes (as UTF-8), and one page as UTF-8
# and as UTF-16 with byte-order marks.  Run from this folder: python3 make_encoding_pages.py
import pathlib

TEXTS = {
    "cp1255": "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u20aa 12",
    "cp1251": "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440 \u2116 5",
    "koi8-r": "\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451",
    "iso-8859-2": "\u017b\u00f3\u0142w \u0161\u010d\u0159 \u0150\u0171",
}
META = {"cp1255": "windows-1255", "cp1251": "windows-1251", "koi8-r": "koi8-r", "iso-8859-2": "iso-8859-2"}


def literal(data: bytes) -> str:
    return '"' + "".join("\\x%02x" % b for b in data) + '"'


lines = ["// Made by make_encoding_pages.py from Python's codecs; do not edit."]
for codec, text in TEXTS.items():
    head = '<html><head><meta http-equiv="Content-Type" content="text/html; charset=%s"></head><body><p>' % META[codec]
    body = text.encode(codec)
    page = head.encode("ascii") + body + b"</p></body></html>"
    lines.append("{%s, std::string(%s, %d), %s}," % (
        '"' + codec + '"', literal(page), len(page), literal(body.decode(codec).encode("utf-8"))))
sample = '<html><body><p>Gr\u00fc\u00dfe \u05e9\u05dc\u05d5\u05dd \u041c\u0438\u0440</p><ol><li>a<li>b</ol></body></html>'
utf8 = b"\xef\xbb\xbf" + sample.encode("utf-8")
utf16 = b"\xff\xfe" + sample.encode("utf-16-le")
lines.append("#define VD_SAME_PAGE_UTF8 std::string(%s, %d)" % (literal(utf8), len(utf8)))
lines.append("#define VD_SAME_PAGE_UTF16 std::string(%s, %d)" % (literal(utf16), len(utf16)))
(pathlib.Path(__file__).parent / "encodingPages.inc").write_text("\n".join(lines) + "\n")

#include "lib/richview/rtf/RTFReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>

#include "lib/common/vdLocaleInfo.h"
#include "lib/common/vdSymbolFonts.h"
#include "platform/CodePage.h"

namespace vd::rtf {

const TRTFList* TRTFDocument::FindList(int id) const {
  for (const TRTFList& list : Lists)
    if (list.Id == id) return &list;
  return nullptr;
}

const TRTFListOverride* TRTFDocument::FindOverride(int number) const {
  for (const TRTFListOverride& o : ListOverrides)
    if (o.Number == number) return &o;
  return nullptr;
}

namespace {

// Where the text of a group goes.
enum class TDest : uint8_t {
  Normal,
  Skip,
  FontTable,
  ColorTable,
  ListTable,
  List,
  ListLevel,
  LevelText,
  ListOverrideTable,
  ListOverride,
  Pict,
  FieldInst,
  ListText,
  ShapeInst,
  ShapeName,
  ShapeValue,
  UprAnsi,
};

// Character properties as the file states them (font and colour numbers not yet looked up).
struct TRawChar {
  int Font = -1;
  int Size = 24;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false, Hidden = false;
  int Color = 0;
  int Back = 0;
  int VShift = 0;
  int Spacing = 0;
  TRTFDirection Direction = rtfdNone;
  std::u16string Link;
  bool operator==(const TRawChar&) const = default;
};

struct TState {
  TDest Dest = TDest::Normal;
  TRawChar Chr;
  TRTFParaFormat Para;
  int TableDepth = 0;     // \itap: 1 in a table, 2 in a table nested in a cell, ... (with \intbl)
  bool NestProps = false;  // inside \nesttableprops: the row definition is a nested table's
  bool Footnote = false;   // inside a footnote (whose text is not read)
  int UnicodeSkip = 1;    // \uc
  std::u16string FieldLink;  // the link of the field whose instruction was read in this group
  // The text a field displays from its instruction (a MACROBUTTON's), shown where its result shows nothing;
  // set in the field's own group (FieldOwner) and seen by the groups inside it.
  std::u16string FieldText;
  TRawChar FieldTextChr;
  bool FieldOwner = false;
  bool FieldResult = false;  // this group is a field's result
  int64_t ResultStart = 0;   // the reader's shown units when the result began
};

// A table being read at one depth: the row definition the file gave last, the cells of the current row, the
// rows so far.
struct TTableLevel {
  TRTFRow RowDef;
  TRTFCell CellDef;
  std::vector<std::vector<TRTFBlock>> RowContent;
  std::vector<TRTFBlock> CellContent;
  std::unique_ptr<TRTFTable> Table;
  int64_t Cells = 0;  // cells of the open table
};

// How footnotes or endnotes are numbered: the next number and its form ("ar" 1 2 3, "alc" a b c, "auc"
// A B C, "rlc" i ii iii, "ruc" I II III, "chi" * \u2020 \u2021 \u00A7, as the \ftnn... words name them).
struct TNoteNumbering {
  int Next = 1;
  std::string Form;
};

// A footnote mark put into the text, until its footnote says whether it is an endnote.
struct TNoteMark {
  int64_t Paragraph = 0;  // the paragraph it is in (the count of paragraphs ended before it)
  size_t Inline = 0, Offset = 0, Length = 0;
};

std::u16string romanNumber(int n) {
  static constexpr std::pair<int, const char16_t*> kParts[] = {
      {1000, u"m"}, {900, u"cm"}, {500, u"d"}, {400, u"cd"}, {100, u"c"}, {90, u"xc"}, {50, u"l"},
      {40, u"xl"},  {10, u"x"},   {9, u"ix"},  {5, u"v"},    {4, u"iv"},  {1, u"i"}};
  std::u16string out;
  for (const auto& [value, letters] : kParts)
    for (; n >= value; n -= value) out += letters;
  return out;
}

// The text of note number `n` in the form `form`.
std::u16string noteNumber(int n, const std::string& form) {
  std::u16string out;
  if ((form == "rlc" || form == "ruc") && n > 0 && n < 4000) {
    out = romanNumber(n);
  } else if ((form == "alc" || form == "auc") && n > 0) {
    // a ... z, then aa ... zz, as word processors count on
    out.assign(static_cast<size_t>(std::min((n - 1) / 26 + 1, 100)), static_cast<char16_t>(u'a' + (n - 1) % 26));
  } else if (form == "chi" && n > 0) {
    static constexpr char16_t kSigns[] = {u'*', u'\u2020', u'\u2021', u'\u00A7'};
    out.assign(static_cast<size_t>(std::min((n - 1) / 4 + 1, 100)), kSigns[(n - 1) % 4]);
  } else {
    for (char c : std::to_string(n)) out.push_back(static_cast<char16_t>(c));
  }
  if (form == "ruc" || form == "auc")
    for (char16_t& c : out) c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

struct TFont {
  std::u16string Name;
  int Charset = 0;
  bool CharsetGiven = false;  // without \fcharset the font's bytes are in the document's code page
  unsigned CodePage = 0;      // 0: from the charset
  TRTFFontFamily Family = rtfffNil;
};

// The code page of a font's bytes: its \cpg, else its charset's, else the document's.
unsigned fontCodePage(const TFont& f, unsigned documentCodePage) {
  if (f.CodePage) return f.CodePage;
  unsigned cp = 0;
  if (f.CharsetGiven && f.Charset != DEFAULT_CHARSET && f.Charset != SYMBOL_CHARSET &&
      CharSet2CodePage(static_cast<uint8_t>(f.Charset), cp))
    return cp;
  return documentCodePage;
}

struct TReadError {
  std::string Message;
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Where a field instruction goes on after its field word (`word`, upper case; compared regardless of case),
// past the blanks before the word; npos when the instruction begins with another word.
size_t afterFieldWord(const std::u16string& instruction, std::u16string_view word) {
  const size_t i = instruction.find_first_not_of(u" \t\r\n");
  if (i == std::u16string::npos || instruction.size() - i < word.size()) return std::u16string::npos;
  for (size_t k = 0; k < word.size(); ++k) {
    char16_t c = instruction[i + k];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c != word[k]) return std::u16string::npos;
  }
  return i + word.size();
}

// The link target of a HYPERLINK field instruction; empty for other fields.
std::u16string hyperlinkTarget(const std::u16string& instruction) {
  size_t i = afterFieldWord(instruction, u"HYPERLINK");
  if (i == std::u16string::npos) return {};
  std::u16string target;
  bool local = false;
  while (i < instruction.size()) {
    while (i < instruction.size() && (instruction[i] == u' ' || instruction[i] == u'\t')) ++i;
    if (i >= instruction.size()) break;
    if (instruction[i] == u'\\') {  // a switch: \l names a bookmark, the others take a quoted value
      if (i + 1 < instruction.size() && instruction[i + 1] == u'l') local = true;
      i += 2;
      continue;
    }
    std::u16string word;
    if (instruction[i] == u'"') {
      const size_t end = instruction.find(u'"', i + 1);
      word = instruction.substr(i + 1, end == std::u16string::npos ? std::u16string::npos : end - i - 1);
      i = end == std::u16string::npos ? instruction.size() : end + 1;
    } else {
      const size_t end = instruction.find_first_of(u" \t", i);
      word = instruction.substr(i, end == std::u16string::npos ? std::u16string::npos : end - i);
      i = end == std::u16string::npos ? instruction.size() : end;
    }
    if (target.empty() || local) {
      target = local && !target.empty() ? target + u"#" + word : (local ? u"#" + word : word);
      local = false;
    }
  }
  return target;
}

// The text a MACROBUTTON field displays: the instruction's text after the macro's name (template
// placeholders such as "Enter your text here"); empty for other fields.
std::u16string macroButtonText(const std::u16string& instruction) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  size_t i = afterFieldWord(instruction, u"MACROBUTTON");
  if (i == std::u16string::npos) return {};
  if (i < instruction.size() && !blank(instruction[i])) return {};  // another word that starts alike
  while (i < instruction.size() && blank(instruction[i])) ++i;
  while (i < instruction.size() && !blank(instruction[i])) ++i;  // the macro's name
  while (i < instruction.size() && blank(instruction[i])) ++i;
  size_t end = instruction.size();
  while (end > i && blank(instruction[end - 1])) --end;
  return instruction.substr(i, end - i);
}

enum class TWord : uint8_t {
  // destinations
  fonttbl,
  colortbl,
  listtable,
  list,
  listlevel,
  leveltext,
  listoverridetable,
  listoverride,
  lfolevel,
  pict,
  shppict,
  shpinst,
  sn,
  sv,
  fldinst,
  fldrslt,
  upr,
  ud,
  listtext,
  footnote,
  nesttableprops,
  skip,
  // document and tables of the header
  ansicpg,
  mac,
  pc,
  pca,
  deff,
  f,
  fcharset,
  cpg,
  fnil,
  froman,
  fswiss,
  fmodern,
  fscript,
  fdecor,
  ftech,
  red,
  green,
  blue,
  listid,
  levelnfc,
  levelstartat,
  ls,
  ilvl,
  // characters
  plain,
  b,
  i,
  ul,
  ulnone,
  strike,
  fs,
  cf,
  cb,
  highlight,
  super,
  sub,
  nosupersub,
  up,
  dn,
  expnd,
  expndtw,
  rtlch,
  ltrch,
  v,
  // paragraphs
  pard,
  ql,
  qr,
  qc,
  qj,
  li,
  ri,
  fi,
  sb,
  sa,
  sl,
  slmult,
  rtlpar,
  ltrpar,
  keep,
  keepn,
  intbl,
  itap,
  cbpat,
  brdrb,
  brdrt,
  brdrl,
  brdrr,
  brdrcf,
  // tables
  trowd,
  trleft,
  cellx,
  clmgf,
  clmrg,
  clvmgf,
  clvmrg,
  clcbpat,
  clvertalt,
  clvertalc,
  clvertalb,
  cell,
  row,
  nestcell,
  nestrow,
  trbrdrt,
  trbrdrl,
  trbrdrb,
  trbrdrr,
  trbrdrh,
  trbrdrv,
  clbrdrt,
  clbrdrl,
  clbrdrb,
  clbrdrr,
  brdrw,
  brdrkind,
  brdrnone,
  // notes
  chftn,
  ftnalt,
  ftnstart,
  aftnstart,
  ftnn,
  aftnn,
  // text
  par,
  line,
  tab,
  page,
  sect,
  emdash,
  endash,
  bullet,
  lquote,
  rquote,
  ldblquote,
  rdblquote,
  emspace,
  enspace,
  qmspace,
  zwj,
  zwnj,
  ltrmark,
  rtlmark,
  u,
  uc,
  bin,
  // pictures
  pngblip,
  jpegblip,
  otherblip,
  picw,
  pich,
  picwgoal,
  pichgoal,
  picscalex,
  picscaley,
};

const std::map<std::string_view, TWord>& words() {
  static const std::map<std::string_view, TWord> table = [] {
    std::map<std::string_view, TWord> t = {
        {"fonttbl", TWord::fonttbl},
        {"colortbl", TWord::colortbl},
        {"listtable", TWord::listtable},
        {"list", TWord::list},
        {"listlevel", TWord::listlevel},
        {"leveltext", TWord::leveltext},
        {"listoverridetable", TWord::listoverridetable},
        {"listoverride", TWord::listoverride},
        {"lfolevel", TWord::lfolevel},
        {"pict", TWord::pict},
        {"shppict", TWord::shppict},
        {"shpinst", TWord::shpinst},
        {"sn", TWord::sn},
        {"sv", TWord::sv},
        {"fldinst", TWord::fldinst},
        {"fldrslt", TWord::fldrslt},
        {"upr", TWord::upr},
        {"ud", TWord::ud},
        {"listtext", TWord::listtext},
        {"pntext", TWord::listtext},
        {"ansicpg", TWord::ansicpg},
        {"mac", TWord::mac},
        {"pc", TWord::pc},
        {"pca", TWord::pca},
        {"deff", TWord::deff},
        {"f", TWord::f},
        {"fcharset", TWord::fcharset},
        {"cpg", TWord::cpg},
        {"fnil", TWord::fnil},
        {"froman", TWord::froman},
        {"fswiss", TWord::fswiss},
        {"fmodern", TWord::fmodern},
        {"fscript", TWord::fscript},
        {"fdecor", TWord::fdecor},
        {"ftech", TWord::ftech},
        {"red", TWord::red},
        {"green", TWord::green},
        {"blue", TWord::blue},
        {"listid", TWord::listid},
        {"levelnfc", TWord::levelnfc},
        {"levelnfcn", TWord::levelnfc},
        {"levelstartat", TWord::levelstartat},
        {"ls", TWord::ls},
        {"ilvl", TWord::ilvl},
        {"plain", TWord::plain},
        {"b", TWord::b},
        {"i", TWord::i},
        {"ul", TWord::ul},
        {"ulnone", TWord::ulnone},
        {"strike", TWord::strike},
        {"striked", TWord::strike},
        {"fs", TWord::fs},
        {"cf", TWord::cf},
        {"cb", TWord::cb},
        {"highlight", TWord::highlight},
        {"chcbpat", TWord::cb},
        {"super", TWord::super},
        {"sub", TWord::sub},
        {"nosupersub", TWord::nosupersub},
        {"up", TWord::up},
        {"dn", TWord::dn},
        {"expnd", TWord::expnd},
        {"expndtw", TWord::expndtw},
        {"rtlch", TWord::rtlch},
        {"ltrch", TWord::ltrch},
        {"v", TWord::v},
        {"pard", TWord::pard},
        {"ql", TWord::ql},
        {"qr", TWord::qr},
        {"qc", TWord::qc},
        {"qj", TWord::qj},
        {"qd", TWord::qj},
        {"li", TWord::li},
        {"ri", TWord::ri},
        {"fi", TWord::fi},
        {"sb", TWord::sb},
        {"sa", TWord::sa},
        {"sl", TWord::sl},
        {"slmult", TWord::slmult},
        {"rtlpar", TWord::rtlpar},
        {"ltrpar", TWord::ltrpar},
        {"keep", TWord::keep},
        {"keepn", TWord::keepn},
        {"intbl", TWord::intbl},
        {"itap", TWord::itap},
        {"cbpat", TWord::cbpat},
        {"brdrb", TWord::brdrb},
        {"brdrt", TWord::brdrt},
        {"brdrl", TWord::brdrl},
        {"brdrr", TWord::brdrr},
        {"brdrcf", TWord::brdrcf},
        {"trowd", TWord::trowd},
        {"trleft", TWord::trleft},
        {"cellx", TWord::cellx},
        {"clmgf", TWord::clmgf},
        {"clmrg", TWord::clmrg},
        {"clvmgf", TWord::clvmgf},
        {"clvmrg", TWord::clvmrg},
        {"clcbpat", TWord::clcbpat},
        {"clvertalt", TWord::clvertalt},
        {"clvertalc", TWord::clvertalc},
        {"clvertalb", TWord::clvertalb},
        {"cell", TWord::cell},
        {"row", TWord::row},
        {"nestcell", TWord::nestcell},
        {"nestrow", TWord::nestrow},
        {"nesttableprops", TWord::nesttableprops},
        {"footnote", TWord::footnote},
        {"chftn", TWord::chftn},
        {"ftnalt", TWord::ftnalt},
        {"ftnstart", TWord::ftnstart},
        {"aftnstart", TWord::aftnstart},
        {"par", TWord::par},
        {"line", TWord::line},
        {"softline", TWord::line},
        {"lbr", TWord::line},
        {"tab", TWord::tab},
        {"page", TWord::page},
        {"sect", TWord::sect},
        {"column", TWord::page},
        {"emdash", TWord::emdash},
        {"endash", TWord::endash},
        {"bullet", TWord::bullet},
        {"lquote", TWord::lquote},
        {"rquote", TWord::rquote},
        {"ldblquote", TWord::ldblquote},
        {"rdblquote", TWord::rdblquote},
        {"emspace", TWord::emspace},
        {"enspace", TWord::enspace},
        {"qmspace", TWord::qmspace},
        {"zwj", TWord::zwj},
        {"zwnj", TWord::zwnj},
        {"ltrmark", TWord::ltrmark},
        {"rtlmark", TWord::rtlmark},
        {"u", TWord::u},
        {"uc", TWord::uc},
        {"bin", TWord::bin},
        {"pngblip", TWord::pngblip},
        {"jpegblip", TWord::jpegblip},
        {"wmetafile", TWord::otherblip},
        {"emfblip", TWord::otherblip},
        {"macpict", TWord::otherblip},
        {"pmmetafile", TWord::otherblip},
        {"dibitmap", TWord::otherblip},
        {"wbitmap", TWord::otherblip},
        {"picw", TWord::picw},
        {"pich", TWord::pich},
        {"picwgoal", TWord::picwgoal},
        {"pichgoal", TWord::pichgoal},
        {"picscalex", TWord::picscalex},
        {"picscaley", TWord::picscaley},
    };
    // Table and cell borders; the kinds of border line each make the border shown.
    t.insert({{"trbrdrt", TWord::trbrdrt},
              {"trbrdrl", TWord::trbrdrl},
              {"trbrdrb", TWord::trbrdrb},
              {"trbrdrr", TWord::trbrdrr},
              {"trbrdrh", TWord::trbrdrh},
              {"trbrdrv", TWord::trbrdrv},
              {"clbrdrt", TWord::clbrdrt},
              {"clbrdrl", TWord::clbrdrl},
              {"clbrdrb", TWord::clbrdrb},
              {"clbrdrr", TWord::clbrdrr},
              {"brdrw", TWord::brdrw},
              {"brdrnone", TWord::brdrnone},
              {"brdrnil", TWord::brdrnone},
              {"brdrtbl", TWord::brdrnone}});
    static constexpr std::string_view kBorderKinds[] = {
        "brdrs",      "brdrth",         "brdrsh",       "brdrdb",      "brdrdot",    "brdrdash",     "brdrhair",
        "brdrdashsm", "brdrdashd",      "brdrdashdd",   "brdrtriple",  "brdrtnthsg", "brdrthtnsg",   "brdrtnthtnsg",
        "brdrtnthmg", "brdrthtnmg",     "brdrtnthtnmg", "brdrtnthlg",  "brdrthtnlg", "brdrtnthtnlg", "brdrwavy",
        "brdrwavydb", "brdrdashdotstr", "brdremboss",   "brdrengrave", "brdroutset", "brdrinset"};
    for (std::string_view word : kBorderKinds) t.emplace(word, TWord::brdrkind);
    for (std::string_view word : {"ftnnar", "ftnnalc", "ftnnauc", "ftnnrlc", "ftnnruc", "ftnnchi"})
      t.emplace(word, TWord::ftnn);
    for (std::string_view word : {"aftnnar", "aftnnalc", "aftnnauc", "aftnnrlc", "aftnnruc", "aftnnchi"})
      t.emplace(word, TWord::aftnn);
    // Destinations whose content is not part of the document.
    for (std::string_view skipped :
         {"info", "stylesheet", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr",
          "footerf", "annotation", "xe", "tc", "txe", "pn", "bkmkstart", "bkmkend", "filetbl",
          "revtbl", "rsidtbl", "generator", "themedata", "colorschememapping", "latentstyles", "datastore",
          "xmlnstbl", "mmathPr", "pgdsctbl", "userprops", "docvar", "template", "nonesttables", "atnid",
          "atnauthor", "atrfstart", "atrfend", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn",
          "do", "private", "listpicture", "pnseclvl", "datafield", "formfield", "comment", "title", "subject",
          "author", "operator", "keywords", "doccomm", "company", "category", "manager", "hlinkbase",
          "passwordhash", "wgrffmtfilter", "panose", "falt", "objdata", "objclass", "objname", "blipuid",
          "picprop", "nonshppict", "shprslt", "shptxt", "levelnumbers", "listname", "fldtype", "background",
          "pgptbl", "protusertbl", "docinfo", "fchars", "lchars", "mhtmltag", "htmltag", "oldcprops",
          "oldpprops", "oldsprops", "oldtprops"})
      t.emplace(skipped, TWord::skip);
    return t;
  }();
  return table;
}

bool isDestination(TWord w) { return w <= TWord::skip; }

class TReader {
 public:
  TReader(std::string_view bytes, TRTFDocument& document, const TRTFLimits& limits)
      : in_(bytes), doc_(document), limits_(limits) {}

  void run();
  size_t offset() const { return pos_; }

 private:
  [[noreturn]] void fail(const std::string& message) { throw TReadError{message}; }
  // A row cannot hold more cells than its table, so the one bound serves rows, columns and cell definitions.
  [[noreturn]] void failTableCells() {
    fail("A table in the RTF text has more than " + std::to_string(limits_.MaxTableCells) + " cells.");
  }

  TState& state() { return states_.back(); }
  void openGroup();
  void closeGroup();
  void controlWord(std::string_view word, bool hasParam, int param);
  void controlSymbol(char symbol);
  void textByte(unsigned char byte);
  void textCharacter(char32_t character);
  char32_t readUTF8Character();
  void hexByte(unsigned char byte);
  void flush();
  void finishFontEntry();
  void appendText(std::u16string_view text);
  void appendUnit(char16_t unit) { appendText(std::u16string_view(&unit, 1)); }
  void showFieldText(const std::u16string& text, const TRawChar& chr);
  unsigned currentCodePage() const;
  const TFont* font(int number) const;
  int formatIndex();
  TRTFInline& inlineOf(TRTFInline::TKind kind);

  void setDest(TDest dest) {
    if (state().Dest != TDest::Skip) state().Dest = dest;
  }
  bool charProperty(TWord w, bool hasParam, int param, bool on);
  bool paraProperty(TWord w, int param, bool on);
  bool tableWord(TWord w, int param);
  bool borderWord(TWord w, int param);
  TRTFBorder* tableBorder();
  bool pictWord(TWord w, int param);

  // Table depths: 0 the document's text, 1 a table in it, 2 a table nested in one of its cells, ...
  int paragraphDepth() const;
  int keptDepth(int depth) const { return std::min(depth, maxTableDepth()); }
  int maxTableDepth() const { return std::max(1, limits_.MaxTableDepth); }
  TTableLevel& table(int depth);
  TTableLevel* definedTable();
  void endParagraph(int depth);
  void place(int depth, TRTFBlock block);
  void endCell(int depth);
  void endRow(int depth);
  void closeTables(int depth);
  void footnoteMark();
  void finishPicture();
  void finishDocument();

  std::string_view in_;
  size_t pos_ = 0;
  TRTFDocument& doc_;
  const TRTFLimits& limits_;
  std::vector<TState> states_;
  char borderSide_ = 0;  // 'b' while the words of a bottom border are read
  // The table or cell border the border words that follow describe: of the row definition (\trbrdr*, 0 to 5:
  // top, left, bottom, right, inside horizontal, inside vertical) or of the cell definition (\clbrdr*, 0 to 3);
  // looked up at each word, as the definition may go with its table.
  enum class TBorderOf : uint8_t { None, Row, Cell } borderOf_ = TBorderOf::None;
  int borderEdge_ = 0;
  int skipUnits_ = 0;  // fallback characters of a \uN still to skip
  // The text was Unicode (it starts with UTF-8's byte-order mark): a character past ASCII in it is that character,
  // one unit of text, not bytes of the code page (\'hh still are).
  bool unicodeText_ = false;
  bool starred_ = false;  // "\*" met: an unknown destination that follows is skipped

  // Text waiting for its code page.
  std::string pending_;
  unsigned pendingCodePage_ = 0;
  bool pendingSymbol_ = false;

  std::map<int, TFont> fonts_;
  // The font asked for last (text asks for its font at every byte): its number and entry, or none.
  mutable int lastFontNumber_ = INT_MIN;
  mutable const TFont* lastFont_ = nullptr;
  int fontEntry_ = -1;
  std::string fontNameBytes_;
  int defaultFont_ = -1;
  std::vector<TColor> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorSet_ = false;

  std::u16string levelText_;
  int lfoLevel_ = 0;
  std::u16string fieldInst_;
  TRawChar fieldInstChr_;   // the format of the instruction's last text
  int64_t shownUnits_ = 0;  // text, tabs, breaks and pictures put into paragraphs so far
  int markerFormat_ = -1;   // the format of the list text read for the paragraph (-1: none)
  std::u16string shapeName_;
  std::u16string markerText_;

  TRTFPicture picture_;
  bool inPicture_ = false;
  size_t pictureDepth_ = 0;
  int hexHigh_ = -1;

  std::map<TRTFCharFormat, int> formatIndex_;
  TRawChar lastRaw_;
  int lastIndex_ = -1;

  TRTFParagraph para_;
  int64_t paragraphs_ = 0;  // paragraphs ended so far
  std::deque<TTableLevel> tables_;  // [0] the table in the text, [1] one nested in its cell, ...

  TNoteNumbering footnotes_{1, "ar"}, endnotes_{1, "rlc"};
  std::optional<TNoteMark> mark_;      // the last footnote mark
  std::optional<TNoteMark> noteMark_;  // the mark of the footnote being skipped
};

void TReader::run() {
  static constexpr std::string_view kMagic = "{\\rtf";
  static constexpr std::string_view kUTF8Mark = "\xEF\xBB\xBF";
  if (in_.substr(0, kUTF8Mark.size()) == kUTF8Mark) {
    unicodeText_ = true;
    pos_ = kUTF8Mark.size();
  }
  if (in_.substr(pos_, kMagic.size()) != kMagic) fail("The text is not in RTF format.");
  while (pos_ < in_.size()) {
    const char c = in_[pos_];
    if (c == '{') {
      ++pos_;
      openGroup();
    } else if (c == '}') {
      ++pos_;
      closeGroup();
      if (states_.empty()) return;
    } else if (c == '\\') {
      ++pos_;
      if (pos_ >= in_.size()) break;
      const char n = in_[pos_];
      if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z')) {
        const size_t start = pos_;
        while (pos_ < in_.size() && ((in_[pos_] >= 'a' && in_[pos_] <= 'z') || (in_[pos_] >= 'A' && in_[pos_] <= 'Z')))
          ++pos_;
        std::string_view word = in_.substr(start, std::min<size_t>(pos_ - start, 32));
        bool negative = false, hasParam = false;
        int64_t value = 0;
        if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && in_[pos_ + 1] >= '0' &&
            in_[pos_ + 1] <= '9') {
          negative = true;
          ++pos_;
        }
        while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
          hasParam = true;
          if (value < 100000000000LL) value = value * 10 + (in_[pos_] - '0');
          ++pos_;
        }
        value = std::clamp<int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX);
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        controlWord(word, hasParam, static_cast<int>(value));
      } else if (n == '\'') {
        ++pos_;
        if (pos_ + 1 < in_.size() && isHex(in_[pos_]) && isHex(in_[pos_ + 1])) {
          hexByte(static_cast<unsigned char>(hexValue(in_[pos_]) * 16 + hexValue(in_[pos_ + 1])));
          pos_ += 2;
        }
      } else {
        ++pos_;
        controlSymbol(n);
      }
    } else {
      if (unicodeText_ && static_cast<unsigned char>(c) >= 0x80) {
        textCharacter(readUTF8Character());
        continue;
      }
      ++pos_;
      if (c == '\r' || c == '\n' || c == '\0') continue;
      textByte(static_cast<unsigned char>(c));
    }
  }
  fail("The RTF text ends before its groups are closed.");
}

void TReader::openGroup() {
  flush();
  skipUnits_ = 0;
  starred_ = false;
  if (states_.empty()) {
    states_.emplace_back();
    return;
  }
  if (static_cast<int>(states_.size()) >= limits_.MaxGroupDepth)
    fail("The RTF text nests its groups more than " + std::to_string(limits_.MaxGroupDepth) + " deep.");
  TState copy = states_.back();
  copy.FieldOwner = false;
  copy.FieldResult = false;
  states_.push_back(std::move(copy));
}

void TReader::closeGroup() {
  flush();
  skipUnits_ = 0;
  starred_ = false;
  if (states_.empty()) return;
  if (states_.size() == 1) finishDocument();
  if (states_.back().Dest == TDest::FontTable) finishFontEntry();  // an entry closed without its ';'
  const TState closing = std::move(states_.back());
  states_.pop_back();
  switch (closing.Dest) {
    case TDest::LevelText:
      if (!doc_.Lists.empty() && !doc_.Lists.back().Levels.empty() &&
          (states_.empty() || states_.back().Dest != TDest::LevelText)) {
        // The first character is the length of the text.
        std::u16string text = levelText_;
        if (!text.empty()) {
          const size_t length = text[0];
          text = text.substr(1, length);
        }
        doc_.Lists.back().Levels.back().Text = text;
      }
      break;
    case TDest::FieldInst:
      if (!states_.empty() && states_.back().Dest != TDest::FieldInst) {
        TState& field = states_.back();
        field.FieldLink = hyperlinkTarget(fieldInst_);
        field.FieldText = macroButtonText(fieldInst_);
        field.FieldTextChr = fieldInstChr_;
        field.FieldOwner = !field.FieldText.empty();
      }
      break;
    case TDest::Pict:
      // (A picture that the root group itself stood for ends with the document.)
      if (inPicture_ && !states_.empty() && states_.size() < pictureDepth_) finishPicture();
      break;
    default:
      break;
  }
  if (states_.empty()) return;
  if (closing.FieldResult && !closing.FieldText.empty()) {
    // A result that showed nothing (a template's placeholder field) shows the instruction's text.
    if (shownUnits_ == closing.ResultStart) showFieldText(closing.FieldText, closing.FieldTextChr);
    states_.back().FieldText.clear();
  } else if (closing.FieldOwner && !closing.FieldText.empty()) {
    showFieldText(closing.FieldText, closing.FieldTextChr);  // a field without a result
  }
}

// Shows a field's text in the current group with the format its instruction was written in.
void TReader::showFieldText(const std::u16string& text, const TRawChar& chr) {
  TState& s = state();
  if (s.Dest != TDest::Normal) return;
  const TRawChar kept = s.Chr;
  s.Chr = chr;
  appendText(text);
  state().Chr = kept;
}

const TFont* TReader::font(int number) const {
  if (number == lastFontNumber_) return lastFont_;
  auto it = fonts_.find(number);
  lastFontNumber_ = number;
  lastFont_ = it == fonts_.end() ? nullptr : &it->second;
  return lastFont_;
}

unsigned TReader::currentCodePage() const {
  const TState& s = states_.back();
  const TFont* f = font(s.Dest == TDest::FontTable && fontEntry_ >= 0 ? fontEntry_ : s.Chr.Font);
  return f ? fontCodePage(*f, doc_.CodePage) : doc_.CodePage;
}

void TReader::textByte(unsigned char byte) {
  if (skipUnits_ > 0) {
    --skipUnits_;
    return;
  }
  TState& s = state();
  switch (s.Dest) {
    case TDest::Skip:
    case TDest::ShapeInst:
    case TDest::ShapeValue:
    case TDest::UprAnsi:
    case TDest::ListTable:
    case TDest::List:
    case TDest::ListLevel:
    case TDest::ListOverrideTable:
    case TDest::ListOverride:
      return;
    case TDest::Pict:
      if (!isHex(static_cast<char>(byte))) return;
      if (hexHigh_ < 0) {
        hexHigh_ = hexValue(static_cast<char>(byte));
      } else {
        if (picture_.Data.size() >= limits_.MaxPictureBytes)
          fail("A picture in the RTF text is larger than " + std::to_string(limits_.MaxPictureBytes >> 20) + " MB.");
        picture_.Data.push_back(static_cast<char>(hexHigh_ * 16 + hexValue(static_cast<char>(byte))));
        hexHigh_ = -1;
      }
      return;
    case TDest::ColorTable:
      if (byte == ';') {
        colors_.push_back(colorSet_ ? static_cast<TColor>(red_ | (green_ << 8) | (blue_ << 16)) : clNone);
        red_ = green_ = blue_ = 0;
        colorSet_ = false;
      }
      return;
    case TDest::FontTable:
      if (byte == ';') {
        finishFontEntry();
        return;
      }
      if (fontEntry_ >= 0) fontNameBytes_.push_back(static_cast<char>(byte));
      return;
    default:
      break;
  }
  if (s.Dest == TDest::LevelText) {
    levelText_.push_back(byte);
    return;
  }
  if (s.Dest == TDest::Normal && s.Chr.Hidden) return;
  if (byte == '\t' && s.Dest == TDest::Normal) {  // a tab character in the file is a tab
    flush();
    inlineOf(TRTFInline::rtfiTab);
    return;
  }
  const unsigned cp = currentCodePage();
  const TFont* f = font(s.Chr.Font);
  const bool symbol = f && f->Charset == SYMBOL_CHARSET;
  if (!pending_.empty() && (cp != pendingCodePage_ || symbol != pendingSymbol_)) flush();
  pendingCodePage_ = cp;
  pendingSymbol_ = symbol;
  pending_.push_back(static_cast<char>(byte));
}

// The character of the UTF-8 sequence at the reading position, which it passes; a byte that starts none, or a
// sequence cut short or too long for its character, is U+FFFD and one byte.
char32_t TReader::readUTF8Character() {
  const auto byteAt = [this](size_t i) { return static_cast<unsigned char>(in_[i]); };
  const unsigned char lead = byteAt(pos_);
  int length = 0;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  }
  if (length == 0 || pos_ + length > in_.size()) {
    ++pos_;
    return U'\uFFFD';
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byteAt(pos_ + i);
    if ((next & 0xC0) != 0x80) {
      ++pos_;
      return U'\uFFFD';
    }
    c = (c << 6) | (next & 0x3F);
  }
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos_;
    return U'\uFFFD';
  }
  pos_ += length;
  return c;
}

// A character of a Unicode text: one unit, as a byte of an 8-bit text is (a \uN's fallback skips it whole), and
// the character itself wherever text goes.
void TReader::textCharacter(char32_t character) {
  if (skipUnits_ > 0) {
    --skipUnits_;
    return;
  }
  flush();
  char16_t units[2];
  size_t count = 1;
  if (character >= 0x10000) {
    units[0] = static_cast<char16_t>(0xD800 + ((character - 0x10000) >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + ((character - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<char16_t>(character);
  }
  appendText(std::u16string_view(units, count));
}

void TReader::finishFontEntry() {
  if (fontEntry_ < 0) return;
  TFont& f = fonts_[fontEntry_];
  // The bytes after the name's last Unicode character (\uN, or a character of a Unicode text) end it.
  if (!fontNameBytes_.empty()) {
    std::u16string tail = platform::toWide(fontNameBytes_, currentCodePage());
    if (tail.empty()) tail = platform::toWide(fontNameBytes_, 1252);
    f.Name += tail;
  }
  while (!f.Name.empty() && f.Name.back() == u' ') f.Name.pop_back();
  while (!f.Name.empty() && f.Name.front() == u' ') f.Name.erase(0, 1);
  fontNameBytes_.clear();
}

void TReader::hexByte(unsigned char byte) {
  if (state().Dest == TDest::Pict) {
    // Hex escapes inside picture data are not picture data; ignore them.
    if (skipUnits_ > 0) --skipUnits_;
    return;
  }
  if (state().Dest == TDest::LevelText) {
    if (skipUnits_ > 0) {
      --skipUnits_;
      return;
    }
    levelText_.push_back(byte);
    return;
  }
  if (state().Dest == TDest::FontTable || state().Dest == TDest::ColorTable) {
    if (skipUnits_ > 0) {
      --skipUnits_;
      return;
    }
    if (state().Dest == TDest::FontTable && fontEntry_ >= 0) fontNameBytes_.push_back(static_cast<char>(byte));
    return;
  }
  textByte(byte);
}

void TReader::flush() {
  if (pending_.empty()) return;
  std::u16string text;
  if (pendingSymbol_) {
    for (char b : pending_) text.push_back(static_cast<char16_t>(0xF000 | static_cast<unsigned char>(b)));
  } else {
    text = platform::toWide(pending_, pendingCodePage_);
    if (text.empty()) text = platform::toWide(pending_, 1252);
  }
  pending_.clear();
  appendText(text);
}

void TReader::appendText(std::u16string_view text) {
  if (text.empty()) return;
  TState& s = state();
  // Bullets written in a symbol font's own codes read as the characters they stand for.
  std::u16string mapped;
  if (s.Dest == TDest::Normal || s.Dest == TDest::ListText) {
    const TFont* f = font(s.Chr.Font);
    const TSymbolFont symbolFont = f ? SymbolFontOf(f->Name) : TSymbolFont::None;
    if (symbolFont != TSymbolFont::None) {
      mapped.assign(text);
      for (char16_t& c : mapped) c = SymbolFontBullet(symbolFont, c);
      text = mapped;
    }
  }
  switch (s.Dest) {
    case TDest::Normal:
      if (s.Chr.Hidden) return;
      // A tab character (\'09, \u9) is a tab, as \tab is.
      for (size_t tab; (tab = text.find(u'\t')) != std::u16string_view::npos; text.remove_prefix(tab + 1)) {
        if (tab > 0) inlineOf(TRTFInline::rtfiText).Text.append(text.substr(0, tab));
        inlineOf(TRTFInline::rtfiTab);
      }
      if (!text.empty()) inlineOf(TRTFInline::rtfiText).Text.append(text);
      return;
    case TDest::LevelText:
      levelText_.append(text);
      return;
    case TDest::FieldInst:
      fieldInst_.append(text);
      fieldInstChr_ = s.Chr;
      return;
    case TDest::ShapeName:
      shapeName_.append(text);
      return;
    case TDest::ListText:
      if (markerText_.empty()) markerFormat_ = formatIndex();
      markerText_.append(text);
      return;
    case TDest::FontTable:
      if (fontEntry_ >= 0) {
        // Unicode inside a font name: keep it as the name's UTF-8-free wide text.
        TFont& f = fonts_[fontEntry_];
        if (f.Name.empty() && !fontNameBytes_.empty()) {
          f.Name = platform::toWide(fontNameBytes_, doc_.CodePage);
          fontNameBytes_.clear();
        }
        f.Name.append(text);
      }
      return;
    default:
      return;
  }
}

int TReader::formatIndex() {
  const TRawChar& raw = state().Chr;
  if (lastIndex_ >= 0 && raw == lastRaw_) return lastIndex_;
  TRTFCharFormat f;
  if (const TFont* entry = font(raw.Font)) {
    f.FontName = entry->Name;
    f.Charset = entry->Charset;
    f.FontFamily = entry->Family;
  }
  f.SizeHalfPoints = std::clamp(raw.Size, 2, 3276);
  f.Bold = raw.Bold;
  f.Italic = raw.Italic;
  f.Underline = raw.Underline;
  f.StrikeOut = raw.StrikeOut;
  if (raw.Color > 0 && raw.Color < static_cast<int>(colors_.size())) f.Color = colors_[raw.Color];
  if (raw.Back > 0 && raw.Back < static_cast<int>(colors_.size())) f.BackColor = colors_[raw.Back];
  f.VShift = raw.VShift;
  f.CharSpacing = raw.Spacing;
  f.Direction = raw.Direction;
  f.Link = raw.Link;
  auto [it, added] = formatIndex_.emplace(f, static_cast<int>(doc_.CharFormats.size()));
  if (added) doc_.CharFormats.push_back(f);
  lastRaw_ = raw;
  lastIndex_ = it->second;
  return lastIndex_;
}

TRTFInline& TReader::inlineOf(TRTFInline::TKind kind) {
  ++shownUnits_;
  const int format = formatIndex();
  if (kind == TRTFInline::rtfiText && !para_.Inlines.empty() && para_.Inlines.back().Kind == TRTFInline::rtfiText &&
      para_.Inlines.back().Format == format)
    return para_.Inlines.back();
  TRTFInline& item = para_.Inlines.emplace_back();
  item.Kind = kind;
  item.Format = format;
  return item;
}

void TReader::controlSymbol(char symbol) {
  flush();
  if (skipUnits_ > 0 && symbol != '{' && symbol != '}' && symbol != '\\') {
    --skipUnits_;
    return;
  }
  skipUnits_ = 0;
  switch (symbol) {
    case '*':
      // The group's destination follows; an unknown one makes the group skipped (see controlWord).
      starred_ = true;
      return;
    case '~':
      appendUnit(u'\u00A0');
      return;
    case '_':
      appendUnit(u'\u2011');
      return;
    case '-':
      return;  // optional hyphen
    case '{':
    case '}':
    case '\\':
      textByte(static_cast<unsigned char>(symbol));
      return;
    case '\r':
    case '\n':
      if (state().Dest == TDest::Normal) endParagraph(keptDepth(paragraphDepth()));
      return;
    case '\t':
      if (state().Dest == TDest::Normal) inlineOf(TRTFInline::rtfiTab);
      return;
    default:
      return;
  }
}


void TReader::controlWord(std::string_view word, bool hasParam, int param) {
  flush();
  const auto& table = words();
  auto it = table.find(word);
  const bool starred = starred_;
  starred_ = false;
  if (it == table.end()) {
    // An unknown destination marked with \* is skipped with its group; other unknown words are ignored.
    if (starred) state().Dest = TDest::Skip;
    if (skipUnits_ > 0) skipUnits_ = 0;
    return;
  }
  const TWord w = it->second;
  if (w == TWord::bin) {
    skipUnits_ = 0;
    const size_t length = hasParam && param > 0 ? static_cast<size_t>(param) : 0;
    if (length > in_.size() - pos_) fail("The RTF text ends inside binary data.");
    if (state().Dest == TDest::Pict && inPicture_) {
      if (picture_.Data.size() + length > limits_.MaxPictureBytes)
        fail("A picture in the RTF text is larger than " + std::to_string(limits_.MaxPictureBytes >> 20) + " MB.");
      picture_.Data.append(in_.substr(pos_, length));
    } else if (length > limits_.MaxPictureBytes) {
      fail("Binary data in the RTF text is larger than " + std::to_string(limits_.MaxPictureBytes >> 20) + " MB.");
    }
    pos_ += length;
    return;
  }
  skipUnits_ = 0;
  TState& s = state();
  if (s.Dest == TDest::Skip) {
    if (w == TWord::ftnalt && s.Footnote && noteMark_) {
      // The mark that this footnote belongs to was counted as a footnote: it is an endnote, numbered on its own.
      const TNoteMark mark = *noteMark_;
      noteMark_.reset();
      if (mark.Paragraph == paragraphs_ && mark.Inline < para_.Inlines.size()) {
        std::u16string& text = para_.Inlines[mark.Inline].Text;
        if (mark.Offset + mark.Length <= text.size()) {
          text.replace(mark.Offset, mark.Length, noteNumber(endnotes_.Next, endnotes_.Form));
          if (endnotes_.Next < 1000000) ++endnotes_.Next;
          if (footnotes_.Next > 1) --footnotes_.Next;
        }
      }
    }
    return;
  }
  const bool on = !hasParam || param != 0;

  if (isDestination(w)) {
    switch (w) {
      case TWord::fonttbl:
        setDest(TDest::FontTable);
        fontEntry_ = -1;
        return;
      case TWord::colortbl:
        setDest(TDest::ColorTable);
        return;
      case TWord::listtable:
        setDest(TDest::ListTable);
        return;
      case TWord::list:
        if (s.Dest != TDest::ListTable) break;
        s.Dest = TDest::List;
        doc_.Lists.emplace_back();
        return;
      case TWord::listlevel:
        if (s.Dest != TDest::List || doc_.Lists.empty()) break;
        if (doc_.Lists.back().Levels.size() >= 9) {
          s.Dest = TDest::Skip;
          return;
        }
        s.Dest = TDest::ListLevel;
        doc_.Lists.back().Levels.emplace_back();
        return;
      case TWord::leveltext:
        if (s.Dest != TDest::ListLevel) break;
        s.Dest = TDest::LevelText;
        levelText_.clear();
        return;
      case TWord::listoverridetable:
        setDest(TDest::ListOverrideTable);
        return;
      case TWord::listoverride:
        if (s.Dest != TDest::ListOverrideTable) break;
        s.Dest = TDest::ListOverride;
        doc_.ListOverrides.emplace_back();
        lfoLevel_ = -1;
        return;
      case TWord::lfolevel:
        if (s.Dest != TDest::ListOverride) break;
        ++lfoLevel_;
        return;
      case TWord::pict:
        if ((s.Dest == TDest::ShapeValue && shapeName_ == u"pib") || s.Dest == TDest::Normal) {
          s.Dest = TDest::Pict;
          picture_ = {};
          inPicture_ = true;
          pictureDepth_ = states_.size();
          hexHigh_ = -1;
          return;
        }
        break;
      case TWord::shppict:
        return;
      case TWord::shpinst:
        setDest(TDest::ShapeInst);
        return;
      case TWord::sn:
        if (s.Dest != TDest::ShapeInst) break;
        s.Dest = TDest::ShapeName;
        shapeName_.clear();
        return;
      case TWord::sv:
        if (s.Dest != TDest::ShapeInst) break;
        s.Dest = TDest::ShapeValue;
        return;
      case TWord::fldinst:
        if (s.Dest != TDest::Normal) break;
        s.Dest = TDest::FieldInst;
        fieldInst_.clear();
        return;
      case TWord::fldrslt:
        if (s.Dest != TDest::Normal) break;
        if (!s.FieldLink.empty()) s.Chr.Link = s.FieldLink;
        s.FieldResult = true;
        s.ResultStart = shownUnits_;
        return;
      case TWord::upr:
        setDest(TDest::UprAnsi);
        return;
      case TWord::ud:
        if (s.Dest == TDest::UprAnsi) s.Dest = TDest::Normal;
        return;
      case TWord::listtext:
        if (s.Dest != TDest::Normal) break;
        s.Dest = TDest::ListText;
        return;
      case TWord::footnote:
        // Its text stays out; its mark (\chftn, just before) is in the text.
        s.Footnote = true;
        noteMark_ = mark_;
        mark_.reset();
        break;
      case TWord::nesttableprops:
        if (s.Dest != TDest::Normal) break;
        s.NestProps = true;
        return;
      default:
        break;
    }
    s.Dest = TDest::Skip;
    return;
  }

  // Words of the header's tables.
  switch (s.Dest) {
    case TDest::FontTable:
      if (w == TWord::f && hasParam) {
        finishFontEntry();
        fontEntry_ = param;
        fonts_[param];
        lastFontNumber_ = INT_MIN;  // a number asked for before may have an entry now
        fontNameBytes_.clear();
      } else if (w == TWord::fcharset && fontEntry_ >= 0) {
        fonts_[fontEntry_].Charset = std::clamp(param, 0, 255);
        fonts_[fontEntry_].CharsetGiven = true;
      } else if (w >= TWord::fnil && w <= TWord::ftech && fontEntry_ >= 0) {
        fonts_[fontEntry_].Family =
            static_cast<TRTFFontFamily>(rtfffNil + (static_cast<int>(w) - static_cast<int>(TWord::fnil)));
      } else if (w == TWord::cpg && fontEntry_ >= 0 && platform::isValidCodePage(static_cast<unsigned>(param))) {
        fonts_[fontEntry_].CodePage = static_cast<unsigned>(param);
      } else if (w == TWord::u) {
        appendUnit(static_cast<char16_t>(param < 0 ? param + 65536 : param));
        skipUnits_ = s.UnicodeSkip;
      } else if (w == TWord::uc) {
        s.UnicodeSkip = std::clamp(param, 0, 10);
      }
      return;
    case TDest::ColorTable:
      if (w == TWord::red || w == TWord::green || w == TWord::blue) {
        const int value = std::clamp(param, 0, 255);
        (w == TWord::red ? red_ : w == TWord::green ? green_ : blue_) = value;
        colorSet_ = true;
      }
      return;
    case TDest::List:
      if (w == TWord::listid && !doc_.Lists.empty()) doc_.Lists.back().Id = param;
      return;
    case TDest::ListLevel: {
      // (A list table nested in a level may have begun a list without levels since.)
      if (doc_.Lists.empty() || doc_.Lists.back().Levels.empty()) return;
      TRTFListLevel& level = doc_.Lists.back().Levels.back();
      if (w == TWord::levelnfc) level.NumberFormat = param;
      if (w == TWord::levelstartat) level.StartAt = param;
      if (w == TWord::li) level.LeftIndent = param;
      if (w == TWord::fi) level.FirstIndent = param;
      if (w == TWord::f) {
        if (const TFont* entry = font(param)) {
          level.FontName = entry->Name;
          level.Charset = entry->Charset;
        }
      }
      return;
    }
    case TDest::LevelText:
      if (w == TWord::u) {
        appendUnit(static_cast<char16_t>(param < 0 ? param + 65536 : param));
        skipUnits_ = s.UnicodeSkip;
      } else if (w == TWord::uc) {
        s.UnicodeSkip = std::clamp(param, 0, 10);
      }
      return;
    case TDest::ListOverride: {
      TRTFListOverride& o = doc_.ListOverrides.back();
      if (w == TWord::listid) o.ListId = param;
      if (w == TWord::ls) o.Number = param;
      if (w == TWord::levelstartat && lfoLevel_ >= 0 && lfoLevel_ < 9) o.StartAt[lfoLevel_] = param;
      return;
    }
    case TDest::Pict:
      pictWord(w, param);
      return;
    case TDest::ListTable:
    case TDest::ListOverrideTable:
      return;
    default:
      break;
  }

  switch (w) {
    case TWord::ansicpg:
      if (hasParam && platform::isValidCodePage(static_cast<unsigned>(param)))
        doc_.CodePage = static_cast<unsigned>(param);
      return;
    case TWord::mac:
      doc_.CodePage = 10000;
      return;
    case TWord::pc:
      doc_.CodePage = 437;
      return;
    case TWord::pca:
      doc_.CodePage = 850;
      return;
    case TWord::deff:
      defaultFont_ = param;
      s.Chr.Font = param;
      return;
    case TWord::u:
      appendUnit(static_cast<char16_t>(param < 0 ? param + 65536 : param));
      skipUnits_ = s.UnicodeSkip;
      return;
    case TWord::uc:
      s.UnicodeSkip = std::clamp(param, 0, 10);
      return;
    case TWord::ftnstart:
    case TWord::aftnstart:
      (w == TWord::ftnstart ? footnotes_ : endnotes_).Next = std::clamp(param, 1, 1000000);
      return;
    case TWord::ftnn:
    case TWord::aftnn:
      (w == TWord::ftnn ? footnotes_ : endnotes_).Form = std::string(word.substr(w == TWord::ftnn ? 4 : 5));
      return;
    default:
      break;
  }
  if (charProperty(w, hasParam, param, on)) return;
  if (borderWord(w, param)) return;
  if (paraProperty(w, param, on)) return;
  if (tableWord(w, param)) return;
  if (s.Dest == TDest::ListText && w == TWord::tab) markerText_ += u'\t';
  if (s.Dest != TDest::Normal) return;
  switch (w) {
    case TWord::par:
    case TWord::page:
      endParagraph(keptDepth(paragraphDepth()));
      return;
    case TWord::sect:
      // A section break ends the paragraph it stands in. Right after a paragraph mark ("\par \sect", as word
      // processors end a list or a section) it ends no empty one, which would show a list's marker once more.
      if (!para_.Inlines.empty() || !markerText_.empty()) endParagraph(keptDepth(paragraphDepth()));
      else closeTables(keptDepth(paragraphDepth()));
      return;
    case TWord::chftn:
      footnoteMark();
      return;
    case TWord::line:
      inlineOf(TRTFInline::rtfiLineBreak);
      return;
    case TWord::tab:
      inlineOf(TRTFInline::rtfiTab);
      return;
    case TWord::emdash:
      appendUnit(u'\u2014');
      return;
    case TWord::endash:
      appendUnit(u'\u2013');
      return;
    case TWord::bullet:
      appendUnit(u'\u2022');
      return;
    case TWord::lquote:
      appendUnit(u'\u2018');
      return;
    case TWord::rquote:
      appendUnit(u'\u2019');
      return;
    case TWord::ldblquote:
      appendUnit(u'\u201C');
      return;
    case TWord::rdblquote:
      appendUnit(u'\u201D');
      return;
    case TWord::emspace:
      appendUnit(u'\u2003');
      return;
    case TWord::enspace:
      appendUnit(u'\u2002');
      return;
    case TWord::qmspace:
      appendUnit(u'\u2005');
      return;
    case TWord::zwj:
      appendUnit(u'\u200D');
      return;
    case TWord::zwnj:
      appendUnit(u'\u200C');
      return;
    case TWord::ltrmark:
      appendUnit(u'\u200E');
      return;
    case TWord::rtlmark:
      appendUnit(u'\u200F');
      return;
    default:
      return;
  }
}

bool TReader::charProperty(TWord w, bool hasParam, int param, bool on) {
  TRawChar& c = state().Chr;
  switch (w) {
    case TWord::plain: {
      std::u16string link = std::move(c.Link);
      c = TRawChar{};
      c.Font = defaultFont_;
      c.Link = std::move(link);
      return true;
    }
    case TWord::b:
      c.Bold = on;
      return true;
    case TWord::i:
      c.Italic = on;
      return true;
    case TWord::ul:
      c.Underline = on;
      return true;
    case TWord::ulnone:
      c.Underline = false;
      return true;
    case TWord::strike:
      c.StrikeOut = on;
      return true;
    case TWord::v:
      c.Hidden = on;
      return true;
    case TWord::f:
      if (hasParam) c.Font = param;
      return true;
    case TWord::fs:
      c.Size = hasParam ? std::clamp(param, 2, 3276) : 24;
      return true;
    case TWord::cf:
      c.Color = param;
      return true;
    case TWord::cb:
    case TWord::highlight:
      c.Back = param;
      return true;
    case TWord::super:
    case TWord::up:
      c.VShift = on ? 33 : 0;
      return true;
    case TWord::sub:
    case TWord::dn:
      c.VShift = on ? -33 : 0;
      return true;
    case TWord::nosupersub:
      c.VShift = 0;
      return true;
    case TWord::expnd:
      c.Spacing = std::clamp(param, -100000, 100000) * 5;
      return true;
    case TWord::expndtw:
      c.Spacing = std::clamp(param, -500000, 500000);
      return true;
    case TWord::rtlch:
      c.Direction = rtfdRightToLeft;
      return true;
    case TWord::ltrch:
      c.Direction = rtfdLeftToRight;
      return true;
    default:
      return false;
  }
}

bool TReader::paraProperty(TWord w, int param, bool on) {
  TRTFParaFormat& p = state().Para;
  const int twips = std::clamp(param, -1000000, 1000000);
  switch (w) {
    case TWord::pard:
      p = TRTFParaFormat{};
      state().TableDepth = 0;
      borderSide_ = 0;
      return true;
    case TWord::ql:
      p.Align = rtfaLeft;
      return true;
    case TWord::qr:
      p.Align = rtfaRight;
      return true;
    case TWord::qc:
      p.Align = rtfaCenter;
      return true;
    case TWord::qj:
      p.Align = rtfaJustify;
      return true;
    case TWord::li:
      p.LeftIndent = twips;
      return true;
    case TWord::ri:
      p.RightIndent = twips;
      return true;
    case TWord::fi:
      p.FirstIndent = twips;
      return true;
    case TWord::sb:
      p.SpaceBefore = twips;
      return true;
    case TWord::sa:
      p.SpaceAfter = twips;
      return true;
    case TWord::sl:
      p.LineSpacing = twips;
      return true;
    case TWord::slmult:
      p.LineSpacingMultiple = on;
      return true;
    case TWord::rtlpar:
      p.Direction = rtfdRightToLeft;
      return true;
    case TWord::ltrpar:
      p.Direction = rtfdLeftToRight;
      return true;
    case TWord::keep:
      p.KeepTogether = on;
      return true;
    case TWord::keepn:
      p.KeepWithNext = on;
      return true;
    case TWord::intbl:
      p.InTable = on;
      return true;
    case TWord::itap:
      state().TableDepth = std::clamp(param, 0, 1000000);
      return true;
    case TWord::ls:
      p.ListOverride = param;
      return true;
    case TWord::ilvl:
      p.ListLevel = std::clamp(param, 0, 8);
      return true;
    case TWord::cbpat:
      p.Background = param > 0 && param < static_cast<int>(colors_.size()) ? colors_[param] : clNone;
      return true;
    case TWord::brdrb:
      borderSide_ = 'b';
      p.BorderBottom = true;
      return true;
    case TWord::brdrt:
    case TWord::brdrl:
    case TWord::brdrr:
      borderSide_ = 0;
      return true;
    case TWord::brdrcf:
      if (borderSide_ == 'b')
        p.BorderColor = param > 0 && param < static_cast<int>(colors_.size()) ? colors_[param] : clNone;
      return true;
    default:
      return false;
  }
}

bool TReader::tableWord(TWord w, int param) {
  switch (w) {
    case TWord::cell:
      if (state().Dest == TDest::Normal) endCell(1);
      return true;
    case TWord::nestcell:
      if (state().Dest == TDest::Normal) {
        const int depth = std::max(2, paragraphDepth());
        if (depth <= maxTableDepth()) endCell(depth);
        else endParagraph(maxTableDepth());  // too deep: its cells are paragraphs of the deepest kept cell
      }
      return true;
    case TWord::row:
      if (state().Dest == TDest::Normal) endRow(1);
      return true;
    case TWord::nestrow:
      if (state().Dest == TDest::Normal) {
        const int depth = std::max(2, paragraphDepth());
        if (depth <= maxTableDepth()) endRow(depth);
      }
      return true;
    case TWord::trowd:
    case TWord::trleft:
    case TWord::cellx:
    case TWord::clmgf:
    case TWord::clmrg:
    case TWord::clvmgf:
    case TWord::clvmrg:
    case TWord::clcbpat:
    case TWord::clvertalt:
    case TWord::clvertalc:
    case TWord::clvertalb:
      break;
    default:
      return false;
  }
  TTableLevel* defined = definedTable();
  if (!defined) return true;
  TRTFRow& rowDef = defined->RowDef;
  TRTFCell& cellDef = defined->CellDef;
  switch (w) {
    case TWord::trowd:
      rowDef = TRTFRow{};
      cellDef = TRTFCell{};
      break;
    case TWord::trleft:
      rowDef.Left = std::clamp(param, -1000000, 1000000);
      break;
    case TWord::cellx:
      if (static_cast<int64_t>(rowDef.Cells.size()) >= limits_.MaxTableCells) failTableCells();
      cellDef.Right = std::clamp(param, -1000000, 1000000);
      rowDef.Cells.push_back(std::move(cellDef));
      cellDef = TRTFCell{};
      break;
    case TWord::clmgf:
      cellDef.MergeFirst = true;
      break;
    case TWord::clmrg:
      cellDef.Merged = true;
      break;
    case TWord::clvmgf:
      cellDef.VMergeFirst = true;
      break;
    case TWord::clvmrg:
      cellDef.VMerged = true;
      break;
    case TWord::clcbpat:
      cellDef.Back = param > 0 && param < static_cast<int>(colors_.size()) ? colors_[param] : clNone;
      break;
    case TWord::clvertalt:
      cellDef.VAlign = 0;
      break;
    case TWord::clvertalc:
      cellDef.VAlign = 1;
      break;
    case TWord::clvertalb:
      cellDef.VAlign = 2;
      break;
    default:
      break;
  }
  return true;
}

TRTFBorder* TReader::tableBorder() {
  if (borderOf_ == TBorderOf::None) return nullptr;
  TTableLevel* defined = definedTable();
  if (!defined) return nullptr;
  if (borderOf_ == TBorderOf::Row) {
    TRTFRow& r = defined->RowDef;
    TRTFBorder* edges[] = {&r.Edges.Top, &r.Edges.Left, &r.Edges.Bottom, &r.Edges.Right, &r.InsideH, &r.InsideV};
    return edges[std::clamp(borderEdge_, 0, 5)];
  }
  TRTFCell& c = defined->CellDef;
  TRTFBorder* edges[] = {&c.Borders.Top, &c.Borders.Left, &c.Borders.Bottom, &c.Borders.Right};
  return edges[std::clamp(borderEdge_, 0, 3)];
}

// The words of table and cell borders; a paragraph's border words go on to paraProperty.
bool TReader::borderWord(TWord w, int param) {
  switch (w) {
    case TWord::trbrdrt:
    case TWord::trbrdrl:
    case TWord::trbrdrb:
    case TWord::trbrdrr:
    case TWord::trbrdrh:
    case TWord::trbrdrv:
    case TWord::clbrdrt:
    case TWord::clbrdrl:
    case TWord::clbrdrb:
    case TWord::clbrdrr: {
      const bool cell = w >= TWord::clbrdrt;
      borderOf_ = cell ? TBorderOf::Cell : TBorderOf::Row;
      borderEdge_ = static_cast<int>(w) - static_cast<int>(cell ? TWord::clbrdrt : TWord::trbrdrt);
      borderSide_ = 0;
      if (TRTFBorder* b = tableBorder()) b->Given = true;
      return true;
    }
    case TWord::brdrb:
    case TWord::brdrt:
    case TWord::brdrl:
    case TWord::brdrr:
    case TWord::trowd:
    case TWord::cellx:
    case TWord::pard:
      borderOf_ = TBorderOf::None;
      return false;
    case TWord::brdrw:
      if (TRTFBorder* b = tableBorder()) b->Width = std::clamp(param, 0, 1000000);
      return true;
    case TWord::brdrkind:
      if (TRTFBorder* b = tableBorder()) b->Shown = true;
      return true;
    case TWord::brdrnone:
      if (TRTFBorder* b = tableBorder()) b->Shown = false;
      return true;
    case TWord::brdrcf:
      if (TRTFBorder* b = tableBorder()) {
        b->Color = param > 0 && param < static_cast<int>(colors_.size()) ? colors_[param] : clNone;
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool TReader::pictWord(TWord w, int param) {
  switch (w) {
    case TWord::pngblip:
      picture_.Format = TRTFPicture::Png;
      return true;
    case TWord::jpegblip:
      picture_.Format = TRTFPicture::Jpeg;
      return true;
    case TWord::otherblip:
      picture_.Format = TRTFPicture::Other;
      return true;
    case TWord::picw:
      picture_.Width = std::clamp(param, 0, 1000000);
      return true;
    case TWord::pich:
      picture_.Height = std::clamp(param, 0, 1000000);
      return true;
    case TWord::picwgoal:
      picture_.GoalWidth = std::clamp(param, 0, 1000000);
      return true;
    case TWord::pichgoal:
      picture_.GoalHeight = std::clamp(param, 0, 1000000);
      return true;
    case TWord::picscalex:
      picture_.ScaleX = std::clamp(param, 1, 10000);
      return true;
    case TWord::picscaley:
      picture_.ScaleY = std::clamp(param, 1, 10000);
      return true;
    default:
      return false;
  }
}

int TReader::paragraphDepth() const {
  const TState& s = states_.back();
  return s.Para.InTable ? std::max(1, s.TableDepth) : 0;
}

TTableLevel& TReader::table(int depth) {
  while (static_cast<int>(tables_.size()) < depth) tables_.emplace_back();
  return tables_[depth - 1];
}

// The table whose row the definition words describe: inside \nesttableprops the nested one the paragraph is
// in (none beyond the depth kept), else the table in the text.
TTableLevel* TReader::definedTable() {
  if (!state().NestProps) return &table(1);
  const int depth = std::max(2, paragraphDepth());
  return depth <= maxTableDepth() ? &table(depth) : nullptr;
}

// Ends the paragraph read so far as a paragraph at `depth` (see place).
void TReader::endParagraph(int depth) {
  flush();
  para_.Format = state().Para;
  para_.MarkFormat = formatIndex();
  if (!markerText_.empty() && para_.Format.ListOverride == 0) {
    // A list paragraph of a list the file does not define: its marker text stays as text (and tabs).
    std::vector<TRTFInline> marker;
    std::u16string_view rest = markerText_;
    while (true) {
      const size_t tab = rest.find(u'\t');
      // In the format the list text was written in (a bullet in a symbol font keeps that font).
      const int format = markerFormat_ >= 0 ? markerFormat_ : para_.MarkFormat;
      if (tab != 0 && !rest.empty()) {
        TRTFInline& text = marker.emplace_back();
        text.Text = std::u16string(rest.substr(0, tab));
        text.Format = format;
      }
      if (tab == std::u16string_view::npos) break;
      TRTFInline& tabItem = marker.emplace_back();
      tabItem.Kind = TRTFInline::rtfiTab;
      tabItem.Format = format;
      rest.remove_prefix(tab + 1);
    }
    para_.Inlines.insert(para_.Inlines.begin(), marker.begin(), marker.end());
  }
  markerText_.clear();
  markerFormat_ = -1;
  para_.Format.InTable = depth > 0;
  TRTFBlock block;
  block.Paragraph = std::move(para_);
  place(depth, std::move(block));
  para_ = TRTFParagraph{};
  ++paragraphs_;
}

// Puts a paragraph or a finished table at `depth`: into the document (0) or the open cell of the table at that
// depth, after the tables open deeper have ended.
void TReader::place(int depth, TRTFBlock block) {
  closeTables(depth);
  if (depth == 0) doc_.Blocks.push_back(std::move(block));
  else table(depth).CellContent.push_back(std::move(block));
}

void TReader::endCell(int depth) {
  endParagraph(depth);
  TTableLevel& t = table(depth);
  if (static_cast<int64_t>(t.RowContent.size()) >= limits_.MaxTableCells) failTableCells();
  t.RowContent.push_back(std::move(t.CellContent));
  t.CellContent.clear();
}

void TReader::endRow(int depth) {
  flush();
  closeTables(depth);
  TTableLevel& t = table(depth);
  if (!t.CellContent.empty()) {
    if (static_cast<int64_t>(t.RowContent.size()) >= limits_.MaxTableCells) failTableCells();
    t.RowContent.push_back(std::move(t.CellContent));
    t.CellContent.clear();
  }
  if (t.RowContent.empty() && t.RowDef.Cells.empty()) return;
  if (!t.Table) t.Table = std::make_unique<TRTFTable>();
  const size_t count = std::max(t.RowDef.Cells.size(), t.RowContent.size());
  t.Cells += static_cast<int64_t>(count);
  if (t.Cells > limits_.MaxTableCells) failTableCells();
  TRTFRow row;
  row.Left = t.RowDef.Left;
  row.Edges = t.RowDef.Edges;
  row.InsideH = t.RowDef.InsideH;
  row.InsideV = t.RowDef.InsideV;
  for (size_t i = 0; i < count; ++i) {
    TRTFCell& cell = row.Cells.emplace_back();
    if (i < t.RowDef.Cells.size()) {
      const TRTFCell& defined = t.RowDef.Cells[i];
      cell.Right = defined.Right;
      cell.MergeFirst = defined.MergeFirst;
      cell.Merged = defined.Merged;
      cell.VMergeFirst = defined.VMergeFirst;
      cell.VMerged = defined.VMerged;
      cell.Back = defined.Back;
      cell.VAlign = defined.VAlign;
      cell.Borders = defined.Borders;
    } else {
      // More cells than the row defines: each takes an inch.
      cell.Right = (i == 0 ? row.Left : row.Cells[i - 1].Right) + 1440;
    }
    if (i < t.RowContent.size()) cell.Blocks = std::move(t.RowContent[i]);
  }
  t.RowContent.clear();
  t.Table->Rows.push_back(std::move(row));
}

// Ends the tables open deeper than `depth`, each as a block of the cell (or document) that holds it.
void TReader::closeTables(int depth) {
  for (int d = static_cast<int>(tables_.size()); d > depth; --d) {
    TTableLevel& t = tables_[d - 1];
    if (!t.CellContent.empty() || !t.RowContent.empty()) endRow(d);
    t.Cells = 0;
    if (!t.Table) continue;
    TRTFBlock block;
    block.Table = std::move(t.Table);
    if (d == 1) doc_.Blocks.push_back(std::move(block));
    else table(d - 1).CellContent.push_back(std::move(block));
  }
}

// A footnote's mark in the text: its number as the document numbers footnotes. The footnote that follows may
// say that it is an endnote (see \ftnalt).
void TReader::footnoteMark() {
  if (state().Chr.Hidden) return;
  const std::u16string number = noteNumber(footnotes_.Next, footnotes_.Form);
  if (footnotes_.Next < 1000000) ++footnotes_.Next;
  TRTFInline& item = inlineOf(TRTFInline::rtfiText);
  mark_ = TNoteMark{paragraphs_, static_cast<size_t>(&item - para_.Inlines.data()), item.Text.size(), number.size()};
  item.Text += number;
}

void TReader::finishPicture() {
  inPicture_ = false;
  hexHigh_ = -1;
  if (picture_.Format == TRTFPicture::Other || picture_.Data.empty()) return;
  const int index = static_cast<int>(doc_.Pictures.size());
  doc_.Pictures.push_back(std::move(picture_));
  picture_ = TRTFPicture{};
  ++shownUnits_;
  TRTFInline& item = para_.Inlines.emplace_back();
  item.Kind = TRTFInline::rtfiPicture;
  item.Format = formatIndex();
  item.Picture = index;
}

void TReader::finishDocument() {
  flush();
  // Text after the last paragraph mark is a paragraph of its own.
  if (!para_.Inlines.empty()) endParagraph(keptDepth(paragraphDepth()));
  closeTables(0);
}

}  // namespace

TRTFReadResult ReadRTF(std::string_view bytes, TRTFDocument& document, const TRTFLimits& limits) {
  document = TRTFDocument{};
  TReader reader(bytes, document, limits);
  TRTFReadResult result;
  try {
    reader.run();
    result.Ok = true;
  } catch (const TReadError& e) {
    document = TRTFDocument{};
    result.Error = e.Message;
  }
  result.Offset = reader.offset();
  return result;
}

}  // namespace vd::rtf

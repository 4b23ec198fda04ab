// A document built through the item layer dumps as it was built, and a copy into a second document dumps
// the same.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <climits>

#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVProps.h"
#include "tests/lib/richview/engine/SampleDocument.h"

#include "platform/Fonts.h"

namespace vd {
namespace {

const char* const kSampleItems =
    "item 0 text P style=0 para=0 text=\"Plain, \"\n"
    "item 1 text - style=1 para=0 text=\"bold\"\n"
    "item 2 text - style=0 para=0 text=\" and \"\n"
    "item 3 text - style=2 para=0 text=\"italic\"\n"
    "item 4 text - style=0 para=0 text=\" with a \"\n"
    "item 5 text - style=3 para=0 tag=\"http://example.com/\" text=\"link\"\n"
    "item 6 text L style=0 para=0 text=\"A second line with a picture: \"\n"
    "item 7 picture - style=-1 para=0 name=\"sample\" picture=40x24 size=0x0\n"
    "item 8 marker P style=-1 para=0 list=0 level=0 start=3 reset=1 marker=\"3.\"\n"
    "item 9 text - style=0 para=0 text=\"Item three\"\n"
    "item 10 marker P style=-1 para=0 list=0 level=1 start=1 reset=0 marker=\"3.a)\"\n"
    "item 11 text - style=2 para=0 text=\"Sub item\"\n"
    "item 12 marker P style=-1 para=0 list=0 level=0 start=1 reset=0 marker=\"4.\"\n"
    "item 13 text - style=0 para=0 text=\"Item four\"\n"
    "item 14 table P style=-1 para=0 rows=2 cols=3 border=1 cellborder=1 padding=1 color=1FFFFFFF width=0\n"
    "  cell 0,0 span=1x1 color=1FFFFFFF valign=0 width=0\n"
    "    item 0 text P style=1 para=0 text=\"A1\"\n"
    "  cell 0,1 span=1x1 color=1FFFFFFF valign=0 width=0\n"
    "    item 0 text P style=0 para=0 text=\"B1\"\n"
    "  cell 0,2 span=1x1 color=1FFFFFFF valign=0 width=0\n"
    "    item 0 text P style=2 para=0 text=\"C1\"\n"
    "  cell 1,0 span=1x2 color=1FFFFFFF valign=0 width=0\n"
    "    item 0 text P style=0 para=0 text=\"A2 and B2\"\n"
    "    item 1 text P style=0 para=0 text=\"(merged away)\"\n"
    "  cell 1,2 span=1x1 color=0000FFFF valign=0 width=0\n"
    "    item 0 text P style=0 para=0 text=\"C2\"\n"
    "item 15 break P style=-1 para=0 color=000000FF width=3 style=0\n"
    "item 16 text P style=1 para=1 text=\"Centred with a border\"\n";

class RVDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { test::fillSampleStyles(sheet); }
  TRVStyle sheet;
};

TEST_F(RVDocumentTest, SampleDumpsAsBuilt) {
  TRVDocument doc(&sheet);
  test::fillSampleDocument(doc);
  EXPECT_EQ(DumpItems(doc), kSampleItems);
  // The merged cell is one cell of the QTextTable as well.
  QTextTable* table = doc.GetTable(14)->TextTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->cellAt(1, 0).columnSpan(), 2);
  EXPECT_EQ(table->cellAt(1, 1).column(), 0);
  EXPECT_NE(DumpDocument(doc).find("list 0 levels=2"), std::string::npos);
}

TEST_F(RVDocumentTest, CopyDumpsTheSame) {
  TRVDocument doc(&sheet);
  test::fillSampleDocument(doc);
  TRVDocument copy(&sheet);
  copy.AddText(u"replaced", 0, 0);
  copy.CopyFrom(doc);
  EXPECT_EQ(DumpDocument(copy), DumpDocument(doc));
  // The copy has items of its own.
  copy.SetItemText(0, u"Changed, ");
  EXPECT_EQ(doc.GetItemText(0), u"Plain, ");
  EXPECT_EQ(copy.GetTable(14)->Cells(1, 0)->GetItemText(0), u"A2 and B2");
}

TEST_F(RVDocumentTest, WhatTheItemsMayBeIsAnsweredFromFormatsAndObjects) {
  // A step that looks for one kind of item is left out when the document says it cannot hold one: a wrong
  // "no" loses that step's work, so every kind the document holds, in cells too, must be a "yes".
  TRVDocument sample(&sheet);
  test::fillSampleDocument(sample);
  EXPECT_TRUE(sample.HoldsPictureObjects());
  for (const int kind : {0, 1, 2, 3, rvsPicture, rvsListMarker, rvsTable, rvsBreak})
    EXPECT_TRUE(sample.MayHoldKind(kind)) << kind;
  EXPECT_FALSE(sample.MayHoldKind(57));

  TRVDocument hotInCell(&sheet);
  hotInCell.AddText(u"text", 0, 0);
  TRVTableItemInfo* table = hotInCell.AddTable(1, 1, 0);
  table->Cells(0, 0)->AddPicture(u"hot", QImage(4, 4, QImage::Format_RGB32), 0, u"http://example.com/", true);
  EXPECT_TRUE(hotInCell.HoldsPictureObjects());
  EXPECT_TRUE(hotInCell.MayHoldKind(rvsHotPicture));
  EXPECT_FALSE(hotInCell.MayHoldKind(rvsPicture));

  TRVDocument plain(&sheet);
  plain.AddText(u"only text", 1, 0);
  EXPECT_FALSE(plain.HoldsPictureObjects());
  EXPECT_TRUE(plain.MayHoldKind(1));
  EXPECT_FALSE(plain.MayHoldKind(INT_MAX));
}

TEST_F(RVDocumentTest, LaidOutAtAWidthKeepsTheItems) {
  TRVDocument doc(&sheet);
  test::fillSampleDocument(doc);
  const std::string before = DumpItems(doc);
  doc.Qt()->setTextWidth(500);
  EXPECT_GT(doc.Qt()->size().height(), 100);
  EXPECT_EQ(DumpItems(doc), before);
}

// The layout is made only when first asked for; the objects are measured by the engine then as well.
TEST_F(RVDocumentTest, ObjectsAreMeasuredWhenTheLayoutComesLater) {
  TRVDocument doc(&sheet);
  QImage picture(200, 150, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  doc.AddPicture(u"big", picture, 0);
  doc.AddText(u"after", 0, 0);
  doc.Qt()->setTextWidth(500);
  EXPECT_GE(doc.Qt()->size().height(), 150);
  EXPECT_GE(doc.Qt()->idealWidth(), 200);
  // Items added once the layout exists are measured as they come.
  doc.AddPicture(u"second", picture, 0);
  EXPECT_GE(doc.Qt()->size().height(), 300);
}

// A refresh with nothing to change is no edit, also after a table (the character that ends a table keeps the
// table's object index in its format): no undo step, and no change that a view would lay out again.
TEST_F(RVDocumentTest, RefreshWithNothingToChangeIsNoEdit) {
  TRVDocument doc(&sheet);
  test::fillSampleDocument(doc);
  doc.RefreshFormats();
  QTextCursor typing(doc.Qt());
  typing.movePosition(QTextCursor::End);
  typing.insertText(QStringLiteral("typed"));
  const int steps = doc.Qt()->availableUndoSteps();
  int changes = 0;
  QObject::connect(doc.Qt(), &QTextDocument::contentsChange, [&changes](int, int, int) { ++changes; });
  doc.RefreshFormats();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(doc.Qt()->availableUndoSteps(), steps);
}

// The document keeps one format per text style; a style changed after items of it went in shows in the items
// added after the change, for every property the format shows.
TEST_F(RVDocumentTest, AStyleChangedBetweenItemsShowsInTheNextItem) {
  struct Case {
    const char* what;
    void (*change)(TFontInfo&);
    bool (*shows)(const QTextCharFormat&);
  };
  const Case cases[] = {
      {"size", [](TFontInfo& s) { s.Size = 31; }, [](const QTextCharFormat& f) { return f.fontPointSize() == 31; }},
      {"bold", [](TFontInfo& s) { s.Style |= fsBold; },
       [](const QTextCharFormat& f) { return f.fontWeight() == QFont::Bold; }},
      {"colour", [](TFontInfo& s) { s.Color = test::kRed; },
       [](const QTextCharFormat& f) { return f.foreground().color() == QColor(Qt::red); }},
      {"background", [](TFontInfo& s) { s.BackColor = test::kBlue; },
       [](const QTextCharFormat& f) { return f.background().color() == QColor(Qt::blue); }},
      {"raised", [](TFontInfo& s) { s.VShift = 30; },
       [](const QTextCharFormat& f) { return f.verticalAlignment() == QTextCharFormat::AlignSuperScript; }},
      {"spacing", [](TFontInfo& s) { s.CharSpacing = 3; },
       [](const QTextCharFormat& f) { return f.fontLetterSpacing() == 3; }},
      {"link", [](TFontInfo& s) { s.Jump = true; }, [](const QTextCharFormat& f) { return f.isAnchor(); }},
      {"font", [](TFontInfo& s) { s.FontName = u"Courier New"; },
       [](const QTextCharFormat& f) { return f.fontFamilies().toStringList().value(0) == "Courier New"; }},
      {"fallback font", [](TFontInfo& s) { s.FallbackFontName = u"Serif"; },
       [](const QTextCharFormat& f) { return f.fontFamilies().toStringList().contains("Serif"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRVStyle own;
    test::fillSampleStyles(own);
    TRVDocument doc(&own);
    doc.AddText(u"before", 0, 0);
    const QTextCharFormat before = doc.Qt()->begin().begin().fragment().charFormat();
    EXPECT_FALSE(c.shows(before));
    c.change(own.TextStyles[0]);
    doc.AddText(u"after", 0, 0);
    const QTextCharFormat after = doc.Qt()->lastBlock().begin().fragment().charFormat();
    EXPECT_TRUE(c.shows(after));
  }
}

// Qt loads a font for every family a document's formats name: a document names every installed family and the
// first kRVMostForeignFontFamilies of the others, and shows the rest in its own font (or in an installed
// fallback), while its styles keep every name for the writers.
TEST_F(RVDocumentTest, FamiliesThatAreNotInstalledAreNamedUpToTheBound) {
  const QString installed = QFontDatabase::families().value(0);
  ASSERT_FALSE(installed.isEmpty());
  TRVStyle own;
  test::fillSampleStyles(own);
  const int first = own.TextStyles.Count();
  const int missing = kRVMostForeignFontFamilies + 20;
  for (int i = 0; i < missing; ++i)
    own.TextStyles.Add().FontName = u"No Such Font " + QString::number(i).toStdU16String();
  const int installedStyle = own.TextStyles.Count();
  own.TextStyles.Add().FontName = installed.toStdU16String();
  const int withFallback = own.TextStyles.Count();
  TFontInfo& late = own.TextStyles.Add();
  late.FontName = u"No Such Font Either";
  late.FallbackFontName = installed.toStdU16String();
  // Past the bound the families the system shows in a face of their own keep it (the build installs the URW
  // fonts: tools/deps.sh), and a generic fallback shows in the system's face of that kind.
  const QString monospace = QString::fromStdString(platform::systemFontFamily("monospace"));
  ASSERT_FALSE(monospace.isEmpty());
  const int substituted = own.TextStyles.Count();
  own.TextStyles.Add().FontName = u"Courier New";
  own.TextStyles.Add().FontName = u"Consolas";
  own.TextStyles.Add().FontName = u"Z003";
  own.TextStyles.Add().FontName = u"Z003 [urw]";
  TFontInfo& generic = own.TextStyles.Add();
  generic.FontName = u"No Such Mono";
  generic.FallbackFontName = u"monospace";
  TRVDocument doc(&own);
  {
    TRVBulkEdit bulk(doc);
    for (int style = first; style < own.TextStyles.Count(); ++style)
      doc.AddText(u"word ", style, style == first ? 0 : -1);
  }
  struct Case {
    const char* what;
    int style;
    QStringList names;
  };
  const Case cases[] = {
      {"the first missing family", first, {QStringLiteral("No Such Font 0")}},
      {"the last missing family within the bound",
       first + kRVMostForeignFontFamilies - 1,
       {QStringLiteral("No Such Font %1").arg(kRVMostForeignFontFamilies - 1)}},
      {"a missing family past the bound: the document's font", first + kRVMostForeignFontFamilies, {}},
      {"an installed family after the bound", installedStyle, {installed}},
      {"a missing family past the bound with an installed fallback", withFallback, {installed}},
      {"past the bound, a family with a substitute: the substitute", substituted, {QStringLiteral("Nimbus Mono PS")}},
      {"past the bound, a family filed under monospace: the monospace face", substituted + 1, {monospace}},
      {"a family Qt lists with its foundry is installed", substituted + 2, {QStringLiteral("Z003")}},
      {"and named with it too", substituted + 3, {QStringLiteral("Z003 [urw]")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(doc.TextFormat(c.style).fontFamilies().toStringList(), c.names);
    QTextCursor shown(doc.Qt());
    shown.setPosition(doc.PositionOf(c.style - first, 1) + 1);
    EXPECT_EQ(shown.charFormat().fontFamilies().toStringList(), c.names);
  }
  EXPECT_EQ(own.TextStyles[first + missing - 1].FontName,
            u"No Such Font " + QString::number(missing - 1).toStdU16String())
      << "the style keeps its name";
  // Past the bound, a generic fallback shows in the system's monospaced face (Qt may list the generic name
  // itself, which it shows alike).
  QFont shown;
  shown.setFamilies(doc.TextFormat(substituted + 4).fontFamilies().toStringList());
  EXPECT_EQ(QString::fromUtf8(platform::familyWithoutFoundry(QFontInfo(shown).family().toStdString())), monospace);
}

// A load gives every missing font a fallback; one that is not installed either shows nothing new (Qt
// substitutes for the first family), so the refresh after it leaves the text as it is, while an installed
// fallback shows in the text.
TEST_F(RVDocumentTest, AFallbackThatShowsNothingNewLeavesTheText) {
  const QString installed = QFontDatabase::families().value(0);
  ASSERT_FALSE(installed.isEmpty());
  for (const bool fallbackInstalled : {false, true}) {
    SCOPED_TRACE(fallbackInstalled ? "installed fallback" : "missing fallback");
    TRVStyle own;
    test::fillSampleStyles(own);
    own.TextStyles[0].FontName = u"No Such Font";
    TRVDocument doc(&own);
    doc.AddText(u"text", 0, 0);
    int changes = 0;
    QObject::connect(doc.Qt(), &QTextDocument::contentsChange, [&changes](int, int, int) { ++changes; });
    own.TextStyles[0].FallbackFontName = fallbackInstalled ? installed.toStdU16String() : u"No Such Fallback";
    doc.RefreshFormats();
    const QTextCharFormat shown = doc.Qt()->begin().begin().fragment().charFormat();
    if (fallbackInstalled) {
      EXPECT_EQ(shown.fontFamilies().toStringList(), QStringList({QStringLiteral("No Such Font"), installed}));
    } else {
      EXPECT_EQ(changes, 0);
      EXPECT_EQ(shown.fontFamilies().toStringList(), QStringList({QStringLiteral("No Such Font")}));
    }
  }
}


// A paragraph's format holds only what differs from Qt's defaults (its style number and alignment for a plain
// paragraph; Qt's layout looks every property of every paragraph after an edit up one by one, so each one held
// costs typing at the top of a long text), and the text lays out as it did with every margin written out.
TEST_F(RVDocumentTest, ParagraphFormatsHoldOnlyWhatDiffersFromQtsDefaults) {
  TRVStyle own;
  test::fillSampleStyles(own);
  TParaInfo& indented = own.ParaStyles.Add();
  indented.LeftIndent = 20;
  indented.RightIndent = 7;
  indented.FirstIndent = -10;
  indented.SpaceBefore = 4;
  indented.SpaceAfter = 6;
  struct Case {
    const char* what;
    int paraNo;
    int properties;  // beside the style number and the alignment
    qreal left, right, indent, top, bottom;
  };
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, 0, 0, 0},
      {"centred with a border (its offsets make room above and below)", 1, 2, 0, 0, 0, 2, 2},
      {"every indent and space", 2, 5, 20, 7, -10, 4, 6},
  };
  TRVDocument doc(&own);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QTextBlockFormat f = doc.ParaFormat(c.paraNo);
    EXPECT_EQ(f.properties().size(), 2 + c.properties);
    EXPECT_EQ(f.intProperty(rvprop::ParaNo), c.paraNo);
    EXPECT_EQ(f.leftMargin(), c.left);
    EXPECT_EQ(f.rightMargin(), c.right);
    EXPECT_EQ(f.textIndent(), c.indent);
    EXPECT_EQ(f.topMargin(), c.top);
    EXPECT_EQ(f.bottomMargin(), c.bottom);
  }

  // The sample with paragraphs of every style, laid out, then again with the margins written out as zeros.
  test::fillSampleDocument(doc);
  doc.AddText(u"Indented by every means the paragraph has, long enough to wrap onto a second line at the width", 0,
              2);
  doc.AddText(u"Plain again", 0, 0);
  doc.Qt()->setTextWidth(300);
  const std::string items = DumpItems(doc);
  auto looks = [&] {
    std::vector<QRectF> out;
    for (QTextBlock b = doc.Qt()->begin(); b.isValid(); b = b.next())
      out.push_back(doc.Qt()->documentLayout()->blockBoundingRect(b));
    return out;
  };
  const std::vector<QRectF> before = looks();
  QTextCursor c(doc.Qt());
  for (QTextBlock b = doc.Qt()->begin(); b.isValid(); b = b.next()) {
    QTextBlockFormat all = b.blockFormat();
    if (!all.hasProperty(rvprop::ParaNo)) continue;
    for (const int property : {QTextFormat::BlockLeftMargin, QTextFormat::BlockRightMargin,
                               QTextFormat::TextIndent, QTextFormat::BlockTopMargin, QTextFormat::BlockBottomMargin})
      if (!all.hasProperty(property)) all.setProperty(property, qreal(0));
    c.setPosition(b.position());
    c.setBlockFormat(all);
  }
  EXPECT_EQ(looks(), before);
  EXPECT_EQ(DumpItems(doc), items);
}

}  // namespace
}  // namespace vd

/*
 * Checks the favourites tree through its public calls: building, saving and loading the XML text,
 * decoding titles, choosing a parent, removing, dropping and comparing positions. Most tests fill
 * a fresh document with the same sample tree, pick nodes out of it by title and compare the result
 * with a one-line text of the whole tree. Nodes are pugixml handles that point into their
 * document, so a node is looked up in the document under test and again after a change. Expected
 * strings therefore depend on the sample tree: changing it means changing them too.
 */
#include "lib/controls/vdFavouriteFolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePage.h"

namespace vd {
namespace {

std::u16string u16FromUtf8(const std::string& utf8) { return platform::toWide(utf8, platform::CP_UTF8); }

// The tree as "title(children)" in document order, for compact expectations.
std::string shape(pugi::xml_node node) {
  std::string text;
  for (pugi::xml_node child = node.child("node"); child; child = child.next_sibling("node")) {
    if (!text.empty()) text += ' ';
    text += child.attribute("title").value();
    // Brackets mark a category even when it is empty, so the sample tree reads "a1 a2 C(c1 D(d1))
    // b1 b2 E()". Paths and expanded states are not part of this text, so equal shapes say nothing
    // about them.
    if (TvdFavouriteFolders::IsCategory(child)) text += "(" + shape(child) + ")";
  }
  return text;
}

// Searches depth first and returns the first match, so titles have to be unique within a test's
// tree. With no match the result is a null node, which a call under test would receive like any
// other argument.
pugi::xml_node find(pugi::xml_node node, std::string_view title) {
  for (pugi::xml_node child = node.child("node"); child; child = child.next_sibling("node")) {
    if (title == child.attribute("title").value()) return child;
    if (pugi::xml_node below = find(child, title)) return below;
  }
  return {};
}

// A: bookmarks a1 a2, category C (c1, category D (d1)), bookmarks b1 b2, category E (empty).
void fillFavourites(TvdFavouriteFolders& favourites) {
  const pugi::xml_node root = favourites.Root();
  favourites.AddBookmark(root, u"a1", u"/a1");
  favourites.AddBookmark(root, u"a2", u"/a2");
  const pugi::xml_node c = favourites.AddCategory(root, u"C");
  favourites.AddBookmark(c, u"c1", u"/c1/");
  const pugi::xml_node d = favourites.AddCategory(c, u"D");
  favourites.AddBookmark(d, u"d1", u"/d1");
  favourites.AddBookmark(root, u"b1", u"/b1");
  favourites.AddBookmark(root, u"b2", u"/b2");
  favourites.AddCategory(root, u"E");
}

TEST(FavouriteFolders, StartsAsTheEmptyDocumentAndSavesWithTabsAndCrLf) {
  TvdFavouriteFolders favourites;
  EXPECT_EQ(std::string(favourites.Root().name()), "root");
  EXPECT_EQ(shape(favourites.Root()), "");
  const pugi::xml_node category = favourites.AddCategory(favourites.Root(), u"Work");
  favourites.AddBookmark(category, u"Data", u"/srv/data");
  // The whole text is compared, so attribute order, tabs and CR LF line ends count as part of the
  // stored format. A new category is written as expanded, and the path given as "/srv/data" comes
  // out with a closing slash.
  EXPECT_EQ(platform::fromWide(favourites.SaveToText(), platform::CP_UTF8),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<root>\r\n"
            "\t<node title=\"Work\" type=\"category\" exp=\"1\">\r\n"
            "\t\t<node title=\"Data\" path=\"/srv/data/\" />\r\n"
            "\t</node>\r\n"
            "</root>\r\n");
}

TEST(FavouriteFolders, ReadsTheStoredTextBackAndRefusesDamagedText) {
  TvdFavouriteFolders favourites;
  fillFavourites(favourites);
  TvdFavouriteFolders again;
  EXPECT_TRUE(again.LoadFromText(favourites.SaveToText()));
  EXPECT_EQ(shape(again.Root()), shape(favourites.Root()));
  // The document still holds the sample tree here, so an empty shape afterwards shows that loading
  // replaces the old content and does not add to it.
  EXPECT_TRUE(again.LoadFromText(u16FromUtf8(std::string(kEmptyFavourites))));
  EXPECT_EQ(shape(again.Root()), "");

  // Four kinds of damage: no text at all, a tag that breaks off, well-formed XML with another root
  // element, and text that is no XML. The tree is refilled before each load, so the empty result
  // proves that a failed load clears it, and the next refill needs the root it leaves behind.
  for (const char* damaged : {"", "<root><node title=\"x\"", "<other/>", "plain text"}) {
    fillFavourites(again);
    EXPECT_FALSE(again.LoadFromText(u16FromUtf8(damaged))) << damaged;
    EXPECT_EQ(std::string(again.Root().name()), "root") << damaged;
    EXPECT_EQ(shape(again.Root()), "") << "a damaged setting gives the empty document: " << damaged;
  }
}

TEST(FavouriteFolders, TextsAreUtf8OrTheSystemCodePage) {
  // The bytes C3 A9 form one valid UTF-8 character, while a lone E9 does not and is read in the
  // code page. C0 80 falls back too and gives two characters, one for each byte.
  EXPECT_EQ(Decode("Caf\xC3\xA9"), u"Caf\u00E9");
  EXPECT_EQ(Decode("Caf\xE9"), u"Caf\u00E9") << "not UTF-8: code page 1252";
  EXPECT_EQ(Decode("\xC0\x80"), u"\u00C0\u20AC") << "an overlong form is no UTF-8";

  TvdFavouriteFolders favourites;
  const pugi::xml_node bookmark = favourites.AddBookmark(favourites.Root(), u"R\u00E9sum\u00E9s", u"/home/r\u00E9");
  EXPECT_EQ(std::string(bookmark.attribute("title").value()), "R\xC3\xA9sum\xC3\xA9s");
  EXPECT_EQ(TvdFavouriteFolders::Title(bookmark), u"R\u00E9sum\u00E9s");
  EXPECT_EQ(TvdFavouriteFolders::Path(bookmark), u"/home/r\u00E9/");
  // The node is const, but it is only a handle: the assignment changes the attribute in the
  // document, bypassing the encoding that AddBookmark applies.
  bookmark.attribute("title") = "Caf\xE9";  // as an older program may have written it
  EXPECT_EQ(TvdFavouriteFolders::Title(bookmark), u"Caf\u00E9");
}

TEST(FavouriteFolders, CategoriesAreExpandedUnlessTheySayOtherwise) {
  TvdFavouriteFolders favourites;
  EXPECT_TRUE(favourites.LoadFromText(
      u"<root><node title=\"a\" type=\"category\"/><node title=\"b\" type=\"category\" exp=\"0\"/></root>"));
  const pugi::xml_node a = find(favourites.Root(), "a");
  const pugi::xml_node b = find(favourites.Root(), "b");
  EXPECT_TRUE(TvdFavouriteFolders::IsExpanded(a)) << "no exp attribute counts as expanded";
  EXPECT_FALSE(TvdFavouriteFolders::IsExpanded(b));
  TvdFavouriteFolders::SetExpanded(b, true);
  EXPECT_TRUE(TvdFavouriteFolders::IsExpanded(b));
  EXPECT_EQ(TvdFavouriteFolders::Path(a), u"") << "a category has no folder";
}

TEST(FavouriteFolders, NewEntriesGoIntoTheSelectedCategoryOrTheBookmarksCategory) {
  TvdFavouriteFolders favourites;
  fillFavourites(favourites);
  const pugi::xml_node root = favourites.Root();
  // A null node stands for no selection and leads to the root. A category is its own answer, and a
  // bookmark gives the category directly around it, so d1 gives D and not the outer C.
  EXPECT_EQ(favourites.ParentFor(pugi::xml_node()), root);
  EXPECT_EQ(favourites.ParentFor(find(root, "a1")), root);
  EXPECT_EQ(favourites.ParentFor(find(root, "C")), find(root, "C"));
  EXPECT_EQ(favourites.ParentFor(find(root, "c1")), find(root, "C"));
  EXPECT_EQ(favourites.ParentFor(find(root, "d1")), find(root, "D"));
}

TEST(FavouriteFolders, RemovingACategoryTakesEverythingBelowIt) {
  TvdFavouriteFolders favourites;
  fillFavourites(favourites);
  // The count goes through all levels and includes categories: c1, D and d1 make 3.
  EXPECT_EQ(TvdFavouriteFolders::EntriesBelow(find(favourites.Root(), "C")), 3);
  EXPECT_EQ(TvdFavouriteFolders::EntriesBelow(find(favourites.Root(), "E")), 0);
  EXPECT_TRUE(favourites.Remove(find(favourites.Root(), "C")));
  EXPECT_EQ(shape(favourites.Root()), "a1 a2 b1 b2 E()");
  EXPECT_FALSE(favourites.Remove(favourites.Root())) << "the root stays";
  TvdFavouriteFolders other;
  fillFavourites(other);
  // The first document has an a1 as well, so the refusal rests on which document the node belongs
  // to, not on its title.
  EXPECT_FALSE(favourites.Remove(find(other.Root(), "a1"))) << "an entry of another document";
}

TEST(FavouriteFolders, DropsFollowTheRulesOfTargetKindAndAltKey) {
  struct Case {
    const char* dragged;
    const char* target;
    bool alt;
    bool changes;
    const char* result;
    const char* why;
  };
  // Alt has opposite effects on the two kinds when the target is a category: a bookmark goes in
  // without Alt, a category goes in with it. Otherwise siblings are reordered by direction: a1
  // dropped on b1 comes from above and lands after it, b2 dropped on a2 comes from below and lands
  // before it.
  const Case cases[] = {
      {"a1", "C", false, true, "a2 C(c1 D(d1) a1) b1 b2 E()", "a bookmark onto a category goes in last"},
      {"a1", "C", true, true, "a2 a1 C(c1 D(d1)) b1 b2 E()", "with Alt it lands just before the category"},
      {"E", "C", true, true, "a1 a2 C(c1 D(d1) E()) b1 b2", "a category onto a category with Alt goes in"},
      {"a1", "b2", true, false, "a1 a2 C(c1 D(d1)) b1 b2 E()", "nothing onto a bookmark with Alt"},
      {"b2", "a2", false, true, "a1 b2 a2 C(c1 D(d1)) b1 E()", "siblings, dragged upwards: before the target"},
      {"a1", "b1", false, true, "a2 C(c1 D(d1)) b1 a1 b2 E()", "siblings, dragged downwards: after the target"},
      {"E", "C", false, true, "a1 a2 E() C(c1 D(d1)) b1 b2", "a category onto a sibling category, upwards"},
      {"d1", "b1", false, true, "a1 a2 C(c1 D()) d1 b1 b2 E()", "from another parent: just before the target"},
      {"C", "d1", false, false, "a1 a2 C(c1 D(d1)) b1 b2 E()", "never onto an entry below the dragged one"},
      {"C", "C", false, false, "a1 a2 C(c1 D(d1)) b1 b2 E()", "never onto itself"},
      {"C", "D", true, false, "a1 a2 C(c1 D(d1)) b1 b2 E()", "never into a category below itself"},
  };
  for (const Case& c : cases) {
    // A drop rearranges the tree, so each row starts from a new one; both nodes are looked up in
    // that same document.
    TvdFavouriteFolders favourites;
    fillFavourites(favourites);
    EXPECT_EQ(favourites.Drop(find(favourites.Root(), c.dragged), find(favourites.Root(), c.target), c.alt),
              c.changes)
        << c.why;
    // Checked for refused drops too, where the sample tree must come back unchanged.
    EXPECT_EQ(shape(favourites.Root()), c.result) << c.why;
  }
}

TEST(FavouriteFolders, NodeOrderHelpers) {
  TvdFavouriteFolders favourites;
  fillFavourites(favourites);
  const pugi::xml_node root = favourites.Root();
  EXPECT_TRUE(isNodeAbove(find(root, "a1"), find(root, "b2")));
  EXPECT_FALSE(isNodeAbove(find(root, "b2"), find(root, "a1")));
  // In the document a1 does come before c1, but the order is defined only between nodes with the
  // same parent.
  EXPECT_FALSE(isNodeAbove(find(root, "a1"), find(root, "c1"))) << "not siblings";
  // Any ancestor counts, not just the direct parent: d1 lies in D, which lies in C. A node is not
  // its own ancestor.
  EXPECT_TRUE(HasAsParent(find(root, "d1"), find(root, "C")));
  EXPECT_FALSE(HasAsParent(find(root, "C"), find(root, "C")));
  EXPECT_FALSE(HasAsParent(find(root, "a1"), find(root, "C")));
}

}  // namespace
}  // namespace vd

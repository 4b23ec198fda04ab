// The favourite folders of the open and save dialogs: named folder bookmarks grouped in categories, kept as an
// XML document (a "root" element holding "node" elements) in the dialogs' settings. The dialogs
// (vdDialogs.h) show it as a tree beside the file list; this module holds the document and its edits, so
// that they work and can be tested without a window.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace vd {

// The document of a user who has no favourites yet, as it is stored.
inline constexpr std::string_view kEmptyFavourites = "<?xml version=\"1.0\" encoding=\"utf-8\"?><root />";

// A stored text: UTF-8 when the bytes are valid UTF-8, otherwise the system code page.
std::u16string Decode(std::string_view text);

// Whether `node` lies below `parent` (at any depth; not the node itself).
bool HasAsParent(pugi::xml_node node, pugi::xml_node parent);
// Whether two siblings stand in this order, `first` before `second`.
bool isNodeAbove(pugi::xml_node first, pugi::xml_node second);

class TvdFavouriteFolders {
 public:
  TvdFavouriteFolders();
  TvdFavouriteFolders(const TvdFavouriteFolders&) = delete;
  TvdFavouriteFolders& operator=(const TvdFavouriteFolders&) = delete;

  // Replaces the document by the text. A text that is no XML document with a "root" element leaves the empty
  // document and answers false, so that a damaged setting never keeps the dialog from opening.
  bool LoadFromText(std::u16string_view xml);
  // The document with its declaration (version 1.0, encoding utf-8), tab indentation and CR LF line ends.
  std::u16string SaveToText() const;

  pugi::xml_node Root() const { return document_.document_element(); }

  // ---- Reading an entry ---------------------------------------------------------------------------------
  static bool IsCategory(pugi::xml_node node);
  // "exp" is "1", or missing; only categories are expanded.
  static bool IsExpanded(pugi::xml_node node);
  static std::u16string Title(pugi::xml_node node);
  // The bookmark's folder with its trailing separator; empty for a category.
  static std::u16string Path(pugi::xml_node node);

  // ---- Edits --------------------------------------------------------------------------------------------
  // Appends a bookmark to the category (or the root); the path gets a trailing separator when it has none.
  pugi::xml_node AddBookmark(pugi::xml_node parent, std::u16string_view title, std::u16string_view path);
  // Appends an expanded category.
  pugi::xml_node AddCategory(pugi::xml_node parent, std::u16string_view title);
  static void SetTitle(pugi::xml_node node, std::u16string_view title);
  static void SetExpanded(pugi::xml_node node, bool expanded);
  // Removes the entry with everything below it; false for the root or an entry of no document.
  bool Remove(pugi::xml_node node);

  // Where a new entry goes: into the selected category, into the category of the selected bookmark, or
  // into the root when nothing is selected.
  pugi::xml_node ParentFor(pugi::xml_node selected) const;

  // Moves `dragged` as dropping it on `target` asks (alt: the Alt key was down); true when the document
  // changed. A drop on the entry itself or on an entry below it does nothing.
  //  - a bookmark onto a category: into it as its last child; with Alt, just before the category;
  //  - a category onto a category with Alt: into it as its last child;
  //  - onto a bookmark with Alt: nothing;
  //  - otherwise (without Alt; a bookmark target, or a category dragged onto a category): between siblings
  //    the dragged entry takes the target's place and the target moves one place towards the dragged
  //    entry's old position; from another parent the dragged entry lands just before the target.
  bool Drop(pugi::xml_node dragged, pugi::xml_node target, bool alt);

  // The number of entries (bookmarks and categories) below the node, at any depth.
  static int EntriesBelow(pugi::xml_node node);

 private:
  pugi::xml_document document_;
};

}  // namespace vd

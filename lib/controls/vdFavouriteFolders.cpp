/*
 * Edits a pugixml document directly: an entry is a handle to a "node" element and no second copy
 * is kept. Loading leaves a "root" element and a fresh declaration even for a broken text, so Root
 * has an element to give from construction on. New entries go where ParentFor points, Drop
 * rearranges them and SaveToText writes the result. LoadFromText and Remove destroy nodes, so
 * handles to those nodes must not be used afterwards.
 */
#include "lib/controls/vdFavouriteFolders.h"

#include <sstream>

#include "platform/CodePage.h"

namespace vd {

namespace {

// Decode needs a strict test, since a loose one would take code-page text for UTF-8. A lone byte
// E9 announces three bytes, runs past the end and is refused; C3 A9 gives 0xE9 and passes.
bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // The least value is looked up by length: C0 AF decodes to 0x2F, below the 0x80 required of
    // two bytes, and is refused.
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string utf8(std::u16string_view text) { return platform::fromWide(text, platform::CP_UTF8); }

bool isEntry(pugi::xml_node node) {
  return node && node.type() == pugi::node_element && std::string_view(node.name()) == "node";
}

constexpr char kPathSeparator = '/';

}  // namespace

std::u16string Decode(std::string_view text) {
  return platform::toWide(text, isValidUtf8(text) ? platform::CP_UTF8 : platform::CP_ACP);
}

bool HasAsParent(pugi::xml_node node, pugi::xml_node parent) {
  if (!node || !parent) return false;
  for (pugi::xml_node up = node.parent(); up; up = up.parent()) {
    if (up == parent) return true;
  }
  return false;
}

bool isNodeAbove(pugi::xml_node first, pugi::xml_node second) {
  if (!first || !second || first.parent() != second.parent()) return false;
  for (pugi::xml_node next = first.next_sibling(); next; next = next.next_sibling()) {
    if (next == second) return true;
  }
  return false;
}

TvdFavouriteFolders::TvdFavouriteFolders() { LoadFromText(platform::toWide(kEmptyFavourites, platform::CP_UTF8)); }

bool TvdFavouriteFolders::LoadFromText(std::u16string_view xml) {
  document_.reset();
  const std::string text = utf8(xml);
  // The encoding is fixed because the text was just converted to UTF-8; a declaration inside it
  // that names another encoding has no effect.
  const pugi::xml_parse_result parsed = document_.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
  const bool ok = parsed && std::string_view(document_.document_element().name()) == "root";
  if (!ok) {
    // A failed parse can leave the part read so far, so the document is emptied again before the
    // root is added.
    document_.reset();
    document_.append_child("root");
  }
  // One declaration, version 1.0 and utf-8, whatever the text had.
  for (pugi::xml_node child = document_.first_child(); child;) {
    // Taken before the removal, which destroys the child and its link to the next one.
    pugi::xml_node next = child.next_sibling();
    if (child.type() == pugi::node_declaration) document_.remove_child(child);
    child = next;
  }
  // A declaration has to stand first in the document. Without this node pugixml would write one of
  // its own, lacking the encoding.
  pugi::xml_node declaration = document_.prepend_child(pugi::node_declaration);
  declaration.set_name("xml");
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  return ok;
}

std::u16string TvdFavouriteFolders::SaveToText() const {
  std::ostringstream out;
  document_.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
  std::string text;
  for (char c : out.str()) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return platform::toWide(text, platform::CP_UTF8);
}

bool TvdFavouriteFolders::IsCategory(pugi::xml_node node) {
  return isEntry(node) && std::string_view(node.attribute("type").value()) == "category";
}

bool TvdFavouriteFolders::IsExpanded(pugi::xml_node node) {
  const pugi::xml_attribute expanded = node.attribute("exp");
  return !expanded || std::string_view(expanded.value()) == "1";
}

std::u16string TvdFavouriteFolders::Title(pugi::xml_node node) { return Decode(node.attribute("title").value()); }

std::u16string TvdFavouriteFolders::Path(pugi::xml_node node) {
  if (IsCategory(node)) return {};
  std::u16string path = Decode(node.attribute("path").value());
  // The separator is also added on reading, as a stored path may lack it: "D:/Data" becomes
  // "D:/Data/". An empty path stays empty, since a lone "/" would name a root folder.
  if (!path.empty() && path.back() != u'/' && path.back() != u'\\') path += static_cast<char16_t>(kPathSeparator);
  return path;
}

pugi::xml_node TvdFavouriteFolders::AddBookmark(pugi::xml_node parent, std::u16string_view title,
                                                std::u16string_view path) {
  if (!parent) parent = Root();
  std::string folder = utf8(path);
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += kPathSeparator;
  pugi::xml_node node = parent.append_child("node");
  node.append_attribute("title") = utf8(title).c_str();
  node.append_attribute("path") = folder.c_str();
  return node;
}

pugi::xml_node TvdFavouriteFolders::AddCategory(pugi::xml_node parent, std::u16string_view title) {
  if (!parent) parent = Root();
  pugi::xml_node node = parent.append_child("node");
  node.append_attribute("title") = utf8(title).c_str();
  node.append_attribute("type") = "category";
  node.append_attribute("exp") = "1";
  return node;
}

void TvdFavouriteFolders::SetTitle(pugi::xml_node node, std::u16string_view title) {
  pugi::xml_attribute attribute = node.attribute("title");
  // Assigning to a missing attribute does nothing in pugixml, so it is created first.
  if (!attribute) attribute = node.append_attribute("title");
  attribute = utf8(title).c_str();
}

void TvdFavouriteFolders::SetExpanded(pugi::xml_node node, bool expanded) {
  pugi::xml_attribute attribute = node.attribute("exp");
  if (!attribute) attribute = node.append_attribute("exp");
  attribute = expanded ? "1" : "0";
}

bool TvdFavouriteFolders::Remove(pugi::xml_node node) {
  // The comparison of roots keeps out a handle from another document; isEntry refuses the "root"
  // element, which the other methods rely on finding.
  if (!isEntry(node) || node.root() != document_.root()) return false;
  return node.parent().remove_child(node);
}

pugi::xml_node TvdFavouriteFolders::ParentFor(pugi::xml_node selected) const {
  if (!isEntry(selected)) return Root();
  if (IsCategory(selected)) return selected;
  return isEntry(selected.parent()) ? selected.parent() : Root();
}

bool TvdFavouriteFolders::Drop(pugi::xml_node dragged, pugi::xml_node target, bool alt) {
  // Moving a category below itself would cut it off from the root, so that is ruled out before any
  // move is tried.
  if (!isEntry(dragged) || !isEntry(target) || dragged == target || HasAsParent(target, dragged)) return false;
  const bool targetIsCategory = IsCategory(target);
  const bool draggedIsCategory = IsCategory(dragged);
  pugi::xml_node parent = target.parent();
  if (targetIsCategory && !draggedIsCategory) {
    return alt ? static_cast<bool>(parent.insert_move_before(dragged, target))
               : static_cast<bool>(target.append_move(dragged));
  }
  if (alt) {
    // A category into a category; nothing onto a bookmark.
    return targetIsCategory && static_cast<bool>(target.append_move(dragged));
  }
  // With siblings A B C D, dropping D on B finds B above D and gives A D B C; dropping A on C goes
  // after C and gives B C A D.
  if (dragged.parent() == parent) {
    // Dragged upwards it lands before the target, downwards after it.
    return isNodeAbove(target, dragged) ? static_cast<bool>(parent.insert_move_before(dragged, target))
                                        : static_cast<bool>(parent.insert_move_after(dragged, target));
  }
  // The dragged entry joins the target's parent here. Like the other moves this relinks the same
  // node with everything below it, so handles to it stay valid.
  return static_cast<bool>(parent.insert_move_before(dragged, target));
}

int TvdFavouriteFolders::EntriesBelow(pugi::xml_node node) {
  int count = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    // A category with two bookmarks and a subcategory holding one more gives 2 + (1 + 1) = 4.
    // Children that are no entries are skipped together with their contents.
    if (isEntry(child)) count += 1 + EntriesBelow(child);
  }
  return count;
}

}  // namespace vd

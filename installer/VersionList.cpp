/*
 * Loads an XML file and either hands the parsed tree to the caller or returns null with the reason
 * filled in. The checks run in a fixed order: well-formed XML, a package element, then one walk
 * over the tree that tests file names and counts them. The first check that fails sets the reason,
 * and the tree is freed on return.
 */
#include "installer/VersionList.h"

#include <cstring>
#include <memory>

#include "installer/InstallerXml.h"
#include "installer/package/InstallerOwnFiles.h"

namespace vd {

bool checkVersionList(const std::filesystem::path& file, std::string& reason) {
  // Parses the whole file and drops the tree at once; a caller that needs the tree as well saves a
  // second parse by calling readVersionList itself.
  return readVersionList(file, reason) != nullptr;
}

TVersionListDocument readVersionList(const std::filesystem::path& file, std::string& reason) {
  auto document = std::make_shared<pugi::xml_document>();
  std::string error;
  TXmlProblem problem = TXmlProblem::none;
  if (!loadXmlFile(file, *document, &error, &problem)) {
    switch (problem) {
      case TXmlProblem::notXml:
        reason = "The version list from the server is not XML";
        break;
      case TXmlProblem::cutShort:
        reason =
            "The version list from the server was cut short: it ends before its elements are closed (" + error + ")";
        break;
      case TXmlProblem::secondRoot:
        reason = "The version list from the server is damaged: a second root element follows the first";
        break;
      default:
        reason = "The version list from the server is damaged: " + error;
        break;
    }
    return nullptr;
  }
  // Only direct children of the root count here; a package element nested deeper does not satisfy
  // the check.
  if (!document->document_element().child("package")) {
    reason = "The version list from the server names no package";
    return nullptr;
  }
  // Counted without recursion: the nesting is the server's to choose. A file that would take one of the
  // installer's own names refuses the whole list: placed or removed, it would replace the lock that keeps two
  // installers apart, or the installer's records.
  class TFileCounter : public pugi::xml_tree_walker {
   public:
    // Returning false ends the whole walk, not just the current branch.
    bool for_each(pugi::xml_node& node) override {
      if (node.type() != pugi::node_element || std::strcmp(node.name(), "file") != 0) return true;
      ++files;
      if (const pugi::xml_attribute name = node.attribute("name")) {
        std::string target = fromXmlText(name.value());
        ownFile = installerOwnFileOf(target);
        if (!ownFile.empty()) {
          ownTarget = std::move(target);
          return false;
        }
      }
      // Exactly 100000 files pass; the walk stops at number 100001, which leaves the counter just
      // high enough for the check after it.
      return files <= kMaxVersionListFiles;
    }
    size_t files = 0;
    std::string ownTarget;
    std::string ownFile;
  } counter;
  document->document_element().traverse(counter);
  // Tested before the count, so when file 100001 also takes an own name, this reason is the one
  // given.
  if (!counter.ownFile.empty()) {
    reason = "The version list from the server names \"" + counter.ownTarget + "\", which is the installer's own \"" +
             counter.ownFile + "\"";
    return nullptr;
  }
  if (counter.files > kMaxVersionListFiles) {
    reason = "The version list from the server names more than " + std::to_string(kMaxVersionListFiles) +
             " files, more than an installation can have";
    return nullptr;
  }
  return document;
}

}  // namespace vd

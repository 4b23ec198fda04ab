// The VDF tag table of the VDF tokenizer and document: the 21 tag names with their ids, which of them are
// containers, the tag record the tokenizer fills, and the text escaping that makes VDF text read back as it
// was. Call GetVDFTagStruct for a tag name as the tokenizer found it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vd {

class TWideCharCollection;

// Ids 1 to 5 are containers (they have closing tags and take part in the nesting); 0 is a name outside the
// table.
enum TVDFTagId : uint8_t {
  vdfTagUnknown = 0, vdfTagVDF, vdfTagTABLE, vdfTagTR, vdfTagTD, vdfTagA, vdfTagFONTDEF, vdfTagF,
  vdfTagPARADEF, vdfTagP, vdfTagLISTDEF, vdfTagLM, vdfTagTAB, vdfTagBR, vdfTagDUMMY, vdfTagIMG, vdfTagIMGEMB,
  vdfTagIMGBG, vdfTagIMGBGEMB, vdfTagSMILE, vdfTagBGCOLOR, vdfTagID,
};
inline constexpr uint8_t vdfLastTag = vdfTagID;
inline constexpr uint8_t vdfLastContainerTag = vdfTagA;

struct TVDFTagStruct {
  std::string Name;          // upper case, without the leading "/"
  uint8_t Id = vdfTagUnknown;
  bool IsOpen = false;       // the tag has no leading "/"
  bool IsContainer = false;  // Id 1 to 5
};

// Builds the name table once; later calls do nothing. Every routine below calls it itself.
void CreateVDFTagNamesList();
// The upper-case name of a table id; empty outside the table.
const char* GetVDFTagName(int id);
// Fills the record from a tag name as the tokenizer found it (a leading "/" makes a closing tag); the name
// is upper-cased. True when the name is in the table.
bool GetVDFTagStruct(std::string_view name, TVDFTagStruct& tag);
// The record of a table id; an id outside the table gives an empty record with Id 0.
void MakeVDFTagStruct(int id, bool isOpen, TVDFTagStruct& tag);
// The closing form of a container tag (same name and id, IsOpen false); false and no change for a flat tag.
bool MakeCloseVDFTagStruct(const TVDFTagStruct& source, TVDFTagStruct& tag);

// Appends text so that the VDF tokenizer reads it back unchanged: "&quot;", "&amp;", "&lt;", "&gt;" and
// "&nbsp;", every character above U+00FE (a surrogate pair as one code) as a decimal reference, and a blank
// that follows a blank as "&#32;", since the tokenizer folds runs of white space.
void VDFEncodeText(std::u16string_view text, TWideCharCollection& builder);

}  // namespace vd

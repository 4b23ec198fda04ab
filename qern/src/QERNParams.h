// A parameter block: the form of the server hello, the login answer parameters and parameter files. On a
// connector it is a run of name/value string pairs (name as an 8-bit string, value as UTF-16) ended by an
// empty name (or the NUL string).
#pragma once

#include <string>

#include "qern/src/QERNDoubleStringLists.h"
#include "qern/src/QERNValues.h"

namespace vd {

class TQERNParams : public TQERNDoubleStringList {
 public:
  using TQERNDoubleStringList::TQERNDoubleStringList;

  // Reads a block from the connector (its readString and readWideString): the list is cleared, takes the
  // connector's text encoding and, while reading, keeps the pairs unsorted in arrival order with
  // duplicates; afterwards it is sorted again (later additions ignore duplicate names) and replaces
  // existing names again.
  template <class Connector>
  void loadFromStream(Connector& connector);
  // Writes every entry, name (writeString) and value as UTF-16 (writeWideString), then an empty name.
  template <class Connector>
  void saveToStream(Connector& connector) const;

 private:
  // Puts the list into its reading state and back, also when reading fails.
  class ReadingScope {
   public:
    explicit ReadingScope(TQERNParams& params);
    ~ReadingScope();
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

   private:
    TQERNParams& params_;
  };
};

template <class Connector>
void TQERNParams::loadFromStream(Connector& connector) {
  Clear();
  setTextEncoding(connector.textEncoding());
  ReadingScope scope(*this);
  while (true) {
    const std::string name = connector.readString();
    if (name.empty() || isQERNNul(name)) break;
    setParamW(name, connector.readWideString());
  }
}

template <class Connector>
void TQERNParams::saveToStream(Connector& connector) const {
  for (int i = 0; i < Count(); ++i) {
    connector.writeString(Get(i));
    connector.writeWideString(getValueW(i));
  }
  connector.writeString(std::string());
}

}  // namespace vd

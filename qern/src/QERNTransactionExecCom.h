// A remote command: a transaction item that asks the server to execute a named command ("EXECCOM") with
// up to six lists of arguments, a key section and a text, and carries the record changes that belong to it
// as sub-items, which share its life (marked online, applied and undone locally with it).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qern/src/QERNTransactionItems.h"

namespace vd {

class TQERNTransactionExecCom : public TQERNTransactionItem {
 public:
  explicit TQERNTransactionExecCom(TQERNDatabaseOwner* owner);
  ~TQERNTransactionExecCom() override;

  static std::string getItemClassName() { return "execCom"; }
  std::string itemClassName() const override { return getItemClassName(); }

  // "EXECCOM", command name, firstNumber; with firstNumber >= 0 lists 1 to 4 (each ended by the NUL
  // string); wideText, mode (its first character), secondNumber; with secondNumber >= 0 the key name, list
  // 5 and the NUL string, list 6 (as secondNumber, key + ":C", entries, NUL) when it has entries, extraText
  // (as secondNumber, key + ":P", the text, NUL) when it is not empty, then -1; the insert text of every
  // inserting sub-item; a closing NUL string when the server's subversion is 3 or more and ours 9 or more.
  void writeRequest(TQERNConnectorDatabase& connector) override;
  // commandName, firstNumber, list1Text..list4Text, wideText, secondNumber, keyName, list5Text, list6Text,
  // mode, extraText; reading accepts data that ends before extraText and splits the list texts at ",".
  void writeToStorage(TQERNConnectorDatabase& connector) override;
  void readFromStorage(TQERNConnectorDatabase& connector) override;
  bool getSubItems(std::vector<TQERNCommunicationItem*>& items) override;
  // Takes a transaction item (others raise QERNException).
  void addSubItem(TQERNCommunicationItem* item) override;

  void markOnline() override;
  void setOnline(bool flag) override;
  void applyLocal(TQERNDatabaseOwner* owner) override;
  void revertLocal(TQERNDatabaseOwner* owner) override;
  // Sub-items from the last to the first, each marked online first when the command was applied online.
  void applyServerValues(TQERNDatabaseOwner* owner) override;

  // Sets list text 1 to 6 and splits it into its list.
  void setListText(int list, std::u16string text);
  const std::u16string& listText(int list) const { return listTexts_.at(static_cast<std::size_t>(list - 1)); }
  const std::vector<std::u16string>& listEntries(int list) const {
    return lists_.at(static_cast<std::size_t>(list - 1));
  }
  TQERNTransactionItemList& subItems() { return *subItems_; }

  std::string commandName;
  std::string keyName;
  std::string mode;
  std::int32_t firstNumber = -1;
  std::u16string wideText;
  std::u16string extraText;
  std::int32_t secondNumber = -1;

 private:
  std::unique_ptr<TQERNTransactionItemList> subItems_;
  std::array<std::u16string, 6> listTexts_;
  std::array<std::vector<std::u16string>, 6> lists_;
};

// Registers the remote command under "execCom" (at start, once).
void QERNRegisterTransactionExecCom();

}  // namespace vd

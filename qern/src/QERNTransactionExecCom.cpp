/*
 * Carries a remote command with its lists and sub-items, in two separate layouts: the request sent
 * to the server, and the storage form that is read back later. Each list is held twice, as the
 * text it was set from, which goes to storage, and as the split entries, which go into the
 * request; setListText keeps the two in step. Local apply, revert and online marks are passed on
 * to the sub-items.
 */
#include "qern/src/QERNTransactionExecCom.h"

#include "qern/src/QERNConnector.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNValues.h"

namespace vd {

namespace {

// Text goes in the form the line's server takes: the wide form for a UTF-8 server, else the code page.
void writeText(TQERNConnector& connector, std::u16string_view text) {
  connector.writeString(WideToQERNWide(connector.textEncoding(), text));
}

std::u16string readText(TQERNConnector& connector) {
  return QERNValueToWide(connector.textEncoding(), connector.readString());
}

// The terminator is sent for an empty list too, so the reader can tell where each list ends.
void writeEntries(TQERNConnector& connector, const std::vector<std::u16string>& entries) {
  for (const std::u16string& entry : entries) writeText(connector, entry);
  connector.writeString(kQERNNulString);
}

}  // namespace

TQERNTransactionExecCom::TQERNTransactionExecCom(TQERNDatabaseOwner* owner)
    : TQERNTransactionItem(owner), subItems_(std::make_unique<TQERNTransactionItemList>()) {}

TQERNTransactionExecCom::~TQERNTransactionExecCom() = default;

// Lists are numbered from 1, so list 5 is index 4; a number outside the array throws from at().
// The text is split before it is moved away.
void TQERNTransactionExecCom::setListText(int list, std::u16string text) {
  const auto index = static_cast<std::size_t>(list - 1);
  lists_.at(index) = convertMembersToListW(text, u",");
  listTexts_.at(index) = std::move(text);
}

void TQERNTransactionExecCom::writeRequest(TQERNConnectorDatabase& connector) {
  connector.writeString("EXECCOM");
  connector.writeString(commandName);
  connector.writeIntAsString(firstNumber);
  // A negative number is still sent, but the first four lists are then left out altogether.
  if (firstNumber >= 0) {
    for (std::size_t list = 0; list < 4; ++list) writeEntries(connector, lists_[list]);
  }
  // At most one character of the mode is sent; the cut changes the item itself, so a later
  // writeToStorage stores the short form.
  if (mode.size() > 1) mode.resize(1);
  writeText(connector, wideText);
  connector.writeString(mode);
  connector.writeIntAsString(secondNumber);
  if (secondNumber >= 0) {
    connector.writeString(keyName);
    writeEntries(connector, lists_[4]);
    // Each optional block repeats the number and marks its key with a suffix, and -1 ends the
    // sequence. With number 7, key "K" and only the sixth list filled, the line carries 7, "K",
    // terminator, 7, "K:C", the entries, terminator, -1.
    if (!lists_[5].empty()) {
      connector.writeIntAsString(secondNumber);
      connector.writeString(keyName + ":C");
      writeEntries(connector, lists_[5]);
    }
    if (!extraText.empty()) {
      connector.writeIntAsString(secondNumber);
      connector.writeString(keyName + ":P");
      writeText(connector, extraText);
      connector.writeString(kQERNNulString);
    }
    connector.writeIntAsString(-1);
  }
  for (TQERNTransactionItem* item : *subItems_) {
    const auto* update = dynamic_cast<const TQERNTransactionUpdate*>(item);
    if (update != nullptr && update->action == qaInsert) connector.writeString(update->insertText);
  }
  // The closing terminator goes out only when both the server's and this program's subversion are
  // high enough.
  if (connector.serverSubVersion() >= 3 && QERNApplication().subversion >= 9) connector.writeString(kQERNNulString);
}

// The field order must match readFromStorage exactly, as nothing in the data names the fields. It
// differs from the request: the mode comes after the lists here.
void TQERNTransactionExecCom::writeToStorage(TQERNConnectorDatabase& connector) {
  connector.writeString(commandName);
  connector.writeIntAsString(firstNumber);
  for (std::size_t list = 0; list < 4; ++list) writeText(connector, listTexts_[list]);
  writeText(connector, wideText);
  connector.writeIntAsString(secondNumber);
  connector.writeString(keyName);
  writeText(connector, listTexts_[4]);
  writeText(connector, listTexts_[5]);
  connector.writeString(mode);
  writeText(connector, extraText);
}

void TQERNTransactionExecCom::readFromStorage(TQERNConnectorDatabase& connector) {
  commandName = connector.readString();
  firstNumber = readIdAsString(connector);
  for (int list = 1; list <= 4; ++list) setListText(list, readText(connector));
  wideText = readText(connector);
  secondNumber = readIdAsString(connector);
  keyName = connector.readString();
  setListText(5, readText(connector));
  setListText(6, readText(connector));
  mode = connector.readString();
  // The last field is optional: data that ends after the mode leaves this text empty.
  extraText = connector.hasIncomingData() ? readText(connector) : std::u16string();
}

bool TQERNTransactionExecCom::getSubItems(std::vector<TQERNCommunicationItem*>& items) {
  items.assign(subItems_->begin(), subItems_->end());
  return true;
}

void TQERNTransactionExecCom::addSubItem(TQERNCommunicationItem* item) {
  auto* transactionItem = dynamic_cast<TQERNTransactionItem*>(item);
  // A null item fails the cast as well and is refused the same way.
  if (transactionItem == nullptr) throw QERNException("QERN: Only transaction items belong to a remote command");
  subItems_->add(transactionItem);
}

void TQERNTransactionExecCom::markOnline() {
  TQERNTransactionItem::markOnline();
  for (TQERNTransactionItem* item : *subItems_) item->markOnline();
}

void TQERNTransactionExecCom::setOnline(bool flag) {
  TQERNTransactionItem::setOnline(flag);
  for (TQERNTransactionItem* item : *subItems_) item->setOnline(flag);
}

void TQERNTransactionExecCom::applyLocal(TQERNDatabaseOwner* owner) {
  for (TQERNTransactionItem* item : *subItems_) item->applyLocal(owner);
}

void TQERNTransactionExecCom::revertLocal(TQERNDatabaseOwner* owner) {
  for (TQERNTransactionItem* item : *subItems_) item->revertLocal(owner);
}

void TQERNTransactionExecCom::applyServerValues(TQERNDatabaseOwner* owner) {
  // Runs from the last sub-item to the first; testing before the decrement stops the unsigned
  // index at 0, so three items are visited as 2, 1, 0.
  for (std::size_t i = subItems_->size(); i-- > 0;) {
    TQERNTransactionItem* item = (*subItems_)[i];
    if (appliedOnline) item->markOnline();
    item->applyServerValues(owner);
  }
}

void QERNRegisterTransactionExecCom() { registerComItemClass(comItemClassOf<TQERNTransactionExecCom>()); }

}  // namespace vd

/*
 * Holds the parts of a select as reference-counted chains and runs it on the local cache to fetch
 * one value. The setters hand their chains to saveCopy, which gives the request a reference of its
 * own, and the destructor gives those references back. The fetch functions only read the chains,
 * so a request can be used again.
 */
#include "qern/src/QERNSelectRequests.h"

#include <memory>

#include "lib/common/vdScopeGuard.h"
#include "platform/CodePage.h"
#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNLocalQueries.h"
#include "qern/src/QERNDatabaseOwner.h"
#include "qern/src/QERNValues.h"

namespace vd {

namespace {

std::string display(const TChainItem* chain) { return platform::fromWide(getChainDisplayText(chain)); }

}  // namespace

TSelectRequest::TSelectRequest(std::string tableName, TChainItem* whereChain, TChainItem* fields)
    : tableName(std::move(tableName)) {
  setWhereChain(whereChain);
  // When setFields raises, the destructor does not run for the half-built object, so this guard
  // releases the where chain.
  TScopeGuard releaseWhereOnFailure([this] { releaseAndNil(whereChain_); });
  setFields(fields);
  releaseWhereOnFailure.dismiss();
  filled = true;
}

TSelectRequest::~TSelectRequest() {
  for (TChainItem** slot : {&fields_, &whereChain_, &joins_, &orderBy_, &groupBy_, &limit_, &released_}) {
    releaseAndNil(*slot);
  }
}

void TSelectRequest::saveCopy(TChainItem*& slot, TChainItem* chain) {
  // The copy is made before the slot is released, because the chain passed in may be the very one
  // the slot holds.
  if (chain != nullptr && !isChainUnreferenced(chain)) chain = copyChain(chain);
  addRef(chain);
  releaseAndNil(slot);
  slot = chain;
}

void TSelectRequest::setFields(TChainItem* chain) {
  if (QERNStrictMode()) {
    // Compares each field with those after it, so three fields take three comparisons. It runs
    // before saveCopy: on a duplicate the request keeps its former fields.
    for (const TChainItem* item = chain; item != nullptr; item = item->next) {
      for (const TChainItem* other = item->next; other != nullptr; other = other->next) {
        if (isSameName(item->name, other->name)) {
          // Built before the chain is freed, since item belongs to that chain.
          const std::string message = SQERNDoubleInsertedField + item->name + " in where";
          // A chain handed over to the request is the request's to free.
          if (isChainUnreferenced(chain)) freeChain(chain);
          throw QERNException(message);
        }
      }
    }
  }
  saveCopy(fields_, chain);
}

void TSelectRequest::setWhereChain(TChainItem* chain) { saveCopy(whereChain_, chain); }

std::string TSelectRequest::getText() const {
  std::string text = "Select " + (fields_ != nullptr ? display(fields_) : std::string("*")) + " from " + tableName;
  if (whereChain_ != nullptr) text += " where " + display(whereChain_);
  if (joins_ != nullptr) text += " join " + display(joins_);
  if (orderBy_ != nullptr) text += " order by " + display(orderBy_);
  if (groupBy_ != nullptr) text += " group by " + display(groupBy_);
  if (limit_ != nullptr) text += " limit " + display(limit_);
  return text;
}

std::u16string selectValueW(TQERNDatabaseOwner* database, TSelectRequest& request, bool mustExist) {
  std::unique_ptr<TQERNLocalQuery> query = select(database, request.tableName, request.fields(), 0, nullptr,
                                                  request.orderBy(), request.groupBy(), request.joins(),
                                                  request.whereChain());
  std::u16string value;
  const bool found = query != nullptr && !query->eof() && query->fieldCount() > 0;
  // Taken before freeQuery, as the row goes with the query.
  if (found) value = query->fieldAsWide(0);
  freeQuery(database, query);
  // A row whose first column is empty counts as found. The query is already freed here, so raising
  // leaks nothing; outside strict mode the caller gets the report and an empty text.
  if (!found && mustExist) {
    if (QERNStrictMode()) throw QERNException("can't find record for " + request.getText());
    QERNreportException("Can't find record for " + request.getText(), nullptr, true);
  }
  return value;
}

std::string selectValue(TQERNDatabaseOwner* database, TSelectRequest& request, bool mustExist) {
  // Both conversions below must use this one encoding, or characters would change between them.
  const TQERNTextEncoding encoding = textEncodingOf(database);
  return QERNValueToAnsi(encoding, WideToQERNWide(encoding, selectValueW(database, request, mustExist)));
}

}  // namespace vd

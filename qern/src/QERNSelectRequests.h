// A query on the client database's local cache described by criteria chains (table, fields, where, joins,
// ordering, grouping, limit), and the fetch of a single value with it through the local SQL builder. The
// file-transfer window looks up document records this way.
#pragma once

#include <string>

#include "qern/src/QERNCriteria.h"
#include "qern/src/QERNObjects.h"

namespace vd {

class TQERNDatabaseOwner;

inline constexpr const char* SQERNDoubleInsertedField = "QERN: double inserted field ";

class TSelectRequest : public TQERNObject {
 public:
  // Keeps the where chain and the fields through saveCopy; the other chains start empty. Chains that no
  // one holds (reference count 0) become the request's. In strict mode a field name given twice raises
  // SQERNDoubleInsertedField + name + " in where" (and such a fields chain is freed).
  TSelectRequest(std::string tableName, TChainItem* whereChain, TChainItem* fields);
  // Releases every chain.
  ~TSelectRequest() override;

  // "Select " + fields (or "*") + " from " + table, then " where ", " join ", " order by ", " group by "
  // and " limit " + each chain's display text, only for the chains that are there. For messages only.
  std::string getText() const;

  // The setters keep their chain through saveCopy.
  void setFields(TChainItem* chain);
  void setWhereChain(TChainItem* chain);
  void setJoins(TChainItem* chain) { saveCopy(joins_, chain); }
  void setOrderBy(TChainItem* chain) { saveCopy(orderBy_, chain); }
  void setGroupBy(TChainItem* chain) { saveCopy(groupBy_, chain); }
  void setLimit(TChainItem* chain) { saveCopy(limit_, chain); }

  TChainItem* fields() const { return fields_; }
  TChainItem* whereChain() const { return whereChain_; }
  TChainItem* joins() const { return joins_; }
  TChainItem* orderBy() const { return orderBy_; }
  TChainItem* groupBy() const { return groupBy_; }
  TChainItem* limit() const { return limit_; }

  std::string tableName;
  bool filled = false;

 private:
  // A chain that someone else holds is copied; either way this request takes a reference on what it keeps.
  void saveCopy(TChainItem*& slot, TChainItem* chain);

  TChainItem* fields_ = nullptr;
  TChainItem* whereChain_ = nullptr;
  TChainItem* joins_ = nullptr;
  TChainItem* orderBy_ = nullptr;
  TChainItem* groupBy_ = nullptr;
  TChainItem* limit_ = nullptr;
  TChainItem* released_ = nullptr;  // only released
};

// The first column of the first row of the request (table, fields, where, joins, grouping, ordering; no
// limit) as text; empty without a row. With mustExist a missing row raises QERNException "can't find record
// for " + getText in strict mode and otherwise reports "Can't find record for " + getText. The query is
// freed afterwards.
std::u16string selectValueW(TQERNDatabaseOwner* database, TSelectRequest& request, bool mustExist);
// The same as 8-bit text (QERNValueToAnsi, in the text encoding of the database's server).
std::string selectValue(TQERNDatabaseOwner* database, TSelectRequest& request, bool mustExist);

}  // namespace vd

// The client database's local cache on SQLite: a connection (with the SQL functions that criteria render:
// WIDESUBSTR and REMOVEDIACRITICS) and query objects whose parameters are bound by position with their
// framework value type. The local SQL builder (select) turns criteria chains into a SELECT on it; values
// always travel as bound parameters, never inside the SQL text.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qern/src/QERNCriteria.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vd {

class TQERNDatabaseOwner;

inline constexpr const char* SQERNErrorInSQL = "Error in SQL %s";
inline constexpr const char* SQERNNilDataset = "NIL dataset ";

class TQERNLocalConnection {
 public:
  // Opens (creating when missing) the database file; an empty path opens a private in-memory database.
  // Raises QERNException when SQLite cannot open it.
  explicit TQERNLocalConnection(const std::filesystem::path& file = {});
  TQERNLocalConnection(const TQERNLocalConnection&) = delete;
  TQERNLocalConnection& operator=(const TQERNLocalConnection&) = delete;
  ~TQERNLocalConnection();

  sqlite3* handle() const { return db_; }
  // Runs statements without parameters (the owner's schema); raises QERNException with SQLite's message.
  void execute(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

// One SQL statement of a local connection with positional parameters. Values are the framework's 8-bit
// values: the NUL string binds NULL; type 4 binds an integer, 5 a number (client form), 6-8 the day count
// of a local date or time, when the text reads as one; anything else binds the text (UTF-16 of the
// framework's wide form or of the code page, as the text encoding of the database's server has it).
class TQERNLocalQuery {
 public:
  explicit TQERNLocalQuery(TQERNLocalConnection& connection, std::string sql = {});
  TQERNLocalQuery(const TQERNLocalQuery&) = delete;
  TQERNLocalQuery& operator=(const TQERNLocalQuery&) = delete;
  ~TQERNLocalQuery();

  TQERNLocalConnection& connection() const { return connection_; }
  const std::string& sql() const { return sql_; }
  // Closes the query and forgets its parameters.
  void setSQL(std::string sql);
  int flag() const { return flag_; }
  void setFlag(int flag) { flag_ = flag; }
  // The table whose rows the query reads (the owner binds it so for table-aware work); empty when unbound.
  const std::string& boundTable() const { return boundTable_; }
  void bindToTable(std::string table) { boundTable_ = std::move(table); }
  // The text encoding of the server whose data the query reads (the code page unless set): it decides how
  // values in the wide form bind and how fieldAsString gives text back.
  TQERNTextEncoding textEncoding() const { return encoding_; }
  void setTextEncoding(TQERNTextEncoding encoding) { encoding_ = encoding; }

  // Sets the parameter at the position (0 first), growing the list.
  void setParam(int position, std::string value, int type);
  int paramCount() const { return static_cast<int>(params_.size()); }

  // Prepares the statement, binds the parameters and steps to the first row. Raises QERNException with
  // SQLite's message when the SQL is wrong or when the statement names a different number of parameters
  // than were set.
  void open();
  void close();
  bool active() const { return stmt_ != nullptr; }
  bool eof() const { return eof_; }
  void next();

  int fieldCount() const;
  std::string fieldName(int index) const;
  bool fieldIsNull(int index) const;
  // The column as UTF-16 text (numbers in SQLite's text form); empty for NULL.
  std::u16string fieldAsWide(int index) const;
  // The same in the framework's 8-bit form (wide form for a UTF-8 server when the text needs it).
  std::string fieldAsString(int index) const;

 private:
  struct Param {
    std::string value;
    int type = 2;
  };
  void bindParam(int index, const Param& param);
  void checkColumn(int index) const;
  [[noreturn]] void raiseError(const std::string& what) const;

  TQERNLocalConnection& connection_;
  std::string sql_;
  int flag_ = 0;
  std::string boundTable_;
  TQERNTextEncoding encoding_;
  std::vector<Param> params_;
  sqlite3_stmt* stmt_ = nullptr;
  bool eof_ = true;
};

// A new query of the connection, with the SQL text when one is given.
std::unique_ptr<TQERNLocalQuery> newQuery(TQERNLocalConnection& connection, std::string_view sql = {});
// True when the lower-cased name begins with "system." or "system_".
bool isSystemTable(std::string_view name);

// The local SELECT's text for the table's name in the local cache: "SELECT " + the fields' condition texts
// joined by " , " (or "*"), " from " + table, the joins' condition texts, " where " + the where chain's SQL
// (its values appended to parameters, placeholders ":X0", ":X1", ...), " group by ", " order by " and
// " limit " + those chains' condition texts joined by " , "; each section only for a chain that is there.
// Raises QERNException for a table name outside [A-Za-z0-9_.] and for chains whose names or operators
// would change what the SQL does (QERNCriteriaSQL.h).
std::string buildSelectSQL(const TQERNCriteriaContext& context, const std::string& physicalTable,
                           const TChainItem* fields, const TChainItem* limit, const TChainItem* orderBy,
                           const TChainItem* groupBy, const TChainItem* joins, const TChainItem* whereChain,
                           TQERNSQLParameters& parameters);

// The local SQL builder: the SELECT on the database's local cache, for the database's server
// (criteriaContextOf), with its parameters bound by position and opened; it becomes the database's last
// query. Without a database or connection "NIL dataset " + a number
// naming the database (0 for none) is reported and the answer is nil. An error of building or opening is
// reported as "Error in SQL <text>" + line break + its message and passed on. References are held on the
// chains while it runs.
std::unique_ptr<TQERNLocalQuery> select(TQERNDatabaseOwner* database, const std::string& tableName,
                                        TChainItem* fields, int flag, TChainItem* limit, TChainItem* orderBy,
                                        TChainItem* groupBy, TChainItem* joins, TChainItem* whereChain);
// Forgets the query as the database's last query when it is, then frees it.
void freeQuery(TQERNDatabaseOwner* database, std::unique_ptr<TQERNLocalQuery>& query);

}  // namespace vd

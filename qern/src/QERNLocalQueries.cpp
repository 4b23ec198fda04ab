/*
 * Opens SQLite connections and runs parameterised queries on them, from criteria chains down to
 * single column values. select ties this together: it checks the table name, lets buildSelectSQL
 * render the SQL and collect the values, hands those to a new query and opens it. open prepares,
 * binds and steps to the first row; next moves on until eof, and the field readers look at the
 * current row. The prepared statement and the eof flag are the state these methods share, and
 * close resets both.
 */
#include "qern/src/QERNLocalQueries.h"

#include <sqlite3.h>

#include <charconv>

#include "lib/common/simpleTools.h"
#include "lib/common/vdFloatText.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"
#include "qern/src/QERNCriteriaSQL.h"
#include "qern/src/QERNDataLayer.h"
#include "qern/src/QERNDatabaseOwner.h"
#include "qern/src/QERNExceptionReports.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNFieldValues.h"
#include "qern/src/QERNValues.h"

namespace vd {

namespace {

// sqlite3_value_text16 must run before sqlite3_value_bytes16, because it does the conversion to
// UTF-16 whose size is then asked for. The size is in bytes, so six bytes make three code units.
std::u16string argumentText(sqlite3_value* value) {
  const auto* text = static_cast<const char16_t*>(sqlite3_value_text16(value));
  if (text == nullptr) return {};
  return std::u16string(text, static_cast<std::size_t>(sqlite3_value_bytes16(value)) / 2);
}

// WIDESUBSTR(text, part): 1 when the text contains the part, letter case ignored in UTF-16; NULL on
// either side gives 0.
void wideSubstr(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_int(context, 0);
    return;
  }
  const std::u16string text = WideLowerCase(argumentText(argv[0]));
  const std::u16string part = WideLowerCase(argumentText(argv[1]));
  // An empty part is found at position 0, so it gives 1 for every text that is not NULL.
  sqlite3_result_int(context, text.find(part) != std::u16string::npos ? 1 : 0);
}

// REMOVEDIACRITICS(text): the text without the accents that removeDiacriticsW takes off; NULL stays NULL.
void removeDiacriticsFunction(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const std::u16string text = removeDiacriticsW(argumentText(argv[0]));
  // The length is in bytes, and SQLITE_TRANSIENT makes SQLite copy the text before this local
  // string goes away.
  sqlite3_result_text16(context, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
}

// Accepts the text only when all of it reads as a 64-bit integer: "+42" gives 42, while "12a", an
// empty text or a number out of range gives false. std::from_chars does not take a leading plus,
// so it is removed first.
bool parseInteger(std::string_view text, sqlite3_int64& value) {
  text = trimmedBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

// ---- TQERNLocalConnection -------------------------------------------------------------------------------

TQERNLocalConnection::TQERNLocalConnection(const std::filesystem::path& file) {
  const std::string name = file.empty() ? std::string(":memory:") : file.string();
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and that handle holds the
    // message. The text is copied before the close, which must happen here because the destructor
    // does not run for a constructor that throws.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw QERNException("Can't open local database " + name + ": " + message);
  }
  // A statement that meets a lock held by another connection keeps trying for about five seconds
  // before it fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  const int textFlags = SQLITE_UTF16 | SQLITE_DETERMINISTIC;
  sqlite3_create_function(db_, "WIDESUBSTR", 2, textFlags, nullptr, wideSubstr, nullptr, nullptr);
  sqlite3_create_function(db_, "REMOVEDIACRITICS", 1, textFlags, nullptr, removeDiacriticsFunction, nullptr,
                          nullptr);
}

// sqlite3_close_v2 puts off the real close while prepared statements remain, so a query still open
// at this point can finalize its own later.
TQERNLocalConnection::~TQERNLocalConnection() { sqlite3_close_v2(db_); }

void TQERNLocalConnection::execute(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error != nullptr ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw QERNException(message);
  }
}

// ---- TQERNLocalQuery ------------------------------------------------------------------------------------

TQERNLocalQuery::TQERNLocalQuery(TQERNLocalConnection& connection, std::string sql)
    : connection_(connection), sql_(std::move(sql)) {}

TQERNLocalQuery::~TQERNLocalQuery() { close(); }

void TQERNLocalQuery::setSQL(std::string sql) {
  close();
  sql_ = std::move(sql);
  params_.clear();
}

void TQERNLocalQuery::setParam(int position, std::string value, int type) {
  if (position < 0) throw QERNException("Invalid parameter position " + std::to_string(position));
  // Setting position 2 in an empty list makes three entries; the skipped ones hold Param's
  // defaults and count in paramCount.
  if (static_cast<std::size_t>(position) >= params_.size()) params_.resize(static_cast<std::size_t>(position) + 1);
  params_[static_cast<std::size_t>(position)] = Param{std::move(value), type};
}

// Reads the connection's latest error, so it has to be called straight after the SQLite call that
// failed.
void TQERNLocalQuery::raiseError(const std::string& what) const {
  throw QERNException(what + ": " + sqlite3_errmsg(connection_.handle()));
}

// Tries the binding that fits the type and falls back to text when the value does not parse, so an
// integer parameter holding "12a" is bound as text. The index counts from 1 as in SQLite, while
// the error message gives the position from 0.
void TQERNLocalQuery::bindParam(int index, const Param& param) {
  sqlite3_stmt* stmt = stmt_;
  const std::string& value = param.value;
  int result = SQLITE_OK;
  bool bound = false;
  if (isQERNNul(value)) {
    result = sqlite3_bind_null(stmt, index);
    bound = true;
  } else if (param.type == kQERNFieldInteger) {
    sqlite3_int64 number = 0;
    if (parseInteger(value, number)) {
      result = sqlite3_bind_int64(stmt, index, number);
      bound = true;
    }
  } else if (param.type == kQERNFieldFloat) {
    long double number = 0;
    if (TextToFloat(trimmedBlanks(value), number, LocaleDecimalSeparator())) {
      result = sqlite3_bind_double(stmt, index, static_cast<double>(number));
      bound = true;
    }
  } else if (param.type == kQERNFieldDate || param.type == kQERNFieldDateTime || param.type == kQERNFieldTime) {
    TDateTime day = 0;
    if (tryLocalStrToDateTime(value, day)) {
      result = sqlite3_bind_double(stmt, index, day);
      bound = true;
    }
  }
  if (!bound) {
    const std::u16string text = QERNValueToWide(encoding_, value);
    result = sqlite3_bind_text16(stmt, index, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
  }
  if (result != SQLITE_OK) raiseError("Can't set parameter " + std::to_string(index - 1));
}

void TQERNLocalQuery::open() {
  close();
  if (sqlite3_prepare_v2(connection_.handle(), sql_.c_str(), static_cast<int>(sql_.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    stmt_ = nullptr;
    raiseError("Invalid SQL");
  }
  // Empty SQL or a lone comment prepares without an error but yields no statement.
  if (stmt_ == nullptr) throw QERNException("Invalid SQL: no statement");
  // A name used twice counts once, so "a = :X0 or b = :X0" needs one parameter.
  const int named = sqlite3_bind_parameter_count(stmt_);
  if (named != paramCount()) {
    close();
    throw QERNException("The SQL names " + std::to_string(named) + " parameters, but " +
                        std::to_string(params_.size()) + " were set");
  }
  for (int i = 0; i < named; ++i) bindParam(i + 1, params_[static_cast<std::size_t>(i)]);
  // next does nothing while eof_ is set, so the flag must be cleared first; next sets it again
  // when there is no row.
  eof_ = false;
  next();
}

void TQERNLocalQuery::close() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  eof_ = true;
}

void TQERNLocalQuery::next() {
  // After the last row a further sqlite3_step would start the statement again from the beginning,
  // so eof_ blocks it.
  if (stmt_ == nullptr || eof_) return;
  const int result = sqlite3_step(stmt_);
  if (result == SQLITE_ROW) return;
  eof_ = true;
  if (result != SQLITE_DONE) raiseError("Can't read the query");
}

// Gives 0 for a closed query, which makes checkColumn refuse every index before a null statement
// reaches SQLite's column functions.
int TQERNLocalQuery::fieldCount() const { return stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0; }

void TQERNLocalQuery::checkColumn(int index) const {
  if (index < 0 || index >= fieldCount()) throw QERNException("Field index out of range: " + std::to_string(index));
}

std::string TQERNLocalQuery::fieldName(int index) const {
  checkColumn(index);
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? name : "";
}

bool TQERNLocalQuery::fieldIsNull(int index) const {
  checkColumn(index);
  // Past the last row there is no current value to ask for, so every valid column reads as NULL.
  return eof_ || sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

std::u16string TQERNLocalQuery::fieldAsWide(int index) const {
  if (fieldIsNull(index)) return {};
  const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(stmt_, index));
  if (text == nullptr) return {};
  // The text is copied because SQLite's buffer does not outlast the next step or the close.
  return std::u16string(text, static_cast<std::size_t>(sqlite3_column_bytes16(stmt_, index)) / 2);
}

std::string TQERNLocalQuery::fieldAsString(int index) const { return WideToQERNWide(encoding_, fieldAsWide(index)); }

// ---- Routines -------------------------------------------------------------------------------------------

std::unique_ptr<TQERNLocalQuery> newQuery(TQERNLocalConnection& connection, std::string_view sql) {
  return std::make_unique<TQERNLocalQuery>(connection, std::string(sql));
}

bool isSystemTable(std::string_view name) {
  const std::string lower = asciiLowerCase(name);
  // rfind with start 0 can match only at the beginning: "System_Log" passes, "mysystem.log" does
  // not.
  return lower.rfind("system.", 0) == 0 || lower.rfind("system_", 0) == 0;
}

namespace {

std::string conditionText(const TChainItem* chain, std::u16string_view separator) {
  return platform::fromWide(getChainConditionText(chain, separator, u'"'), platform::CP_UTF8);
}

// Holds a reference on each chain while the query is built.
class TChainReferences {
 public:
  explicit TChainReferences(std::initializer_list<TChainItem*> chains) : chains_(chains) {
    for (TChainItem* chain : chains_) addRef(chain);
  }
  ~TChainReferences() {
    for (TChainItem* chain : chains_) release(chain);
  }
  TChainReferences(const TChainReferences&) = delete;
  TChainReferences& operator=(const TChainReferences&) = delete;

 private:
  std::vector<TChainItem*> chains_;
};

}  // namespace

std::string buildSelectSQL(const TQERNCriteriaContext& context, const std::string& physicalTable,
                           const TChainItem* fields, const TChainItem* limit, const TChainItem* orderBy,
                           const TChainItem* groupBy, const TChainItem* joins, const TChainItem* whereChain,
                           TQERNSQLParameters& parameters) {
  // The name goes into the SQL without quotes, so it is checked before any text is built.
  if (!isSafeSQLName(physicalTable)) throw QERNException(SQERNUnsafeSQLName + physicalTable);
  for (const TChainItem* chain : {fields, limit, orderBy, groupBy, joins}) checkSQLConditionChain(chain);
  std::string sql = "SELECT ";
  sql += fields != nullptr ? conditionText(fields, u",") : "*";
  sql += " from " + physicalTable;
  if (joins != nullptr) sql += " " + conditionText(joins, u"");
  if (whereChain != nullptr) sql += " where " + buildChainSQL(context, whereChain, parameters, "and", ":", '"');
  if (groupBy != nullptr) sql += " group by " + conditionText(groupBy, u",");
  if (orderBy != nullptr) sql += " order by " + conditionText(orderBy, u",");
  if (limit != nullptr) sql += " limit " + conditionText(limit, u",");
  return sql;
}

std::unique_ptr<TQERNLocalQuery> select(TQERNDatabaseOwner* database, const std::string& tableName,
                                        TChainItem* fields, int flag, TChainItem* limit, TChainItem* orderBy,
                                        TChainItem* groupBy, TChainItem* joins, TChainItem* whereChain) {
  TQERNLocalConnection* connection = database != nullptr ? database->localConnection() : nullptr;
  if (connection == nullptr) {
    QERNreportException(SQERNNilDataset + std::to_string(reinterpret_cast<std::uintptr_t>(database)), nullptr, true);
    return nullptr;
  }
  TChainReferences held{fields, limit, orderBy, groupBy, joins, whereChain};
  // Declared outside the try so that the error report can show it; it is still empty when the
  // error comes before buildSelectSQL returns.
  std::string sql;
  try {
    if (!isSafeSQLName(tableName)) throw QERNException(SQERNUnsafeSQLName + tableName);
    const TQERNCriteriaContext context = criteriaContextOf(database);
    TQERNSQLParameters parameters;
    sql = buildSelectSQL(context, database->physicalTableName(tableName), fields, limit, orderBy, groupBy, joins,
                         whereChain, parameters);
    std::unique_ptr<TQERNLocalQuery> query = newQuery(*connection, sql);
    query->setTextEncoding(context.encoding);
    query->setFlag(flag);
    if (!isSystemTable(tableName)) {
      query->bindToTable(tableName);
      database->bindQuery(*query, tableName);
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      query->setParam(static_cast<int>(i), parameters[i].value, parameters[i].type);
    }
    query->open();
    // A plain pointer that does not own the query, set only once open has succeeded. Release the
    // query through freeQuery, or this pointer would outlive it.
    database->dataLayerState().lastQuery = query.get();
    return query;
  } catch (const std::exception& e) {
    std::string text = SQERNErrorInSQL;
    text.replace(text.find("%s"), 2, sql);
    QERNreportException(text + "\r\n" + e.what(), nullptr, true);
    throw;
  }
}

// The last-query pointer is cleared before the query is destroyed, and it is left alone when it
// names another query. Without a database the query is simply freed.
void freeQuery(TQERNDatabaseOwner* database, std::unique_ptr<TQERNLocalQuery>& query) {
  if (database != nullptr && query != nullptr) {
    TQERNDataLayerState& state = database->dataLayerState();
    if (state.lastQuery == query.get()) state.lastQuery = nullptr;
  }
  query.reset();
}

}  // namespace vd

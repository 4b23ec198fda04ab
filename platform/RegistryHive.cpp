#include "platform/RegistryHive.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace vd::platform {
namespace {

// A writer that holds the hive longer than this is stuck; the waiting call then reports an I/O failure.
constexpr auto kBusyTimeout = std::chrono::seconds(20);
constexpr int kSchemaVersion = 1;
constexpr std::int64_t kRootKey = 1;

// Difference between the Windows FILETIME epoch (1601) and the Unix epoch, in 100-ns intervals.
constexpr std::uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;

// Inside a transaction, failures travel as this and become the call's result at the transaction's edge.
struct HiveError {
  RegResult result;
};

RegResult resultOf(int sqliteCode) {
  switch (sqliteCode & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return RegResult::AccessDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return RegResult::BadDatabase;
    default:
      return RegResult::IoFailed;
  }
}

[[noreturn]] void fail(RegResult result) { throw HiveError{result}; }

std::uint64_t fileTimeNow() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return kFileTimeOfUnixEpoch +
         static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
}

// Names are stored as UTF-16 big-endian blobs: exact for any unit sequence, and byte order is code-unit
// order, so ORDER BY on the folded name sorts as Windows lists subkeys.
std::string blobOf(std::u16string_view text) {
  std::string blob;
  blob.reserve(text.size() * 2);
  for (char16_t c : text) {
    blob.push_back(static_cast<char>(c >> 8));
    blob.push_back(static_cast<char>(c & 0xff));
  }
  return blob;
}

std::u16string textOf(const void* blob, int bytes) {
  std::u16string text;
  const auto* p = static_cast<const unsigned char*>(blob);
  for (int i = 0; p != nullptr && i + 1 < bytes; i += 2) text.push_back(static_cast<char16_t>((p[i] << 8) | p[i + 1]));
  return text;
}

}  // namespace

std::u16string foldRegistryName(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) {
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    } else if (!U16_IS_SURROGATE(c)) {
      UChar32 upper = u_toupper(c);
      if (upper <= 0xFFFF) c = static_cast<char16_t>(upper);
    }
  }
  return folded;
}

// A cached prepared statement, reset when the object goes; the hive's mutex is held meanwhile.
class RegistryHive::Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  Statement& bind(int index, std::span<const std::uint8_t> bytes) {
    // A null pointer would bind NULL, not an empty blob.
    static const std::uint8_t empty = 0;
    check(sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, std::u16string_view name) {
    std::string blob = blobOf(name);
    return bind(index, std::span(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
  }
  // True while there is a row.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(resultOf(rc));
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string_view text(int column) {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
  }
  std::u16string name(int column) {
    const void* blob = sqlite3_column_blob(stmt_, column);
    return textOf(blob, sqlite3_column_bytes(stmt_, column));
  }
  std::vector<std::uint8_t> bytes(int column) {
    const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    return blob == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(blob, blob + size);
  }

 private:
  static void check(int rc) {
    if (rc != SQLITE_OK) fail(resultOf(rc));
  }
  sqlite3_stmt* stmt_;
};

RegistryHive::RegistryHive(std::filesystem::path file, std::filesystem::path readOnlyMarker)
    : file_(std::move(file)), readOnlyMarker_(std::move(readOnlyMarker)) {}

RegistryHive::~RegistryHive() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

RegResult RegistryHive::shared(const std::filesystem::path& file, const std::filesystem::path& readOnlyMarker,
                               std::shared_ptr<RegistryHive>& hive) {
  static std::mutex cacheMutex;
  static std::map<std::filesystem::path, std::shared_ptr<RegistryHive>> cache;
  std::lock_guard lock(cacheMutex);
  // A hive whose file was removed or replaced (a test resetting its sandbox) is opened afresh, and on such a
  // miss every hive whose file is gone is closed, so that finished sandboxes hold no open files.
  auto current = [](const std::filesystem::path& path, const RegistryHive& open) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && open.device_ == st.st_dev && open.inode_ == st.st_ino;
  };
  if (auto it = cache.find(file); it != cache.end() && current(file, *it->second)) {
    hive = it->second;
    return RegResult::Success;
  }
  std::erase_if(cache, [&](const auto& entry) { return !current(entry.first, *entry.second); });
  std::shared_ptr<RegistryHive> fresh(new RegistryHive(file, readOnlyMarker));
  if (RegResult r = fresh->open(); r != RegResult::Success) return r;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return RegResult::IoFailed;
  fresh->device_ = st.st_dev;
  fresh->inode_ = st.st_ino;
  cache[file] = fresh;
  hive = std::move(fresh);
  return RegResult::Success;
}

int RegistryHive::onBusy(void* hive, int count) {
  auto* self = static_cast<RegistryHive*>(hive);
  auto now = std::chrono::steady_clock::now();
  if (count == 0) self->busySince_ = now;
  if (now - self->busySince_ > kBusyTimeout) return 0;
  // Registry writes are short: poll often at first instead of SQLite's default naps of milliseconds.
  std::this_thread::sleep_for(std::chrono::microseconds(count < 20 ? 50 : count < 200 ? 200 : 2000));
  return 1;
}

RegResult RegistryHive::open() {
  int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) return rc == SQLITE_CANTOPEN && ::access(file_.parent_path().c_str(), W_OK) != 0
                                 ? RegResult::AccessDenied
                                 : resultOf(rc);
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_handler(db_, &RegistryHive::onBusy, this);
  try {
    exec("PRAGMA journal_mode=WAL");
    // WAL with NORMAL sync: a crash of the program loses nothing committed; a power cut may lose the last
    // commits but never damages the file.
    exec("PRAGMA synchronous=NORMAL");
    auto version = [this] {
      Statement s = statement("PRAGMA user_version");
      return s.step() ? s.integer(0) : 0;
    };
    if (version() == kSchemaVersion) return RegResult::Success;
    // A new file: the first process to get here builds the schema, the others find it built.
    exec("BEGIN IMMEDIATE");
    try {
      std::int64_t found = version();
      if (found == 0) {
        exec(
            "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER, name BLOB NOT NULL, fold BLOB NOT NULL,"
            " written INTEGER NOT NULL);"
            "CREATE UNIQUE INDEX keys_by_name ON keys(parent, fold);"
            "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL,"
            " fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
            "CREATE UNIQUE INDEX vals_by_name ON vals(key, fold);"
            "PRAGMA user_version=1");
        statement("INSERT INTO keys(id, parent, name, fold, written) VALUES(1, NULL, x'', x'', ?1)")
            .bind(1, static_cast<std::int64_t>(fileTimeNow()))
            .step();
        // Every hive holds Software\Classes, as on Windows; HKEY_CLASSES_ROOT views it.
        bool created = false;
        childOrCreate(childOrCreate(kRootKey, u"Software", &created), u"Classes", &created);
      } else if (found != kSchemaVersion) {
        fail(RegResult::BadDatabase);
      }
      exec("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (const HiveError& e) {
    return e.result;
  }
  return RegResult::Success;
}

void RegistryHive::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  // SQLite answers "busy" without asking the busy handler where waiting could deadlock or while another
  // process is still switching a new file to WAL. The statements run here (a transaction's edges, the
  // set-up's pragmas) are whole on their own, so they are tried again within the same time as a busy wait.
  const auto start = std::chrono::steady_clock::now();
  for (int tries = 0; (rc & 0xff) == SQLITE_BUSY && std::chrono::steady_clock::now() - start < kBusyTimeout; ++tries) {
    std::this_thread::sleep_for(std::chrono::microseconds(tries < 20 ? 200 : 2000));
    rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) fail(resultOf(rc));
}

RegistryHive::Statement RegistryHive::statement(const char* sql) {
  // Keyed by the address of the literal: every call site passes its own constant text.
  auto& stmt = statements_[sql];
  if (stmt == nullptr) {
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      statements_.erase(sql);
      fail(resultOf(rc));
    }
  }
  return Statement(stmt);
}

template <class Body>
RegResult RegistryHive::transact(bool write, Body&& body) {
  std::lock_guard lock(mutex_);
  if (write) {
    if (RegResult r = writable(); r != RegResult::Success) return r;
  }
  try {
    exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
  } catch (const HiveError& e) {
    return e.result;
  }
  try {
    body();
    exec("COMMIT");
    if (write) ++commits_;
    return RegResult::Success;
  } catch (const HiveError& e) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return e.result;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

RegResult RegistryHive::writable() const {
  std::error_code ec;
  if (!readOnlyMarker_.empty() && std::filesystem::exists(readOnlyMarker_, ec)) return RegResult::AccessDenied;
  if (::access(file_.c_str(), W_OK) != 0 || sqlite3_db_readonly(db_, "main") == 1) return RegResult::AccessDenied;
  return RegResult::Success;
}

std::uint64_t RegistryHive::changeStamp() {
  std::lock_guard lock(mutex_);
  try {
    Statement s = statement("PRAGMA data_version");
    std::int64_t version = s.step() ? s.integer(0) : 0;
    return (static_cast<std::uint64_t>(version) << 32) ^ commits_;
  } catch (const HiveError&) {
    return ~commits_;  // unknown: a value no stamp had, so caches are dropped
  }
}

std::int64_t RegistryHive::find(const Path& key, std::size_t count) {
  std::int64_t id = kRootKey;
  for (std::size_t i = 0; i < count; ++i) {
    Statement s = statement("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    s.bind(1, id).bind(2, foldRegistryName(key[i]));
    if (!s.step()) return 0;
    id = s.integer(0);
  }
  return id;
}

std::int64_t RegistryHive::require(const Path& key) {
  std::int64_t id = find(key, key.size());
  if (id == 0) fail(RegResult::KeyDeleted);
  return id;
}

std::int64_t RegistryHive::childOrCreate(std::int64_t parent, std::u16string_view name, bool* created) {
  std::u16string fold = foldRegistryName(name);
  {
    Statement s = statement("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    s.bind(1, parent).bind(2, fold);
    if (s.step()) return s.integer(0);
  }
  statement("INSERT INTO keys(parent, name, fold, written) VALUES(?1, ?2, ?3, ?4)")
      .bind(1, parent)
      .bind(2, name)
      .bind(3, fold)
      .bind(4, static_cast<std::int64_t>(fileTimeNow()))
      .step();
  std::int64_t id = sqlite3_last_insert_rowid(db_);
  touch(parent);
  *created = true;
  return id;
}

void RegistryHive::touch(std::int64_t key) {
  statement("UPDATE keys SET written = ?2 WHERE id = ?1")
      .bind(1, key)
      .bind(2, static_cast<std::int64_t>(fileTimeNow()))
      .step();
}

void RegistryHive::upsertValue(std::int64_t key, std::u16string_view name, RegType type,
                               std::span<const std::uint8_t> data) {
  // A value written again keeps its place in the enumeration and the case of its first name, as on Windows.
  statement(
      "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
      " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data")
      .bind(1, key)
      .bind(2, name)
      .bind(3, foldRegistryName(name))
      .bind(4, static_cast<std::int64_t>(type))
      .bind(5, data)
      .step();
}

void RegistryHive::checkSubtree(std::int64_t key, std::size_t depth) {
  // Each key has one parent, so a loop below the key passes through the key itself: its parent is then
  // one of its descendants. UNION (not UNION ALL) ends the walk on a loop.
  {
    Statement s = statement(
        "WITH RECURSIVE t(id) AS (SELECT ?1 UNION SELECT keys.id FROM keys JOIN t ON keys.parent = t.id)"
        " SELECT EXISTS(SELECT 1 FROM keys WHERE id = ?1 AND parent IN t)");
    s.bind(1, key);
    if (!s.step() || s.integer(0) != 0) fail(RegResult::BadDatabase);
  }
  // Without a loop the walk ends; it goes no deeper than a hive may hold keys, and finding a key with
  // subkeys at that depth means there are keys beyond it.
  if (depth > kMaxKeyDepth) fail(RegResult::BadDatabase);
  Statement s = statement(
      "WITH RECURSIVE t(id, depth) AS (SELECT ?1, ?2 UNION ALL"
      " SELECT keys.id, t.depth + 1 FROM keys JOIN t ON keys.parent = t.id WHERE t.depth < ?3)"
      " SELECT EXISTS(SELECT 1 FROM t JOIN keys ON keys.parent = t.id WHERE t.depth >= ?3)");
  s.bind(1, key).bind(2, static_cast<std::int64_t>(depth)).bind(3, static_cast<std::int64_t>(kMaxKeyDepth));
  if (!s.step() || s.integer(0) != 0) fail(RegResult::BadDatabase);
}

void RegistryHive::checkIntegrity() {
  // A tree operation walks the tables through their indexes: with damaged pages an index may miss rows, and
  // a delete would then report success and leave values that no key reaches. SQLite's own check compares
  // every index with its table; it reads the whole file, which tree operations may afford.
  Statement s = statement("PRAGMA integrity_check(1)");
  if (!s.step()) fail(RegResult::BadDatabase);
  if (s.text(0) != "ok") fail(RegResult::BadDatabase);
}

void RegistryHive::deleteSubtree(std::int64_t key, bool withKey) {
  statement(
      "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN t ON keys.parent = t.id)"
      " DELETE FROM vals WHERE key IN t")
      .bind(1, key)
      .step();
  statement(
      "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN t ON keys.parent = t.id)"
      " DELETE FROM keys WHERE id IN t AND (id <> ?1 OR ?2)")
      .bind(1, key)
      .bind(2, withKey ? 1 : 0)
      .step();
}

void RegistryHive::readKey(std::int64_t key, bool wholeTree, RegTree& tree, std::size_t depth,
                           std::set<std::int64_t>& seen) {
  // A key met twice is a loop of parents; a key deeper than any key may lie is a damaged chain. Both are
  // refused before they could take the stack or the memory.
  if (!seen.insert(key).second || depth > kMaxKeyDepth) fail(RegResult::BadDatabase);
  {
    Statement s = statement("SELECT name, written FROM keys WHERE id = ?1");
    s.bind(1, key);
    if (!s.step()) fail(RegResult::KeyDeleted);
    tree.name = s.name(0);
    tree.lastWriteTime = static_cast<std::uint64_t>(s.integer(1));
  }
  {
    Statement s = statement(
        "SELECT name, type, length(data), CASE WHEN ?2 THEN data END FROM vals WHERE key = ?1 ORDER BY id");
    s.bind(1, key).bind(2, wholeTree ? 1 : 0);
    while (s.step()) {
      RegTreeValue value;
      value.name = s.name(0);
      value.type = static_cast<RegType>(s.integer(1));
      value.size = static_cast<std::uint64_t>(s.integer(2));
      value.data = s.bytes(3);
      tree.values.push_back(std::move(value));
    }
  }
  std::vector<std::int64_t> children;
  {
    Statement s = statement("SELECT id, name FROM keys WHERE parent = ?1 ORDER BY fold");
    s.bind(1, key);
    while (s.step()) {
      children.push_back(s.integer(0));
      tree.subKeys.emplace_back().name = s.name(1);
    }
  }
  // The listing statement is reset before going down, since the same cached statement is used below.
  if (wholeTree) {
    for (std::size_t i = 0; i < children.size(); ++i) readKey(children[i], true, tree.subKeys[i], depth + 1, seen);
  }
}

void RegistryHive::writeKey(std::int64_t key, const RegTree& tree, std::size_t depth) {
  for (const auto& value : tree.values) upsertValue(key, value.name, value.type, value.data);
  if (!tree.values.empty()) touch(key);
  for (const auto& sub : tree.subKeys) {
    if (depth + 1 > kMaxKeyDepth) fail(RegResult::InvalidParameter);
    bool created = false;
    writeKey(childOrCreate(key, sub.name, &created), sub, depth + 1);
  }
}

RegResult RegistryHive::keyExists(const Path& key) {
  return transact(false, [&] {
    if (find(key, key.size()) == 0) fail(RegResult::FileNotFound);
  });
}

RegResult RegistryHive::createKey(const Path& key, bool* created) {
  bool made = false;
  if (key.size() > kMaxKeyDepth) return RegResult::InvalidParameter;
  RegResult r = transact(true, [&] {
    std::int64_t id = kRootKey;
    for (const auto& name : key) id = childOrCreate(id, name, &made);
  });
  if (created != nullptr) *created = r == RegResult::Success && made;
  return r;
}

RegResult RegistryHive::read(const Path& key, bool wholeTree, RegTree& tree) {
  tree = RegTree{};
  return transact(false, [&] {
    const std::int64_t id = require(key);
    if (wholeTree) checkIntegrity();
    std::set<std::int64_t> seen;
    readKey(id, wholeTree, tree, key.size(), seen);
  });
}

RegResult RegistryHive::getValue(const Path& key, std::u16string_view name, RegValue& value) {
  return transact(false, [&] {
    Statement s = statement("SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    s.bind(1, require(key)).bind(2, foldRegistryName(name));
    if (!s.step()) fail(RegResult::FileNotFound);
    value.type = static_cast<RegType>(s.integer(0));
    value.data = s.bytes(1);
  });
}

RegResult RegistryHive::setValue(const Path& key, std::u16string_view name, RegType type,
                                 std::span<const std::uint8_t> data) {
  return transact(true, [&] {
    std::int64_t id = require(key);
    upsertValue(id, name, type, data);
    touch(id);
  });
}

RegResult RegistryHive::deleteValue(const Path& key, std::u16string_view name) {
  return transact(true, [&] {
    std::int64_t id = require(key);
    statement("DELETE FROM vals WHERE key = ?1 AND fold = ?2").bind(1, id).bind(2, foldRegistryName(name)).step();
    if (sqlite3_changes(db_) == 0) fail(RegResult::FileNotFound);
    touch(id);
  });
}

RegResult RegistryHive::deleteContents(const Path& key) {
  return transact(true, [&] {
    std::int64_t id = require(key);
    checkIntegrity();
    checkSubtree(id, key.size());
    deleteSubtree(id, false);
    touch(id);
  });
}

RegResult RegistryHive::writeTree(const Path& key, const RegTree& tree) {
  return transact(true, [&] {
    const std::int64_t id = require(key);
    checkIntegrity();
    writeKey(id, tree, key.size());
  });
}

RegResult RegistryHive::deleteKey(const Path& key, bool withSubKeys) {
  if (key.empty()) return RegResult::AccessDenied;
  return transact(true, [&] {
    std::int64_t parent = find(key, key.size() - 1);
    std::int64_t id = parent == 0 ? 0 : find(key, key.size());
    if (id == 0) fail(RegResult::FileNotFound);
    if (!withSubKeys) {
      Statement s = statement("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
      s.bind(1, id);
      if (s.step()) fail(RegResult::KeyHasChildren);
    }
    checkIntegrity();
    checkSubtree(id, key.size());
    deleteSubtree(id, true);
    touch(parent);
  });
}

}  // namespace vd::platform

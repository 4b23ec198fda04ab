// One registry hive: a tree of keys with typed values in one SQLite file, shared by every process that opens
// it. Each call is one transaction (writes take BEGIN IMMEDIATE under the WAL journal and wait for other
// writers), so a failed call leaves nothing half-done. The registry store (platform/Registry.h) sits on this;
// other code uses that, not this.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RegistryTypes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vd::platform {

// Names compare as Windows compares them: each UTF-16 unit by its simple upper-case form (ASCII and the rest
// of Unicode alike), so "Straße", "STRASSE" stay apart while "Ärger" and "äRGER" meet.
std::u16string foldRegistryName(std::u16string_view name);

// A key's contents as read from a hive, or merged from two.
struct RegTreeValue : RegValueInfo {
  std::vector<std::uint8_t> data;  // empty when only the listing was read
};
struct RegTree {
  std::u16string name;
  std::uint64_t lastWriteTime = 0;  // FILETIME
  std::vector<RegTreeValue> values;  // in the order they were first written
  std::vector<RegTree> subKeys;      // sorted by folded name
};

class RegistryHive {
 public:
  using Path = std::vector<std::u16string>;  // key names below the hive's root key

  // The hive kept in this file, opened once per process and again when the file was replaced. Writes answer
  // AccessDenied while readOnlyMarker (when not empty) exists or the user may not write the file.
  static RegResult shared(const std::filesystem::path& file, const std::filesystem::path& readOnlyMarker,
                          std::shared_ptr<RegistryHive>& hive);
  ~RegistryHive();
  RegistryHive(const RegistryHive&) = delete;
  RegistryHive& operator=(const RegistryHive&) = delete;

  // Success, or AccessDenied when writes are refused.
  RegResult writable() const;
  // Changes whenever this or another process commits a change to the hive.
  std::uint64_t changeStamp();

  // Success or FileNotFound.
  RegResult keyExists(const Path& key);
  // Creates the key and its missing parents; InvalidParameter beyond kMaxKeyDepth levels.
  RegResult createKey(const Path& key, bool* created);
  // The calls below answer KeyDeleted when the key does not exist. Those that go through a whole subtree
  // (read with wholeTree, writeTree, deleteContents, deleteKey) answer BadDatabase for a damaged one: keys
  // whose parents form a loop, keys deeper than kMaxKeyDepth levels, or a file that fails SQLite's
  // integrity check (damaged pages, an index that misses rows of its table); nothing is changed then.
  // wholeTree false: value data left empty, subkeys listed without their contents.
  RegResult read(const Path& key, bool wholeTree, RegTree& tree);
  RegResult getValue(const Path& key, std::u16string_view name, RegValue& value);  // FileNotFound: no value
  RegResult setValue(const Path& key, std::u16string_view name, RegType type, std::span<const std::uint8_t> data);
  RegResult deleteValue(const Path& key, std::u16string_view name);  // FileNotFound: no value
  // Deletes the values and subkeys of the key; the key stays.
  RegResult deleteContents(const Path& key);
  // Writes the tree's values and subkeys into the key, keeping whatever else it holds; all or nothing.
  RegResult writeTree(const Path& key, const RegTree& tree);
  // FileNotFound when the key is missing; KeyHasChildren when it has subkeys and withSubKeys is false;
  // AccessDenied for the root key.
  RegResult deleteKey(const Path& key, bool withSubKeys);

 private:
  class Statement;
  RegistryHive(std::filesystem::path file, std::filesystem::path readOnlyMarker);
  RegResult open();
  template <class Body>
  RegResult transact(bool write, Body&& body);
  void exec(const char* sql);
  Statement statement(const char* sql);
  static int onBusy(void* hive, int count);

  std::int64_t find(const Path& key, std::size_t count);
  std::int64_t require(const Path& key);
  std::int64_t childOrCreate(std::int64_t parent, std::u16string_view name, bool* created);
  void touch(std::int64_t key);
  void readKey(std::int64_t key, bool wholeTree, RegTree& tree, std::size_t depth, std::set<std::int64_t>& seen);
  void checkSubtree(std::int64_t key, std::size_t depth);
  // Fails with BadDatabase unless SQLite's integrity check of the whole file answers "ok".
  void checkIntegrity();
  void writeKey(std::int64_t key, const RegTree& tree, std::size_t depth);
  void upsertValue(std::int64_t key, std::u16string_view name, RegType type, std::span<const std::uint8_t> data);
  void deleteSubtree(std::int64_t key, bool withKey);

  std::filesystem::path file_;
  std::filesystem::path readOnlyMarker_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;  // one transaction at a time on the one connection
  std::map<const char*, sqlite3_stmt*> statements_;
  std::uint64_t commits_ = 0;
  std::chrono::steady_clock::time_point busySince_;
  unsigned long long device_ = 0, inode_ = 0;
};

}  // namespace vd::platform

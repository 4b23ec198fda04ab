// The fixture of the integration tests: a fresh sandbox per test (registry hives, desktop homes) with the
// installer's folder inside it, the machine hive writable, and helpers to look at what was written.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "tests/support/TestSandbox.h"

namespace vd::test {

// UTF-16 text as UTF-8, for readable failures.
inline std::string narrow(std::u16string_view text) { return platform::fromWide(text, platform::CP_UTF8); }

class IntegrationSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.emplace();
    program_ = sandbox_->root() / "program";
    std::filesystem::create_directories(program_ / "dlls");
    platform::setProgramFolder(program_);
    platform::setMachineHiveReadOnly(false);
  }
  void TearDown() override {
    platform::setMachineHiveReadOnly(false);
    platform::setProgramFolder({});
    sandbox_.reset();
  }

  const std::filesystem::path& programFolder() const { return program_; }
  const std::filesystem::path& root() const { return sandbox_->root(); }

  static void writeFile(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The text of a string value; nothing when the key or value is missing.
  static std::optional<std::u16string> stringValue(platform::RegRoot root, std::u16string_view key,
                                                   std::u16string_view name) {
    platform::RegKey opened;
    std::u16string text;
    if (platform::RegKey::root(root).open(key, platform::RegAccess::Read, opened) != platform::RegResult::Success ||
        opened.readString(name, text) != platform::RegResult::Success)
      return std::nullopt;
    return text;
  }
  static platform::RegKey createKey(platform::RegRoot root, std::u16string_view key) {
    platform::RegKey created;
    platform::RegKey::root(root).create(key, platform::RegAccess::ReadWrite, created);
    return created;
  }
  static bool keyExists(platform::RegRoot root, std::u16string_view key) {
    return platform::RegKey::root(root).exists(key);
  }

 private:
  std::optional<TestSandbox> sandbox_;
  std::filesystem::path program_;
};

}  // namespace vd::test

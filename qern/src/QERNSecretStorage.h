// Small encrypted per-machine stores of named values: the connection pool keeps one per server host (last
// working address, proxy settings, connection parameters, the remembered password) and one per database for
// the user's profile text. Open a store on its file with the machine identity as password; every change is
// saved at once, or once at the end of a batch bracketed by lock and unlock.
//
// The file: 8 bytes of salt, a 16-byte initialisation vector (both new at every save), then the plain text
// encrypted with Rijndael/AES-256 in CBC mode (the short last block XORed with the encryption of the last
// chaining block, so the cipher text is exactly as long as the plain text) under the key HAVAL-256/5(salt +
// password). The plain text is a fixed 104-byte check marker followed by the content: "name=value" lines
// each ended by CR LF, or in whole-string mode one text.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/common/vdRtlStringLists.h"
#include "lib/common/vdSystem.h"

namespace vd {

// What the last load found.
enum class TSecretStoreLoadState {
  noFile,      // not opened, or the file does not exist: an empty store
  loaded,      // the file was the store's own and was read
  unreadable,  // the file exists but could not be opened or read
  foreign,     // the check marker did not decrypt: another password (machine identity), or not a store
  damaged,     // too short for its header, cut off inside a line, or too large for a store
};

class TQERNSecretStorage : public TObject {
 public:
  // Largest store file that is read; anything larger counts as damaged.
  static constexpr std::int64_t kMaxFileSize = std::int64_t{64} << 20;
  // The check marker's length.
  static constexpr std::size_t kCheckMarkerSize = 104;

  TQERNSecretStorage() = default;
  TQERNSecretStorage(const TQERNSecretStorage&) = delete;
  TQERNSecretStorage& operator=(const TQERNSecretStorage&) = delete;
  // Frees the values and wipes the password from memory without saving.
  ~TQERNSecretStorage() override;

  // Binds the store to the file and loads it; nothing happens when the file name and password are those
  // already set.
  void open(const std::filesystem::path& fileName, const std::string& password, bool wholeStringMode);
  // The value of the line with that name (names compared without regard to case), else the default.
  std::string getValue(std::string_view name, std::string_view defaultValue = {}) const;
  // Sets the line (an empty value or the NUL string removes it). A changed value marks the store changed
  // and, outside a batch, saves it at once. A name holding "=", CR or LF, or a value holding CR or LF,
  // would not read back as written: it raises QERNException and nothing changes.
  void setValue(std::string_view name, std::string_view value);
  // "-1" for true, "0" for false.
  void setValueBool(std::string_view name, bool value);

  // Opens a batch: other threads' changes wait until it is closed. Batches nest.
  void lock();
  // Closes a batch; the outermost one saves a changed store. An unlock without a lock by this thread
  // reports "QERN: error with secret storage" (raises it as QERNException in debug mode) and changes
  // nothing.
  void unlock();

  bool isOpen() const;
  // Loads the file again when the store is open.
  void reload();
  // Open on that file (names compared without regard to case).
  bool isOpenedOn(const std::filesystem::path& fileName) const;

  // Reads the file. A missing, unreadable, foreign or damaged file gives an empty store (a file cut off
  // inside a line keeps its whole lines); loadState and lastError tell which, and every case but a missing
  // file is reported. Never raises.
  void load();
  // Writes the file anew when the store changed: folder created when missing, new salt and vector, written
  // to a temporary file that then replaces the old one, readable by the user alone. A file that the last
  // load could not read is first kept beside it as "<name>.unreadable" (or "<name>.unreadable-N"), so that
  // nothing is lost. A failure is reported and leaves the store changed, so the next save tries again.
  void save();

  const std::string& wholeText() const { return wholeText_; }
  const std::filesystem::path& fileName() const { return fileName_; }
  bool wholeStringMode() const { return wholeStringMode_; }
  bool changed() const;
  int batchCount() const { return batch_.load(); }
  TSecretStoreLoadState loadState() const;
  // The text of the last load or save problem; empty after a clean load or save.
  std::string lastError() const;

  // The fixed text that starts every store's plain text.
  static std::string_view checkMarker();

 private:
  void setProblem(TSecretStoreLoadState state, const std::string& text);
  void keepUnreadableFile();

  TStringList values_;
  mutable std::recursive_mutex cs_;
  std::string wholeText_;
  bool wholeStringMode_ = false;
  std::atomic<int> batch_{0};
  std::string password_;
  std::filesystem::path fileName_;
  bool changed_ = true;
  TSecretStoreLoadState loadState_ = TSecretStoreLoadState::noFile;
  std::string lastError_;
};

}  // namespace vd

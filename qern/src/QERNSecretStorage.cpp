/*
 * Keeps named values in memory as text lines and mirrors them in one encrypted file. Opening or
 * reloading runs load, which reads the file whole, derives the key from its salt and the password,
 * decrypts in place and accepts the content only when the marker matches. A changed value runs
 * save, at once or when the outermost batch closes; save builds the whole file again and swaps it
 * in. The recursive mutex cs_ covers the state these steps share, and the result of the last load
 * decides whether save first moves the old file aside.
 */
#include "qern/src/QERNSecretStorage.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>
#include <thread>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "lib/common/vdStreams.h"
#include "platform/Identity.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNSecretCipher.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSaltSize = 8;
// 8 + 16 = 24 bytes: salt in bytes 0 to 7, vector in bytes 8 to 23, cipher text from byte 24 on.
constexpr std::size_t kHeaderSize = kSaltSize + kRijndaelBlockSize;

// Compiled into every build that reads or writes stores: a file whose decrypted start differs was written
// under another password or is not a store at all.
constexpr std::string_view kCheckMarker =
    "QERN secret storage, format 1: if these words decrypt unchanged, the key was right and the file is ours.";
static_assert(kCheckMarker.size() == TQERNSecretStorage::kCheckMarkerSize);

// Open failures that can pass with time; others (missing rights, a folder in the way) fail at once.
constexpr int kOpenAttempts = 30;
constexpr auto kOpenRetryDelay = std::chrono::milliseconds(500);

bool mayPass(int error) {
  return error == EAGAIN || error == EBUSY || error == ETXTBSY || error == EMFILE || error == ENFILE ||
         error == ENOMEM || error == EINTR;
}

std::string quoted(const fs::path& path) {
  std::string text = path.string();
  text.insert(text.begin(), '"');
  text += '"';
  return text;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads the whole file; 0 or the errno of the failure (EFBIG when it is larger than the limit, which is
// checked before anything is allocated).
int readWholeFile(const fs::path& path, std::int64_t limit, std::string& bytes) {
  // Cleared first, so that an open failure that sets no errno is told apart and becomes EIO.
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
  if (!file) return errno != 0 ? errno : EIO;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return errno;
  const long size = std::ftell(file.get());
  if (size < 0) return errno;
  if (size > limit) return EFBIG;
  std::rewind(file.get());
  bytes.assign(static_cast<std::size_t>(size), '\0');
  // A file that shrank after it was measured gives fewer bytes than asked for. That is EIO, which
  // mayPass does not accept, so load does not try again.
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return EIO;
  return 0;
}

// A failure raises before save has touched the target through replaceFile, so no file is ever
// written with a predictable salt or vector.
void randomBytes(std::uint8_t* buffer, std::size_t size) {
  if (RAND_bytes(buffer, static_cast<int>(size)) != 1) {
    throw QERNException("No random bytes for the secret storage.");
  }
}

// The key is the digest of the raw salt bytes followed by the password. Load and save must both
// come through here: another order or length would give another key, and existing stores would
// then load as foreign.
TRijndaelKey deriveKey(std::span<const std::uint8_t> salt, const std::string& password) {
  std::string material(reinterpret_cast<const char*>(salt.data()), salt.size());
  material += password;
  const THavalDigest digest = havalDigest256Pass5(material);
  OPENSSL_cleanse(material.data(), material.size());
  TRijndaelKey key;
  static_assert(key.size() <= digest.size());
  std::copy_n(digest.begin(), key.size(), key.begin());
  return key;
}

// The offset may not exceed the text's size, or the subtraction wraps round. The span points into
// the string and is void once the string reallocates.
std::span<std::uint8_t> bytesOf(std::string& text, std::size_t offset = 0) {
  return {reinterpret_cast<std::uint8_t*>(text.data()) + offset, text.size() - offset};
}

// Writes the bytes to a new file beside the target, readable by the user alone, and moves it into the
// target's place: the file is either wholly old or wholly new.
void replaceFile(const fs::path& target, const std::string& bytes) {
  static std::atomic<unsigned> counter{0};
  fs::path temporary = target;
  // The process id keeps two processes apart and the counter two saves within one process, as in
  // "store.tmp-412-1" and "store.tmp-412-2". Staying in the target's folder keeps the rename
  // within one file system.
  temporary += ".tmp-" + std::to_string(platform::currentProcessId()) + "-" + std::to_string(++counter);
  TScopeGuard removeTemporaryOnFailure([&temporary] {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  });
  {
    TFileStream out(temporary, fmCreate, 0600);
    out.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // The data must reach the disk before the rename. Otherwise a power loss could leave the
    // target's name on a file whose content was never written.
    if (::fsync(out.Handle()) != 0) {
      throw EWriteError("Cannot write file " + quoted(temporary) + ". " + errnoText(errno));
    }
  }
  // The stream was closed at the end of the block above. The rename takes the place of an existing
  // target in one step, and after it there is no temporary file left to remove.
  fs::rename(temporary, target);
  removeTemporaryOnFailure.dismiss();
}

}  // namespace

TQERNSecretStorage::~TQERNSecretStorage() { OPENSSL_cleanse(password_.data(), password_.size()); }

std::string_view TQERNSecretStorage::checkMarker() { return kCheckMarker; }

void TQERNSecretStorage::open(const fs::path& fileName, const std::string& password, bool wholeStringMode) {
  std::lock_guard guard(cs_);
  if (fileName == fileName_ && password == password_) return;
  // Wiped before the assignment, which may free the old buffer with the password still in it.
  OPENSSL_cleanse(password_.data(), password_.size());
  fileName_ = fileName;
  password_ = password;
  wholeStringMode_ = wholeStringMode;
  load();
}

std::string TQERNSecretStorage::getValue(std::string_view name, std::string_view defaultValue) const {
  std::lock_guard guard(cs_);
  const int index = values_.IndexOfName(name);
  return index < 0 ? std::string(defaultValue) : values_.ValueFromIndex(index);
}

void TQERNSecretStorage::setValue(std::string_view name, std::string_view value) {
  // With "=" in the name, "a=b" set to "c" would be stored as "a=b=c" and read back as name "a"
  // with value "b=c". Both checks run before anything is locked or changed.
  if (name.find_first_of("=\r\n") != std::string_view::npos) {
    throw QERNException("The name \"" + std::string(name) +
                        "\" cannot be kept in the secret storage: names may not hold \"=\", CR or LF.");
  }
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    throw QERNException("The value of \"" + std::string(name) +
                        "\" cannot be kept in the secret storage: values may not hold CR or LF.");
  }
  // The NUL string is the framework's null value.
  if (value == std::string_view("\0", 1)) value = {};
  std::lock_guard guard(cs_);
  const int index = values_.IndexOfName(name);
  // A missing name counts as empty, so setting an empty value on it is no change and writes no
  // file.
  const std::string current = index < 0 ? std::string() : values_.ValueFromIndex(index);
  if (current == value) return;
  values_.SetValue(name, value);
  changed_ = true;
  // A batch seen here is this thread's own, since cs_ is held for as long as a batch is open.
  if (batch_.load() == 0) save();
}

void TQERNSecretStorage::setValueBool(std::string_view name, bool value) { setValue(name, value ? "-1" : "0"); }

// Returns with cs_ still held, so calls from other threads that take cs_, reads included, wait
// until the matching unlock. That unlock must come from the same thread.
void TQERNSecretStorage::lock() {
  cs_.lock();
  ++batch_;
}

void TQERNSecretStorage::unlock() {
  // Entering again is free for the thread that holds the batch; any other thread waits for that batch to
  // end and then finds no batch of its own.
  std::unique_lock guard(cs_);
  // Without a batch there is no entry of lock() to give back, so this path releases only the
  // guard's own.
  if (batch_.load() <= 0) {
    batch_ = 0;
    constexpr const char* kUnbalanced = "QERN: error with secret storage";
    if (isDebugMode()) throw QERNException(kUnbalanced);
    reportException(std::string(kUnbalanced));
    return;
  }
  // After two locks batch_ is 2: the first unlock brings it to 1 and writes nothing, the second to
  // 0 and saves. The save runs before cs_ is given back, so no other thread can change values in
  // between.
  if (--batch_ == 0 && changed_) save();
  cs_.unlock();  // the entry made by lock()
}

bool TQERNSecretStorage::isOpen() const {
  std::lock_guard guard(cs_);
  return !fileName_.empty();
}

void TQERNSecretStorage::reload() {
  std::lock_guard guard(cs_);
  if (!fileName_.empty()) load();
}

bool TQERNSecretStorage::isOpenedOn(const fs::path& fileName) const {
  std::lock_guard guard(cs_);
  return !fileName_.empty() && WideSameText(fileName_.u16string(), fileName.u16string());
}

bool TQERNSecretStorage::changed() const {
  std::lock_guard guard(cs_);
  return changed_;
}

TSecretStoreLoadState TQERNSecretStorage::loadState() const {
  std::lock_guard guard(cs_);
  return loadState_;
}

std::string TQERNSecretStorage::lastError() const {
  std::lock_guard guard(cs_);
  return lastError_;
}

// Expects cs_ to be held. It leaves values_ and changed_ alone, so the caller decides what the
// store still holds.
void TQERNSecretStorage::setProblem(TSecretStoreLoadState state, const std::string& text) {
  loadState_ = state;
  lastError_ = text;
  reportException("QERN: " + text);
}

void TQERNSecretStorage::load() {
  std::lock_guard guard(cs_);
  // Everything is reset before the first return, so each early exit below leaves an empty store,
  // and a missing file simply keeps the state noFile.
  values_.Clear();
  wholeText_.clear();
  loadState_ = TSecretStoreLoadState::noFile;
  lastError_.clear();
  std::error_code ec;
  const fs::file_status status = fs::status(fileName_, ec);
  if (fileName_.empty() || !fs::exists(status)) return;
  if (!fs::is_regular_file(status)) {
    setProblem(TSecretStoreLoadState::unreadable, "The secret storage " + quoted(fileName_) + " is not a file.");
    return;
  }

  std::string bytes;
  int error = 0;
  // At most 30 attempts with 29 pauses of 500 ms, about 14.5 seconds of waiting, during which cs_
  // stays held.
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    error = readWholeFile(fileName_, kMaxFileSize, bytes);
    if (error == 0 || !mayPass(error) || attempt == kOpenAttempts) break;
    std::this_thread::sleep_for(kOpenRetryDelay);
  }
  if (error == EFBIG) {
    setProblem(TSecretStoreLoadState::damaged,
               "The secret storage " + quoted(fileName_) + " is too large to be a secret storage.");
    changed_ = false;
    return;
  }
  if (error != 0) {
    setProblem(TSecretStoreLoadState::unreadable,
               "Cannot open the secret storage " + quoted(fileName_) + ". " + errnoText(error));
    return;
  }
  // The file has been read, so there is nothing to save until a value changes. This holds for a
  // damaged or foreign file too: it stays in place until the first change makes save set it aside.
  changed_ = false;
  // The smallest store has 24 + 104 = 128 bytes and an empty content; 127 bytes are already too
  // few.
  if (bytes.size() < kHeaderSize + kCheckMarker.size()) {
    setProblem(TSecretStoreLoadState::damaged, "The secret storage " + quoted(fileName_) + " is damaged: it has " +
                                                   std::to_string(bytes.size()) + " bytes, fewer than its header.");
    return;
  }

  const auto all = bytesOf(bytes);
  TRijndaelKey key = deriveKey(all.first(kSaltSize), password_);
  TRijndaelBlock iv;
  std::copy_n(all.begin() + kSaltSize, iv.size(), iv.begin());
  try {
    rijndaelDecryptCBC(key, iv, bytesOf(bytes, kHeaderSize));
  } catch (const Exception& e) {
    OPENSSL_cleanse(key.data(), key.size());
    setProblem(TSecretStoreLoadState::unreadable,
               "Cannot decrypt the secret storage " + quoted(fileName_) + ". " + e.message());
    return;
  }
  OPENSSL_cleanse(key.data(), key.size());

  const std::string_view plain = std::string_view(bytes).substr(kHeaderSize);
  // CBC decryption without padding gives noise under a wrong key, not an error, so this comparison
  // is what detects one.
  if (plain.substr(0, kCheckMarker.size()) != kCheckMarker) {
    setProblem(TSecretStoreLoadState::foreign, "The secret storage " + quoted(fileName_) +
                                                   " was written under another password or is not a secret storage.");
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return;
  }
  std::string_view content = plain.substr(kCheckMarker.size());
  try {
    if (wholeStringMode_) {
      wholeText_ = std::string(content);
      loadState_ = TSecretStoreLoadState::loaded;
    } else {
      // Every line is written with CR LF after it: a content that ends elsewhere was cut off. Its short last
      // block then decrypted as noise (it was a whole CBC block when written), so only the lines that end
      // before that block are kept.
      const bool cutOff = !content.empty() && !content.ends_with("\r\n");
      if (cutOff) {
        // With 150 cipher bytes, 150 % 16 = 6, so 144 are sound and 144 - 104 = 40 bytes of
        // content remain, then cut back to the last CR LF. With 110 bytes only 96 are sound, less
        // than the marker, and nothing is kept.
        const std::size_t cipherSize = bytes.size() - kHeaderSize;
        const std::size_t sound = cipherSize - cipherSize % kRijndaelBlockSize;
        content = content.substr(0, sound > kCheckMarker.size() ? sound - kCheckMarker.size() : 0);
        const std::size_t lastLineEnd = content.rfind("\r\n");
        content = lastLineEnd == std::string_view::npos ? std::string_view() : content.substr(0, lastLineEnd + 2);
      }
      values_.SetText(content);
      // The whole lines are already in values_. The damaged state makes the next save keep the cut
      // file aside before it writes those lines anew.
      if (cutOff) {
        setProblem(TSecretStoreLoadState::damaged,
                   "The secret storage " + quoted(fileName_) + " is damaged: its last line is cut off.");
      } else {
        loadState_ = TSecretStoreLoadState::loaded;
      }
    }
  } catch (const std::exception& e) {
    values_.Clear();
    wholeText_.clear();
    setProblem(TSecretStoreLoadState::damaged,
               "The secret storage " + quoted(fileName_) + " could not be read: " + e.what());
  }
  // Wipes the decrypted text. It has to come last, because plain and content are views into these
  // bytes.
  OPENSSL_cleanse(bytes.data(), bytes.size());
}

void TQERNSecretStorage::keepUnreadableFile() {
  std::error_code ec;
  // The file can be gone when an earlier save moved it aside and then failed to write the new one.
  if (!fs::exists(fs::symlink_status(fileName_, ec))) return;
  fs::path aside = fileName_;
  aside += ".unreadable";
  // Tries ".unreadable", then "-1" up to "-1000", because a rename onto an existing copy would
  // replace it. Checking the link itself makes a dangling link count as taken. When all are taken,
  // the exception ends the save with the old file untouched.
  for (int n = 1; fs::exists(fs::symlink_status(aside, ec)); ++n) {
    if (n > 1000) throw QERNException("Too many unreadable copies of " + quoted(fileName_) + " are kept.");
    aside = fileName_;
    aside += ".unreadable-" + std::to_string(n);
  }
  fs::rename(fileName_, aside);
  reportException("QERN: the unreadable secret storage " + quoted(fileName_) + " was kept as " + quoted(aside) +
                  ".");
}

void TQERNSecretStorage::save() {
  std::lock_guard guard(cs_);
  if (!changed_ || fileName_.empty()) return;
  std::string file;
  try {
    if (fileName_.has_parent_path()) fs::create_directories(fileName_.parent_path());
    if (loadState_ != TSecretStoreLoadState::noFile && loadState_ != TSecretStoreLoadState::loaded) {
      keepUnreadableFile();
    }
    std::string plain(kCheckMarker);
    plain += wholeStringMode_ ? wholeText_ : values_.Text();
    file.assign(kHeaderSize, '\0');
    auto header = bytesOf(file);
    randomBytes(header.data(), kHeaderSize);
    TRijndaelKey key = deriveKey(header.first(kSaltSize), password_);
    TRijndaelBlock iv;
    std::copy_n(header.begin() + kSaltSize, iv.size(), iv.begin());
    // Appending may move the buffer, so header is not used after this; the key and the vector were
    // taken from it above.
    file += plain;
    OPENSSL_cleanse(plain.data(), plain.size());
    {
      TScopeGuard cleanseKeyOnExit([&] { OPENSSL_cleanse(key.data(), key.size()); });
      // Only the part after the header is encrypted, since load needs the salt and the vector
      // before it has a key.
      rijndaelEncryptCBC(key, iv, bytesOf(file, kHeaderSize));
    }
    replaceFile(fileName_, file);
    // Reached only when the new file is in place. After a failure changed_ stays set, and the old
    // load state still protects a file that could not be read.
    changed_ = false;
    loadState_ = TSecretStoreLoadState::loaded;
    lastError_.clear();
  } catch (const std::exception& e) {
    lastError_ = "Cannot save the secret storage " + quoted(fileName_) + ". " + e.what();
    reportException("QERN: " + lastError_);
  }
  OPENSSL_cleanse(file.data(), file.size());
}

}  // namespace vd

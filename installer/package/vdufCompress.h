// The compressed blocks of package files: a CRC-guarded header, then the data in chunks of 4,096 bytes,
// each with its own CRC-32, holding either the file's bytes or an LZMA stream. TCompressedBlockReader
// delivers a block's file data; TLZMADecompressor decodes its LZMA stream with memory bounded by the
// dictionary (at most 32 MiB) and a 64 KiB input buffer. Create one decompressor per package and hand it to
// each block: its memory is kept from block to block while the dictionary size stays the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "installer/package/vdufFile.h"
#include "lib/common/vdExceptions.h"

namespace vd {

VD_DECLARE_EXCEPTION(ECompressError, Exception);
// Bad bytes in a block: "Compressed block is corrupted", or "lzma: Compressed data is corrupted (%d)".
VD_DECLARE_EXCEPTION(ECompressDataError, ECompressError);
// The decoder failed for another reason than the data: "lzma: LzmaDecoderInit failed (%d)", ...
VD_DECLARE_EXCEPTION(ECompressInternalError, ECompressError);

inline constexpr const char* SCompressedBlockCorrupted = "Compressed block is corrupted";

// The codes of "lzma: Compressed data is corrupted (%d)".
enum TLZMADataErrorCode {
  lzmaNoProperties = 1,       // the stream ends before its properties byte
  lzmaNoDictionarySize = 2,   // the stream ends inside the dictionary size
  lzmaBadProperties = 3,      // a properties byte above 224
  lzmaInitDataError = 4,      // the decoder refused its properties as data
  lzmaDecodeDataError = 5,    // the range-coded data is broken
  lzmaShortData = 6,          // the stream ended before the requested bytes
  lzmaBadDictionarySize = 7,  // a dictionary size above 33,554,432 (or negative as a signed value)
};

// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value all ones, final complement).
uint32_t packageCrc32(const void* data, size_t size);

// The base of the decompressors of compressed blocks.
class TCustomDecompressor {
 public:
  // Delivers up to count compressed bytes; 0 at the end of the input.
  using TReadProc = std::function<int64_t(void* buffer, int64_t count)>;

  virtual ~TCustomDecompressor() = default;
  // Begins a new stream whose compressed bytes come from the procedure; kept memory stays.
  virtual void Start(TReadProc readProc);
  // Forgets the procedure (its owner is going away).
  void Stop() { readProc_ = nullptr; }
  // Exactly count bytes of unpacked data, or raises ECompressDataError / ECompressInternalError.
  virtual void Read(void* buffer, int64_t count) = 0;

 protected:
  int64_t ReadInput(void* buffer, int64_t count) { return readProc_ ? readProc_(buffer, count) : 0; }

 private:
  TReadProc readProc_;
};

// LZMA streams as package files hold them: a properties byte (lc + 9 * lp + 45 * pb, at most 224), a
// 32-bit little-endian dictionary size (at most 33,554,432), then the range-coded data, which carries no
// length of its own: each Read decodes exactly what it is asked for.
class TLZMADecompressor : public TCustomDecompressor {
 public:
  static constexpr uint32_t kMaxDictionarySize = 33554432;
  static constexpr int kMaxProperties = 224;
  static constexpr int64_t kInputBufferSize = 65536;

  TLZMADecompressor();
  ~TLZMADecompressor() override;

  void Start(TReadProc readProc) override;
  void Read(void* buffer, int64_t count) override;

 private:
  void Init();

  struct State;
  std::unique_ptr<State> state_;
};

// One compressed block of a package file, read from the file's position: header CRC (4 bytes), stored
// size (4 bytes), compressed flag (1 byte), then stored-size bytes of chunks; all little-endian.
class TCompressedBlockReader {
 public:
  static constexpr int64_t kChunkSize = 4096;

  // Reads and checks the header; a bad or truncated header or a block that would pass the end of the
  // file raises "Compressed block is corrupted". A compressed block is read through the decompressor, which
  // must outlive the reader.
  TCompressedBlockReader(TFile& file, TCustomDecompressor& decompressor);
  // Moves the file's position to the end of the block, however much of it was read.
  ~TCompressedBlockReader();
  TCompressedBlockReader(const TCompressedBlockReader&) = delete;
  TCompressedBlockReader& operator=(const TCompressedBlockReader&) = delete;

  bool Compressed() const { return decompressor_ != nullptr; }
  // Exactly count bytes of file data, or raises.
  void Read(void* buffer, int64_t count);

 private:
  // Up to count bytes of chunk data, checking each chunk's CRC; fewer only at the end of the block.
  int64_t ReadChunks(void* buffer, int64_t count);
  void NextChunk();

  TFile& file_;
  TCustomDecompressor* decompressor_ = nullptr;
  int64_t blockEnd_ = 0;
  int64_t left_ = 0;       // bytes of the block not yet read from the file
  int64_t chunkPos_ = 0;   // read position in chunk_
  int64_t chunkLeft_ = 0;  // bytes of chunk_ not yet delivered
  uint8_t chunk_[kChunkSize];
};

}  // namespace vd

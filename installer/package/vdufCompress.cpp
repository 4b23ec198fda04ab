/*
 * Reads one block at a time from a package file: a nine-byte header, then chunks that each follow
 * their own CRC. The block reader checks a chunk before passing on its bytes, and either copies
 * them out or feeds them to a decompressor through a callback. The decompressor pulls input only
 * as it needs it, so a caller may read the output in pieces of any size. Start must come before
 * the first read of a stream; it resets the stream's state but keeps the buffers, so one
 * decompressor can serve several blocks in turn. Damaged data ends in an exception.
 */
#include "installer/package/vdufCompress.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "LzmaDec.h"

namespace vd {
namespace {

// Built byte by byte, so neither the host's byte order nor the alignment matters: 00 01 00 00
// gives 256. The casts come before the shifts to keep a high top byte out of a signed int's sign
// bit.
uint32_t littleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

[[noreturn]] void raiseCorrupted() { throw ECompressDataError(SCompressedBlockCorrupted); }

[[noreturn]] void raiseLzmaData(int code) {
  throw ECompressDataError("lzma: Compressed data is corrupted (" + std::to_string(code) + ")");
}

[[noreturn]] void raiseLzmaInternal(const char* what, int code) {
  throw ECompressInternalError(std::string("lzma: ") + what + " failed (" + std::to_string(code) + ")");
}

void* lzmaAlloc(void* /*allocator*/, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void lzmaFree(void* /*allocator*/, void* address) { std::free(address); }
ISzAlloc g_lzmaAllocator = {lzmaAlloc, lzmaFree};

}  // namespace

uint32_t packageCrc32(const void* data, size_t size) {
  // zlib's CRC-32 is the standard one, computed several bytes at a time.
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    // zlib takes the length as uInt, which can be narrower than size_t; larger data goes in
    // pieces, with the running CRC carried from one to the next.
    uInt piece = static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, bytes, piece);
    bytes += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

// ---- Decompressors --------------------------------------------------------------------------------------

void TCustomDecompressor::Start(TReadProc readProc) { readProc_ = std::move(readProc); }

struct TLZMADecompressor::State {
  CLzmaDec decoder;
  bool initialised = false;  // the current stream's properties have been read
  std::unique_ptr<uint8_t[]> input;
  int64_t inputPos = 0;
  int64_t inputSize = 0;
  bool inputEnded = false;

  // Clears the decoder's pointers, so that the destructor can free it even when no stream was ever
  // begun.
  State() { LzmaDec_Construct(&decoder); }
  ~State() { LzmaDec_Free(&decoder, &g_lzmaAllocator); }
};

TLZMADecompressor::TLZMADecompressor() : state_(std::make_unique<State>()) {}

TLZMADecompressor::~TLZMADecompressor() = default;

// Reads nothing yet: the stream's properties are fetched by the first Read that asks for bytes.
void TLZMADecompressor::Start(TReadProc readProc) {
  TCustomDecompressor::Start(std::move(readProc));
  state_->initialised = false;
  state_->inputPos = state_->inputSize = 0;
  state_->inputEnded = false;
}

// The stream opens with five bytes, one of coding properties and four of dictionary size. The size
// may arrive in several short reads, hence the loop.
void TLZMADecompressor::Init() {
  uint8_t properties[LZMA_PROPS_SIZE];
  if (ReadInput(properties, 1) != 1) raiseLzmaData(lzmaNoProperties);
  int64_t got = 0;
  while (got < 4) {
    int64_t n = ReadInput(properties + 1 + got, 4 - got);
    if (n <= 0) raiseLzmaData(lzmaNoDictionarySize);
    got += n;
  }
  // Checked before anything is allocated, so that no header can make the decoder ask for more.
  if (littleEndian32(properties + 1) > kMaxDictionarySize) raiseLzmaData(lzmaBadDictionarySize);
  if (properties[0] > kMaxProperties) raiseLzmaData(lzmaBadProperties);

  // Keeps the probability tables and the dictionary when their sizes stay the same.
  SRes result = LzmaDec_Allocate(&state_->decoder, properties, LZMA_PROPS_SIZE, &g_lzmaAllocator);
  if (result == SZ_ERROR_DATA) raiseLzmaData(lzmaInitDataError);
  if (result != SZ_OK) raiseLzmaInternal("LzmaDecoderInit", result);
  LzmaDec_Init(&state_->decoder);
  if (!state_->input) state_->input = std::make_unique<uint8_t[]>(kInputBufferSize);
  // Set last, so that a stream whose setup raised is not taken for one ready to decode.
  state_->initialised = true;
}

// Fills the buffer completely or raises; the decoder's state carries over to the next call.
void TLZMADecompressor::Read(void* buffer, int64_t count) {
  if (count <= 0) return;
  State& s = *state_;
  if (!s.initialised) Init();
  auto* out = static_cast<Byte*>(buffer);
  int64_t done = 0;
  while (done < count) {
    if (s.inputPos == s.inputSize && !s.inputEnded) {
      s.inputPos = 0;
      s.inputSize = ReadInput(s.input.get(), kInputBufferSize);
      // A negative result is treated as the end too; the size is set to 0 because a negative
      // difference would turn into a huge unsigned length below.
      if (s.inputSize <= 0) {
        s.inputSize = 0;
        s.inputEnded = true;
      }
    }
    SizeT outLength = static_cast<SizeT>(count - done);
    SizeT inLength = static_cast<SizeT>(s.inputSize - s.inputPos);
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    // Both lengths go in as the room available and come back as the amounts used. The call is made
    // even after the input has ended, since the decoder may still hold output to deliver.
    SRes result = LzmaDec_DecodeToBuf(&s.decoder, out + done, &outLength, s.input.get() + s.inputPos, &inLength,
                                      LZMA_FINISH_ANY, &status);
    s.inputPos += static_cast<int64_t>(inLength);
    done += static_cast<int64_t>(outLength);
    if (result == SZ_ERROR_DATA) raiseLzmaData(lzmaDecodeDataError);
    if (result != SZ_OK) raiseLzmaInternal("LzmaDecode", result);
    // Tested before the end mark, so a stream that finishes exactly with the last requested byte
    // is no error.
    if (done == count) break;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) raiseLzmaData(lzmaShortData);
    // No progress: the input has ended, or the decoder will take no more of it.
    if (outLength == 0 && inLength == 0 && (s.inputEnded || s.inputPos < s.inputSize)) raiseLzmaData(lzmaShortData);
  }
}

// ---- Block reader ---------------------------------------------------------------------------------------

TCompressedBlockReader::TCompressedBlockReader(TFile& file, TCustomDecompressor& decompressor) : file_(file) {
  // Four bytes of CRC, four of stored size and one compression flag; the CRC covers the last five.
  uint8_t header[9];
  if (file_.Read(header, sizeof header) != static_cast<int64_t>(sizeof header)) raiseCorrupted();
  if (littleEndian32(header) != packageCrc32(header + 4, 5)) raiseCorrupted();
  // Held in 64 bits, so that adding the start position cannot wrap before the comparison with the
  // file's size.
  int64_t storedSize = littleEndian32(header + 4);
  int64_t start = file_.Position();
  if (start + storedSize > file_.Size()) raiseCorrupted();
  blockEnd_ = start + storedSize;
  left_ = storedSize;
  if (header[8] != 0) {
    // The callback holds this reader's address, so the reader must stay where it is while the
    // decompressor may still ask for input.
    decompressor.Start([this](void* buffer, int64_t count) { return ReadChunks(buffer, count); });
    decompressor_ = &decompressor;
  }
}

TCompressedBlockReader::~TCompressedBlockReader() {
  if (decompressor_ != nullptr) decompressor_->Stop();
  try {
    // Moves to the block's end however much was read, so the next block's header is found even
    // after a partial read.
    file_.Seek(blockEnd_);
  } catch (...) {
    // The next read from the file reports the problem.
  }
}

void TCompressedBlockReader::NextChunk() {
  uint8_t crc[4];
  if (left_ <= 4 || file_.Read(crc, 4) != 4) raiseCorrupted();
  // The stored size includes the CRCs: with 104 bytes left and a chunk size of at least 100, the
  // chunk has 100 bytes and nothing remains.
  int64_t length = std::min(kChunkSize, left_ - 4);
  if (file_.Read(chunk_, length) != length) raiseCorrupted();
  left_ -= 4 + length;
  if (packageCrc32(chunk_, static_cast<size_t>(length)) != littleEndian32(crc)) raiseCorrupted();
  chunkPos_ = 0;
  // Set only after the CRC matched, so bytes of a damaged chunk are not handed out.
  chunkLeft_ = length;
}

// Crosses chunk borders as needed and returns less than asked only at the block's end, where 0
// tells the decompressor that its input is over.
int64_t TCompressedBlockReader::ReadChunks(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    if (chunkLeft_ == 0) {
      if (left_ == 0) break;
      NextChunk();
    }
    int64_t n = std::min(chunkLeft_, count - done);
    std::memcpy(out + done, chunk_ + chunkPos_, static_cast<size_t>(n));
    chunkPos_ += n;
    chunkLeft_ -= n;
    done += n;
  }
  return done;
}

void TCompressedBlockReader::Read(void* buffer, int64_t count) {
  if (count <= 0) return;
  if (decompressor_ != nullptr) {
    decompressor_->Read(buffer, count);
  } else if (ReadChunks(buffer, count) != count) {
    raiseCorrupted();
  }
}

}  // namespace vd

// Arbitrary bytes into the package reader, from memory: the header, every entry's header and target name,
// and its block, stored or LZMA. A damaged or hostile package may only raise the reader's own errors; an
// entry that unpacks must deliver exactly its size. Output is counted, not kept, and capped so that a small
// input that decodes to gigabytes does not stall the run.
//
// The chunk CRCs would keep almost every mutation away from the LZMA decoder, so an input that begins with
// the byte 0xFD is not a package: its next three bytes give an unpacked size and the rest is an LZMA stream,
// which the harness wraps into a package with correct CRCs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/package/vdufPackage.h"
#include "lib/common/commonStreams.h"

namespace {

constexpr int64_t kOutputCap = int64_t{2} << 20;

void require(bool condition) {
  if (!condition) std::abort();
}

VD_DECLARE_EXCEPTION(EOutputCapReached, vd::Exception);

class TCountingSink : public vd::TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    written += count;
    if (total + written > kOutputCap) throw EOutputCapReached("output cap");
    return count;
  }
  int64_t Seek(int64_t, vd::TSeekOrigin) override { return written; }

  int64_t total = 0;    // of the entries before
  int64_t written = 0;  // of the current entry
};

void appendLittle32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift & 0xFF);
}

// A package of one LZMA entry of the given size around the stream, with correct CRCs.
std::string wrapStream(const uint8_t* stream, size_t length, uint32_t size) {
  std::string chunks;
  for (size_t at = 0; at < length; at += 4096) {
    size_t n = std::min<size_t>(4096, length - at);
    appendLittle32(chunks, vd::packageCrc32(stream + at, n));
    chunks.append(reinterpret_cast<const char*>(stream + at), n);
  }
  std::string header;
  appendLittle32(header, static_cast<uint32_t>(chunks.size()));
  header += '\1';
  std::string package("VDUF1\0\1\0\0\1f\0\0", 13);
  for (int shift = 24; shift >= 0; shift -= 8) package += static_cast<char>(size >> shift & 0xFF);
  package.append(4, '\0');
  appendLittle32(package, vd::packageCrc32(header.data(), header.size()));
  return package + header + chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string wrapped;
  if (size >= 4 && data[0] == 0xFD) {
    wrapped = wrapStream(data + 4, size - 4, uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3]);
    data = reinterpret_cast<const uint8_t*>(wrapped.data());
    size = wrapped.size();
  }
  vd::TReferencedMemoryStream input(data, static_cast<int64_t>(size));
  vd::TFile file(input);
  TCountingSink sink;
  vd::TFile out(sink);
  try {
    vd::TPackageReader reader(file);
    for (unsigned index = 0; index < reader.EntryCount(); ++index) {
      vd::TPackageEntryHeader entry = reader.ReadEntryHeader();
      const int64_t before = file.Position();
      sink.written = 0;
      reader.UnpackEntry(entry, entry.targetName, out);
      require(sink.written == entry.size);
      require(file.Position() >= before + 9);  // at least the block header was passed
      sink.total += sink.written;
    }
  } catch (const vd::Exception&) {
    // Every fault of the input ends here: EFileError, ECompressError, EUnsafeTargetName.
  }
  return 0;
}

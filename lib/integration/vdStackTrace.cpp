/*
 * Turns the running thread's return addresses into named frames and formats them as text.
 * captureStack collects the addresses with backtrace and passes each to resolve, which finds the
 * loaded module and its load bias through dl_iterate_phdr, then searches that module's sorted
 * symbol table. symbolsOf reads each table from the ELF file on first use and shares it among all
 * threads under a lock. When the table has no covering symbol, dladdr is asked instead. Failures
 * are not raised as errors: a frame simply keeps the fields that could not be found empty or zero.
 */
#include "lib/integration/vdStackTrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace vd {
namespace {

struct Symbol {
  uint64_t start;
  uint64_t size;
  size_t name;  // offset in the table's names
};

// The function symbols of one module file by the file's own addresses, sorted.
struct SymbolTable {
  std::vector<Symbol> symbols;
  std::string names;  // NUL-terminated names, as the file's string table holds them
};

// Owns the descriptor, so it cannot be copied: two owners would close it twice. When the open
// fails, fd_ is negative and every read answers false, so callers need no separate check.
class File {
 public:
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0) size_ = static_cast<uint64_t>(info.st_size);
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads exactly count bytes at the offset; false when they are not all in the file.
  bool read(uint64_t offset, void* buffer, uint64_t count) const {
    // Comparing count with the bytes left, rather than adding it to the offset, cannot overflow on
    // large header values. With 100 bytes in the file, offset 90 and count 20 fail because 20 >
    // 10.
    if (fd_ < 0 || offset > size_ || count > size_ - offset) return false;
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
      const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
      // Zero means the file ended early, for example because it was shortened after its size was
      // taken.
      if (got <= 0) return false;
      out += got;
      offset += static_cast<uint64_t>(got);
      count -= static_cast<uint64_t>(got);
    }
    return true;
  }
  uint64_t size() const { return size_; }

 private:
  int fd_;
  uint64_t size_ = 0;
};

// Symbol tables larger than this are not loaded (a damaged header must not make the reporter allocate
// gigabytes).
constexpr uint64_t kMaxTableBytes = 512ull << 20;

bool loadSection(const File& file, const Elf64_Shdr& section, std::string& bytes) {
  // The limit must be tested before the resize, as the size comes straight from the file.
  if (section.sh_size > kMaxTableBytes) return false;
  bytes.resize(section.sh_size);
  return file.read(section.sh_offset, bytes.data(), section.sh_size);
}

// Answers an empty table for a file that cannot be read or is not 64-bit ELF, so the caller's
// search finds nothing and falls through to dladdr.
SymbolTable readSymbols(const std::string& path) {
  SymbolTable table;
  File file(path);
  Elf64_Ehdr header{};
  // The section headers are read below as one array of Elf64_Shdr, which works only if the file's
  // entry size is exactly that.
  if (!file.read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0)
    return table;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!file.read(header.e_shoff, sections.data(), sizeof(Elf64_Shdr) * sections.size())) return table;

  // The full table names every function; a stripped file still has its exported ones.
  const Elf64_Shdr* symtab = nullptr;
  for (const auto& section : sections) {
    if (section.sh_type == SHT_SYMTAB) symtab = &section;
  }
  if (symtab == nullptr) {
    for (const auto& section : sections) {
      if (section.sh_type == SHT_DYNSYM) symtab = &section;
    }
  }
  // The sh_link of a symbol table is the index of its string table, so it must lie within the
  // sections read.
  if (symtab == nullptr || symtab->sh_link >= sections.size() || symtab->sh_entsize != sizeof(Elf64_Sym))
    return table;
  std::string symbols;
  std::string& names = table.names;
  // The closing NUL is required because names are later used as C strings: with it, every offset
  // below names.size() leads to a terminated name.
  if (!loadSection(file, *symtab, symbols) || !loadSection(file, sections[symtab->sh_link], names) ||
      names.empty() || names.back() != '\0') {
    names.clear();
    return table;
  }
  const size_t count = symbols.size() / sizeof(Elf64_Sym);
  for (size_t i = 0; i < count; ++i) {
    Elf64_Sym symbol;
    // Copied out because the byte string promises no alignment for Elf64_Sym.
    std::memcpy(&symbol, symbols.data() + i * sizeof(Elf64_Sym), sizeof symbol);
    // Symbols with value 0 are mostly imports defined in another module; they have no address
    // here.
    if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 || symbol.st_name >= names.size())
      continue;
    table.symbols.push_back({symbol.st_value, symbol.st_size, symbol.st_name});
  }
  // resolve searches by bisection and depends on this order.
  std::sort(table.symbols.begin(), table.symbols.end(),
            [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  return table;
}

// The returned reference stays valid without the lock: entries are neither changed nor removed,
// and a std::map does not move them when it grows. An empty table is kept too, so an unreadable
// file is tried once only. The map is never deleted and so remains usable while static objects are
// being destroyed.
const SymbolTable& symbolsOf(const std::string& path) {
  static std::mutex lock;
  static auto* tables = new std::map<std::string, SymbolTable>;
  std::lock_guard guard(lock);
  auto found = tables->find(path);
  if (found == tables->end()) found = tables->emplace(path, readSymbols(path)).first;
  return found->second;
}

struct ModuleSearch {
  uintptr_t address = 0;
  bool found = false;
  std::string name;
  uintptr_t bias = 0;
};

// Finds the loaded object whose segments hold the address: its file name ("" for the program itself) and
// its load bias, which added to a symbol's value gives the symbol's address in memory.
int findModule(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (search->address >= start && search->address - start < segment.p_memsz) {
      search->found = true;
      search->name = info->dlpi_name != nullptr ? info->dlpi_name : "";
      search->bias = info->dlpi_addr;
      // A value other than zero ends dl_iterate_phdr's walk.
      return 1;
    }
  }
  return 0;
}

std::string programFile() {
  char self[4096];
  // readlink writes no closing NUL, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
}

void resolve(TStackFrame& frame) {
  ModuleSearch search;
  search.address = frame.address;
  ::dl_iterate_phdr(findModule, &search);
  if (!search.found) return;
  frame.module = search.name.empty() ? programFile() : search.name;
  // The file's own address of the instruction (what addr2line takes).
  frame.moduleOffset = frame.address - search.bias;
  if (frame.module.empty()) return;
  const SymbolTable& table = symbolsOf(frame.module);
  const uint64_t key = frame.moduleOffset;
  // Finds the first symbol starting after the key; the one before it is the only candidate. With
  // symbols at 0x1000 (size 0x40) and 0x1080, key 0x1020 gives the first, since 0x1020 < 0x1040,
  // and functionOffset 0x20. Key 0x1060 lies in the gap and is left to dladdr.
  auto next = std::upper_bound(table.symbols.begin(), table.symbols.end(), key,
                               [](uint64_t value, const Symbol& symbol) { return value < symbol.start; });
  if (next != table.symbols.begin()) {
    const Symbol& symbol = *std::prev(next);
    // A symbol of size 0 counts as one byte, so it matches at its own start address only.
    if (key < symbol.start + std::max<uint64_t>(symbol.size, 1)) {
      frame.function = demangledName(table.names.c_str() + symbol.name);
      frame.functionOffset = key - symbol.start;
      return;
    }
  }
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(frame.address), &info) != 0 && info.dli_sname != nullptr &&
      info.dli_saddr != nullptr) {
    frame.function = demangledName(info.dli_sname);
    frame.functionOffset = frame.address - reinterpret_cast<uintptr_t>(info.dli_saddr);
  }
}

}  // namespace

std::vector<TStackFrame> captureStack(int skip, int maxFrames) {
  std::vector<TStackFrame> frames;
  // With skip 2 and maxFrames 5, 8 addresses are requested; index 0 is this routine, 1 and 2 are
  // skipped, and 3 to 7 are returned.
  if (maxFrames <= 0) return frames;
  // This routine's own frame comes first.
  const int wanted = maxFrames + skip + 1;
  std::vector<void*> addresses(static_cast<size_t>(wanted));
  const int count = ::backtrace(addresses.data(), wanted);
  for (int i = skip + 1; i < count; ++i) {
    TStackFrame frame;
    frame.address = reinterpret_cast<uintptr_t>(addresses[static_cast<size_t>(i)]);
    resolve(frame);
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string formatStackFrame(const TStackFrame& frame) {
  const size_t slash = frame.module.rfind('/');
  const std::string module = slash == std::string::npos ? frame.module : frame.module.substr(slash + 1);
  char line[160];
  std::snprintf(line, sizeof line, "(%016" PRIxPTR "){%s+0x%" PRIxPTR "} ", frame.address,
                module.empty() ? "??" : module.c_str(), frame.moduleOffset);
  std::string text = line;
  // The function name is joined as a string and not through the fixed buffer, so long demangled
  // names are not cut.
  if (frame.function.empty()) return text + "??";
  std::snprintf(line, sizeof line, "+0x%" PRIxPTR, frame.functionOffset);
  return text + frame.function + line;
}

std::string demangledName(const char* name) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

std::string currentThreadDescription() {
  const auto tid = static_cast<long>(::gettid());
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  std::string text = std::to_string(tid);
  // If the comm file cannot be read the name stays empty and the id stands alone.
  if (!name.empty()) text += " " + name;
  // On Linux the first thread's id equals the process id.
  if (tid == static_cast<long>(::getpid())) text += " (main)";
  return text;
}

}  // namespace vd

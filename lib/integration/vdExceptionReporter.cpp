/*
 * Turns an exception or a text into a plain-text report and stores it as a numbered XML file in
 * the temporary folder. A report entry point builds the text through a process-wide section tree,
 * compares an exception with the last one reported, adds internal data if given, and passes the
 * lines on to the file writer. The tree, the last report, the file counter and the settings are
 * shared between threads under one recursive lock. The noexcept entry points swallow failures,
 * while the builder and the file writer may throw. Once the hooks are installed, the base
 * library's reports enter here too.
 */
#include "lib/integration/vdExceptionReporter.h"

#include <fcntl.h>
#include <link.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <typeindex>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdDateUtils.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdFormatSettings.h"
#include "lib/common/vdLocale.h"
#include "lib/integration/GDIResourceDump.h"
#include "lib/integration/vdStackTrace.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

const std::string kSeparatorLine(100, '-');

// ---- Module state -------------------------------------------------------------------------------------

struct LastReport {
  // False until a report has been remembered, and again after a report given by name resets the
  // record; the other fields are compared only when it is true.
  bool valid = false;
  // Kept only to compare addresses and never dereferenced, since the exception may be gone by the
  // next report. An address can be reused by a later exception, so type, message and stack size
  // are compared as well.
  const void* object = nullptr;
  // std::type_index has no default constructor, so void stands in until a real type is stored.
  std::type_index type = typeid(void);
  std::string message;
  int stackLines = 0;
  std::chrono::steady_clock::time_point time;
};

struct ReporterState {
  // Re-entrant: the builders run inside the reporting entry points, which hold it already.
  std::recursive_mutex lock;
  // Where the search for a free file name starts. It moves past each number whose file was created
  // here, so later reports need not try those names again.
  uint64_t nextFileNumber = 0;
  LastReport last;
  std::chrono::milliseconds duplicateWindow{15000};
  TDisplayInfoProvider display;
};

ReporterState& state() {
  static auto* s = new ReporterState;  // kept to the end: threads may report while the program ends
  return *s;
}

// Puts ", " before a part only when text has already been gathered: {"", "b"} gives "b", but {"a",
// "", "b"} gives "a, , b".
std::string joined(std::initializer_list<std::string> parts) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += ", ";
    text += part;
  }
  return text;
}

// The values go to snprintf unchecked, so they must match the pattern exactly, and a std::string
// has to be passed as c_str(). The result holds at most 511 characters; the rest is dropped.
std::string format(const char* pattern, auto... values) {
  char line[512];
  std::snprintf(line, sizeof line, pattern, values...);
  return line;
}

// ---- Sections -----------------------------------------------------------------------------------------

// Frames of the reporter itself (and of the hook's std::function) at the top of a stack are left out, so
// that a report begins at the code that reported.
bool isReporterFrame(const std::string& function) {
  static const char* const prefixes[] = {
      "vd::captureStack",       "vd::buildExceptionLog", "vd::TvdStackListHolder", "vd::reportException",
      "vd::(anonymous namespace)::addStacks", "std::_Function_handler", "std::function<"};
  for (const char* prefix : prefixes) {
    // rfind with position 0 matches only at the start of the name, so "vd::reportException" also
    // covers reportExceptionText and reportExceptionInternal. A renamed reporter function needs
    // its prefix changed above, or its frame shows up in reports.
    if (function.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Expects an empty list, because the returned count is the size of the whole list.
int addStacks(TReportLines& work) {
  std::vector<TStackFrame> frames = captureStack(0);
  // Only the unbroken run of reporter frames at the top is skipped; a reporter frame further down,
  // below other code, stays in the report.
  size_t first = 0;
  while (first < frames.size() && isReporterFrame(frames[first].function)) ++first;
  work.push_back("(00000000){ ========= RAW STACK LIST ========= } ");
  for (size_t i = first; i < frames.size(); ++i) work.push_back(formatStackFrame(frames[i]));
  // Counted before the dated heading goes in at the front, so the marker line counts and the
  // heading does not: 12 frames give 13. The duplicate check compares this number.
  const int count = static_cast<int>(work.size());
  work.insert(work.begin(), "Stack list, generated " + DateTimeToStr(Now()));
  return count;
}

// Reads "key: number" lines. std::stoull skips the blanks before the number and stops at the unit,
// so "MemTotal:   16316412 kB" stores 16316412 under "MemTotal". Lines without a colon or without
// a number are passed over, and a file that cannot be opened gives an empty map.
std::map<std::string, uint64_t> readKeyValues(const char* file) {
  std::map<std::string, uint64_t> values;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    try {
      values[line.substr(0, colon)] = std::stoull(line.substr(colon + 1));
    } catch (...) {
    }
  }
  return values;
}

std::string osReleaseName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      // 12 is the length of "PRETTY_NAME=". One pair of enclosing double quotes is removed from
      // what follows; an unquoted value is kept as it is.
      std::string value = line.substr(12);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return {};
}

void addSystem(TReportLines& work) {
  utsname names{};
  if (::uname(&names) == 0) {
    work.push_back(format("System         : %s %s, Version: %s, Build: %s, \"%s\"", names.sysname,
                          osReleaseName().c_str(), names.release, names.machine, names.version));
  }
  // Maker, model, frequency and the MMX and FDIV flags of the first processor.
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, vendor, model, flags;
  double mhz = 0;
  bool fdivBug = false;
  // A blank line ends the first processor's block, so the loop stops there instead of overwriting
  // the values with those of the next processor.
  while (std::getline(cpuinfo, line) && !line.empty()) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    // The keys are padded with tabs before the colon, and the comparisons below need the bare
    // name. If nothing but blanks is found, npos + 1 is 0 and the whole key is erased.
    key.erase(key.find_last_not_of(" \t") + 1);
    std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
    if (key == "vendor_id") vendor = value;
    else if (key == "model name") model = value;
    else if (key == "cpu MHz") mhz = std::atof(value.c_str());
    else if (key == "flags") flags = " " + value + " ";
    else if (key == "fdiv_bug") fdivBug = value == "yes";
  }
  // The flags were stored with a blank at each end, so the search for " mmx " finds the whole word
  // even in first or last place, but not "mmxext". Adding 0.5 rounds the frequency: 2399.998
  // becomes 2400.
  work.push_back(format("Processor      : %s, %s, %d MHz %s%s", vendor.c_str(), model.c_str(),
                        static_cast<int>(mhz + 0.5), flags.find(" mmx ") != std::string::npos ? "MMX" : "",
                        fdivBug ? " [FDIV Bug]" : ""));
  TDisplayInfoProvider display;
  {
    // The provider is copied under the lock, so setDisplayInfoProvider cannot replace it halfway
    // through the copy. Builds hold this lock already, which works because it is recursive.
    std::lock_guard guard(state().lock);
    display = state().display;
  }
  TDisplayInfo screen;
  if (display && display(screen)) {
    work.push_back(format("Display        : %dx%d pixels, %d bpp", screen.width, screen.height, screen.bitsPerPixel));
  }
  constexpr uint64_t kMB = 1024;  // /proc counts in kB
  auto memory = readKeyValues("/proc/meminfo");
  const uint64_t total = memory["MemTotal"];
  // Kernels that give no MemAvailable fall back to MemFree. Looking up a missing key with []
  // yields 0, so the report line is written even without data.
  const uint64_t available = memory.count("MemAvailable") ? memory["MemAvailable"] : memory["MemFree"];
  // The percentage in use: with a total of 16000000 and 4000000 available it is 75. The min keeps
  // the unsigned subtraction from wrapping, and a total of 0 gives 0 instead of a division by
  // zero.
  const uint64_t load = total > 0 ? (total - std::min(available, total)) * 100 / total : 0;
  work.push_back(format("Memory-System  : Load- %" PRIu64 "%%, Physical- %" PRIu64 " MB / %" PRIu64
                        " MB, PageFile- %" PRIu64 " MB / %" PRIu64 " MB",
                        load, available / kMB, total / kMB, memory["SwapFree"] / kMB, memory["SwapTotal"] / kMB));
  auto process = readKeyValues("/proc/self/status");
  if (process.count("VmRSS") != 0) {
    work.push_back(format("Memory-Process : Working- %" PRIu64 " MB, PeakWorking- %" PRIu64 " MB, PageFile- %" PRIu64
                          " MB, PeakPageFile- %" PRIu64 " MB",
                          process["VmRSS"] / kMB, process["VmHWM"] / kMB, process["VmData"] / kMB,
                          process["VmPeak"] / kMB));
  }
}

// Splits at LF and drops a CR before it, so both line-ending styles work. Empty lines inside the
// text are kept; a final line break adds no extra line.
void addLinesOf(TReportLines& work, const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    work.push_back(line);
  }
}

int addModule(dl_phdr_info* info, size_t, void* data) {
  auto* modules = static_cast<std::vector<std::pair<uintptr_t, std::string>>*>(data);
  std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  // The main program is listed without a name, so its path is read from /proc/self/exe. readlink
  // writes no terminating zero, which is why the name is assigned with its length.
  if (name.empty()) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) name.assign(self, static_cast<size_t>(length));
  }
  modules->emplace_back(info->dlpi_addr, name);
  // dl_iterate_phdr goes on to the next module only while the callback returns 0.
  return 0;
}

void addModules(TReportLines& work) {
  std::vector<std::pair<uintptr_t, std::string>> modules;
  ::dl_iterate_phdr(addModule, &modules);
  // The callback delivers modules in load order; sorting the pairs orders them by base address,
  // then by path.
  std::sort(modules.begin(), modules.end());
  work.push_back("List of loaded modules:");
  for (const auto& [base, path] : modules) {
    work.push_back(format("[%.8" PRIxPTR "] %s", base, path.c_str()));
    // Shared objects carry no version resource.
    work.push_back(std::string(11, ' ') + "(no version info)");
  }
}

// Text for an XML element: valid UTF-8, and control characters other than tab, CR and LF (which XML 1.0
// cannot carry) made blanks.
std::string xmlText(const std::string& text) {
  std::string clean = platform::fromWide(platform::toWide(text, platform::CP_UTF8), platform::CP_UTF8);
  for (char& c : clean) {
    // Where char is signed, the bytes of multi-byte UTF-8 characters are negative and would pass
    // as less than 32; the cast keeps them from being blanked.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 && c != '\t' && c != '\r' && c != '\n') c = ' ';
  }
  return clean;
}

// pugixml may deliver the document in several pieces, so each is appended. The whole text is in
// memory before a file is created.
struct ReportStringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

}  // namespace

// ---- The section tree -----------------------------------------------------------------------------------

TvdExceptionItem::TvdExceptionItem(TvdExceptionItem* parent) : parent_(parent) {}
TvdExceptionItem::~TvdExceptionItem() = default;

std::unique_ptr<TvdExceptionItem> TvdExceptionItem::NewChild(TvdExceptionItem* parent) {
  // Every item asks its way up; the root decides the kind.
  return parent_ != nullptr ? parent_->NewChild(parent) : std::make_unique<TvdExceptionSimpleItem>(parent);
}

// The parent owns the child, and the returned pointer holds until the parent is cleared or
// destroyed. Adding more children does not move it, because the vector stores pointers.
TvdExceptionItem* TvdExceptionItem::AddChild() {
  children_.push_back(NewChild(this));
  return children_.back().get();
}

void TvdExceptionItem::Clear() {
  lines_.clear();
  children_.clear();
}

// An invisible item hides its children too. The separator comes between the item's own lines and
// its children, and is written even when the item has no lines.
void TvdExceptionSimpleItem::WriteTo(TReportLines& output) const {
  if (!Visible) return;
  output.insert(output.end(), lines_.begin(), lines_.end());
  if (Separator) output.push_back(kSeparatorLine);
  for (size_t i = 0; i < ChildCount(); ++i) Child(i)->WriteTo(output);
}

// Moves the strings and empties the source, which lets the builder use one work list for one
// section after another.
void TvdExceptionSimpleItem::AddLines(TReportLines& lines) {
  lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  lines.clear();
}

TvdExceptionHandler::TvdExceptionHandler() : TvdExceptionItem(nullptr) {}

std::unique_ptr<TvdExceptionItem> TvdExceptionHandler::NewChild(TvdExceptionItem* parent) {
  return std::make_unique<TvdExceptionSimpleItem>(parent);
}

void TvdExceptionHandler::WriteTo(TReportLines& output) const {
  for (size_t i = 0; i < ChildCount(); ++i) Child(i)->WriteTo(output);
}

void TvdExceptionHandler::Clear() { TvdExceptionItem::Clear(); }

// Names are not checked for duplicates; Section finds the first section with a given name.
TvdExceptionItem* TvdExceptionHandler::AddSection(const std::string& name, bool separator, bool visible) {
  TvdExceptionItem* section = AddChild();
  section->Name = name;
  section->Separator = separator;
  section->Visible = visible;
  return section;
}

TvdExceptionItem* TvdExceptionHandler::Section(const std::string& name) const {
  for (size_t i = 0; i < ChildCount(); ++i) {
    if (Child(i)->Name == name) return Child(i);
  }
  return nullptr;
}

TvdExceptionHandler& getExceptionHandler() {
  static auto* root = new TvdExceptionHandler;
  return *root;
}

// ---- Building -------------------------------------------------------------------------------------------

void buildExceptionLog(const std::exception* exception, const TReportInfo& info, TReportLines& output) {
  int stackLines = 0;
  buildExceptionLogInternal(exception, info, output, stackLines);
}

void buildExceptionLogInternal(const std::exception* exception, const TReportInfo& info, TReportLines& output,
                               int& stackLines) {
  std::lock_guard guard(state().lock);
  stackLines = 0;
  TvdExceptionHandler& root = getExceptionHandler();
  // The tree is reused by every build, so pointers to sections of an earlier report become invalid
  // here.
  root.Clear();
  struct SectionRow {
    const char* name;
    bool separator;
    bool visible;
  };
  // The rows set the order of the report, whatever order the sections are filled in. Each name
  // must match the string given to Section below, which answers nullptr for an unknown one. Lines
  // of a section that is not visible stay in the tree and do not reach the output.
  static constexpr SectionRow kSections[] = {
      {"versions", false, true}, {"time formats", false, true}, {"exception data", true, true},
      {"stacks", true, true},    {"system", true, true},        {"gdi", true, true},
      {"qern", false, true},     {"modules", true, false},      {"active controls", true, true},
  };
  for (const auto& row : kSections) root.AddSection(row.name, row.separator, row.visible);

  TReportLines work;
  // A failing step ends the gathering, but the sections filled so far are still written to the
  // output before the exception is raised again. Lines still in the work list at that moment are
  // lost.
  std::exception_ptr failure;
  try {
    if (exception != nullptr) {
      work.push_back("Exception class: " + reportedClassName(*exception));
      // The raising address of a C++ exception is not kept; the reporting thread stands in for it.
      work.push_back("Thread: " + (info.thread.empty() ? currentThreadDescription() : info.thread));
      work.push_back(std::string("Exception message: ") + exception->what());
      root.Section("exception data")->AddLines(work);
    }

    work.push_back("Vendalore version: ");
    root.Section("versions")->AddLines(work);

    const TFormatSettings locale = GetLocaleFormatSettings(LOCALE_USER_DEFAULT);
    work.push_back("Date Formats " + joined({locale.ShortDateFormat, locale.ShortTimeFormat,
                                             std::string(1, locale.DateSeparator), std::string(1, locale.TimeSeparator),
                                             locale.LongDateFormat}));
    const TvdInternalDateFormats& internal = vdInternalDateFormats();
    work.push_back("Internal Date Formats " +
                   joined({internal.ShortDateFormat, internal.DateTimeFormat, internal.ShortTimeFormat}));
    root.Section("time formats")->AddLines(work);

    if ((info.options & roCallStack) != 0) {
      stackLines = addStacks(work);
      root.Section("stacks")->AddLines(work);
    }
    if ((info.options & roSystemData) != 0) {
      addSystem(work);
      root.Section("system")->AddLines(work);
    }
    if ((info.options & roOpenObjects) != 0) {
      addLinesOf(work, DumpGDIResources());
      root.Section("gdi")->AddLines(work);
    }
    if ((info.options & roModules) != 0) {
      addModules(work);
      root.Section("modules")->AddLines(work);
    }
    // Nothing in this program lists its active controls; the section stays empty.
  } catch (...) {
    failure = std::current_exception();
  }
  output.clear();
  root.WriteTo(output);
  if (failure) std::rethrow_exception(failure);
}

TvdStackListHolder::TvdStackListHolder() {
  try {
    auto lines = std::make_unique<TReportLines>();
    buildExceptionLog(nullptr, TReportInfo{}, *lines);
    lines_ = std::move(lines);
  } catch (...) {
    // The builder raises after a partial result, and that partial text is dropped: Lines() then
    // answers nullptr, not half a report.
    lines_.reset();
  }
}

std::string reportedClassName(const std::exception& exception) {
  // The reference is polymorphic, so both the cast and typeid see the class actually thrown, not
  // std::exception.
  if (const auto* own = dynamic_cast<const Exception*>(&exception)) return own->className();
  return demangledName(typeid(exception).name());
}

void setDisplayInfoProvider(TDisplayInfoProvider provider) {
  std::lock_guard guard(state().lock);
  state().display = std::move(provider);
}

// ---- Reporting ------------------------------------------------------------------------------------------

void reportException(const std::exception& exception, bool visible, const std::string& internalData) noexcept {
  reportException(exception, 0, visible, internalData);
}

void reportException(const std::exception& exception, int tag, bool visible,
                     const std::string& internalData) noexcept {
  // Leaves before the state is touched, so an EAbort between two equal reports does not affect the
  // duplicate check.
  if (dynamic_cast<const EAbort*>(&exception) != nullptr) return;
  try {
    ReporterState& s = state();
    std::lock_guard guard(s.lock);
    LastReport current;
    current.valid = true;
    current.object = &exception;
    current.type = typeid(exception);
    current.message = exception.what();
    current.time = std::chrono::steady_clock::now();
    // The report is built before the duplicate check because the check needs its stack size. If
    // the build fails, no file is written, but the inner catch lets the exception still be
    // remembered below.
    try {
      TReportLines lines;
      buildExceptionLogInternal(&exception, TReportInfo{}, lines, current.stackLines);
      // The time is compared with the last occurrence, not the last file written, since the record
      // is renewed even for a suppressed repeat. With 15 seconds, repeats at 0, 10 and 20 seconds
      // give one file, as each gap is only 10.
      const bool repeated = s.last.valid && s.last.object == current.object && s.last.type == current.type &&
                            s.last.stackLines == current.stackLines && s.last.message == current.message &&
                            current.time - s.last.time < s.duplicateWindow;
      if (!repeated) reportExceptionInternal(current.message, &lines, tag, false, internalData, visible);
    } catch (...) {
    }
    s.last = current;
  } catch (...) {
  }
}

void reportException(const std::string& name, const TReportLines* stackLines, int tag,
                     const std::string& internalData, bool visible) noexcept {
  reportExceptionInternal(name, stackLines, tag, true, internalData, visible);
}

void reportExceptionText(const std::string& text) noexcept {
  try {
    // The holder must outlive the call, because Lines() points into it. If its build failed, the
    // pointer is null and the text is reported without stack lines.
    TvdStackListHolder holder;
    reportException(text, holder.Lines(), 0, std::string(), false);
  } catch (...) {
  }
}

void appendInternalData(TReportLines& stackLines, const std::string& internalData) {
  const bool cut = internalData.size() >= kInternalDataLimit;
  std::string copy = internalData.substr(0, kInternalDataLimit);
  for (char& c : copy) {
    if (static_cast<unsigned char>(c) < 32 && c != '\n' && c != '\r') c = ' ';
  }
  stackLines.push_back(cut ? "{ ============== INTERNAL DATA (CUT) ============== }"
                           : "{ ============== INTERNAL DATA ============== }");
  // The text goes in as one entry with its own line breaks inside, so it counts as a single line
  // of the list.
  stackLines.push_back(std::move(copy));
}

void reportExceptionInternal(const std::string& name, const TReportLines* stackLines, int /*tag*/, bool clear,
                             const std::string& internalData, bool visible) noexcept {
  try {
    ReporterState& s = state();
    std::lock_guard guard(s.lock);
    // A report by name breaks the chain of repeats: the next exception is written even if it
    // equals the one before. Exception reports pass false and store their own record afterwards.
    if (clear) s.last = LastReport{};
    if (internalData.empty()) {
      reportExceptionToDisk(name, stackLines, visible);
      return;
    }
    // Works on a copy, so the caller's list stays unchanged. Without stack lines the internal data
    // alone becomes the stack text.
    TReportLines lines = stackLines != nullptr ? *stackLines : TReportLines{};
    appendInternalData(lines, internalData);
    reportExceptionToDisk(name, &lines, visible);
  } catch (...) {
  }
}

std::filesystem::path reportExceptionToDisk(const std::string& name, const TReportLines* stackLines,
                                            bool visible) {
  pugi::xml_document document;
  document.append_child("vdeName").text().set(xmlText(name).c_str());
  if (stackLines != nullptr) {
    std::string stack;
    for (const auto& line : *stackLines) stack += line + "\r\n";
    document.append_child("vdeStack").text().set(xmlText(stack).c_str());
  }
  document.append_child("vdeVisible").text().set(visible ? "True" : "False");
  ReportStringWriter writer;
  document.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);

  const std::filesystem::path folder(GetTempPath());
  if (folder.empty()) return {};
  ReporterState& s = state();
  std::lock_guard guard(s.lock);
  // 2 to the power of 31, so the highest number used is 2147483647; when the numbers run out, the
  // answer is an empty path.
  constexpr uint64_t kLastNumber = 2147483648ull;
  // With files 0 to 2 present and the counter at 0, three attempts fail with EEXIST, number 3 is
  // created and the counter becomes 4. Any other error ends the search at once, as a missing or
  // unwritable folder would fail for every number.
  for (uint64_t number = s.nextFileNumber; number < kLastNumber; ++number) {
    const std::filesystem::path file = folder / ("vdExcp_" + std::to_string(number) + ".xml");
    // Exclusive creation: an existing file, or a link planted under the name, is never written through.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    s.nextFileNumber = number + 1;
    const char* data = writer.text.data();
    size_t left = writer.text.size();
    bool written = true;
    // write may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated; any other error, or a count of 0, gives up.
    while (left > 0) {
      const ssize_t count = ::write(fd, data, left);
      if (count <= 0) {
        if (count < 0 && errno == EINTR) continue;
        written = false;
        break;
      }
      data += count;
      left -= static_cast<size_t>(count);
    }
    // close comes first in the condition so that the descriptor is released even after a failed
    // write. Its own failure counts too, because some write errors show up only then, and the
    // incomplete file is removed below.
    written = ::close(fd) == 0 && written;
    if (!written) {
      ::unlink(file.c_str());
      return {};
    }
    return file;
  }
  return {};
}

// Takes effect from the next exception report. A window of zero suppresses nothing, since the
// elapsed time is never less than zero.
void setDuplicateReportWindow(std::chrono::milliseconds window) {
  std::lock_guard guard(state().lock);
  state().duplicateWindow = window;
}

// ---- Start and end --------------------------------------------------------------------------------------

void installExceptionReporter() {
  // Both hooks mark their reports as not visible. The bool as second argument selects the overload
  // without a tag, which passes 0 for it.
  setExceptionReportHooks([](const Exception& exception) { reportException(exception, false, std::string()); },
                          [](const std::string& text) { reportExceptionText(text); });
}

// Only the base library's route is cut; direct calls to the report functions here still write
// files.
void uninstallExceptionReporter() { clearExceptionReportHooks(); }

}  // namespace vd

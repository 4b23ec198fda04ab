// The exception reporter: the one way in which any part of the program reports an exception it caught and
// does not show. It builds a plain-text report from named sections (versions, time formats, exception data,
// stacks, system, open objects, ...) and writes it as a small XML file "vdExcp_<n>.xml" into the program's
// temporary folder. Call installExceptionReporter() once at start: from then on the base library's report
// routines (lib/common/vdExceptionHooks.h: reportException, reportExceptionTakeCurrent) end here.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/common/vdExceptionHooks.h"

namespace vd {

using TReportLines = std::vector<std::string>;

// ---- The report's sections ------------------------------------------------------------------------------

class TvdExceptionHandler;

// One node of the report tree: a name, lines, children in insertion order, and whether it is shown and
// closed by a separator line.
class TvdExceptionItem {
 public:
  explicit TvdExceptionItem(TvdExceptionItem* parent);
  virtual ~TvdExceptionItem();
  TvdExceptionItem(const TvdExceptionItem&) = delete;
  TvdExceptionItem& operator=(const TvdExceptionItem&) = delete;

  std::string Name;
  bool Separator = false;
  bool Visible = true;
  TvdExceptionItem* Parent() const { return parent_; }
  const TReportLines& Lines() const { return lines_; }
  size_t ChildCount() const { return children_.size(); }
  TvdExceptionItem* Child(size_t index) const { return children_[index].get(); }

  // A new child of the kind the root makes.
  TvdExceptionItem* AddChild();
  virtual void WriteTo(TReportLines& output) const = 0;
  // Appends the lines and empties the given list.
  virtual void AddLines(TReportLines& lines) = 0;
  virtual void Clear();

 protected:
  virtual std::unique_ptr<TvdExceptionItem> NewChild(TvdExceptionItem* parent);
  TReportLines lines_;

 private:
  TvdExceptionItem* parent_;
  std::vector<std::unique_ptr<TvdExceptionItem>> children_;
};

// One section: when visible, its lines, then (with Separator) a line of 100 "-", then its children.
class TvdExceptionSimpleItem : public TvdExceptionItem {
 public:
  using TvdExceptionItem::TvdExceptionItem;
  void WriteTo(TReportLines& output) const override;
  void AddLines(TReportLines& lines) override;
};

// The root: the sections in order, found by name through Section.
class TvdExceptionHandler : public TvdExceptionItem {
 public:
  TvdExceptionHandler();
  void WriteTo(TReportLines& output) const override;
  void AddLines(TReportLines&) override {}
  void Clear() override;
  // A new section at the end.
  TvdExceptionItem* AddSection(const std::string& name, bool separator, bool visible);
  // The section of that name; nullptr when there is none.
  TvdExceptionItem* Section(const std::string& name) const;

 protected:
  std::unique_ptr<TvdExceptionItem> NewChild(TvdExceptionItem* parent) override;
};

// The process-wide root, made on first use and kept to the end of the process. Use it only under the
// reporter's lock (every build takes it).
TvdExceptionHandler& getExceptionHandler();

// ---- Building reports -----------------------------------------------------------------------------------

// Report options, one bit each.
inline constexpr uint8_t roCallStack = 1;
inline constexpr uint8_t roSystemData = 2;
inline constexpr uint8_t roModules = 4;
inline constexpr uint8_t roOpenObjects = 8;
inline constexpr uint8_t roActiveControls = 16;
// What every report of the program takes: everything but the loaded modules.
inline constexpr uint8_t roDefault = 27;

struct TReportInfo {
  // The thread the exception came from, as its description; empty for the thread building the report.
  std::string thread;
  uint8_t options = roDefault;
};

// Builds the report text into the output (which is replaced): "exception data" only with an exception.
void buildExceptionLog(const std::exception* exception, const TReportInfo& info, TReportLines& output);
// The same; stackLines gets the number of call-stack lines the report holds.
void buildExceptionLogInternal(const std::exception* exception, const TReportInfo& info, TReportLines& output,
                               int& stackLines);

// A report without an exception, built when the holder is made (the stack is the maker's). Lines() is
// nullptr when the build failed.
class TvdStackListHolder {
 public:
  TvdStackListHolder();
  const TReportLines* Lines() const { return lines_.get(); }

 private:
  std::unique_ptr<TReportLines> lines_;
};

// Answers the screen's size and colour depth for the "system" section; without one the line is left out
// (the program's user-interface library installs it).
struct TDisplayInfo {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
};
using TDisplayInfoProvider = std::function<bool(TDisplayInfo& display)>;
void setDisplayInfoProvider(TDisplayInfoProvider provider);

// The class name a report gives an exception: ours carry theirs, others give their demangled type name.
std::string reportedClassName(const std::exception& exception);

// ---- Reporting ------------------------------------------------------------------------------------------
// None of these raises. An EAbort is never reported.

// The exception with the visible flag and internal data.
void reportException(const std::exception& exception, bool visible, const std::string& internalData) noexcept;
// The full form: skipped when the same exception object (same class, message and stack size) was reported
// less than the duplicate window ago; the last report is remembered in any case.
void reportException(const std::exception& exception, int tag, bool visible,
                     const std::string& internalData) noexcept;
// A report given as its name and stack lines (none: no "vdeStack"); forgets the last report.
void reportException(const std::string& name, const TReportLines* stackLines, int tag,
                     const std::string& internalData, bool visible) noexcept;
// A situation given as a text, with a report of the current stack as its stack lines.
void reportExceptionText(const std::string& text) noexcept;

// Appends the internal data (when not empty) to the stack lines and writes the report file.
void reportExceptionInternal(const std::string& name, const TReportLines* stackLines, int tag, bool clear,
                             const std::string& internalData, bool visible) noexcept;

// Internal data beyond this many characters is cut.
inline constexpr size_t kInternalDataLimit = 20480;
// Appends to the stack lines the internal-data marker line ("... INTERNAL DATA (CUT) ..." when the text had
// kInternalDataLimit characters or more) and the text, cut, with control characters other than CR and LF
// made blanks.
void appendInternalData(TReportLines& stackLines, const std::string& internalData);

// Writes "vdExcp_<n>.xml" into the program's temporary folder: the first number from the reporter's
// counter on whose name no file exists, created exclusively (never through an existing file or link). Three
// top-level elements, no declaration: "vdeName", "vdeStack" (the lines, each ending in CR LF; left out
// without lines) and "vdeVisible" ("True"/"False"). Answers the file, or empty when none was written.
std::filesystem::path reportExceptionToDisk(const std::string& name, const TReportLines* stackLines,
                                            bool visible);

// How long a repeated report of the same exception is suppressed; 15 seconds unless changed (tests shorten
// it).
void setDuplicateReportWindow(std::chrono::milliseconds window);

// ---- Start and end --------------------------------------------------------------------------------------

// Fills the base library's report slots: exceptions go to reportException(exception, false, ""), texts to
// reportExceptionText. Call once at start.
void installExceptionReporter();
// Empties the slots again (at the end of the program).
void uninstallExceptionReporter();

}  // namespace vd

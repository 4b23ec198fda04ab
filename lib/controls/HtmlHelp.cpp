/*
 * Passes help requests to a replaceable entry function, which is set up on first use. The default
 * entry splits the file argument into help file and topic, then shows the topic through the
 * installed reader or hands the file to the desktop. Entry and reader are shared between threads
 * under one lock, but they are copied out first and called without it.
 */
#include "lib/controls/HtmlHelp.h"

#include <QString>
#include <QUrl>

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/ShellOpen.h"

namespace vd {
namespace {

// The lock is not recursive. Calling an entry from a copy, with the lock released, lets that entry
// install another entry or reader without blocking itself.
std::mutex g_entryLock;
THtmlHelpEntry g_entry;
TCompiledHelpReader g_reader;

THtmlHelpEntry currentEntry() {
  std::lock_guard lock(g_entryLock);
  return g_entry;
}

TCompiledHelpReader currentReader() {
  std::lock_guard lock(g_entryLock);
  return g_reader;
}

// The file part of "file::/topic" or "file>window".
std::u16string_view helpFileOf(std::u16string_view file) {
  // Both "a.chm::/x.htm>main" and "a.chm>main" give "a.chm".
  const auto topic = file.find(u"::");
  if (topic != std::u16string_view::npos) file = file.substr(0, topic);
  const auto window = file.find(u'>');
  if (window != std::u16string_view::npos) file = file.substr(0, window);
  return file;
}

// The topic part of "file::/topic" (without its window, "file::/topic>window"); empty when there is none.
std::u16string topicOf(std::u16string_view file) {
  const auto at = file.find(u"::");
  if (at == std::u16string_view::npos) return {};
  // "a.chm::/x.htm>main" becomes "/x.htm>main", then "/x.htm", and after the leading slashes are
  // dropped "x.htm".
  std::u16string_view topic = file.substr(at + 2);
  const auto window = topic.find(u'>');
  if (window != std::u16string_view::npos) topic = topic.substr(0, window);
  while (!topic.empty() && (topic.front() == u'/' || topic.front() == u'\\')) topic.remove_prefix(1);
  return std::u16string(topic);
}

std::intptr_t openOnDesktop(const std::filesystem::path& path) {
  std::error_code ec;
  // As a file: URL, so that a help file is only ever opened as a document and never started.
  const QUrl url = QUrl::fromLocalFile(QString::fromStdU16String(std::filesystem::absolute(path, ec).u16string()));
  const int result = platform::shellOpen(url.toString(QUrl::FullyEncoded).toStdString());
  // Results up to 32 are the shell's error codes; folding them into 0 lets callers test for
  // non-zero.
  return result > 32 ? result : 0;
}

std::intptr_t showHelp(WId, std::u16string_view file, unsigned command, std::uintptr_t data) {
  // Handled before the file is looked at, because CloseHelp passes an empty file name.
  if (command == HH_CLOSE_ALL) {
    CloseHelpViewer();
    return 0;
  }
  switch (command) {
    case HH_DISPLAY_TOPIC:
    case HH_DISPLAY_TOC:
    case HH_DISPLAY_INDEX:
    case HH_DISPLAY_SEARCH:
    case HH_HELP_CONTEXT:
      break;
    default:
      return 0;  // nothing of ours to steer
  }
  const std::u16string_view name = helpFileOf(file);
  if (name.empty()) return 0;
  const std::filesystem::path path{std::u16string(name)};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return 0;

  // One copy serves the whole request, so a reader exchanged meanwhile does not change it halfway.
  const TCompiledHelpReader reader = currentReader();
  const std::u16string helpFile = path.u16string();
  if (reader && command == HH_HELP_CONTEXT) {
    const unsigned context = static_cast<unsigned>(data);
    if (const std::optional<std::u16string> topic = HelpTopicOfContext(reader, helpFile, context)) {
      ShowHelpTopic(helpFile, *topic, reader);
    } else {
      OpenHelpViewer()->ShowMissingContext(helpFile, context);
    }
    // Also 1 for an unknown context, since the viewer then shows a page about it.
    return 1;
  }
  const std::u16string topic = topicOf(file);
  if (reader && command == HH_DISPLAY_TOPIC && !topic.empty()) {
    ShowHelpTopic(helpFile, topic, reader);
    return 1;
  }
  return openOnDesktop(path);
}

}  // namespace

void InitHelpSystem() {
  std::lock_guard lock(g_entryLock);
  if (!g_entry) g_entry = showHelp;
}

bool HtmlHelpInstalled() { return static_cast<bool>(currentEntry()); }

THtmlHelpEntry setHtmlHelpEntry(THtmlHelpEntry entry) {
  std::lock_guard lock(g_entryLock);
  // After the swap the parameter holds the previous entry, which is returned.
  std::swap(g_entry, entry);
  return entry;
}

TCompiledHelpReader setCompiledHelpReader(TCompiledHelpReader reader) {
  std::lock_guard lock(g_entryLock);
  std::swap(g_reader, reader);
  return reader;
}

std::intptr_t HHW(WId window, std::u16string_view file, unsigned command, std::uintptr_t data) {
  if (!HtmlHelpInstalled()) InitHelpSystem();
  // Fetched anew and tested below, as another thread may have unset the entry since the set-up.
  const THtmlHelpEntry entry = currentEntry();
  return entry ? entry(window, file, command, data) : 0;
}

std::intptr_t HtmlHelpContextW(WId window, std::u16string_view file, unsigned command, std::uintptr_t data) {
  return HHW(window, file, command, data);
}

std::intptr_t HtmlHelpContext(WId window, std::u16string_view file, int context) {
  return HtmlHelpContextW(window, file, HH_HELP_CONTEXT, static_cast<std::uintptr_t>(context));
}

void CloseHelp() {
  // Does not set up the help system just to close it.
  if (const THtmlHelpEntry entry = currentEntry()) entry(0, {}, HH_CLOSE_ALL, 0);
}

}  // namespace vd

/*
 * Builds a text table of the open handles of the running processes by reading /proc.
 * DumpGDIResources takes the process list, sorts it by id and has countProcessHandles walk each
 * process's fd folder, where classifyHandleTarget turns a link target into a kind to be counted.
 * processDisplayName and formatLine then make one fixed-width line of the name and the numbers. A
 * process whose handles cannot be read still gets its line.
 */
#include "lib/integration/GDIResourceDump.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/Processes.h"

namespace vd {
namespace {

constexpr const char* kCountedWhat =
    "Open handles per process, from /proc (Linux has no GDI or USER objects):";
// The name column is 30 wide and one blank follows it; "Sum" is right-aligned in the next four.
const std::string kHeader = "Process," + std::string(24, ' ') + "Sum, Files, Sockets, Pipes, Devices, Other, Threads";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

int readThreadCount(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (startsWith(line, "Threads:")) {
      try {
        // The kernel's line is "Threads:\t12"; past the 8 characters of the label stoi skips the
        // tab and gives 12.
        return std::stoi(line.substr(8));
      } catch (...) {
        return 0;
      }
    }
  }
  return 0;
}

std::string formatLine(const char* format, const std::string& name, const std::string (&columns)[7]) {
  // The format must take exactly eight strings, the name and seven columns. The table's widths add
  // up to 70 and its blanks to 7, so a line has room to spare here; a longer one is cut.
  char line[256];
  std::snprintf(line, sizeof line, format, name.c_str(), columns[0].c_str(), columns[1].c_str(),
                columns[2].c_str(), columns[3].c_str(), columns[4].c_str(), columns[5].c_str(),
                columns[6].c_str());
  return line;
}

}  // namespace

THandleKind classifyHandleTarget(std::string_view linkTarget) {
  if (startsWith(linkTarget, "socket:")) return THandleKind::socket;
  if (startsWith(linkTarget, "pipe:")) return THandleKind::pipe;
  // Tested before the plain "/" below, which "/dev/null" would match as well and be counted as a
  // file.
  if (startsWith(linkTarget, "/dev/")) return THandleKind::device;
  if (startsWith(linkTarget, "/")) return THandleKind::file;
  return THandleKind::other;  // "anon_inode:[eventfd]", "anon_inode:[eventpoll]", "net:[...]", ...
}

bool countProcessHandles(int pid, TProcessHandleCounts& counts) {
  counts = {};
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = folder + "/" + entry->d_name;
    char target[512];
    // readlink adds no closing zero, so the length goes along. A target cut at 511 characters
    // still shows its kind, which only its beginning decides.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0) continue;  // closed since the folder was listed
    switch (classifyHandleTarget(std::string_view(target, static_cast<size_t>(length)))) {
      case THandleKind::file: ++counts.files; break;
      case THandleKind::socket: ++counts.sockets; break;
      case THandleKind::pipe: ++counts.pipes; break;
      case THandleKind::device: ++counts.devices; break;
      case THandleKind::other: ++counts.other; break;
    }
  }
  ::closedir(dir);
  counts.threads = readThreadCount(pid);
  return true;
}

std::string processDisplayName(std::string_view name) {
  if (name.empty()) return "unknown";
  std::string shown(name);
  if (shown.size() > 40) {
    shown.resize(40);
    // With the last cut below, a 50-character name shows its first 17 characters, "...", its 21st
    // to 27th and "..." again, 30 in all.
    shown[17] = shown[18] = shown[19] = '.';
  }
  for (char& c : shown) {
    // Without the cast the bytes of UTF-8 letters would be negative where char is signed, and
    // become "?" too.
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  if (shown.size() > 30) shown = shown.substr(0, 27) + "...";
  return shown;
}

void DumpGDIResources(std::string& text) {
  text = std::string(kCountedWhat) + "\r\n" + kHeader + "\r\n";
  std::vector<platform::ProcessInfo> processes;
  try {
    processes = platform::listProcesses();
  } catch (...) {
    return;
  }
  std::sort(processes.begin(), processes.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  for (const auto& process : processes) {
    std::string columns[7];
    TProcessHandleCounts counts;
    if (countProcessHandles(process.pid, counts)) {
      // In the order of the names in kHeader; the sum leaves the threads out.
      const int values[7] = {counts.total(), counts.files,  counts.sockets, counts.pipes,
                             counts.devices, counts.other, counts.threads};
      for (int i = 0; i < 7; ++i) columns[i] = std::to_string(values[i]);
    } else {
      for (auto& column : columns) column = "-";
    }
    text += formatLine("%-30s %4s %5s %7s %5s %7s %5s %7s", processDisplayName(process.name), columns);
    text += "\r\n";
  }
}

std::string DumpGDIResources() {
  std::string text;
  DumpGDIResources(text);
  return text;
}

}  // namespace vd

/*
 * Turns the callbacks of an update session and of the registration wizard into tagged lines on one
 * stream. Texts that arrive as UTF-16 go through printable first, so that one event stays on one
 * line. The host remembers the last run state, the last finished row and the end of the program,
 * and drops repeats of these. The package tree is read from the model at the moment it is printed.
 * Questions take a separate path through a handler that wraps another one.
 */
#include "tools/updaterun/HeadlessRunHost.h"

#include "installer/PackageModel.h"
#include "platform/CodePage.h"

namespace vd::test {

std::string printable(std::u16string_view text) {
  // Converting before the scan is harmless: in UTF-8 the bytes of a multi-byte character are all
  // 0x80 or above, so none can be taken for a line break.
  std::string result = platform::fromWide(text, platform::CP_UTF8);
  std::string lines;
  for (size_t i = 0; i < result.size(); ++i) {
    if (result[i] == '\r' || result[i] == '\n') {
      // A CR LF pair is one break: "a\r\nb" becomes "a / b". Without the skip it would give two
      // separators.
      if (result[i] == '\r' && i + 1 < result.size() && result[i + 1] == '\n') ++i;
      lines += " / ";
    } else {
      lines += result[i];
    }
  }
  return lines;
}

const char* runStateName(TRunState state) {
  // There is no default label, so a compiler that checks enum switches can report a new state that
  // has no text here.
  switch (state) {
    case TRunState::idle: return "idle";
    case TRunState::downloading: return "downloading";
    case TRunState::installing: return "installing";
    case TRunState::waitingForClient: return "waiting for the client to end";
    case TRunState::fetchingVersionList: return "fetching the version list";
    case TRunState::waitingForInstallation:
      return "waiting for another installation to end";
  }
  return "?";
}

std::string shownPath(const std::filesystem::path& path, const std::filesystem::path& programFolder) {
  // Works on the path text alone, without touching the disk. With the folder "/p/program",
  // "/p/program/help/a.txt" gives "help/a.txt" and "/p/b.txt" gives "../b.txt", which is then
  // shown in full.
  const std::filesystem::path relative = path.lexically_relative(programFolder);
  // The empty test must come first, because an empty path has no first element to look at.
  if (relative.empty() || *relative.begin() == "..") return path.string();
  return relative.string();
}

// The stream and the model are kept by reference and must outlive the host.
THeadlessRunHost::THeadlessRunHost(std::ostream& out, TPackageModel& model, std::filesystem::path programFolder)
    : out_(out), model_(model), programFolder_(std::move(programFolder)) {}

void THeadlessRunHost::runStateChanged(TRunState state) {
  if (state != runState_) out_ << "[form] run state: " << runStateName(state) << "\n";
  runState_ = state;
}

void THeadlessRunHost::pageRequested(int page) {
  static constexpr const char* kPages[] = {"welcome", "packages", "installation"};
  out_ << "[form] page: " << (page >= 0 && page < 3 ? kPages[page] : "?") << "\n";
}

void THeadlessRunHost::companyControlsRequested() { out_ << "[form] the company controls are shown\n"; }

void THeadlessRunHost::packageTreeReloaded() {
  // The tree is printed before the callback, so whatever the callback prints follows it in the
  // transcript.
  printTree();
  if (onTreeReloaded) onTreeReloaded();
}

void THeadlessRunHost::printTree() {
  out_ << "[form] package tree:\n";
  if (model_.root().children.empty()) out_ << "         (empty)\n";
  for (TPackageTreeNode* node : model_.nodes()) {
    int depth = 0;
    // Counts the ancestors below the root: a top-level node gets 0, its child 1 and so two more
    // spaces of indent.
    for (const TPackageTreeNode* parent = node->parent; parent != nullptr && parent != &model_.root();
         parent = parent->parent) {
      ++depth;
    }
    const TInstallPackage& package = *node->package;
    const char* mark = node->checkState == TCheckState::checked ? "[x]"
                       : node->checkState == TCheckState::mixed ? "[-]"
                                                                : "[ ]";
    out_ << "         " << std::string(2 * depth, ' ') << mark << " " << package.name() << " (" << package.id()
         << "): " << statusColumnText(package, node->isChecked()) << "\n";
  }
}

void THeadlessRunHost::unpackProgress(const std::string& targetName, int64_t, int64_t total) {
  // Only a negative total leads to a line; reports with a total of zero or more are dropped.
  if (total < 0) out_ << "[install] placed " << shownPath(std::filesystem::path(targetName), programFolder_) << "\n";
}

void THeadlessRunHost::programEnding() {
  if (!terminated_) out_ << "[form] the program ends\n";
  // Never reset. THeadlessUpdate::waitForTheEnd stops running tasks once it is set, whereas
  // formClosed_ does not end that wait.
  terminated_ = true;
}

void THeadlessRunHost::closeForm() {
  formClosed_ = true;
  out_ << "[form] the form closes\n";
}

void THeadlessRunHost::installHintRequested(std::u16string_view text) {
  // Set before the callback runs and left set when the hint closes: it tells that a hint was shown
  // at some time, not that one is open.
  hintShown_ = true;
  out_ << "[hint] " << printable(text) << "\n";
  if (onInstallHint) onInstallHint();
}

void THeadlessRunHost::installHintClosed() { out_ << "[hint] closed\n"; }

void THeadlessRunHost::flashReady() { out_ << "[wizard] the Flash setup has ended\n"; }

void THeadlessRunHost::soundReady() { out_ << "[wizard] the media setup has ended\n"; }

void THeadlessRunHost::showProgress(int index, int count, int position, int total, std::u16string_view text,
                                    bool done) {
  // Downloads report every percent (and a row's end twice); its end says enough here.
  const std::string caption = printable(text);
  if (done) {
    out_ << "[progress] " << caption << "\n";
  } else if (position < 0) {
    out_ << "[progress] " << caption << " " << index + 1 << " of " << count << "\n";
  } else if (total > 0 && position == total && index != lastRowDone_) {
    lastRowDone_ = index;
    out_ << "[progress] " << caption << " row " << index + 1 << " of " << count << ": " << total
         << " bytes received\n";
  } else if (total == 0 && position == 0) {
    lastRowDone_ = -1;  // a new attempt
  }
}

void THeadlessRunHost::showStatus(bool shown, std::u16string_view text, int tag, bool, bool) {
  if (!shown) return;
  out_ << "[status] " << printable(text);
  if (tag != 0) out_ << " (tag " << tag << ")";
  out_ << "\n";
}

void THeadlessRunHost::setForceReboot() { out_ << "[wizard] a restart of the computer is needed\n"; }

int TPrintingQuestionHandler::ask(const TQuestion& question) {
  // Printed before the inner handler is asked, so the question is in the transcript even when that
  // handler throws.
  out_ << "[question] " << question.id << ": \"" << printable(question.caption) << "\" " << printable(question.text)
       << "\n";
  const int answer = inner_ ? inner_->ask(question) : safeAnswer(question);
  // The number stands in when no button carries the answer as its result.
  std::string button = std::to_string(answer);
  for (const TQuestionButton& candidate : question.buttons) {
    if (candidate.result != answer) continue;
    button = '"';  // built step by step: GCC 12 misreads "..." + string at -O3 (-Wrestrict)
    button += printable(candidate.caption);
    button += '"';
  }
  out_ << "[answer] " << button << "\n";
  return answer;
}

}  // namespace vd::test

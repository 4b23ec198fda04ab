// Opening documents and starting programs through the shell on a thread of their own, so that the user
// interface never blocks on a slow opener; optionally told on the user-interface thread when the started
// program ends. Call shellExecuteFinalize once at the end of the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdInterfaces.h"

namespace vd {

// Told when a program started by shellExecuteBackground ends (interface identifier
// {123FB977-8C61-4DA9-8FDF-050C511E1F06}). Called on the user-interface thread.
class IShellExecuteCallback : public virtual IInterface {
 public:
  virtual void ProcessFinished(uint32_t exitCode) = 0;
};

// Opens the file (a path, or an http/https address) with the verb ("" or "open"; "runas" is refused by this
// system's shell), its program getting the parameters one argument each and the directory as working
// folder. When the shell refuses and the file exists and passes isEXEFileNoDamage, the thread tries once more
// with the default verb.
//
// With a result variable the caller waits until the shell has answered: the variable is first set to -1,
// then to the shell's result (above 32: done; 32 or below: the failure code); the answer is true when the
// result is above 32. Without one the call returns at once, true when the request went to its thread.
//
// With a callback, the program's exit code is delivered to it on the user-interface thread, posted through the
// process's dispatcher (vdDispatcher.h), when a program was started and ends before the program shuts down;
// until then the callback is held.
bool shellExecuteBackground(std::u16string_view verb, std::u16string_view file, int& result);
bool shellExecuteBackground(std::u16string_view verb, std::u16string_view file,
                            const std::vector<std::u16string>& parameters, const std::filesystem::path& directory,
                            int* result);
bool shellExecuteBackground(std::u16string_view verb, std::u16string_view file,
                            const std::vector<std::u16string>& parameters, const std::filesystem::path& directory,
                            const IntfPtr<IShellExecuteCallback>& callback, int* result = nullptr);

// Opens the file with the verb "open" and waits for the shell's answer; true when it was opened.
bool shellExecuteSafeModule(std::u16string_view file);

// Called around a caller's wait for the shell's answer (the program shows a busy cursor meanwhile). The end
// hook receives whether the wait ended normally.
using TShellExecuteBeginCall = std::function<void()>;
using TShellExecuteEndCall = std::function<void(bool ended)>;
void setShellExecuteCallHooks(TShellExecuteBeginCall beginCall, TShellExecuteEndCall endCall);

// At the end of the program: background threads stop waiting for their programs, and the call waits for them
// for at most timeoutMs; held callbacks are dropped, so completions not yet delivered do nothing when they arrive.
// Requests made afterwards start afresh.
void shellExecuteFinalize(int timeoutMs = 180000);

}  // namespace vd

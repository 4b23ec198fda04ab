// Ending the application at the framework's request, and the mark that it is ending (the log takes no more
// lines from then on).
#pragma once

#include <functional>

namespace vd {

// Ending the application: the framework asks for it when the server refuses the client. The program
// installs the routine that ends its message loop; QERNTerminateApplication marks the application as
// terminating (the log takes no more lines) and calls it.
void setQERNTerminateHandler(std::function<void()> handler);
void QERNTerminateApplication();
bool QERNApplicationTerminating();

}  // namespace vd

// What every installer window (the main form, the registration wizard) is made with: the product's icon
// from the program's data resource "FORM_ICO", and a taskbar button of its own as a top-level window beside
// the hidden application window. The UI forms call CreateParams when they create their window.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vd {

inline constexpr char kFormIconResource[] = "FORM_ICO";
inline constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;

// The parameters of a window as the form's creation fills them.
struct TInstallerWindowParams {
  uint32_t exStyle = 0;
  bool parentIsDesktop = false;  // a top-level window, owned by no other window of the program
  std::vector<uint8_t> icon;     // the icon's bytes; empty: the form keeps its icon
};

// Finds a data resource of the program by name; nothing when it has none. The program installs the loader
// of its resources; without one every resource is missing.
using TProgramResourceLoader = std::function<std::optional<std::vector<uint8_t>>(std::string_view name)>;
TProgramResourceLoader setProgramResourceLoader(TProgramResourceLoader loader);
std::optional<std::vector<uint8_t>> loadProgramResource(std::string_view name);

class TfrmCustomInstallerForm {
 public:
  virtual ~TfrmCustomInstallerForm() = default;

  // The icon from "FORM_ICO" (a missing resource is ignored), then the inherited parameters, then
  // WS_EX_APPWINDOW and the desktop as parent.
  void CreateParams(TInstallerWindowParams& params);

 protected:
  // The base form's own parameters; nothing here.
  virtual void inheritedCreateParams(TInstallerWindowParams& /*params*/) {}
};

}  // namespace vd

#pragma once
// Desktop composition in place of the Desktop Window Manager's library. On X
// composition is on while a compositing manager runs, that is while the
// selection _NET_WM_CM_S<screen> of the display named by $DISPLAY has an
// owner. Switching it means starting or ending the user's compositor, which
// this program does not own: the real backend's switch fails. Tests script a
// backend (the "dwm" lines of the service script).
//
// The library is "loaded" by LoadDwmApi and its two functions bound by name,
// as on Windows; any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::dwm {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr unsigned DWM_EC_DISABLECOMPOSITION = 0;
constexpr unsigned DWM_EC_ENABLECOMPOSITION = 1;

class CompositionBackend {
 public:
  virtual ~CompositionBackend() = default;
  // Whether the library is there at all, and a function of it.
  virtual bool Loadable() { return true; }
  virtual bool Exports(const char* /*function*/) { return true; }
  // false when the state cannot be read.
  virtual bool Query(bool& enabled) = 0;
  virtual bool Switch(bool enable) = 0;
};

// The compositor selection on $DISPLAY; switching fails.
std::unique_ptr<CompositionBackend> MakeX11CompositionBackend();

// Script lines:
//   composition on|off        the state (default off)
//   unreadable                the query fails
//   switch ok|fail            whether switching works (default ok; a switch changes the state)
//   missing                   no library
//   missing-function NAME     the library lacks that function
//   record PATH               appends "enable" or "disable" for each switch made
//   x11                       use the real X backend instead
class ScriptedCompositionBackend : public CompositionBackend {
 public:
  bool LoadLines(const std::vector<std::string>& lines);
  bool Loadable() override { return !missing; }
  bool Exports(const char* function) override;
  bool Query(bool& on) override;
  bool Switch(bool enable) override;

  bool enabled = false;
  bool readable = true;
  bool switchWorks = true;
  bool missing = false;
  std::vector<std::string> missingFunctions;
  std::string recordPath;
  std::vector<std::string> switches;  // "enable" / "disable", in order
};

// Replaces the backend (tests) and returns the previous one (nullptr for the
// default); nullptr goes back to the default: the service script's scripted
// backend when the script is set (unless it says "x11"), else X11.
std::shared_ptr<CompositionBackend> SetCompositionBackend(std::shared_ptr<CompositionBackend> backend);

// The library's functions as bound by name (null when missing).
struct DwmApi {
  HRESULT (*DwmIsCompositionEnabled)(int* enabled) = nullptr;
  HRESULT (*DwmEnableComposition)(unsigned compositionAction) = nullptr;
};
// null when the library cannot be loaded.
std::unique_ptr<DwmApi> LoadDwmApi();

}  // namespace plat::dwm

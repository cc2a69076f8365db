#pragma once
// What actually reads and changes the display mode behind SetDisplay and its
// companions. The real one talks RandR to the X server; tests put a scripted one
// in its place so that no test ever changes a real user's display.
#include <memory>
#include <string>
#include <vector>

#include "platform/grabo/GraboPP.h"

namespace plat::grabo {

struct DisplayMode {
  int width = 0;
  int height = 0;
  int bits = 32;
  bool operator==(const DisplayMode& o) const { return width == o.width && height == o.height && bits == o.bits; }
};

class GRABO_API DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // false when the display cannot be read.
  virtual bool Current(DisplayMode& mode) = 0;
  // The modes the display offers.
  virtual std::vector<DisplayMode> Modes() = 0;
  // Switches to a mode; false when it cannot be made.
  virtual bool Apply(const DisplayMode& mode) = 0;
};

// RandR on the X display named by $DISPLAY (or the given name).
GRABO_API std::unique_ptr<DisplayBackend> MakeRandrBackend(const std::string& displayName = std::string());

// A display made of a text script, for tests:
//   mode W H BITS     a mode the display offers (the first is current unless "current" says otherwise)
//   current W H BITS  the current mode
//   fail-apply        every switch fails
//   record PATH       every switch made is appended to PATH as "apply W H BITS"
class GRABO_API ScriptedDisplayBackend : public DisplayBackend {
 public:
  ScriptedDisplayBackend() = default;
  // Reads a script; false when it cannot be read.
  bool LoadScript(const std::string& path);
  bool LoadText(const std::string& text);

  bool Current(DisplayMode& mode) override;
  std::vector<DisplayMode> Modes() override;
  bool Apply(const DisplayMode& mode) override;

  std::vector<DisplayMode> applied;  // every successful switch, in order
  std::vector<DisplayMode> modes;
  DisplayMode current;
  bool readable = true;
  bool failApply = false;
  std::string recordPath;
};

// Replaces the backend of this process and returns the previous one (nullptr for
// the default); nullptr goes back to the default, which is the scripted backend
// of $HIX_GRABO_DISPLAY_SCRIPT when that is set, else RandR.
GRABO_API std::shared_ptr<DisplayBackend> SetDisplayBackend(std::shared_ptr<DisplayBackend> backend);

// The modes the display offers, through the backend SetDisplay uses, for
// programs that pick a mode themselves; empty when the display cannot be read.
GRABO_API std::vector<DisplayMode> DisplayModes();

// Forgets everything the display functions kept in this process (levels, backups,
// saved modes); the settings file stays. For tests.
GRABO_API void ResetDisplayState();

// The file that keeps the default resolution and the capture policy:
// $XDG_CONFIG_HOME/QUELT/GraboPP.ini (~/.config when XDG_CONFIG_HOME is unset).
GRABO_API std::string SettingsFilePath();

}  // namespace plat::grabo

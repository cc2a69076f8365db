// The display mode through RandR's screen-size interface: the sizes the server
// offers, the current one, and a switch of the whole screen.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "XErrors.h"
#include "platform/grabo/DisplayBackend.h"

namespace plat::grabo {

namespace {

class RandrBackend : public DisplayBackend {
 public:
  explicit RandrBackend(std::string name) : m_name(std::move(name)) {}

  bool Current(DisplayMode& mode) override {
    Connection c(m_name);
    if (!c) return false;
    Screen* screen = DefaultScreenOfDisplay(c.dpy);
    mode.width = WidthOfScreen(screen);
    mode.height = HeightOfScreen(screen);
    mode.bits = BitsOf(c.dpy);
    return true;
  }

  std::vector<DisplayMode> Modes() override {
    std::vector<DisplayMode> modes;
    Connection c(m_name);
    if (!c) return modes;
    int eventBase = 0, errorBase = 0;
    const int bits = BitsOf(c.dpy);
    if (XRRQueryExtension(c.dpy, &eventBase, &errorBase)) {
      int count = 0;
      XRRScreenSize* sizes = XRRSizes(c.dpy, DefaultScreen(c.dpy), &count);
      for (int i = 0; i < count; ++i) modes.push_back({sizes[i].width, sizes[i].height, bits});
    }
    if (modes.empty()) {
      Screen* screen = DefaultScreenOfDisplay(c.dpy);
      modes.push_back({WidthOfScreen(screen), HeightOfScreen(screen), bits});
    }
    return modes;
  }

  bool Apply(const DisplayMode& mode) override {
    Connection c(m_name);
    if (!c) return false;
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(c.dpy, &eventBase, &errorBase)) return false;
    if (mode.bits != BitsOf(c.dpy)) return false;
    Window root = DefaultRootWindow(c.dpy);
    XRRScreenConfiguration* config = XRRGetScreenInfo(c.dpy, root);
    if (config == nullptr) return false;
    int count = 0;
    XRRScreenSize* sizes = XRRConfigSizes(config, &count);
    int index = -1;
    for (int i = 0; i < count; ++i) {
      if (sizes[i].width == mode.width && sizes[i].height == mode.height) index = i;
    }
    bool ok = false;
    if (index >= 0) {
      Rotation rotation = 0;
      XRRConfigCurrentConfiguration(config, &rotation);
      ErrorTrap trap(c.dpy);
      Status st = XRRSetScreenConfig(c.dpy, config, root, index, rotation, CurrentTime);
      XSync(c.dpy, False);
      ok = (st == RRSetConfigSuccess) && !trap.Failed();
    }
    XRRFreeScreenConfigInfo(config);
    return ok;
  }

 private:
  struct Connection {
    explicit Connection(const std::string& name) : dpy(XOpenDisplay(name.empty() ? nullptr : name.c_str())) {
      if (dpy != nullptr) RegisterDisplay(dpy);
    }
    ~Connection() {
      if (dpy != nullptr) {
        UnregisterDisplay(dpy);
        XCloseDisplay(dpy);
      }
    }
    explicit operator bool() const { return dpy != nullptr; }
    Display* dpy;
  };

  static int BitsOf(Display* dpy) {
    int depth = DefaultDepth(dpy, DefaultScreen(dpy));
    // Depth 24 is stored in 32-bit pixels, which is what Windows calls 32 bits.
    return depth >= 24 ? 32 : depth;
  }

  std::string m_name;
};

}  // namespace

std::unique_ptr<DisplayBackend> MakeRandrBackend(const std::string& displayName) {
  return std::make_unique<RandrBackend>(displayName);
}

}  // namespace plat::grabo

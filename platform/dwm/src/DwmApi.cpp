#include "platform/dwm/DwmApi.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "platform/win/ServiceScript.h"

namespace plat::dwm {

namespace {

std::mutex g_lock;
std::shared_ptr<CompositionBackend> g_backend;
std::shared_ptr<CompositionBackend> g_default;

std::shared_ptr<CompositionBackend> Backend() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_backend != nullptr) return g_backend;
  if (!g_default) {
    auto lines = plat::win::ScriptedServiceLines("dwm", "x11");
    if (!lines) {
      g_default = MakeX11CompositionBackend();
    } else {
      auto scripted = std::make_unique<ScriptedCompositionBackend>();
      scripted->LoadLines(*lines);
      g_default = std::move(scripted);
    }
  }
  return g_default;
}

class X11CompositionBackend : public CompositionBackend {
 public:
  bool Query(bool& enabled) override {
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    Atom selection = XInternAtom(dpy, name.c_str(), False);
    enabled = XGetSelectionOwner(dpy, selection) != None;
    XCloseDisplay(dpy);
    return true;
  }
  bool Switch(bool) override { return false; }
};

HRESULT IsCompositionEnabled(int* enabled) {
  if (enabled == nullptr) return E_FAIL;
  bool on = false;
  if (!Backend()->Query(on)) return E_FAIL;
  *enabled = on ? 1 : 0;
  return S_OK;
}

HRESULT EnableComposition(unsigned action) {
  return Backend()->Switch(action == DWM_EC_ENABLECOMPOSITION) ? S_OK : E_NOTIMPL;
}

}  // namespace

std::unique_ptr<CompositionBackend> MakeX11CompositionBackend() { return std::make_unique<X11CompositionBackend>(); }

bool ScriptedCompositionBackend::LoadLines(const std::vector<std::string>& lines) {
  bool ok = true;
  for (const std::string& line : lines) {
    std::vector<std::string> w = plat::win::SplitScriptWords(line);
    if (w.empty()) continue;
    if (w[0] == "composition" && w.size() == 2) {
      enabled = w[1] == "on";
    } else if (w[0] == "unreadable") {
      readable = false;
    } else if (w[0] == "switch" && w.size() == 2) {
      switchWorks = w[1] == "ok";
    } else if (w[0] == "missing") {
      missing = true;
    } else if (w[0] == "missing-function" && w.size() == 2) {
      missingFunctions.push_back(w[1]);
    } else if (w[0] == "record" && w.size() == 2) {
      recordPath = w[1];
    } else if (w[0] != "x11") {
      ok = false;
    }
  }
  return ok;
}

bool ScriptedCompositionBackend::Exports(const char* function) {
  return std::find(missingFunctions.begin(), missingFunctions.end(), function) == missingFunctions.end();
}

bool ScriptedCompositionBackend::Query(bool& on) {
  if (!readable) return false;
  on = enabled;
  return true;
}

bool ScriptedCompositionBackend::Switch(bool enable) {
  if (!switchWorks) return false;
  enabled = enable;
  switches.push_back(enable ? "enable" : "disable");
  if (!recordPath.empty()) std::ofstream(recordPath, std::ios::app) << switches.back() << "\n";
  return true;
}

std::shared_ptr<CompositionBackend> SetCompositionBackend(std::shared_ptr<CompositionBackend> backend) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::shared_ptr<CompositionBackend> previous = std::move(g_backend);
  g_backend = std::move(backend);
  return previous;
}

std::unique_ptr<DwmApi> LoadDwmApi() {
  const std::shared_ptr<CompositionBackend> backend = Backend();
  if (!backend->Loadable()) return nullptr;
  auto api = std::make_unique<DwmApi>();
  if (backend->Exports("DwmIsCompositionEnabled")) api->DwmIsCompositionEnabled = &IsCompositionEnabled;
  if (backend->Exports("DwmEnableComposition")) api->DwmEnableComposition = &EnableComposition;
  return api;
}

}  // namespace plat::dwm

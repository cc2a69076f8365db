#include "SpeedrigApp.h"

#include <gtk/gtk.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "SpeedrigDlg.h"
#include "WizardSeams.h"

namespace speedrig {

namespace {

// The window class is the X window class of the wizard's windows.
constexpr const char* kWindowClassName = "QUELT_SRTOOL";

// The native controls as compact as the page's rectangles are: the default
// theme's controls are taller than a dialog unit grid allows.
constexpr const char* kWizardCss = R"(
button { min-height: 0; min-width: 0; padding: 1px 8px; }
radiobutton { min-height: 0; padding: 0; }
radiobutton radio { min-height: 12px; min-width: 12px; margin: 0 6px 0 0; }
combobox button.combo { min-height: 0; padding: 2px 6px; }
progressbar trough, progressbar progress { min-height: 18px; border-radius: 2px; }
progressbar progress { background-image: none; background-color: #1f7fd0; border-color: #16609f; }
progressbar trough { background-color: #e4e8ee; border-color: #a9b3c0; }
)";

void InstallWizardStyle() {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kWizardCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

CSpeedrigApp& TheApp() {
  static CSpeedrigApp app;
  return app;
}

bool CSpeedrigApp::InitInstance() {
  // 1. The window class (the template's name for the dialog's class).
  g_set_prgname(kWindowClassName);
  gdk_set_program_class(kWindowClassName);
  // 2. The controls.
  wxInitAllImageHandlers();
  InstallWizardStyle();
  // 3. One instance at a time.
  bool existed = false;
  m_hMutex = plat::win::NamedMutex::Create(kWizardMutexName, existed);
  if (existed) {
    wxBell();  // the desktop's bell: its pitch and length are the system's
    if (auto first = plat::win::FindWindowOfClass(kWizardWindowClass)) {
      plat::win::ShowWindow(*first, plat::win::SW_SHOWNOACTIVATE);
      const uint32_t flags = plat::win::SWP_NOMOVE | plat::win::SWP_NOACTIVATE;
      plat::win::SetWindowPos(*first, plat::win::HWND_TOPMOST, kClientWidth, kClientHeight, flags);
      plat::win::SetWindowPos(*first, plat::win::HWND_NOTOPMOST, kClientWidth, kClientHeight, flags);
    }
    WizardTrace("second instance");
    return false;
  }
  // 4. The dialog, modally.
  ApplyEngineTimeScale();
  {
    CSpeedrigDlg dlg;
    dlg.DoModal();
  }
  return false;
}

}  // namespace speedrig

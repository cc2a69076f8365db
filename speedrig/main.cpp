// Speedrig.exe: the toolkit comes up, the application object runs, the
// toolkit goes. The exit code is 0 whatever InitInstance returns, as for a
// dialog program whose InitInstance returns FALSE.
#include <wx/app.h>

#include "SpeedrigApp.h"
#include "WizardStrings.h"

namespace {

class SpeedrigWxApp : public wxApp {
 public:
  bool OnInit() override {
    speedrig::TheApp().InitInstance();
    return true;
  }
  int OnRun() override { return 0; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(SpeedrigWxApp);

int main(int argc, char** argv) {
  speedrig::UseUserCharacterSet();
  wxEntry(argc, argv);
  return 0;
}

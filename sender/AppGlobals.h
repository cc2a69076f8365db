#pragma once
// The program's global objects, built before start-up in the order below and
// destroyed at exit in the reverse order (they are defined in that order in
// AppGlobals.cpp; a library singleton is built by its row, so it is destroyed
// right after the rows behind it):
//   1 the application object
//   2 the tooltip window object            (comes with the tooltip window)
//   3, 4 the shared buffers of Utf8ToWide and WideToAnsi: none here, both return their text
//   5 the power-scheme list                (comes with the power-scheme manager)
//   6 the list of installed font face names
//   7 the text shown by the login-code window
//   8 the login-code window's image holder (comes with the login-code window)
//   9 the registry of connections in remote-input replay (ActivityMonitor), with its keyboard hook
//  10 the capture pool (GraboPool)
#include <string>
#include <vector>

#include "MainApp.h"

namespace sender {

CQLinMainApp& TheApp();
// Row 6: filled and emptied again by the main window's font check.
std::vector<std::wstring>& InstalledFontNames();
// Row 7.
std::wstring& LoginCodeWindowText();

}  // namespace sender

// The dock's widgets as the X server shows them.
#include <gtest/gtest.h>

#include "DockHost.h"
#include "platform/win/Resource.h"

using namespace docktest;

TEST(DockScreen, Look) {
  Dock dock;
  PumpFor(500);
  auto& d = dock.Widget(L"QLINMAIN_DOCK_IMAGE");
  printf("dock bitmap %p png %d res %d shown %d pos %d,%d\n", (void*)d.m_pBitmap.get(), d.m_bPng,
         (bool)plat::win::FindResource(5158, plat::win::ResourceType::Bitmap), dock.Window().IsShownOnScreen(),
         dock.Window().GetScreenPosition().x, dock.Window().GetScreenPosition().y);
  wxImage snap = dock.Window().Canvas()->Snapshot();
  printf("canvas pixel %d %d %d\n", snap.GetRed(100, 30), snap.GetGreen(100, 30), snap.GetBlue(100, 30));
  SaveScreenshot("look");
  system("import -window root /tmp/kw_x.png; convert /tmp/kw_x.png -format \"%[pixel:p{200,130}]\\n\" info:; xwd -root -silent | convert xwd:- -format \"%[pixel:p{200,130}]\\n\" info:");
}

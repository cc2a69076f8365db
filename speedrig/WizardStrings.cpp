#include "WizardStrings.h"

#include <algorithm>
#include <clocale>
#include <iterator>

#include "platform/win/Gettext.h"

namespace speedrig {

namespace {

struct Entry {
  int id;
  const char* text;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    {1901, "This computer has been tested before."},
    {1902, "Would you like to:"},
    {1903, "Do benchmark test again"},
    {1904, "Set PC screen resolution for remote operation"},
    {1905, "Welcome to the Speedrig"},
    {1906,
     "This will run Performance Test on your computer.\n\nIt is recommended that you close all other applications "
     "before continuing.\n\nYour screen may flicker during the test. It will be restored to your original setting "
     "after testing.\n\nClick Next to continue or Cancel to exit Test."},
    {1907, "System Benchmarking"},
    {1908, "Testing screen capture and encoding performance for HD (XGA) resolution..."},
    {1909, "System Ranking"},
    {1910, "System setting for remote operation"},
    {1911, "PC Desktop Resolution Change"},
    {1913, "Determined by the Remoting Device"},
    {1914, "Lower the Resolution to increase the speed"},
    {1919, "CPU:"},
    {1930, "Graphic card:"},
    {1943,
     "The minimum system requirement cannot be met!\n\nChanging to other faster PC (dual core CPU with independent "
     "graphic card) is recommended."},
    {1944,
     "The minimum system requirement is barely met!\n\nChanging to other faster PC (dual core CPU with independent "
     "graphic card) is recommended.\n\nHowever, you can still use your current PC for simple desktop browsing and "
     "music listening."},
    {1945,
     "This PC would be suitable for viewing pictures, web pages, emails, documents and music listening from the "
     "remote TV!\n\nHowever, we still recommend you using a PC that has a dual core CPU and independent graphic "
     "card!"},
    {1949,
     "This PC would be suitable for viewing pictures, web pages, emails, documents, web videos (within 1/4 of your "
     "screen) and music listening from the remote TV."},
    {1950,
     "The performance of this PC is good for showing near-real-time PC screen on the remote TV.\n\nYou could also "
     "watch SD video or play PC casual games from the remote TV!"},
    {1951,
     "The performance of this PC is very good.\n\nYou could watch HD quality video or play most games (designed "
     "with DirectX 8 or 9) from the remote TV!\n\nHowever, you may not receive original screen refresh frame rate!"},
    {1953, "Hardware acceleration will be turned off!"},
    {1954,
     "To get better performance, the graphical hardware acceleration function will be turned OFF "
     "temporarily!\r\nHowever, some application screens (such as some DVD player) may not show on the TV side."},
    {1955, "Aero Glass effect will be turned off!"},
    {1959,
     "Your Windows will be changed to \"Basic Color Scheme\" temporarily so that Aero Glass effects "
     "(semi-transparent graphic) won't be seen!"},
    {1990, "Aero Glass effect unchanged!!"},
    {1991, "Speedrig"},
    {1993, "Next"},
    {1994, "Cancel"},
    {1995, "Finish"},
    {1999, "Graphic Card Setting Change"},
    {2000, "Hardware acceleration unchanged!"},
    {2001,
     "You could choose the \"Lower the Resolution to increase the speed\" option from the below pull-down menu to "
     "increase the projection speed!"},
};

plat::win::GettextLibrary& Gettext() {
  static plat::win::GettextLibrary library;
  return library;
}

}  // namespace

const char* LoadWizardTableString(int id) {
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const Entry& e, int value) { return e.id < value; });
  return it != std::end(kStrings) && it->id == id ? it->text : nullptr;
}

bool BindWizardCatalogue(const std::string& folder) {
  if (!Gettext().Load()) return false;
  return Gettext().Bind(kWizardTextDomain, plat::win::CatalogueFolder(folder), nullptr) == 1;
}

void UseUserCharacterSet() { std::setlocale(LC_CTYPE, ""); }

void UnloadWizardCatalogue() { Gettext().Unload(); }

std::string LoadLangString(int id) {
  const char* text = LoadWizardTableString(id);
  if (text == nullptr) return std::string();
  return Gettext().Translate(text);
}

}  // namespace speedrig

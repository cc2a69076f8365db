// Prints the sender's string table as a gettext template (po/HIX/HIX.pot).
#include <cstdio>

#include "StringTable.h"

int main() {
  std::string pot = StringTablePot();
  std::fwrite(pot.data(), 1, pot.size(), stdout);
  return 0;
}

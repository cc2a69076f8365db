// Sets up the firewall, applies and restores the sender's power scheme and
// reads desktop composition, with whatever services the process is given;
// prints the firewall's lines and one line per result.
#include <cstdio>

#include "DisplayServices.h"
#include "Firewall.h"
#include "PowerSchemeManager.h"

int main() {
  int firewall = sender::SetupFirewall();
  PowerSchemeManager power;
  bool applied = power.Apply("Norvu TV Sender");
  bool restored = power.Restore();
  auto composition = sender::OpenDesktopComposition();
  bool on = false;
  bool read = composition && composition->IsCompositionEnabled(on);
  std::printf("firewall %d\npower %d %d\ncomposition %s\n", firewall, applied, restored,
              read ? (on ? "on" : "off") : "unreadable");
  return 0;
}

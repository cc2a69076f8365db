#include "StringTable.h"

#include <algorithm>
#include <set>

// Texts the user sees; ids are those the dialogs and messages refer to.
const StringTableEntry kSenderStringTable[] = {
    {65206, "Close"},
    {65216, "Refresh"},
    {65227, "Remote Box Management"},
    {65228, "Search Remote Box"},
    {65232, "Projection Quality"},
    {65233, "Best"},
    {65234, "Normal"},
    {65241, "Auto WiFi Connect"},
    {65242, "Auto Power Management"},
    {65244, "Advanced Screen Capture"},
    {65248, "About"},
    {65249, "Exit"},
    {65252, "SSID"},
    {65259, "Please enter the %s Key"},
    {65260, "%s Key:"},
    {65264, "IP Address"},
    {65265, "Device Name"},
    {65271, "Please make sure you have connected to the correct remote box!"},
    {65272, "Incorrect LOGIN CODE"},
    {65273, "Cannot establish connection with the remote box. Please make your personal firewall to let this "
            "application pass through."},
    {65275, "Remote box is busy now. Please retry later!"},
    {65278, "Profile"},
    {65291, "Info"},
    {65292, "Warning"},
    {65295, "Unsupported file format!"},
    {65298, "Fail to stop projection."},
    {65299, "Device disconnected."},
    {65300, "The server is in Conference Control mode. Only the conference moderator can control projection."},
    {65303, "Due to your firewall setting, the client application cannot establish connection for video streaming. "
            "Please check firewall settings to allow this application to be able to communicate with the server! "
            "(Inbound TCP 1041)"},
    {65304, "Failed to stream the selected file.\nPlease check the following possible problems:\n1. Poor wireless "
            "network performance\n2. Network is busy\n3. File format not support or this file might be damaged."},
    {65305, "Projecting!!\nAre you sure you want to close this application?"},
    {65306, "Please install the Magnifier component first and try again later!"},
    {65315, "With advanced screen capture, layered windows and tip windows also become visible on the remote box, "
            "and the mouse cursor may blink."},
    {65316, "Can't hide control panel when advanced screen capture is enabled.\nDo you want to switch to show "
            "control panel and enable advanced screen capture?"},
    {65317, "Control panel can't be hidden while enabled advanced screen capture.\nDo you want to turn off "
            "advanced screen capture and hide control panel?"},
    {65320, "You are not using Windows to manage your wireless network, so Auto WiFi Connect cannot be used and "
            "will be switched off."},
    {65330, "Internal error - no start function."},
    {65331, "Internal error - no stop function."},
    {65337, "Support up to 4 devices!!"},
    {65340, "The security keys entered are not identical. Please check again."},
    {65342, "WiFi AP-Client Configuration"},
    {65343, "TV Offset Compensation"},
    {65346, "Switching to Applications mode will show lower latency, but is more suitable to use interactive "
            "applications (such as games)!"},
    {65347, "However, an Ethernet connection between the PC and the remote box is recommended!"},
    {65355, "Your computer is not support resolution: %dx%d ,so you can't use %s option."},
    {65358, "SSID has wrong format"},
    {65359, "Encryption key has wrong format"},
    {65360, "This setting would require more bandwidth. An Ethernet connection is preferred."},
    {65361, "Your wireless adaptor might be disabled."},
    {65362, "For videos"},
    {65363, "For other applications"},
    {65364, "Move the sliders until the picture fills the TV screen, then press Apply."},
    {65365, "Apply"},
    {65366, "Horizontal Offset"},
    {65367, "Vertical Offset"},
    {65378, "Check for updates..."},
    {65380, "Your software is up-to-date."},
    {65381, "Can not connect server, server disconnect."},
    {65384, "Remote Cursor Size"},
    {65385, "1x"},
    {65386, "2x"},
    {65388, "3x"},
    {65389, "Low Signal"},
    {65390, "To complete the configuration, the %s-Dupleto sender will reboot and this software will be closed. "
            "After the %s-Dupleto sender is restarted and gets an IP address from your home network, please "
            "manually connect your PC to the %s-Dupleto sender wireless network, and then launch this software "
            "again."},
    {65391, "Audio device setting unsuccessful. This application will now be closed. Please close all programs and "
            "try again."},
    {65392, "Audio device restoration unsuccessful. This application cannot be closed. Please close all programs "
            "and try again."},
    {65393, "For audio projection, you should install Virtual Audio Cable driver (VAC.exe) first. Please insert the "
            "CD to find this application."},
    {65400, "The receiver is playing another content. Please stop it first and start projection again."},
    {65405, "PC Screen Resolution"},
    {65406, "Large"},
    {65407, "Middle"},
    {65408, "Small"},
};

const size_t kSenderStringTableSize = sizeof kSenderStringTable / sizeof kSenderStringTable[0];

const char* LoadTableString(uint32_t id) {
  const StringTableEntry* end = kSenderStringTable + kSenderStringTableSize;
  const StringTableEntry* found = std::lower_bound(
      kSenderStringTable, end, id, [](const StringTableEntry& entry, uint32_t wanted) { return entry.id < wanted; });
  return found != end && found->id == id ? found->text : nullptr;
}

namespace {

std::string PoQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string StringTablePot() {
  std::string out =
      "# Texts of the sender's string table, for translators.\n"
      "# Made from the string table by the update-pot build target; do not edit by hand.\n"
      "msgid \"\"\n"
      "msgstr \"\"\n"
      "\"Project-Id-Version: Norvu TV Sender\\n\"\n"
      "\"MIME-Version: 1.0\\n\"\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\"Content-Transfer-Encoding: 8bit\\n\"\n";
  std::set<std::string> seen;
  for (size_t i = 0; i < kSenderStringTableSize; ++i) {
    const StringTableEntry& entry = kSenderStringTable[i];
    std::string text = entry.text;
    if (!seen.insert(text).second) continue;
    out += "\n#. string " + std::to_string(entry.id) + "\n";
    if (text.find('%') != std::string::npos) out += "#, c-format\n";
    out += "msgid " + PoQuote(text) + "\nmsgstr \"\"\n";
  }
  return out;
}

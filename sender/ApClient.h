#pragma once
// The receiver's AP-client setup without its page: the receiver's own Wi-Fi
// client connection to the user's home network is read and set through text
// messages forwarded on the command channel (HixClient::ForwardMessage with
// kApClientMessageId). A message is a run of fields each ended by ";"; the
// setting message is the decimal byte sum of its payload, ";" and the payload.
//
// Everything here is plain text work for page 21 (CQLCommonDlg) and the main
// window, which call it on the UI thread. Texts are 8-bit: the home SSID in
// UTF-8, the key in the ANSI code page (UTF-8 on this platform as well).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hopline/Hopline.h"

class ProfileStore;
class SenderSettings;

namespace sender {

constexpr uint32_t kApClientMessageId = 0x01010101;
extern const char* const kApClientQuery;   // "123;$APCLIENT;"
extern const char* const kApClientReboot;  // "12;$REBOOT;"

// What is taken of a reply, the home SSID and the key, in bytes (cut on UTF-8 boundaries).
constexpr size_t kApReplyBytes = 1023;
constexpr size_t kApSsidBytes = 63;
constexpr size_t kApKeyBytes = 1023;
// The longest home SSID that switching on accepts, in bytes.
constexpr size_t kApSsidCheckBytes = 32;

// The page's result codes (string-table ids of their messages).
constexpr uint32_t kApSsidWrongFormat = 65358;  // "SSID has wrong format"
constexpr uint32_t kApKeyWrongFormat = 65359;   // "Encryption key has wrong format"

// The kind names of combo 205, in entry order.
constexpr int kApEncryptionKindCount = 6;
extern const char* const kApEncryptionKinds[kApEncryptionKindCount];  // "Disable", "WEP", "WPA-AES", ...
// The entry of a kind name; 0 ("Disable") for any other name.
int ApEncryptionEntry(const std::string& kindName);
// The kind number ValidateApKey takes for an entry: 1 WEP, 5, 7, 9, 11 the WPA kinds, 0 Disable.
int ApEncryptionKindNumber(int entry);

// The AP-client state: one for the whole program, kept between openings of the page.
struct ApClientState {
  bool supported = false;
  bool enabled = false;
  std::string homeSsid;                  // UTF-8, at most kApSsidBytes
  std::string encryptionKind = "Disable";
  std::string key;                       // at most kApKeyBytes
};
ApClientState& ProgramApClientState();

// Fills the state from the receiver's reply to kApClientQuery; always true.
// Only the home SSID is emptied first: fields a short reply lacks keep what
// the previous reply left.
bool ParseApClientReply(const std::string& reply, ApClientState& state);

// The key rules of the page.
bool ValidateApKey(size_t length, int kind, const std::string& key);
bool IsValidKeyText(size_t length, const std::string& key, int kind);

// The checks of OK before anything is sent: 0, kApSsidWrongFormat or
// kApKeyWrongFormat. Switched on: ValidateApClientPage's rules. Switched off
// no rule applies, but a ";" in the SSID or the key is refused all the same:
// it would add fields to the setting message.
uint32_t CheckApClientFields(bool switchedOn, const std::string& ssid, const std::string& kindName,
                             const std::string& key);

// The descriptive text of a kind name and key length (it only selects the code).
std::string ApClientDescriptiveText(const std::string& kindName, size_t keyLength);
// The code after "APCLIENT_ENCRYPT_MODE=" (with its ";"). A WPA kind whose key
// length is outside 8 to 64 selects no code: kApCodeWithoutRule then.
std::string ApClientModeCode(const std::string& descriptive, size_t keyLength);
extern const char* const kApCodeWithoutRule;  // "0;"

// The setting message.
std::string BuildApClientCommand(const std::string& key, const std::string& ssid, int32_t switchedOn,
                                 const std::string& descriptive, int32_t channel);
// The receiver's answer to the setting message: true when accepted.
bool CheckApClientReply(const std::string& reply);

// The result of a pick from a scan (page 19). The empty one has SSID "",
// secured 0, authentication and channel -1.
struct ApDescription {
  std::string ssid;
  int32_t secured = 0;
  int32_t auth = -1;
  int32_t channel = -1;
  int32_t cipher = 0;
};
// The shown access point at selected; false (nothing picked: the empty
// description stays) when selected is no row, as after Enter without one.
bool PickedAccessPoint(const std::vector<SAPInfo>& shown, int selected, SAPInfo& out);
// Combo 205's entry for a picked network: open 0; authentication 0 to 2: 1;
// 3 to 5: 4 with cipher 2 (TKIP), else 2; 6 and 7: 5 with cipher 2, else 3.
int ApEncryptionEntryForNetwork(bool secured, int auth, int cipher);

// Cuts of the page's texts before they are used (UTF-8 boundaries).
std::string CutApSsid(const std::string& ssid);
std::string CutApKey(const std::string& key);

// OnApClientOK once the receiver accepted (its steps 6 and 8 without the
// window): the key is emptied when switched off, section "1" of the profiles
// gets the AP-client profile (server IP "", the receiver's name as SSID, the
// key; WPAKey stored protected), and the settings keep the receiver's name
// and key for the next auto-connect. Returns the key as stored.
std::string SaveAcceptedApClientSetup(ProfileStore& profiles, SenderSettings& settings,
                                      const std::string& receiverName, bool switchedOn, const std::string& key);

// FinishApClientSetup without the window: the message of its step 2
// (string 65390 with "Norvu TV Sender" for each "%s"), and its step 3.
std::wstring ApClientFinishMessage();
void FinishApClientSetupFiles(ProfileStore& profiles);

}  // namespace sender

#include "ApClient.h"

#include <cctype>
#include <cstring>

#include "Localisation.h"
#include "Profiles.h"
#include "SenderSettings.h"
#include "platform/win/Text.h"

namespace sender {

const char* const kApClientQuery = "123;$APCLIENT;";
const char* const kApClientReboot = "12;$REBOOT;";
const char* const kApCodeWithoutRule = "0;";
const char* const kApEncryptionKinds[kApEncryptionKindCount] = {"Disable",  "WEP",      "WPA-AES",
                                                                "WPA2-AES", "WPA-TKIP", "WPA2-TKIP"};

namespace {

// Reply codes and the kind each selects; any other code selects "Disable".
const struct {
  const char* code;
  int entry;
} kReplyCodes[] = {{"1", 1}, {"2", 1}, {"3", 1}, {"4", 1},  {"5", 2},  {"6", 2},
                   {"7", 3}, {"8", 3}, {"9", 4}, {"10", 4}, {"11", 5}, {"12", 5}};

// Descriptive texts of the WEP kind by key length, with their codes.
const struct {
  size_t length;
  const char* text;
  const char* code;
} kWepTexts[] = {{13, "WEP 128bit (ASCII : 13 characters)", "1;"},
                 {5, "WEP 64bit (ASCII : 5 characters)", "2;"},
                 {26, "WEP 128bit (HEX : 26 characters)", "3;"},
                 {10, "WEP 64bit (HEX : 10 characters)", "4;"}};

// The WPA kinds: entry, descriptive text and the codes for 8 to 63 and for 64 bytes.
const struct {
  int entry;
  const char* text;
  const char* ascii;
  const char* hex;
} kWpaTexts[] = {{2, "WPA PSK (ASCII : 8~63 characters)", "5;", "6;"},
                 {3, "WPA2 PSK (ASCII : 8~63 characters)", "7;", "8;"},
                 {4, "WPA TKIP (ASCII : 8~63 characters)", "9;", "10;"},
                 {5, "WPA2 TKIP (ASCII : 8~63 characters)", "11;", "12;"}};

const char* const kDisableText = "Disable";
const char* const kWpaSymbols = "!#%&*+-/=?@_";

bool IsAlnumOrBlank(unsigned char c) { return std::isalnum(c) != 0 || c == ' '; }
bool IsHexOrBlank(unsigned char c) { return std::isxdigit(c) != 0 || c == ' '; }

// The value of a field: the text behind its first "=", empty without one.
std::string FieldValue(const std::string& field) {
  const size_t eq = field.find('=');
  return eq == std::string::npos ? std::string() : field.substr(eq + 1);
}

// The fields closed by ";", in order; a last piece without ";" is not one.
std::vector<std::string> ClosedFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t semi = text.find(';'); semi != std::string::npos; semi = text.find(';', start)) {
    fields.push_back(text.substr(start, semi - start));
    start = semi + 1;
  }
  return fields;
}

}  // namespace

int ApEncryptionEntry(const std::string& kindName) {
  for (int i = 0; i < kApEncryptionKindCount; ++i) {
    if (kindName == kApEncryptionKinds[i]) return i;
  }
  return 0;
}

int ApEncryptionKindNumber(int entry) {
  static const int kNumbers[kApEncryptionKindCount] = {0, 1, 5, 7, 9, 11};
  return entry >= 0 && entry < kApEncryptionKindCount ? kNumbers[entry] : 0;
}

ApClientState& ProgramApClientState() {
  static ApClientState state;
  return state;
}

bool ParseApClientReply(const std::string& reply, ApClientState& state) {
  state.homeSsid.clear();
  const std::vector<std::string> fields = ClosedFields(CutUtf8(reply, kApReplyBytes));
  for (size_t i = 0; i < fields.size() && i < 6; ++i) {
    const std::string value = FieldValue(fields[i]);
    switch (i) {
      case 1:
        state.supported = value != "0";
        break;
      case 2:
        state.enabled = value != "0";
        break;
      case 3:
        if (state.homeSsid.empty()) state.homeSsid = CutUtf8(value, kApSsidBytes);
        break;
      case 4: {
        int entry = 0;
        for (const auto& c : kReplyCodes) {
          if (value == c.code) entry = c.entry;
        }
        state.encryptionKind = kApEncryptionKinds[entry];
        break;
      }
      case 5:
        state.key = CutUtf8(value, kApKeyBytes);
        break;
      default:
        break;
    }
  }
  return true;
}

bool IsValidKeyText(size_t length, const std::string& key, int kind) {
  const size_t n = std::min(length, key.size());
  auto all = [&](bool (*allowed)(unsigned char)) {
    for (size_t i = 0; i < n; ++i) {
      if (!allowed(static_cast<unsigned char>(key[i]))) return false;
    }
    return true;
  };
  switch (kind) {
    case 1:
    case 2:
      return all(IsAlnumOrBlank);
    case 3:
    case 4:
      return all(IsHexOrBlank);
    case 5:
    case 7:
    case 9:
    case 11:
      if (length == 64) return all(IsHexOrBlank);
      return all([](unsigned char c) { return IsAlnumOrBlank(c) || (c != 0 && std::strchr(kWpaSymbols, c) != nullptr); });
    default:
      return true;
  }
}

bool ValidateApKey(size_t length, int kind, const std::string& key) {
  if (kind == 1) {
    if (length == 5 || length == 13) return IsValidKeyText(length, key, 1);
    if (length == 10 || length == 26) return IsValidKeyText(length, key, 3);
    return false;
  }
  if (kind == 5 || kind == 7 || kind == 9 || kind == 11) {
    return length >= 8 && length <= 64 && IsValidKeyText(length, key, kind);
  }
  return false;
}

uint32_t CheckApClientFields(bool switchedOn, const std::string& ssid, const std::string& kindName,
                             const std::string& key) {
  if (ssid.find(';') != std::string::npos) return kApSsidWrongFormat;
  if (!switchedOn) return key.find(';') != std::string::npos ? kApKeyWrongFormat : 0;
  if (ssid.size() > kApSsidCheckBytes) return kApSsidWrongFormat;
  const int entry = ApEncryptionEntry(kindName);
  if (entry == 0) return 0;  // "Disable", or a name that is none of the kinds
  return ValidateApKey(key.size(), ApEncryptionKindNumber(entry), key) ? 0 : kApKeyWrongFormat;
}

std::string ApClientDescriptiveText(const std::string& kindName, size_t keyLength) {
  const int entry = ApEncryptionEntry(kindName);
  if (entry == 1) {
    for (const auto& w : kWepTexts) {
      if (w.length == keyLength) return w.text;
    }
    return kDisableText;
  }
  for (const auto& w : kWpaTexts) {
    if (w.entry == entry) return w.text;
  }
  return kDisableText;
}

std::string ApClientModeCode(const std::string& descriptive, size_t keyLength) {
  for (const auto& w : kWepTexts) {
    if (descriptive == w.text) return w.code;
  }
  for (const auto& w : kWpaTexts) {
    if (descriptive != w.text) continue;
    if (keyLength >= 8 && keyLength <= 63) return w.ascii;
    if (keyLength == 64) return w.hex;
    return kApCodeWithoutRule;
  }
  return "0;";
}

std::string BuildApClientCommand(const std::string& key, const std::string& ssid, int32_t switchedOn,
                                 const std::string& descriptive, int32_t channel) {
  std::string payload = "APCLIENT_ONOFF=";
  payload += switchedOn != 0 ? "1;" : "0;";
  payload += "APCLIENT_ESSID=" + ssid + ";";
  payload += "APCLIENT_ENCRYPT_MODE=" + ApClientModeCode(descriptive, key.size());
  payload += "APCLIENT_ENCRYPT_KEY=" + key + ";";
  if (switchedOn == 0) {
    payload += "CHANNEL=0;";
  } else if (channel >= 1) {
    payload += "CHANNEL=" + std::to_string(channel) + ";";
  }
  unsigned long sum = 0;
  for (char c : payload) sum += static_cast<unsigned char>(c);
  return std::to_string(sum) + ";" + payload;
}

bool CheckApClientReply(const std::string& reply) {
  const std::vector<std::string> fields = ClosedFields(reply);
  if (fields.size() < 2) return false;
  return std::atoi(FieldValue(fields[1]).c_str()) == 0;
}

bool PickedAccessPoint(const std::vector<SAPInfo>& shown, int selected, SAPInfo& out) {
  if (selected < 0 || static_cast<size_t>(selected) >= shown.size()) return false;
  out = shown[static_cast<size_t>(selected)];
  return true;
}

int ApEncryptionEntryForNetwork(bool secured, int auth, int cipher) {
  if (!secured) return 0;
  if (auth >= 0 && auth <= 2) return 1;
  if (auth >= 3 && auth <= 5) return cipher == 2 ? 4 : 2;
  if (auth == 6 || auth == 7) return cipher == 2 ? 5 : 3;
  return 0;
}

std::string CutApSsid(const std::string& ssid) { return CutUtf8(ssid, kApSsidBytes); }
std::string CutApKey(const std::string& key) { return CutUtf8(key, kApKeyBytes); }

std::string SaveAcceptedApClientSetup(ProfileStore& profiles, SenderSettings& settings,
                                      const std::string& receiverName, bool switchedOn, const std::string& key) {
  const std::string stored = switchedOn ? key : std::string();
  profiles.SaveApClientProfile("", receiverName, stored);
  settings.StoreReceiverWifiKey(plat::win::ToWide(receiverName), stored);
  return stored;
}

std::wstring ApClientFinishMessage() {
  std::wstring text = TranslateResourceString(65390);
  const std::wstring name = L"Norvu TV Sender";
  // Filled by hand: a translated text is no format string of ours.
  for (size_t at = text.find(L"%s"); at != std::wstring::npos; at = text.find(L"%s", at + name.size())) {
    text.replace(at, 2, name);
  }
  return text;
}

void FinishApClientSetupFiles(ProfileStore& profiles) { profiles.DeleteProfileFile(); }

}  // namespace sender

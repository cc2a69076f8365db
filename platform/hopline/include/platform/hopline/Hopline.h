#pragma once
// Hopline: lists Wi-Fi access points, reads what is known about them, joins one
// and puts the PC's previous network back. The Wi-Fi itself is reached through a
// backend; this machine's real Wi-Fi is never touched: without a scripted
// backend the wireless service reads as unavailable.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One access point as a scan reports it. 536 bytes, copied whole.
struct SAPInfo {
  char name[128];        // SSID, zero-terminated 8-bit text
  char secondName[128];  // description of the wireless adapter that sees the network
  int32_t signal;        // percent
  int32_t secured;       // 1 when the network needs a key
  int32_t auth;          // authentication kind: 3..5 WEP family, 6..7 WPA family
  int32_t cipher;        // cipher kind: 2 TKIP
  int32_t channel;
  char reserved[260];
};
static_assert(sizeof(SAPInfo) == 536, "SAPInfo is copied whole by its users");

class APList {
 public:
  int GetCount() const { return static_cast<int>(m_items.size()); }
  // A copy of entry index; false when there is none.
  bool GetAt(int index, SAPInfo& out) const;
  size_t size() const { return m_items.size(); }
  SAPInfo operator[](size_t index) const { return m_items[index]; }
  void Clear() { m_items.clear(); }
  void Add(const SAPInfo& info) { m_items.push_back(info); }

 private:
  std::vector<SAPInfo> m_items;
};

namespace plat::hopline {

struct AccessPoint {
  std::string adapter;  // the second name
  std::string ssid;
  int signal = 0;
  bool secured = false;
  int auth = 0;
  int cipher = 0;
  int channel = 0;
  std::string storedKey;  // the key the system keeps for it, empty when none
};

// What reaches the Wi-Fi. All calls are made under the layer's lock, so a
// backend needs no lock of its own.
class HoplineBackend {
 public:
  virtual ~HoplineBackend() = default;
  virtual int ServiceStatus() = 0;          // negative: the wireless service cannot be used
  virtual int WindowsSetting(int arg) = 0;  // negative error, 0 not managed, positive managed
  virtual std::string Current() = 0;        // network the PC is joined to, empty when none
  // A fresh scan of the networks in range.
  virtual std::vector<AccessPoint> Scan() = 0;
  // What the last scan found, for the queries that follow a scan (no new scan).
  virtual std::vector<AccessPoint> Known() { return Scan(); }
  // The key the system keeps for that network, empty when none or when it is not given out.
  virtual std::string StoredKey(const std::string& adapter, const std::string& ssid);
  // Join; negative failure, 0 nothing joined, positive started.
  virtual int Join(const std::string& adapter, const std::string& ssid, const std::string& key, int auth) = 0;
  // What Rejoin needs to come back to the network of the moment (by default its name).
  virtual std::string RestorePoint() { return Current(); }
  // Back to a restore point (empty name: none).
  virtual int Rejoin(const std::string& point) = 0;
  virtual int DeleteProfile(const std::string& name) = 0;  // 1 removed, 0 none of that name
  // Whether the adapter got its address from a DHCP server: 1 yes, 0 no, negative unknown.
  virtual int DhcpServerKnown(const std::string& /*adapter*/) { return -1; }
};

// A Wi-Fi made of a text script, for tests. One statement per line; fields of
// "ap" and "join" are separated by '|':
//   service N                 result of the service query (default 0)
//   windows-setting N         result of the management query (default 1)
//   current SSID              the network joined at start
//   ap ADAPTER|SSID|SIGNAL|SECURED|AUTH|CIPHER|CHANNEL|STOREDKEY
//   join SSID|RESULT          what joining SSID gives (default: 1 when in range and, if
//                             secured, a key is given; -1 otherwise)
//   profile NAME              a fixed profile that exists
//   dhcp ADAPTER|0 or 1       whether the adapter's address came from a DHCP server
//   log PATH                  every change is appended to PATH (keys only by length)
class ScriptedHoplineBackend : public HoplineBackend {
 public:
  bool LoadScript(const std::string& path);
  bool LoadText(const std::string& text);

  int ServiceStatus() override { return service; }
  int WindowsSetting(int) override { return windowsSetting; }
  std::string Current() override { return current; }
  std::vector<AccessPoint> Scan() override { return points; }
  int Join(const std::string& adapter, const std::string& ssid, const std::string& key, int auth) override;
  int Rejoin(const std::string& ssid) override;
  int DeleteProfile(const std::string& name) override;
  int DhcpServerKnown(const std::string& adapter) override;

  int service = 0;
  int windowsSetting = 1;
  std::string current;
  std::vector<AccessPoint> points;
  std::vector<std::pair<std::string, int>> joinResults;
  std::vector<std::string> profiles;
  std::vector<std::pair<std::string, int>> dhcp;
  std::string logPath;

 private:
  void Log(const std::string& line);
};

// Replaces the backend of this process and returns the previous one (nullptr
// for the default); nullptr goes back to the default, made afresh on next use:
// the scripted backend of $HIX_HOPLINE_SCRIPT when that is set, else one
// without any Wi-Fi. Swapping it forgets the network to restore.
std::shared_ptr<HoplineBackend> SetHoplineBackend(std::shared_ptr<HoplineBackend> backend);

// Whether the adapter got its address from a DHCP server (1, 0, negative
// unknown), through the backend of the moment.
int AdapterDhcpServerKnown(const std::string& adapter);

// The default of the fixed profile key (48 characters); callers keep the key as a setting.
const std::string& DefaultFixProfileKey();

}  // namespace plat::hopline

class CHopline {
 public:
  CHopline() = default;
  ~CHopline() = default;
  CHopline(const CHopline&) = delete;
  CHopline& operator=(const CHopline&) = delete;

  int GetWZCServiceStatus();
  int GetWZCServiceWindowsSetting(int arg);
  std::string GetCurrrentHoplineName();
  // Fills the list with the networks in range; returns their number or a negative error.
  int ListAP(APList& list, int flag);
  int GetAvailableNetworkAuth(const std::string& secondName, const std::string& ssid);
  int GetAvailableNetworkChannel(const std::string& secondName, const std::string& ssid);
  int GetAvailableNetworkCipher(const std::string& secondName, const std::string& ssid);
  std::string GetWEPKey(const std::string& secondName, const std::string& ssid);
  // Joins; negative failure, 0 nothing joined, positive started.
  int Hopline(const std::string& secondName, const std::string& ssid, const std::string& key, int auth);
  // Puts back the network that was joined before the first join of the
  // process, through whichever object: the main window replaces its object
  // for every auto-connect, and the restore at exit must still reach the
  // network from before the first one. 0 when nothing was joined since.
  int RestoreService();
  // Removes the fixed profile of that name; the key must be the 48-character fixed profile key.
  int DeleteFixProfile(const std::string& profileName, const std::string& fixedKey);

  // After a join, the name of the network joined.
  std::string m_strHoplineName;
};

// Results of CHopline beyond the backend's.
constexpr int HOPLINE_ERR_NO_SERVICE = -1;   // no wireless service (no backend)
constexpr int HOPLINE_ERR_NOT_FOUND = -2;    // no such network in range
constexpr int HOPLINE_ERR_BAD_KEY = -3;      // the fixed profile key is not 48 characters
constexpr int HOPLINE_ERR_UNSUPPORTED = -4;  // a network the layer does not join (802.1X)
constexpr int HOPLINE_ERR_FAILED = -5;       // the system refused or failed the request

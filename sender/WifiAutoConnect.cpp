#include "WifiAutoConnect.h"

#include <cstring>

#include "Logger.h"
#include "SenderSettings.h"
#include "platform/net/Adapters.h"
#include "platform/net/AddressChange.h"
#include "platform/win/Text.h"

using plat::win::ToNarrow;
using plat::win::ToWide;

namespace sender {

const char* const kKeptKeyMark = "********";

void StopSignal::Request() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_flag = true;
  m_wake.notify_all();
}

bool StopSignal::WaitFor(int ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_wake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_flag.load(); });
}

void StopSignal::Reset() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_flag = false;
}

std::vector<SAPInfo> SortBySignal(const APList& list) {
  std::vector<SAPInfo> sorted;
  for (int i = 0; i < list.GetCount(); ++i) {
    SAPInfo entry;
    list.GetAt(i, entry);
    auto at = sorted.begin();
    while (at != sorted.end() && at->signal > entry.signal) ++at;
    sorted.insert(at, entry);
  }
  return sorted;
}

int NetworkSecurityKeyKind(int auth) {
  if (auth >= 3 && auth <= 5) return 3;
  if (auth == 6 || auth == 7) return 6;
  return 0;
}

bool AdapterAddressValid(const std::string& adapter, bool listRead, const std::vector<std::string>& adapterNames,
                         const std::function<int(const std::string&)>& dhcpServerKnown) {
  if (!listRead) return false;
  for (const std::string& name : adapterNames) {
    if (std::strncmp(name.c_str(), adapter.c_str(), kAdapterMatchBytes) != 0) continue;
    return dhcpServerKnown(name) != 1;
  }
  return true;
}

bool IsAdapterAddressValid(const std::string& adapter) {
  std::vector<std::string> names;
  const bool read = plat::net::ReadInterfaceNames(names) == 0;
  return AdapterAddressValid(adapter, read, names, plat::hopline::AdapterDhcpServerKnown);
}

namespace {

class SystemQlzcNetwork : public QlzcNetwork {
 public:
  bool IsAdapterAddressValid(const std::string& adapter) override { return sender::IsAdapterAddressValid(adapter); }
  int StartAddressChangeWait() override { return m_watch.Start(); }
  int WaitAddressChange(int ms, StopSignal& stop) override { return m_watch.Wait(ms, &stop.Flag()); }
  bool IsLanConnected() override {
    uint32_t flags = 0;
    return plat::net::InternetGetConnectedState(&flags) && (flags & plat::net::kConnectionLan) != 0;
  }
  bool Sleep(int ms, StopSignal& stop) override { return !stop.WaitFor(ms); }

 private:
  plat::net::AddressChangeWatch m_watch;
};

std::string Setting8(SenderSettings& settings, const wchar_t* key) { return ToNarrow(settings.ReadSetting(key)); }

// Step 6 on: the join and the waits behind it.
int32_t Join(const QlzcJob& job, CHopline& hopline, StopSignal& stop, const std::string& adapter,
             const std::string& name, const std::string& key, int auth, const std::string& startNetwork,
             const std::string& storedName) {
  SenderSettings& settings = *job.settings;
  if (Setting8(settings, L"isQLZCFlag") != "1") {
    settings.WriteSetting(L"oldAPName", ToWide(adapter));
    settings.WriteSetting(L"oldNTName", ToWide(startNetwork));
    settings.WriteSetting(L"isRestore", L"1");
    settings.WriteSetting(L"isQLZCFlag", L"1");
  }
  settings.WriteSetting(L"SelectAPName", ToWide(name));
  const bool fixedWait = job.network->IsAdapterAddressValid(adapter);
  const int joined = hopline.Hopline(adapter, name, key, auth);
  if (name == storedName) {
    // The key the receiver's setup handed over has been used.
    settings.WriteSetting(L"WifiKeyByTeskCipher", L"");
    settings.WriteSetting(L"DeviceNameByTeskCipher", L"");
  }
  job.profile->SSID = ToWide(name);
  if (joined < 0) return QLZC_JOIN_FAILED;
  if (joined == 0) return QLZC_DONE;

  if (fixedWait) {
    if (!job.network->Sleep(kQlzcJoinWaitMs, stop)) return QLZC_DONE;
  } else {
    if (job.network->StartAddressChangeWait() < 0) return QLZC_DONE;
    if (job.network->WaitAddressChange(kQlzcJoinWaitMs, stop) < 0 && stop.IsSet()) return QLZC_DONE;
    for (int i = 0; i < kQlzcLanTries; ++i) {
      if (job.network->IsLanConnected()) break;
      if (!job.network->Sleep(kQlzcLanRetryMs, stop)) return QLZC_DONE;
    }
    if (!job.network->Sleep(kQlzcSettleMs, stop)) return QLZC_DONE;
  }
  // Both waits end with the joined network and its key in the profile.
  job.profile->SSID = ToWide(hopline.m_strHoplineName);
  job.profile->WPAKey = ToWide(key);
  return QLZC_DONE;
}

}  // namespace

std::unique_ptr<QlzcNetwork> MakeSystemQlzcNetwork() { return std::make_unique<SystemQlzcNetwork>(); }

int32_t RunQlzcSteps(const QlzcJob& job, CHopline& hopline, StopSignal& stop) {
  if (hopline.GetWZCServiceStatus() < 0) return QLZC_NOT_MANAGED;
  const int managed = hopline.GetWZCServiceWindowsSetting(0);
  if (managed < 0) return QLZC_DONE;
  if (managed == 0) return QLZC_NOT_MANAGED;

  const std::string startNetwork = hopline.GetCurrrentHoplineName();
  APList list;
  hopline.ListAP(list, 1);
  if (list.GetCount() == 0) return QLZC_DONE;
  if (stop.IsSet()) return QLZC_DONE;

  SenderSettings& settings = *job.settings;
  const std::string storedKey = Setting8(settings, L"WifiKeyByTeskCipher");
  const std::string storedName = Setting8(settings, L"DeviceNameByTeskCipher");
  ProfileRecord& profile = *job.profile;

  std::string adapter, name, key;
  int auth = 0;
  if (job.quickConnect) {
    const std::string ssid = ToNarrow(profile.SSID);
    if (ssid == startNetwork) return QLZC_DONE;
    const std::string profileKey = ToNarrow(profile.WPAKey);
    SAPInfo entry{};
    bool found = false;
    for (int i = 0; i < list.GetCount() && !found; ++i) {
      list.GetAt(i, entry);
      found = ssid == entry.name;
    }
    if (!found) {
      profile.SSID.clear();
      return QLZC_DONE;
    }
    adapter = entry.secondName;
    name = entry.name;
    auth = hopline.GetAvailableNetworkAuth(adapter, name);
    const std::string candidate = name == storedName ? storedKey : hopline.GetWEPKey(adapter, name);
    if (entry.secured == 1) key = candidate.empty() ? profileKey : candidate;
  } else {
    auto listReply = std::make_shared<PageReply<AccessPointListAnswer>>();
    AccessPointListPage page;
    page.entries = SortBySignal(list);
    page.hopline = &hopline;
    page.filter = job.filterPrefixWord;
    job.owner->ShowAccessPointList(page, listReply);
    AccessPointListAnswer answer;
    if (!listReply->Wait(stop, answer) || !answer.ok) return QLZC_DONE;
    if (!answer.chosen) {
      // The main window goes on from the message; the wait of RunQlzc ends all the same.
      job.owner->PostQlzcResult(QLZC_LIST_NO_CHOICE);
      return QLZC_LIST_NO_CHOICE;
    }
    adapter = answer.entry.secondName;
    name = answer.entry.name;
    if (name == startNetwork) {
      profile.SSID = ToWide(name);
      return QLZC_DONE;
    }
    auth = hopline.GetAvailableNetworkAuth(adapter, name);
    if (answer.entry.secured == 1) {
      const std::string kept = hopline.GetWEPKey(adapter, name);
      NetworkSecurityPage keyPage;
      keyPage.subtitle = name;
      keyPage.keyKind = NetworkSecurityKeyKind(auth);
      keyPage.prefill = kept.empty() ? std::string() : kKeptKeyMark;
      if (name == storedName) keyPage.prefill = storedKey;
      auto keyReply = std::make_shared<PageReply<NetworkSecurityAnswer>>();
      job.owner->ShowNetworkSecurity(keyPage, keyReply);
      NetworkSecurityAnswer typed;
      if (!keyReply->Wait(stop, typed)) return QLZC_DONE;
      if (!typed.ok) return QLZC_KEY_CANCELLED;
      key = typed.key == kKeptKeyMark ? kept : typed.key;
    }
  }
  if (stop.IsSet()) return QLZC_DONE;
  return Join(job, hopline, stop, adapter, name, key, auth, startNetwork, storedName);
}

QlzcRunner::~QlzcRunner() { Stop(); }

void QlzcRunner::Begin(const QlzcJob& job, std::function<void()> wake) {
  m_joinRunning = true;
  // The previous worker may still use the old object: it ends before the object goes.
  Stop();
  m_hopline = std::make_unique<CHopline>();
  m_stop.Reset();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_result = QLZC_DONE;
    m_done = false;
  }
  CHopline* hopline = m_hopline.get();
  m_worker = std::thread([this, job, hopline, wake = std::move(wake)] {
    const int32_t result = RunQlzcSteps(job, *hopline, m_stop);
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_result = result;
      m_done = true;
      m_doneWake.notify_all();
    }
    if (wake) wake();
  });
  HIX_LOG(m_pLogger, LOG_DEBUG, "Start to QLZC Thread");
}

int32_t QlzcRunner::End() {
  HIX_LOG(m_pLogger, LOG_DEBUG, "End to QLZC Thread");
  m_joinRunning = false;
  std::lock_guard<std::mutex> hold(m_lock);
  return m_result;
}

bool QlzcRunner::WaitDone(int ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_doneWake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_done.load(); });
}

void QlzcRunner::Stop() {
  if (!m_worker.joinable()) return;
  m_stop.Request();
  m_worker.join();
}

bool RestoreQlzcWifi(SenderSettings& settings, CHopline* hopline) {
  if (ToNarrow(settings.ReadSetting(L"isQLZCFlag")) != "1") return false;
  settings.ResetQlzcState();
  CHopline own;
  (hopline != nullptr ? *hopline : own).RestoreService();
  return true;
}

}  // namespace sender

#pragma once
// Wi-Fi auto-connect ("QLZC"): joins the PC to a receiver's access point
// before the connection sequence logs in, either the network of the
// quick-connect profile or one the user picks, and remembers the network
// from before so that the exit can put it back.
//
// Threads: the main window's UI thread calls QlzcRunner::Begin, keeps its
// messages flowing until Done() (or its exiting flag), then calls End; that
// is RunQlzc. The worker runs the steps (RunQlzcSteps) on a thread of its
// own and asks for pages 1 and 4 through QlzcOwner, whose calls come on the
// worker and must show the page on the UI thread and answer through the
// PageReply; the worker waits for the answer or for a stop request. While
// the worker runs, it alone writes the settings and the current profile.
// No thread is ever killed: Stop asks the worker to end (every wait of the
// worker ends on it) and joins it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Profiles.h"
#include "platform/hopline/Hopline.h"

class Logger;
class SenderSettings;

namespace sender {

// QlzcResultCode.
constexpr int32_t QLZC_DONE = 50001;            // finished without a failure of its own
constexpr int32_t QLZC_LIST_NO_CHOICE = 50002;  // page 1 confirmed without a row (also posted)
constexpr int32_t QLZC_KEY_CANCELLED = 50003;   // page 4 cancelled
constexpr int32_t QLZC_JOIN_FAILED = 50005;     // the join call failed
constexpr int32_t QLZC_NOT_MANAGED = 50006;     // the adapter is not managed by the system's Wi-Fi service
// WM_COMMAND id of the posted result (lParam is the result).
constexpr int32_t kQlzcResultCommand = 50000;

// The waits after a join that started.
constexpr int kQlzcJoinWaitMs = 13000;   // for the address (or a fixed wait without DHCP)
constexpr int kQlzcLanTries = 4;         // looks for the LAN state ...
constexpr int kQlzcLanRetryMs = 1000;    // ... this far apart
constexpr int kQlzcSettleMs = 1999;      // after them

// Page 4's key text that stands for the key the system keeps.
extern const char* const kKeptKeyMark;  // "********"

// How many leading bytes of the adapter name pick the adapter.
constexpr size_t kAdapterMatchBytes = 4;

// A request to stop, which every wait of the worker watches.
class StopSignal {
 public:
  void Request();
  bool IsSet() const { return m_flag.load(); }
  const std::atomic<bool>& Flag() const { return m_flag; }
  // Waits ms; true when a stop was requested (at once or during the wait).
  bool WaitFor(int ms);
  void Reset();

 private:
  std::atomic<bool> m_flag{false};
  std::mutex m_lock;
  std::condition_variable m_wake;
};

// The answer of a page that another thread shows. The page's thread calls
// Set once; a Set after the waiter gave up is kept and harms nothing.
template <class T>
class PageReply {
 public:
  void Set(const T& value) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_value = value;
    m_set = true;
    m_wake.notify_all();
  }
  // Waits for the answer; false when stop was requested first.
  bool Wait(StopSignal& stop, T& out) {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
      if (m_set) {
        out = m_value;
        return true;
      }
      if (stop.IsSet()) return false;
      m_wake.wait_for(hold, std::chrono::milliseconds(kPollMs));
    }
  }

 private:
  static constexpr int kPollMs = 50;
  std::mutex m_lock;
  std::condition_variable m_wake;
  T m_value{};
  bool m_set = false;
};

// Page 1 ("Connect to an Access Point").
struct AccessPointListPage {
  std::vector<SAPInfo> entries;  // strongest first (SortBySignal)
  CHopline* hopline = nullptr;   // for the page's rescan
  std::wstring filter;           // the network-name filter (FilterPrefixWord) for SetSsidFilter
};
struct AccessPointListAnswer {
  bool ok = false;      // the page ended with OK
  bool chosen = false;  // a row was chosen (m_nSelected >= 0)
  SAPInfo entry{};      // the chosen row's record
};

// Page 4 ("Network Security").
struct NetworkSecurityPage {
  std::string subtitle;  // the network's name
  int keyKind = 0;       // NetworkSecurityKeyKind
  std::string prefill;   // the key edit's text at start
};
struct NetworkSecurityAnswer {
  bool ok = false;
  std::string key;  // the page's key (GetEnteredKey)
};

// What the worker needs of the main window. Every call comes on the worker.
class QlzcOwner {
 public:
  virtual ~QlzcOwner() = default;
  // Show the page on the UI thread and answer through reply.
  virtual void ShowAccessPointList(const AccessPointListPage& page,
                                   std::shared_ptr<PageReply<AccessPointListAnswer>> reply) = 0;
  virtual void ShowNetworkSecurity(const NetworkSecurityPage& page,
                                   std::shared_ptr<PageReply<NetworkSecurityAnswer>> reply) = 0;
  // Post WM_COMMAND kQlzcResultCommand with the result as lParam to the main window.
  virtual void PostQlzcResult(int32_t result) = 0;
};

// The PC's network as the worker waits on it; MakeSystemQlzcNetwork gives the
// real one, tests their own.
class QlzcNetwork {
 public:
  virtual ~QlzcNetwork() = default;
  virtual bool IsAdapterAddressValid(const std::string& adapter) = 0;
  // Starts listening for the next address change (NotifyAddrChange); negative on failure.
  virtual int StartAddressChangeWait() = 0;
  // Waits for it: 1 came, 0 time out, negative error or stop.
  virtual int WaitAddressChange(int ms, StopSignal& stop) = 0;
  // The LAN bit of the connected state.
  virtual bool IsLanConnected() = 0;
  // Sleeps; false when a stop ended the sleep.
  virtual bool Sleep(int ms, StopSignal& stop) = 0;
};
std::unique_ptr<QlzcNetwork> MakeSystemQlzcNetwork();

// One run's inputs. The settings, the profile and the Wi-Fi object belong
// to the main window; the worker uses them while it runs.
struct QlzcJob {
  SenderSettings* settings = nullptr;
  ProfileRecord* profile = nullptr;  // the current profile
  bool quickConnect = false;         // the user confirmed the Quick Connect page
  std::wstring filterPrefixWord;
  QlzcOwner* owner = nullptr;
  QlzcNetwork* network = nullptr;
};

// The worker's steps (QlzcThread); returns the result, QLZC_LIST_NO_CHOICE included.
int32_t RunQlzcSteps(const QlzcJob& job, CHopline& hopline, StopSignal& stop);

// Page 1's order: strongest first; an entry goes before the first listed one
// whose signal is lower or equal, so of equal signals the later-scanned is first.
std::vector<SAPInfo> SortBySignal(const APList& list);

// Page 4's key kind for an authentication kind: 3 for 3 to 5, 6 for 6 and 7, else 0.
int NetworkSecurityKeyKind(int auth);

// IsAdapterAddressValid's rule: the first adapter whose name begins with the
// same kAdapterMatchBytes bytes as the given text decides; none: true; that
// adapter without a known DHCP server (dhcpServerKnown not 1): true; with
// one: false; an adapter list that could not be read: false.
bool AdapterAddressValid(const std::string& adapter, bool listRead, const std::vector<std::string>& adapterNames,
                         const std::function<int(const std::string&)>& dhcpServerKnown);
// The same on the PC's interfaces, the DHCP state coming from the Wi-Fi layer.
bool IsAdapterAddressValid(const std::string& adapter);

// RunQlzc without its message loop, and the worker's lifetime.
class QlzcRunner {
 public:
  explicit QlzcRunner(Logger* logger = nullptr) : m_pLogger(logger) {}
  ~QlzcRunner();
  QlzcRunner(const QlzcRunner&) = delete;
  QlzcRunner& operator=(const QlzcRunner&) = delete;

  // Sets the Wi-Fi-join flag, ends a previous worker, makes a new CHopline,
  // starts the worker and logs "Start to QLZC Thread". wake (may be empty)
  // is called on the worker once the result is there, to end the UI
  // thread's wait (a posted message or CallAfter).
  void Begin(const QlzcJob& job, std::function<void()> wake);
  bool Done() const { return m_done.load(); }
  // Logs "End to QLZC Thread", clears the Wi-Fi-join flag and returns the
  // result (QLZC_DONE while no result came: the wait was left early).
  int32_t End();
  // Waits up to ms for the result (for callers without a message loop).
  bool WaitDone(int ms);
  // Asks the worker to stop and joins it (the exit; the destructor too).
  void Stop();

  bool JoinRunning() const { return m_joinRunning.load(); }
  // The run's Wi-Fi object (null before the first run); kept for the restore.
  CHopline* Hopline() { return m_hopline.get(); }

 private:
  Logger* m_pLogger;
  std::unique_ptr<CHopline> m_hopline;
  std::thread m_worker;
  StopSignal m_stop;
  std::mutex m_lock;
  std::condition_variable m_doneWake;
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_joinRunning{false};
  int32_t m_result = QLZC_DONE;
};

// RestoreQlzcWifi: when `isQLZCFlag` is "1", resets the auto-connect state
// and puts back the network from before the first join; true when it did.
bool RestoreQlzcWifi(SenderSettings& settings, CHopline* hopline);

}  // namespace sender

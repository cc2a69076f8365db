#pragma once
// The update check without its page: the sender's own version, the fetch of
// the newest version's text from the update server (plain HTTP through
// libcurl's easy interface) and the comparison with it.
//
// The update server is the setting `UpdateServer`, "host" or "host:port",
// empty by default: then no request is made and the check finds no version
// (the sender has no server of its own, and an invented one would receive
// every start's request). Both addresses are built from the setting and the
// fixed paths, never from an answer. The installer is only ever opened in the
// browser; the sender itself never fetches or runs it.
//
// Threads: UpdateFetcher runs one fetch on a worker of its own; its caller
// (UpdateCheckThread or the UI thread in CheckForUpdates) waits until Done()
// or its window's exiting flag, then reads VersionText(). Stop asks the
// worker to end (libcurl's progress callback aborts the transfer) and joins
// it, so no result lands after the fetcher is gone.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace sender {

// The program's own file version (what a version resource would hold).
struct FileVersion {
  uint32_t part[4];
};
constexpr FileVersion kSenderFileVersion = {{2, 0, 0, 7}};

// " v%d.%d.%d.%d" of the program's own version.
std::string FormatVersionText();

// A page-25 version text ("v" and the server's text) against a version:
// 1 newer, 0 equal, -1 older, empty or unusable. Parts missing from the text
// read 0; a text of kMaxVersionTextChars or more behind the "v" is unusable.
constexpr size_t kMaxVersionTextChars = 64;
int32_t CompareVersion(const std::string& versionText, const FileVersion& own = kSenderFileVersion);

// CheckForUpdates's decision on a fetched text: -1 no usable text (empty,
// fewer than four characters, second or fourth character not ".", or too
// long), 0 not newer than the sender, 1 newer (offer it on page 25).
int32_t EvaluateUpdateVersion(const std::wstring& versionText, const FileVersion& own = kSenderFileVersion);

extern const char* const kUpdateProgramFolder;  // "Norvu_TV_Sender"
extern const char* const kUpdateUserAgent;      // "libcurl-agent/1.0"

// Whether a setting value can be the update server: a host name or IPv4
// address (letters, digits, "-", "."), optionally ":" and a port 1 to 65535.
bool IsValidUpdateServer(const std::string& server);
// "http://<server>/winUpdate/Norvu_TV_Sender.txt" and ".exe"; "" for a server that is not valid.
std::string UpdateVersionUrl(const std::string& server);
std::string UpdateInstallerUrl(const std::string& server);
// "Download": opens the installer address in the browser (one argument to
// the opener); false when the server is not valid or nothing could start.
bool OpenUpdateInstaller(const std::string& server);

// Limits of one fetch; tests scale them down.
constexpr int kUpdateConnectTimeoutMs = 10000;
constexpr int kUpdateTotalTimeoutMs = 30000;
constexpr size_t kUpdateBodyLimit = 4096;
struct UpdateFetchLimits {
  int connectMs = kUpdateConnectTimeoutMs;
  int totalMs = kUpdateTotalTimeoutMs;
  size_t bodyLimit = kUpdateBodyLimit;
};

// The body of one fetch: data always holds one byte more than length, a
// terminating zero. The block is malloc'ed; its owner frees it.
struct DownloadBuffer {
  char* data = nullptr;
  size_t length = 0;
  size_t limit = kUpdateBodyLimit;
};
// libcurl's write callback: appends the piece; 0 (which ends the transfer)
// when the block would pass its limit or cannot grow, keeping what it has.
size_t CurlWriteCallback(char* data, size_t size, size_t count, void* buffer);

// One GET of url. A whole 200 answer of at least one byte that holds "."
// becomes versionText (line ends included); anything else leaves it as it
// was. *stop (when given) ends the transfer. Always true.
bool HttpGetText(const std::string& url, std::wstring& versionText, const UpdateFetchLimits& limits = {},
                 const std::atomic<bool>* stop = nullptr);

class UpdateFetcher {
 public:
  explicit UpdateFetcher(UpdateFetchLimits limits = UpdateFetchLimits()) : m_limits(limits) {}
  ~UpdateFetcher();
  UpdateFetcher(const UpdateFetcher&) = delete;
  UpdateFetcher& operator=(const UpdateFetcher&) = delete;

  // Ends a fetch that still runs, empties the version text and fetches the
  // version file of server on the worker; wake (may be empty) is called on
  // the worker when it is done. A server that is not valid fetches nothing.
  void Start(const std::string& server, std::function<void()> wake);
  bool Done() const { return m_done.load(); }
  bool WaitDone(int ms);
  std::wstring VersionText() const;
  void Stop();

 private:
  UpdateFetchLimits m_limits;
  std::thread m_worker;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_done{true};
  mutable std::mutex m_lock;
  std::condition_variable m_doneWake;
  std::wstring m_text;
};

}  // namespace sender

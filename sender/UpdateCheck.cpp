#include "UpdateCheck.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/win/Process.h"
#include "platform/win/Text.h"

namespace sender {

const char* const kUpdateProgramFolder = "Norvu_TV_Sender";
const char* const kUpdateUserAgent = "libcurl-agent/1.0";

namespace {

// The decimal number at text[at], stopping at the first non-digit; 0 without digits.
uint64_t NumberAt(const std::string& text, size_t at) {
  uint64_t n = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    if (n < UINT32_MAX) n = n * 10 + static_cast<uint64_t>(text[at] - '0');
  }
  return n;
}

std::string UpdateUrl(const std::string& server, const char* extension) {
  if (!IsValidUpdateServer(server)) return std::string();
  return "http://" + server + "/winUpdate/" + kUpdateProgramFolder + extension;
}

int StopOnRequest(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* flag = static_cast<const std::atomic<bool>*>(stop);
  return flag != nullptr && flag->load() ? 1 : 0;
}

}  // namespace

std::string FormatVersionText() {
  const auto& p = kSenderFileVersion.part;
  return " v" + std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
         std::to_string(p[3]);
}

int32_t CompareVersion(const std::string& versionText, const FileVersion& own) {
  if (versionText.empty()) return -1;
  const size_t first = versionText[0] == 'v' ? 1 : 0;
  if (versionText.size() - first >= kMaxVersionTextChars) return -1;
  uint64_t parts[4] = {NumberAt(versionText, first), 0, 0, 0};
  size_t at = first;
  for (int i = 1; i < 4; ++i) {
    at = versionText.find('.', at);
    if (at == std::string::npos) break;  // a missing part reads 0
    parts[i] = NumberAt(versionText, ++at);
  }
  for (int i = 0; i < 4; ++i) {
    if (parts[i] != own.part[i]) return parts[i] > own.part[i] ? 1 : -1;
  }
  return 0;
}

int32_t EvaluateUpdateVersion(const std::wstring& versionText, const FileVersion& own) {
  const std::string text = plat::win::ToNarrow(versionText);
  if (text.size() < 4 || text[1] != '.' || text[3] != '.' || text.size() >= kMaxVersionTextChars) return -1;
  return CompareVersion("v" + text, own) < 1 ? 0 : 1;
}

bool IsValidUpdateServer(const std::string& server) {
  const size_t colon = server.find(':');
  const std::string host = server.substr(0, colon);
  if (host.empty() || host.front() == '-' || host.front() == '.') return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  if (colon == std::string::npos) return true;
  const std::string port = server.substr(colon + 1);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  const long n = std::strtol(port.c_str(), nullptr, 10);
  return n >= 1 && n <= 65535;
}

std::string UpdateVersionUrl(const std::string& server) { return UpdateUrl(server, ".txt"); }
std::string UpdateInstallerUrl(const std::string& server) { return UpdateUrl(server, ".exe"); }

bool OpenUpdateInstaller(const std::string& server) {
  const std::string url = UpdateInstallerUrl(server);
  return !url.empty() && plat::win::ShellOpen(url, "");
}

size_t CurlWriteCallback(char* data, size_t size, size_t count, void* buffer) {
  auto* b = static_cast<DownloadBuffer*>(buffer);
  if (count != 0 && size > SIZE_MAX / count) return 0;
  const size_t piece = size * count;
  if (piece > b->limit || b->length > b->limit - piece) return 0;
  char* grown = static_cast<char*>(std::realloc(b->data, b->length + piece + 1));
  if (grown == nullptr) return 0;  // what was collected stays
  b->data = grown;
  std::memcpy(b->data + b->length, data, piece);
  b->length += piece;
  b->data[b->length] = '\0';
  return piece;
}

bool HttpGetText(const std::string& url, std::wstring& versionText, const UpdateFetchLimits& limits,
                 const std::atomic<bool>* stop) {
  // Once per process: curl_global_init is not safe to run beside another thread's transfer.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_ALL);
  if (initialised != CURLE_OK) return true;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return true;
  DownloadBuffer body;
  body.limit = limits.bodyLimit;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CurlWriteCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUpdateUserAgent);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectMs));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalMs));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, StopOnRequest);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (result == CURLE_OK && status == 200 && body.length > 0 && std::memchr(body.data, '.', body.length) != nullptr) {
    versionText = plat::win::ToWide(std::string(body.data, body.length));
  }
  std::free(body.data);
  return true;
}

UpdateFetcher::~UpdateFetcher() { Stop(); }

void UpdateFetcher::Start(const std::string& server, std::function<void()> wake) {
  Stop();
  m_stop = false;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_text.clear();
    m_done = false;
  }
  const std::string url = UpdateVersionUrl(server);
  m_worker = std::thread([this, url, wake = std::move(wake)] {
    std::wstring text;
    if (!url.empty()) HttpGetText(url, text, m_limits, &m_stop);
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_text = text;
      m_done = true;
      m_doneWake.notify_all();
    }
    if (wake) wake();
  });
}

bool UpdateFetcher::WaitDone(int ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_doneWake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_done.load(); });
}

std::wstring UpdateFetcher::VersionText() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_text;
}

void UpdateFetcher::Stop() {
  if (!m_worker.joinable()) return;
  m_stop = true;
  m_worker.join();
}

}  // namespace sender

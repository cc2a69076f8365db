#include "platform/winsat/WinSat.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/win/FileSystem.h"
#include "platform/win/ServiceScript.h"
#include "platform/win/ShellFolders.h"

namespace plat::winsat {

namespace {

constexpr const char* kStoreFolder = "WinSAT";
constexpr const char* kStoreFile = "Formal.Assessment (Recent).WinSAT.xml";
constexpr const char* kScriptLayer = "winsat";
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x80004004);  // E_ABORT

std::mutex g_lock;
std::string g_storeOverride;
AssessmentToolFactory g_factory;

// Keeps a reference to the sink for as long as an event for it is on its way.
class SinkRef {
 public:
  explicit SinkRef(IWinSATInitiateEvents* sink) : m_sink(sink) {
    if (m_sink != nullptr) m_sink->AddRef();
  }
  SinkRef(const SinkRef& other) : SinkRef(other.m_sink) {}
  SinkRef& operator=(const SinkRef&) = delete;
  ~SinkRef() {
    if (m_sink != nullptr) m_sink->Release();
  }
  IWinSATInitiateEvents* operator->() const { return m_sink; }

 private:
  IWinSATInitiateEvents* m_sink;
};

class NoTool : public AssessmentTool {
 public:
  bool Start(Update, Complete) override { return false; }
  void Cancel() override {}
};

class ScriptedTool : public AssessmentTool {
 public:
  explicit ScriptedTool(AssessmentScript script) : m_script(std::move(script)) {}
  ~ScriptedTool() override { Cancel(); }

  bool Start(Update update, Complete complete) override {
    if (m_script.failStart || m_thread.joinable()) return false;
    try {
      m_thread = std::thread([this, update = std::move(update), complete = std::move(complete)] {
        Run(update, complete);
      });
    } catch (...) {
      return false;
    }
    return true;
  }

  void Cancel() override {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_cancelled = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  // false when cancelled during the pause.
  bool Pause() {
    std::unique_lock<std::mutex> hold(m_lock);
    return !m_wake.wait_for(hold, std::chrono::milliseconds(m_script.intervalMs), [this] { return m_cancelled; });
  }

  void Run(const Update& update, const Complete& complete) {
    for (const auto& tick : m_script.ticks) {
      if (!Pause()) {
        complete(kCancelled);
        return;
      }
      update(tick.first, tick.second);
    }
    if (!Pause()) {
      complete(kCancelled);
      return;
    }
    if (!m_script.storeFrom.empty()) {
      auto text = plat::win::ReadWholeFile(m_script.storeFrom);
      const std::string path = RecentAssessmentPath();
      const size_t slash = path.rfind('/');
      if (text && slash != std::string::npos) plat::win::CreateFolderWithParents(path.substr(0, slash));
      if (!text || !plat::win::ReplaceFileContents(path, *text)) {
        complete(E_FAIL);
        return;
      }
    }
    complete(m_script.result);
  }

  AssessmentScript m_script;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_cancelled = false;
  std::thread m_thread;
};

std::unique_ptr<AssessmentTool> DefaultTool() {
  auto lines = plat::win::ServiceScriptLines(kScriptLayer);
  if (!lines || lines->empty()) return MakeNoAssessmentTool();
  std::string text;
  for (const std::string& line : *lines) text += line + "\n";
  AssessmentScript parsed;
  if (!parsed.Parse(text)) return MakeNoAssessmentTool();
  return MakeScriptedAssessmentTool(parsed);
}

std::string NodeText(xmlNodePtr node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr) return std::string();
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

}  // namespace

bool XmlNodeList::nextNode(std::string& text) {
  if (m_next >= m_texts.size()) return false;
  text = m_texts[m_next++];
  return true;
}

std::string RecentAssessmentPath() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_storeOverride.empty()) return g_storeOverride;
  }
  return plat::win::JoinPath(plat::win::JoinPath(plat::win::GetPlatformStoreFolder(), kStoreFolder), kStoreFile);
}

void SetRecentAssessmentPath(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_storeOverride = path;
}

HRESULT CQueryWinSAT::get_XML(const std::string& xpath, const std::string& xsl, std::unique_ptr<XmlNodeList>* nodes) {
  if (nodes == nullptr) return E_POINTER;
  nodes->reset();
  if (!xsl.empty()) return E_FAIL;
  auto text = plat::win::ReadWholeFile(RecentAssessmentPath());
  if (!text) return E_NO_ASSESSMENT;
  // No network and no external entities: the store is only ever read as it stands.
  xmlDocPtr doc = xmlReadMemory(text->data(), static_cast<int>(text->size()), "winsat.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return E_FAIL;
  HRESULT hr = E_FAIL;
  std::vector<std::string> texts;
  if (xmlXPathContextPtr context = xmlXPathNewContext(doc)) {
    context->node = reinterpret_cast<xmlNodePtr>(doc);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    if (result != nullptr && result->type == XPATH_NODESET) {
      if (result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) texts.push_back(NodeText(result->nodesetval->nodeTab[i]));
      }
      hr = S_OK;
    }
    if (result != nullptr) xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
  }
  xmlFreeDoc(doc);
  if (hr == S_OK) *nodes = std::make_unique<XmlNodeList>(std::move(texts));
  return hr;
}

bool AssessmentScript::Parse(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word[0] == '#') continue;
    if (word == "tick") {
      uint32_t current = 0, total = 0;
      if (!(words >> current >> total)) return false;
      ticks.emplace_back(current, total);
    } else if (word == "interval") {
      if (!(words >> intervalMs)) return false;
    } else if (word == "result") {
      std::string value;
      if (!(words >> value)) return false;
      char* end = nullptr;
      long long v = std::strtoll(value.c_str(), &end, 0);
      if (*end != '\0') return false;
      result = static_cast<HRESULT>(static_cast<uint32_t>(v));
    } else if (word == "store") {
      std::getline(words >> std::ws, storeFrom);
      if (storeFrom.empty()) return false;
    } else if (word == "no-start") {
      failStart = true;
    } else {
      return false;
    }
  }
  return true;
}

std::unique_ptr<AssessmentTool> MakeNoAssessmentTool() { return std::make_unique<NoTool>(); }

std::unique_ptr<AssessmentTool> MakeScriptedAssessmentTool(const AssessmentScript& script) {
  return std::make_unique<ScriptedTool>(script);
}

AssessmentToolFactory SetAssessmentToolFactory(AssessmentToolFactory factory) {
  std::lock_guard<std::mutex> hold(g_lock);
  AssessmentToolFactory previous = std::move(g_factory);
  g_factory = std::move(factory);
  return previous;
}

CInitiateWinSAT::CInitiateWinSAT(EventPoster poster) : m_poster(std::move(poster)) {}

CInitiateWinSAT::~CInitiateWinSAT() {
  if (m_tool) m_tool->Cancel();
}

HRESULT CInitiateWinSAT::InitiateFormalAssessment(IWinSATInitiateEvents* sink, void* /*parent*/) {
  if (sink == nullptr || !m_poster) return E_POINTER;
  if (m_tool) return E_BUSY;
  AssessmentToolFactory factory;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    factory = g_factory;
  }
  std::unique_ptr<AssessmentTool> tool = factory ? factory() : DefaultTool();
  if (!tool) return E_NO_TOOL;
  SinkRef ref(sink);
  EventPoster poster = m_poster;
  auto update = [poster, ref](uint32_t current, uint32_t total) {
    poster([ref, current, total] { ref->WinSATUpdate(current, total, std::wstring()); });
  };
  auto complete = [poster, ref](HRESULT hr) {
    poster([ref, hr] { ref->WinSATComplete(hr, std::wstring()); });
  };
  if (!tool->Start(update, complete)) return E_NO_TOOL;
  m_tool = std::move(tool);
  return S_OK;
}

HRESULT CInitiateWinSAT::CancelAssessment() {
  if (!m_tool) return E_FAIL;
  m_tool->Cancel();
  return S_OK;
}

}  // namespace plat::winsat

#pragma once
// The system assessment tool's two objects: the query of the most recent
// assessment (CQueryWinSAT) and the start of a formal one (CInitiateWinSAT),
// with the event sink a caller hands the latter.
//
// The recent assessment is a file in the tool's own layout (an XML document
// whose root is <WinSAT>, scores under WinSAT/WinSPR), kept in the platform's
// store folder; get_XML evaluates an XPath over it with libxml2. This platform
// has no assessment tool of its own: by default no file exists and a formal
// assessment fails to start. Tests put a store file there and script the tool
// (ticks, a result code, optionally the store file it writes).
//
// Threads: create and call the objects on the UI thread. A running tool works
// on a thread of its own and hands every event to the poster given to
// CInitiateWinSAT, which must run it on the UI thread (the wizard passes its
// window's CallAfter); the sink is therefore only ever called there. There is
// no COM here: the apartment set-up of the original calls has no counterpart.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::winsat {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
// The store file is missing or cannot be read.
constexpr HRESULT E_NO_ASSESSMENT = static_cast<HRESULT>(0x80070002);
// No assessment tool on this machine.
constexpr HRESULT E_NO_TOOL = static_cast<HRESULT>(0x80040154);
// An assessment runs already.
constexpr HRESULT E_BUSY = static_cast<HRESULT>(0x800700AA);

enum class InterfaceId { Unknown, WinSATInitiateEvents, Other };

// The caller's event sink. Called on the UI thread only.
class IWinSATInitiateEvents {
 public:
  virtual HRESULT QueryInterface(InterfaceId id, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // The assessment ended; hresult < 0 is a failure or a cancel.
  virtual HRESULT WinSATComplete(HRESULT hresult, const std::wstring& description) = 0;
  virtual HRESULT WinSATUpdate(uint32_t currentTick, uint32_t tickTotal, const std::wstring& currentState) = 0;

 protected:
  virtual ~IWinSATInitiateEvents() = default;
};

// The nodes an XPath matched, read in turn.
class XmlNodeList {
 public:
  explicit XmlNodeList(std::vector<std::string> texts) : m_texts(std::move(texts)) {}
  long get_length() const { return static_cast<long>(m_texts.size()); }
  // The next node's text; false after the last.
  bool nextNode(std::string& text);

 private:
  std::vector<std::string> m_texts;
  size_t m_next = 0;
};

// IQueryRecentWinSATAssessment.
class CQueryWinSAT {
 public:
  // The nodes of the most recent assessment that xpath selects (evaluated from
  // the document node); the style sheet must be empty. E_NO_ASSESSMENT without
  // a readable store file, E_FAIL for a document or XPath that cannot be read.
  HRESULT get_XML(const std::string& xpath, const std::string& xsl, std::unique_ptr<XmlNodeList>* nodes);
};

// The store file of the most recent assessment:
// "WinSAT/Formal.Assessment (Recent).WinSAT.xml" in the platform store folder.
std::string RecentAssessmentPath();
// Replaces it for this process (tests); empty goes back to the default.
void SetRecentAssessmentPath(const std::string& path);

// Hands a function to the UI thread; safe to call from any thread.
using EventPoster = std::function<void(std::function<void()>)>;

// What runs a formal assessment. Start returns false when it cannot start;
// otherwise it reports on a thread of its own: update any number of times,
// complete once at the end. Cancel ends a running assessment early (complete
// then carries a failure) and returns when its thread has ended.
class AssessmentTool {
 public:
  using Update = std::function<void(uint32_t currentTick, uint32_t tickTotal)>;
  using Complete = std::function<void(HRESULT hresult)>;
  virtual ~AssessmentTool() = default;
  virtual bool Start(Update update, Complete complete) = 0;
  virtual void Cancel() = 0;
};

// A scripted assessment, from text lines (the "winsat" lines of the service
// script, HIX_SERVICE_SCRIPT, without that word):
//   tick CURRENT TOTAL   one progress event (in order)
//   interval MS          the pause before each event (default 10)
//   result HRESULT       the result code (decimal or 0x...; default 0)
//   store PATH           before completing, copy PATH over the recent-assessment file
//   no-start             the tool fails to start
struct AssessmentScript {
  std::vector<std::pair<uint32_t, uint32_t>> ticks;
  uint32_t intervalMs = 10;
  HRESULT result = S_OK;
  std::string storeFrom;
  bool failStart = false;
  bool Parse(const std::string& text);
};

std::unique_ptr<AssessmentTool> MakeNoAssessmentTool();
std::unique_ptr<AssessmentTool> MakeScriptedAssessmentTool(const AssessmentScript& script);

// Makes the tool of each formal assessment. The default is the scripted tool
// of the service script's "winsat" lines when it has some, else no tool.
// Replaces the factory (tests) and returns the previous one (empty for the
// default); an empty factory goes back to the default.
using AssessmentToolFactory = std::function<std::unique_ptr<AssessmentTool>()>;
AssessmentToolFactory SetAssessmentToolFactory(AssessmentToolFactory factory);

// IInitiateWinSATAssessment.
class CInitiateWinSAT {
 public:
  explicit CInitiateWinSAT(EventPoster poster);
  // Cancels a running assessment and waits for its thread; events still queued
  // on the UI thread then reach the sink, which they hold a reference to.
  ~CInitiateWinSAT();
  CInitiateWinSAT(const CInitiateWinSAT&) = delete;
  CInitiateWinSAT& operator=(const CInitiateWinSAT&) = delete;

  // Starts the assessment; its events go through the poster to sink, which is
  // kept (AddRef) until the completion has been delivered. parent is unused.
  HRESULT InitiateFormalAssessment(IWinSATInitiateEvents* sink, void* parent);
  HRESULT CancelAssessment();

 private:
  EventPoster m_poster;
  std::unique_ptr<AssessmentTool> m_tool;
};

}  // namespace plat::winsat

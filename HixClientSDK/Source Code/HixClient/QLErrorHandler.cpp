#include "QLErrorHandler.h"

#include <cstdlib>
#include <string>

#include "platform/win/SysError.h"
#include "platform/win/Text.h"

const ErrorCodeRow ErrorCodeTable[] = {
    {-6527001, L"Failed to create object: %s"},
    {-6527002, L"Function reentry is not allowed: %s"},
    {-6527003, L"Out of memory! Failed to allocate %s bytes memory."},
    {-6527004, L"Failed to init object: %s"},
    {-6527005, L"Receiver version is too old to support this operation: %s"},
    {-6528001, L"No TCP connection could be built to IP:%s Port:%s"},
    {-6528002, L"The connection has been gracefully closed."},
    {-6528004, L"It's invliad to specify empty port number vector (vecPort) to OpenConnect()."},
    {-6528005, L"Previous network thread is still busy at closing itself, please wait a moment then retry."},
    {-6528006, L"It's OK to build connection, but server handshake was failed. This problem is probably caused by "
               L"anti-virus or firewall software."},
    {-6528101, L"%s command failed to receive response packet within %s seconds."},
    {-6528102, L"Device ROLL aliveness message timeout."},
    {-6528103, L"Device returned fail on getting video position."},
    {-6528105, L"Device returned fail on getting video duration."},
    {-6528104, L"Can't init any UDP broadcast socket between this port range: %s"},
    {-6528201, L"Failed to open screen capture engine: %s"},
    {-6528202, L"Failed to start screen capture engine."},
    {-6528203, L"Already tried to send image block several times, but still failed."},
    {-6528205, L"Failed to load JPEG encoder library."},
    {-6528206, L"Failed to open jpeg file engine: %s"},
    {-6528301, L"Login rejected. User name = %s, Password = %s"},
    {-6528302, L"Unable to start play image due to device is occupied."},
    {-6528303, L"Device returned fail on stopping play image."},
    {-6528304, L"Device returned fail on playing video stream."},
    {-6528305, L"No available inbound port could be found for video. Please check your firewall setting."},
    {-6528306, L"HixClient is disconnected."},
    {-6528307, L"Device returned fail on stopping video stream."},
    {-6528308, L"Device returned fail on pausing video stream."},
    {-6528309, L"Device returned fail on setting video volume."},
    {-6528310, L"Device returned fail on seeking video stream."},
    {-6528313, L"Can't open video file: %s"},
    {-6528314, L"Unsupported video file format."},
    {-6528315, L"Internal error - Failed to convert video offset: %s"},
    {-6528316, L"The projector is in the conference mode. Only the conference admin can assign someone to project."},
    {-6528317, L"There is already a %s logged in."},
    {-6528318, L"Device returned fail on hiding screen."},
    {-6528319, L"Internal error - BackupAccel() failed."},
    {-6528320, L"Failed to change Windows display setting for better projection performance: %s."},
    {-6528321, L"Device returned fail on changing value -> name:%s, value:%s"},
    {-6528322, L"Failed to create log file \"%s\""},
    {-6528323, L"Device is busy. Can't play video at this moment."},
    {-6528324, L"This program does not have JPEG encoder for device JPEG image requirement."},
    {-6528325, L"File does not exist: %s"},
    {-6528326, L"Receiver is too old to support network quality in prebuf mode."},
    {-6528401, L"Unable to proceed this operation due to Ruvo component is not installed."},
    {-6528402, L"Internal error - no start function."},
    {-6528403, L"Internal error - no stop function."},
    {-6528405, L"Your Ruvo version is too old to run this function. Please upgrade it!"},
    {-6528406, L"Internal error - can't start Ruvo."},
    {-6528501, L"SVLInit() failed at port: %s"},
    {-6528502, L"SVLShutdown() failed."},
    {-6528503, L"SVLRegister() failed to register file: %s"},
    {-6528504, L"SVLDeregister() failed to unregister file: %s"},
    {-6528505, L"Video streaming server is not running."},
    {-6528506, L"Video streaming server can not have multiple instances"},
    {-6528507, L"SVL dll functions loading failure."},
    {-6528601, L"SVLTRegister() failed."},
    {-6528602, L"SVLTDeregister failed."},
    {-6528603, L"SVLT not enabled."},
    {-6528604, L"SVLT dll functions loading failure."},
    {0, nullptr},
};

namespace {
// The rendered text of a table row is cut to what fits a buffer of this many wide
// characters, terminator included.
constexpr size_t kErrorTextBufferChars = 1024;
}  // namespace

const wchar_t* FindErrorFormat(int32_t code) {
  for (const ErrorCodeRow* row = ErrorCodeTable; row->format != nullptr; ++row) {
    if (row->code == code) return row->format;
  }
  return nullptr;
}

std::wstring FormatErrorText(const wchar_t* format, const std::wstring& arg1, const std::wstring& arg2) {
  // The arguments are put in by hand: the C library's wide printf would read a wide
  // string's "%s" as a narrow one.
  const size_t limit = kErrorTextBufferChars - 1;
  std::wstring out;
  int next = 0;
  for (const wchar_t* p = format; *p != L'\0' && out.size() < limit; ++p) {
    if (p[0] == L'%' && p[1] == L's') {
      out += next == 0 ? arg1 : (next == 1 ? arg2 : std::wstring());
      ++next;
      ++p;
    } else if (p[0] == L'%' && p[1] == L'%') {
      out += L'%';
      ++p;
    } else {
      out += *p;
    }
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

QLErrorHandler::QLErrorHandler() : m_pLogger(&m_embeddedLogger) {}

QLErrorHandler::~QLErrorHandler() = default;

int QLErrorHandler::SetError(int code, const wchar_t* arg1, const wchar_t* arg2, const char* sourcePath,
                             int sourceLine) {
  boost::recursive_mutex::scoped_lock guard(m_errorLock);
  m_error.code = code;
  m_error.arg1 = arg1 != nullptr ? arg1 : L"";
  m_error.arg2 = arg2 != nullptr ? arg2 : L"";
  m_error.sourceLine = sourceLine;
  if (code < 0) {
    m_error.sourceFile =
        plat::win::ToWide(plat::win::BaseName(std::string(sourcePath != nullptr ? sourcePath : "")));
    const std::wstring text = GetErrorString();
    Logger* logger = m_pLogger;
    if (logger != nullptr && logger->Accepts(LOG_ERROR)) {
      logger->Dispatch(LOG_ERROR, "ErrorCode=%d -> %s", code, plat::win::ToNarrow(text).c_str());
    }
  }
  return code;
}

std::wstring QLErrorHandler::GetErrorString() {
  boost::recursive_mutex::scoped_lock guard(m_errorLock);
  m_error.text = RenderLocked();
  return m_error.text;
}

std::wstring QLErrorHandler::RenderLocked() {
  const std::wstring location = LocationLocked();
  std::wstring text;
  if (m_error.code >= 0) {
    text = L"OK";
  } else if (const wchar_t* format = FindErrorFormat(m_error.code)) {
    text = FormatErrorText(format, m_error.arg1, m_error.arg2);
  } else {
    text = plat::win::SystemErrorText(-m_error.code) + m_error.arg1;
  }
  text += L" [";
  text += location;
  text += L"]";
  return text;
}

int QLErrorHandler::GetErrorCode() {
  boost::recursive_mutex::scoped_lock guard(m_errorLock);
  return m_error.code;
}

std::wstring QLErrorHandler::GetErrorLocation() {
  boost::recursive_mutex::scoped_lock guard(m_errorLock);
  return LocationLocked();
}

std::wstring QLErrorHandler::LocationLocked() {
  m_error.lineText = std::to_wstring(m_error.sourceLine);
  m_locationText = m_error.sourceFile + L":" + m_error.lineText;
  return m_locationText;
}

// Save, restore and copy serve clean-up on the owning thread; they still take the error
// locks (one at a time, never nested) so that a part's thread setting its error at the
// same moment cannot tear the strings.
void QLErrorHandler::SaveError() {
  boost::recursive_mutex::scoped_lock guard(m_errorLock);
  m_saved = m_error;
}

void QLErrorHandler::RestoreError() {
  boost::recursive_mutex::scoped_lock guard(m_errorLock);
  m_error = m_saved;
}

void QLErrorHandler::CopyError(QLErrorHandler* other) {
  if (other == nullptr || other == this) return;
  ErrorRecord copy;
  {
    boost::recursive_mutex::scoped_lock guard(other->m_errorLock);
    copy = other->m_error;
  }
  boost::recursive_mutex::scoped_lock guard(m_errorLock);
  m_error = std::move(copy);
}

void QLErrorHandler::SetLogger(Logger* logger) { m_pLogger = logger; }

Logger* QLErrorHandler::GetLogger() { return m_pLogger; }

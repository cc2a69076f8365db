#pragma once
// Base of every library class: keeps the object's last error, renders it and logs it.
#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <string>

#include "ErrorCodes.h"
#include "Logger.h"

struct ErrorCodeRow {
  int32_t code;
  const wchar_t* format;  // at most two "%s", argument 1 first
};

// The table of error texts, ended by a row with code 0.
extern const ErrorCodeRow ErrorCodeTable[];
// The row's format for a code, or nullptr when the code is not in the table.
const wchar_t* FindErrorFormat(int32_t code);
// Substitutes the two arguments into a format's "%s" places, cut at 1,024 wide characters.
std::wstring FormatErrorText(const wchar_t* format, const std::wstring& arg1, const std::wstring& arg2);

class QLErrorHandler {
 public:
  QLErrorHandler();
  QLErrorHandler(const QLErrorHandler&) = delete;
  QLErrorHandler& operator=(const QLErrorHandler&) = delete;

  // The current error as text. A copy, so that no other thread can change it under the caller.
  virtual std::wstring GetErrorString();
  virtual int GetErrorCode();
  virtual void SaveError();
  virtual void RestoreError();
  virtual void CopyError(QLErrorHandler* other);
  virtual std::wstring GetErrorLocation();
  virtual void SetLogger(Logger* logger);
  virtual Logger* GetLogger();

  // Records an error (code < 0) or a result (code >= 0) and returns the code.
  int SetError(int code, const wchar_t* arg1, const wchar_t* arg2, const char* sourcePath, int sourceLine);
  int SetError(int code, const std::wstring& arg1, const std::wstring& arg2, const char* sourcePath, int sourceLine) {
    return SetError(code, arg1.c_str(), arg2.c_str(), sourcePath, sourceLine);
  }

 protected:
  ~QLErrorHandler();

 private:
  std::wstring RenderLocked();
  std::wstring LocationLocked();

  // One recorded error: the current one, and the one SaveError keeps.
  struct ErrorRecord {
    int32_t code = 0;
    std::wstring text;  // the last rendering
    std::wstring arg1;
    std::wstring arg2;
    int32_t sourceLine = 0;
    std::wstring sourceFile;
    std::wstring lineText;
  };
  ErrorRecord m_error;
  ErrorRecord m_saved;
  std::wstring m_locationText;
  Logger* m_pLogger;
  Logger m_embeddedLogger;
  boost::recursive_mutex m_errorLock;
};

// Records an error on this object with the raising site's location and evaluates to the code.
#define HIX_SET_ERROR(code, arg1, arg2) this->SetError((code), (arg1), (arg2), __FILE__, __LINE__)
#define HIX_CLEAR_ERROR() this->SetError(0, L"", L"", __FILE__, __LINE__)

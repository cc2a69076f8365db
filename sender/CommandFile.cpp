#include "CommandFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/FileSystem.h"
#include "platform/win/Text.h"

using plat::win::ToNarrow;

namespace sender {

namespace {

// The token that starts at pos: up to the next blank or the end; empty when
// the command line does not reach pos.
std::wstring TokenAt(const std::wstring& line, size_t pos, size_t* end = nullptr) {
  if (pos >= line.size()) {
    if (end != nullptr) *end = line.size();
    return L"";
  }
  size_t stop = line.find(L' ', pos);
  if (stop == std::wstring::npos) stop = line.size();
  if (end != nullptr) *end = stop;
  return line.substr(pos, stop - pos);
}

// The token three characters behind an option (the option and one separator).
std::wstring ValueOf(const std::wstring& line, const wchar_t* option, size_t* end = nullptr) {
  const size_t at = line.find(option);
  if (at == std::wstring::npos) {
    if (end != nullptr) *end = line.size();
    return L"";
  }
  return TokenAt(line, at + 3, end);
}

// A path token: a leading double quote keeps blanks up to the next quote;
// quote characters are not stored.
std::wstring PathAt(const std::wstring& line, size_t pos) {
  if (pos >= line.size()) return L"";
  if (line[pos] != L'"') return TokenAt(line, pos);
  const size_t close = line.find(L'"', pos + 1);
  if (close == std::wstring::npos) return line.substr(pos + 1);
  return line.substr(pos + 1, close - pos - 1);
}

void Put(CommandFileStream& s, const char* text, const std::wstring& value) {
  WriteStringToStream(s, text);
  WriteStringToStream(s, ToNarrow(value));
}

}  // namespace

void CommandFileStream::Close() {
  if (m_file != nullptr) {
    if (std::fclose(m_file) != 0) m_failed = true;
    m_file = nullptr;
  }
}

void CommandFileStream::Write(const std::string& text) {
  if (m_file == nullptr) {
    m_failed = true;
    return;
  }
  for (char c : text) {
    if (c == '\n' && std::fputc('\r', m_file) == EOF) m_failed = true;
    if (std::fputc(c, m_file) == EOF) m_failed = true;
  }
}

bool CommandFileStream::ReadLine(std::string& line, size_t maxChars) {
  line.clear();
  if (m_file == nullptr) return false;
  int c = std::fgetc(m_file);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::fgetc(m_file)) {
    if (line.size() < maxChars) line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void OpenCommandFileStream(CommandFileStream& stream, const std::wstring& path, int mode) {
  stream.Close();
  stream.m_failed = false;
  const std::string p = ToNarrow(path);
  if (mode == kCommandFileWrite) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, plat::win::kUserFileMode);
    if (fd < 0) return;
    // A file left by an older writer with a looser mode is narrowed too.
    ::fchmod(fd, plat::win::kUserFileMode);
    stream.m_file = ::fdopen(fd, "wb");
    if (stream.m_file == nullptr) ::close(fd);
  } else if (mode == kCommandFileRead) {
    stream.m_file = std::fopen(p.c_str(), "rbe");
  }
}

void WriteStringToStream(CommandFileStream& stream, const std::string& text) { stream.Write(text); }

int WriteCommandFile(CommandFileStream& s, const std::wstring& line) {
  if (line.find(L"-C") != std::wstring::npos) {
    size_t addressEnd = 0;
    const std::wstring address = ValueOf(line, L"-C", &addressEnd);
    Put(s, "Action=Login\nIP=", address);
    Put(s, "\nLoginCode=", TokenAt(line, addressEnd + 1));
    return 1;
  }
  if (line.find(L"-P") != std::wstring::npos) {
    std::wstring quarter;
    const size_t o = line.find(L"-o");
    if (o != std::wstring::npos && o + 3 < line.size()) quarter = line.substr(o + 3, 1);
    Put(s, "Action=Presentation\nIP=", ValueOf(line, L"-P"));
    Put(s, "\nID=", quarter);
    Put(s, "\nName=", ValueOf(line, L"-u"));
    Put(s, "\nLoginCode=", ValueOf(line, L"-c"));
    return 1;
  }
  if (line.find(L"-V") != std::wstring::npos) {
    size_t addressEnd = 0;
    const std::wstring address = ValueOf(line, L"-V", &addressEnd);
    Put(s, "Action=Video\nIP=", address);
    Put(s, "\nPath=", PathAt(line, addressEnd + 1));
    Put(s, "\nName=", ValueOf(line, L"-u"));
    Put(s, "\nLoginCode=", ValueOf(line, L"-c"));
    return 1;
  }
  if (line.find(L"-X") != std::wstring::npos) {
    Put(s, "Action=Stop\nIP=", ValueOf(line, L"-X"));
    return 1;
  }
  if (line.find(L"-F") != std::wstring::npos) {
    Put(s, "Action=Pause\nIP=", ValueOf(line, L"-F"));
    return 1;
  }
  if (line.find(L"-A") != std::wstring::npos) {
    WriteStringToStream(s, "Action=StopAll");
    return 1;
  }
  if (line.find(L"-K") != std::wstring::npos) {
    WriteStringToStream(s, "Action=Exit");
    return 1;
  }
  return -1;
}

std::wstring ReadCommandFileValue(CommandFileStream& stream, const std::wstring& key) {
  std::string line;
  if (!stream.ReadLine(line, kCommandLineMaxChars)) return L"";
  const std::wstring text = plat::win::ToWide(line);
  const size_t at = text.find(key);
  if (at == std::wstring::npos) return L"";
  return text.substr(at + key.size());
}

std::wstring JoinCommandLine(int argc, const char* const* argv) {
  std::wstring line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += L' ';
    const std::wstring arg = plat::win::ToWide(argv[i]);
    if (arg.find(L' ') != std::wstring::npos) {
      line += L'"' + arg + L'"';
    } else {
      line += arg;
    }
  }
  return line;
}

}  // namespace sender

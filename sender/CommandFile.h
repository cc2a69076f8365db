#pragma once
// The command file that a start with automation options leaves for the
// running sender: "commandline.txt" in the "velnor" folder of the user's
// local application data. The writer and the reader are here; the running
// sender's command-file executor (Automation.h) reads it back.
//
// The file holds the receiver's login code, so it is created for the user
// alone (0600), and an existing file is narrowed to that. It is a text file:
// every line but the last ends in CR LF on disk, and values are stored as
// UTF-8 (this platform's ANSI code page), so paths and names outside Latin-1
// survive the trip.
#include <cstdio>
#include <string>

namespace sender {

constexpr const wchar_t* kCommandFolderName = L"velnor";
constexpr const wchar_t* kCommandFileName = L"commandline.txt";
// Modes of OpenCommandFileStream.
constexpr int kCommandFileWrite = 1;
constexpr int kCommandFileRead = 2;
// Longest line the reader takes, in bytes; the rest of a longer line is skipped.
constexpr size_t kCommandLineMaxChars = 1023;

// A text-mode stream on the command file: "\n" is written as CR LF and CR LF
// reads back as one line end.
class CommandFileStream {
 public:
  CommandFileStream() = default;
  ~CommandFileStream() { Close(); }
  CommandFileStream(const CommandFileStream&) = delete;
  CommandFileStream& operator=(const CommandFileStream&) = delete;

  bool Fail() const { return m_file == nullptr || m_failed; }
  bool IsOpen() const { return m_file != nullptr; }
  void Close();
  // Appends text, line ends translated; sets the failure state on an error.
  void Write(const std::string& text);
  // The next line without its line end, at most maxChars bytes of it (the
  // rest of a longer line is skipped); false at the end of the file.
  bool ReadLine(std::string& line, size_t maxChars);

 private:
  friend void OpenCommandFileStream(CommandFileStream&, const std::wstring&, int);
  std::FILE* m_file = nullptr;
  bool m_failed = false;
};

// Opens the stream on the path: kCommandFileWrite truncates (creating the
// file 0600), kCommandFileRead reads; a failed open leaves the stream failed.
void OpenCommandFileStream(CommandFileStream& stream, const std::wstring& path, int mode);
void WriteStringToStream(CommandFileStream& stream, const std::string& text);
// Writes the action of the first option found (-C, -P, -V, -X, -F, -A, -K) and
// returns 1; -1, with nothing written, when the command line has none.
int WriteCommandFile(CommandFileStream& stream, const std::wstring& commandLine);
// Reads the next line (at most kCommandLineMaxChars bytes of it) and returns
// what follows the first occurrence of the key in it, as UTF-8 read back to
// wide text; empty when the key is not in the line or nothing is left. Every
// call takes one line, found or not.
std::wstring ReadCommandFileValue(CommandFileStream& stream, const std::wstring& key);

// The process's command line as the Windows programs see it: the arguments
// (without the program) joined by blanks, each one that holds a blank in
// double quotes.
std::wstring JoinCommandLine(int argc, const char* const* argv);

}  // namespace sender

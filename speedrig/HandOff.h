#pragma once
// The wizard's hand-on along the first-run chain when its dialog closes, through
// ".\Log.ini" (the current folder's, sections "FLOW" and "LOG"). When the
// sender started the wizard (FLOW/SRLaunchedByClient begins with "1"), it
// starts the network-setup program "Tesk.exe" (noting FLOW/TeskLaunchedByClient
// = 1) unless FLOW/TeskDone begins with "1", or else the program LOG/AppName
// names ("%s.exe"); then, on every close, FLOW/SRLaunchedByClient = 0 and
// FLOW/SRToolDone = 1.
//
// Programs are started from the program folder by absolute path, never through
// a shell or the current folder; a start that fails is not reported. AppName
// must be a bare file name: one with a "/" or ".." in it, and an empty one,
// starts nothing.
#include <string>

namespace speedrig {

constexpr const char* kHandOffFile = "Log.ini";
constexpr size_t kHandOffBufferChars = 1024;

// Whether AppName names a program the hand-on may start.
bool IsBareProgramName(const std::string& appName);

// Runs the hand-on.
void RunHandOff();

}  // namespace speedrig

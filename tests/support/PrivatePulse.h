#pragma once
// A sound server of the test's own: `pulseaudio -n` (no configuration of the
// machine's) with a socket in a temporary folder, two null sinks "Speakers"
// (the default) and "Virtual Cable 1", and its state, runtime and
// configuration folders inside that folder too. PULSE_SERVER points this
// process and every program it starts at it; the machine's own server, if
// any, is never reached. The server is killed by its id at the end.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace hixtest {

class PrivatePulse {
 public:
  PrivatePulse() : m_dir("hix-pulse") {
    const std::string d = m_dir.path();
    const std::string socket = d + "/native";
    std::vector<std::string> argv = {
        "env", "HOME=" + d, "XDG_RUNTIME_DIR=" + d, "XDG_CONFIG_HOME=" + d + "/config",
        "PULSE_RUNTIME_PATH=" + d + "/runtime", "PULSE_STATE_PATH=" + d + "/state",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + d + "/no-bus", "DISPLAY=",
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
        "--realtime=no", "--high-priority=no", "--disable-shm=yes", "--log-target=stderr", "--log-level=error",
        "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
        "-L", "module-null-sink sink_name=Speakers sink_properties=device.description=Speakers",
        "-L", "module-null-sink sink_name=Virtual_Cable_1 sink_properties=device.description=\"Virtual\\ Cable\\ 1\""};
    const char* old = std::getenv("PULSE_SERVER");
    if (old != nullptr) m_oldServer = old;
    m_hadServer = old != nullptr;
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    m_server = std::make_unique<ChildProcess>(argv);
    m_ok = m_server->Started() && WaitFor([&] { return Pactl({"info"}) == 0; }, 20000);
    if (m_ok) Pactl({"set-default-sink", "Speakers"});
  }
  ~PrivatePulse() {
    m_server.reset();
    if (m_hadServer) ::setenv("PULSE_SERVER", m_oldServer.c_str(), 1); else ::unsetenv("PULSE_SERVER");
  }
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  bool Ok() const { return m_ok; }
  const std::string& Dir() const { return m_dir.path(); }

  // pactl against this server; its exit code, its output in *out.
  int Pactl(const std::vector<std::string>& args, std::string* out = nullptr) const {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess p(argv);
    std::string text;
    for (std::string line; !(line = p.ReadLine(10000)).empty() || !p.AtEnd();) text += line + "\n";
    if (out != nullptr) *out = text;
    return p.Wait();
  }
  // The server's sink names, in index order.
  std::vector<std::string> Sinks() const {
    std::string out;
    Pactl({"list", "short", "sinks"}, &out);
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < out.size()) {
      size_t end = out.find('\n', pos);
      if (end == std::string::npos) end = out.size();
      const std::string line = out.substr(pos, end - pos);
      const size_t a = line.find('\t');
      if (a != std::string::npos) names.push_back(line.substr(a + 1, line.find('\t', a + 1) - a - 1));
      pos = end + 1;
    }
    return names;
  }
  std::string DefaultSink() const {
    std::string out;
    Pactl({"get-default-sink"}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // Root mean square of s16 samples that parec records from source for about ms.
  double Loudness(const std::string& source, int ms = 400) const {
    ChildProcess rec({"parec", "-d", source, "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                      "--latency-msec=20"});
    // The first part can still hold what played before the change that is checked.
    rec.ReadBytes(44100 * 4 / 10, 10000);
    const std::string data = rec.ReadBytes(static_cast<size_t>(44100 * 4 * ms / 1000), 10000);
    double sum = 0;
    const size_t n = data.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const int16_t v = static_cast<int16_t>(uint8_t(data[2 * i]) | (uint8_t(data[2 * i + 1]) << 8));
      sum += double(v) * double(v);
    }
    return n == 0 ? -1 : std::sqrt(sum / double(n));
  }
  // A steady sine tone (sox) as a WAV file in the server's folder.
  std::string Tone(int seconds = 60) const {
    const std::string file = m_dir.path() + "/tone.wav";
    ChildProcess sox({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", file, "synth", std::to_string(seconds),
                      "sine", "440", "vol", "0.5"});
    sox.Wait();
    return file;
  }

 private:
  TempDir m_dir;
  std::unique_ptr<ChildProcess> m_server;
  bool m_ok = false;
  bool m_hadServer = false;
  std::string m_oldServer;
};

}  // namespace hixtest

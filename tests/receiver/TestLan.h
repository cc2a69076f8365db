#pragma once
// A small private LAN for tests that broadcast: a bridge in the test process's
// own network namespace (the process must run under tools/in-netns, which gives
// it a namespace with nothing but loopback), and hosts, each a fresh network
// namespace joined to the bridge by a veth pair.
//
// The namespaces have no names: each is held only by a descriptor of this
// process, so they vanish with the process however it ends, and parallel test
// runs cannot collide. The constructor refuses to touch a namespace that has
// any interface besides loopback, so nothing is ever added to the machine's
// real network.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hixemu {

class TestLan {
 public:
  // senderCidr: the bridge's address in the test's namespace, e.g. "10.104.7.1/24".
  // A default route through the bridge makes 255.255.255.255 leave through it, as on a PC.
  explicit TestLan(const std::string& senderCidr);
  ~TestLan();
  TestLan(const TestLan&) = delete;
  TestLan& operator=(const TestLan&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  const std::string& Bridge() const { return bridge_; }

  // Adds a host with this address (e.g. "10.104.7.2/24") and extra routes
  // (e.g. "10.104.7.0/24" for a host on another subnet that must still reach
  // the sender); returns its index, or -1 (see Error).
  int AddHost(const std::string& cidr, const std::vector<std::string>& routes = {});

  // Runs fn on a thread inside the host's namespace and waits for it; sockets
  // made there belong to the host.
  void RunIn(int host, const std::function<void()>& fn);

  // Waits until every bridge port forwards; false after timeoutMs.
  bool WaitForwarding(int timeoutMs);

 private:
  int Command(const std::vector<std::string>& argv);
  int InHost(int host, std::vector<std::string> argv);

  std::string bridge_ = "hixbr0";
  std::string error_;
  std::vector<int> hosts_;  // namespace descriptors
};

// Starts a program (searched on PATH) with an argument vector, its standard
// output and error on the given descriptors (-1: inherited). 0 or the error.
int SpawnProgram(const std::vector<std::string>& argv, int stdoutFd, int stderrFd, pid_t* pid);

// Runs a program (searched on PATH) and waits for it; its exit status, or -1.
// With `output`, collects its standard output there.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// A packet capture (tcpdump) on an interface of the calling process's
// namespace, written to a temporary file.
class PacketCapture {
 public:
  PacketCapture(const std::string& interface, const std::string& filter);
  ~PacketCapture();
  PacketCapture(const PacketCapture&) = delete;
  PacketCapture& operator=(const PacketCapture&) = delete;
  // True once tcpdump reports that it listens.
  bool Ok() const { return pid_ > 0 && listening_; }
  // Ends the capture and returns tcpdump's reading of it (one line per packet, -nn).
  std::vector<std::string> StopAndRead();

 private:
  int pid_ = -1;
  bool listening_ = false;
  std::string path_;
};

}  // namespace hixemu

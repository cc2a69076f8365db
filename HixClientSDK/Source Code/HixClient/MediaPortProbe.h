#pragma once
// The media streams' check that a local server listens: a throw-away framed
// channel to 127.0.0.1 on the port, opened without a dispatcher thread.
#include <cstdint>

class Logger;

// True when a connection to 127.0.0.1:port succeeds within timeoutSeconds.
bool ProbeLocalPort(uint16_t port, int timeoutSeconds, Logger* logger);

#pragma once
// The receiver search: a UDP probe broadcast from a range of ports, and the
// announcements that receivers on the PC's own subnets send back. It runs on
// the caller's thread and needs no open command channel; the command client
// exposes it as CmdClient::DeviceDiscover.
#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "DevAnnounce.h"
#include "QLErrorHandler.h"

// A probe burst leaves at most this often, from one port of the range per burst.
constexpr int kDiscoverProbeIntervalMs = 500;
// A pass that found nothing waits this long before looking again.
constexpr int kDiscoverIdleSleepMs = 30;
// At most this many bound sockets are watched for replies.
constexpr size_t kDiscoverMaxSockets = 64;

// Fills the subnet masks (non-zero ones) and the broadcast addresses
// (255.255.255.255 and address | ~mask of every adapter address); both sets
// are emptied first and hold network-order values. When the adapter list
// cannot be read, only 255.255.255.255 is in the broadcast set.
void ReadDiscoverAdapters(std::set<uint32_t>& masks, std::set<uint32_t>& broadcasts);

// One search. Errors are recorded on `owner` and lines go to its logger.
// `out` is emptied and receives one record per receiver in order of arrival.
// Returns 0 or a negative code.
int RunDeviceDiscover(QLErrorHandler& owner, std::vector<DevAnnounce>& out, const std::atomic<bool>* cancel,
                      bool stopAtFirst, uint16_t firstPort, uint16_t lastPort, int seconds);

#pragma once
// The command channel's keep-alive: what the sender sends, what the receiver
// answers, how often, and when a silent receiver counts as dead.
#include <cstddef>
#include <cstdint>

namespace zep {

// The keep-alive message the sender sends, whole (12 bytes, no terminator).
inline constexpr char kKeepAliveMessage[] = "ybotoodpXKYA";
constexpr size_t kKeepAliveLength = sizeof kKeepAliveMessage - 1;
// The receiver's answer: the channel's custom prefix, then these 4 bytes.
inline constexpr char kAlivePrefix[] = "zepalive";
inline constexpr char kAliveReply[] = "ROLL";
constexpr size_t kAliveReplyLength = sizeof kAliveReply - 1;

// A keep-alive leaves no more often than this.
constexpr uint32_t kKeepAliveIntervalMs = 3000;
// Seconds without any valid frame after which the receiver is declared dead.
constexpr int kDefaultAliveTimeoutSeconds = 20;
// One pass of the keep-alive thread: this many sleeps of this length, ended
// early when the channel stops.
constexpr int kAliveSleepSteps = 30;
constexpr int kAliveSleepStepMs = 30;
// How long a pass waits for the socket to take the message.
constexpr int kAliveWritableWaitMs = 30;
// Peeks at an incomplete answer before it is given up, and the pause between them.
constexpr int kAliveReplyPeekTries = 50;
constexpr int kAliveReplyPeekPauseMs = 30;

// True when more than timeoutSeconds have passed since lastAliveMs. Both
// times are 32-bit tick counts; the difference is taken modulo 2^32, so a
// wrap of the counter changes nothing.
inline bool AliveTimedOut(uint32_t nowMs, uint32_t lastAliveMs, int timeoutSeconds) {
  const uint64_t limit = static_cast<uint64_t>(timeoutSeconds < 0 ? 0 : timeoutSeconds) * 1000u;
  return static_cast<uint64_t>(static_cast<uint32_t>(nowMs - lastAliveMs)) > limit;
}

// True when a keep-alive is due: at once before the first one, then whenever
// kKeepAliveIntervalMs have passed since the last.
inline bool KeepAliveDue(uint32_t nowMs, uint32_t lastSendMs, bool sentBefore) {
  return !sentBefore || static_cast<uint32_t>(nowMs - lastSendMs) >= kKeepAliveIntervalMs;
}

}  // namespace zep

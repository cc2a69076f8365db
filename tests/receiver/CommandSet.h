#pragma once
// The command channel's requests and answers as the receiver sees them: one
// table of codes, time-outs and parameter layouts, shared by the emulator
// (which parses every request strictly by it and builds its answers with it)
// and by the tests (which build the bytes they expect on the wire with it).
//
// A layout is a sequence of fields laid end to end. A field has a fixed size,
// or takes its size from an earlier numeric field (times a multiplier), which
// covers the URLs, forwarded data and capability lists of variable length.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hixemu {

enum class FieldType {
  kU8,
  kU16BE,
  kU16LE,
  kU32BE,
  kU32LE,
  kText,   // zero-padded text; nothing but zeros may follow its first zero
  kBytes,  // taken as they are
  kZero,   // must be all zeros
};

struct Field {
  const char* name;
  FieldType type;
  size_t size;                    // bytes, for kText, kBytes and kZero (numbers have their own size)
  const char* sizeFrom = nullptr;  // the size is this earlier numeric field's value ...
  size_t multiplier = 1;           // ... times this
  const char* lengthOf = nullptr;  // a number that must equal this text field's length
};

using Layout = std::vector<Field>;

// Time-outs that are not a fixed number of seconds.
constexpr int kCallersTimeout = -1;     // the caller passes it
constexpr int kAliveTimeoutLess5 = -2;  // the alive time-out less 5 s (15 s by default)

struct CommandEntry {
  uint8_t request;
  uint8_t answer;
  const char* operation;
  int timeoutSeconds;
  Layout requestLayout;
  Layout answerLayout;
};

// Every request of the command channel, in code order.
const std::vector<CommandEntry>& CommandTable();
const CommandEntry* FindRequest(uint8_t code);
const CommandEntry* FindByAnswer(uint8_t code);

// An event the receiver sends on its own, with its parameter layout.
struct EventEntry {
  uint8_t code;
  const char* handler;
  Layout layout;
};

// Every event of the receiver, in code order.
const std::vector<EventEntry>& EventTable();
const EventEntry* FindEvent(uint8_t code);

struct Value {
  uint64_t number = 0;
  std::string bytes;  // texts and byte fields
};
using Values = std::map<std::string, Value>;

// The size of a field's value: a number's fixed width or the field's bytes.
size_t NumberWidth(FieldType type);

// The number of parameter bytes a frame with this layout needs, judged from
// the bytes received so far: grows as the length fields arrive.
size_t LayoutLength(const Layout& layout, const std::string& soFar);

struct Parsed {
  bool ok = false;
  std::string error;  // the first violation of the layout
  Values values;
  // Convenience readers; 0 or empty for a missing field.
  uint64_t Num(const std::string& name) const;
  std::string Bytes(const std::string& name) const;
  // A text field up to its first zero.
  std::string Text(const std::string& name) const;
};

// Parses parameters strictly: the size must be exact, zero fields zero, texts
// zero-padded, length fields equal to their texts' lengths.
Parsed ParseLayout(const Layout& layout, const std::string& params);

// Builds parameters: numbers from `number`, other fields from `bytes` (texts
// zero-padded or cut to size, bytes padded with zeros). A length field that is
// not given is set from the field that takes its size from it.
std::string BuildLayout(const Layout& layout, const Values& values);

// Shorthands for building Values.
Value Num(uint64_t n);
Value Str(const std::string& s);

}  // namespace hixemu

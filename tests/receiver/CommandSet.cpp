#include "CommandSet.h"

#include <algorithm>

namespace hixemu {

namespace {

using T = FieldType;

Field U8(const char* n) { return Field{n, T::kU8, 1}; }
Field U16(const char* n) { return Field{n, T::kU16BE, 2}; }
Field U32(const char* n) { return Field{n, T::kU32BE, 4}; }
Field Text(const char* n, size_t size) { return Field{n, T::kText, size}; }
Field Raw(const char* n, size_t size) { return Field{n, T::kBytes, size}; }
Field Zero(const char* n, size_t size) { return Field{n, T::kZero, size}; }
Field RawFrom(const char* n, const char* from, size_t multiplier = 1) {
  return Field{n, T::kBytes, 0, from, multiplier};
}
Field LenLE(const char* n, const char* of = nullptr) { return Field{n, T::kU16LE, 2, nullptr, 1, of}; }

const Layout kNone;
const Layout kResult = {U8("result")};
const Layout kSplit = {U8("split")};

std::vector<CommandEntry> MakeTable() {
  return {
      {0x80, 0x81, "GetDeviceCap", 10, kNone,
       {U16("w"), U16("h"), U8("bpp"), Raw("format", 3), U16("iw"), U16("ih"), U8("iabpp"), U8("fbf"), U8("abpp"),
        U8("prebufMode"), U8("fbf2"), U8("fps"), Raw("reserved1", 19), U8("maxVol"), U8("curVol"),
        Raw("reserved2", 2), U8("formatCount"), RawFrom("formats", "formatCount"), U8("extra"),
        U8("recordCount"), RawFrom("records", "recordCount", 20), Raw("tail", 256)}},
      {0x82, 0x83, "GetDeviceStatus", 10, kNone, {Raw("status", 2)}},
      {0x84, 0x85, "Login", 10, {Text("user", 48), Raw("address", 4), Text("password", 8)}, kResult},
      {0x86, 0x87, "StartPlayImage", 10, kSplit, kResult},
      {0x88, 0x89, "StopPlayImage", 10, kSplit, kResult},
      {0x8A, 0x8B, "CheckNCC", 10, kNone, kResult},
      {0x8C, 0x8D, "StartPlayAckImage", 10, kSplit, kResult},
      {0x8E, 0x8F, "SetPreBufTime", 10, {U16("milliseconds"), Zero("zero", 16)}, kResult},
      {0x90, 0x91, "ConnectToDeviceThruIP", 10, kNone, {Raw("announce", 128)}},
      {0x94, 0x95, "PausePlayImage", 10, kSplit, kResult},
      {0x96, 0x97, "ChangeValue", kCallersTimeout, {Raw("name", 32), Raw("value", 32)}, kResult},
      {0x98, 0x99, "GetValue", kCallersTimeout, {Raw("name", 32)}, {Raw("value", 32)}},
      {0x9C, 0x9D, "HideScreen", 10, {U8("value")}, kResult},
      {0x9E, 0x9F, "TestPort", 10, {U8("marker"), U16("port")}, {U8("first"), U8("result")}},
      {0xA0, 0xA1, "PlayVideo", 35, {U8("byte1"), U8("byte2"), LenLE("urlLength", "url"), Text("url", 256)}, kResult},
      {0xA2, 0xA3, "StopVideo", 15, {U8("byte"), LenLE("urlLength"), RawFrom("url", "urlLength"), Raw("status", 4)},
       kResult},
      {0xA4, 0xA5, "PauseVideo", 10, {U8("byte"), LenLE("urlLength"), RawFrom("url", "urlLength")}, kResult},
      {0xA8, 0xA9, "SetVideoVol", 10, {U8("volume")}, kResult},
      {0xAA, 0xAB, "SeekVideo", 10,
       {U8("byte"), Field{"position", T::kU32LE, 4}, Zero("zero", 4), LenLE("urlLength"), RawFrom("url", "urlLength")},
       kResult},
      {0xAC, 0xAD, "GetVideoPos", 10, kNone, {U32("position")}},
      {0xAE, 0xAF, "PlayAudio", kAliveTimeoutLess5, {U32("value"), Text("url", 256), U8("flag"), Zero("zero", 31)},
       kResult},
      {0xB0, 0xB1, "SupervisorLogin", 10, {Text("password", 20)}, kResult},
      {0xB2, 0xB3, "GetKey", 10, kNone, {Raw("key", 4)}},
      {0xB6, 0xB7, "ClearScreen", kCallersTimeout, kSplit, kResult},
      {0xB8, 0xB9, "GetVideoDuration", 10, {Zero("zero", 16)}, {U32("duration"), Raw("rest", 16)}},
      {0xBA, 0xBB, "SetFrameBuffer", 10,
       {U16("width"), U16("height"), U8("depth"), U8("format"), U8("flags"), Zero("zero", 14)},
       {U16("width"), U16("height"), U8("depth"), U8("format"), U8("flags"), Raw("rest", 14)}},
      {0xC0, 0xC1, "ForwardMessage", 15, {U32("id"), U32("size"), Zero("zero", 24), RawFrom("data", "size")},
       {U32("size"), Raw("ignored", 12), RawFrom("reply", "size")}},
  };
}

std::vector<EventEntry> MakeEvents() {
  return {
      {0x70, "OnRefreshScreen", {Raw("data", 15)}},
      {0x86, "OnStartPlayImage", kSplit},
      {0x88, "OnStopPlayImage", {U8("value")}},
      {0x94, "OnPausePlayImage", {U8("value")}},
      {0x96, "OnChangeValue", {Raw("name", 32), Raw("value", 32)}},
      {0x9A, "OnDeviceNotice", {U8("notice")}},
      // The URL is the first urlLength bytes of its 256-byte area.
      {0xA2, "OnStopVideo", {U8("byte"), LenLE("urlLength", "url"), Raw("url", 256), Raw("status", 4)}},
      {0xC0, "OnForwardMessage", {U32("id"), U32("size"), Raw("reserved", 24), RawFrom("data", "size")}},
      {0xF0, "OnRelayCommand", {Raw("data", 7)}},
      {0xF1, "OnKeyboardCommand", {Raw("data", 19)}},
      {0xF2, "OnMouseCommand", {Raw("data", 7)}},
      {0xF5, "OnStringInput", {U16("value"), U16("textLength"), Raw("reserved", 12), RawFrom("text", "textLength")}},
  };
}

uint64_t ReadNumber(FieldType type, const std::string& s, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(s[at + i])); };
  switch (type) {
    case T::kU8: return b(0);
    case T::kU16BE: return (b(0) << 8) | b(1);
    case T::kU16LE: return b(0) | (b(1) << 8);
    case T::kU32BE: return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    case T::kU32LE: return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
    default: return 0;
  }
}

void WriteNumber(FieldType type, uint64_t v, std::string& out) {
  auto put = [&](uint64_t byte) { out.push_back(static_cast<char>(byte & 0xFF)); };
  switch (type) {
    case T::kU8: put(v); break;
    case T::kU16BE: put(v >> 8); put(v); break;
    case T::kU16LE: put(v); put(v >> 8); break;
    case T::kU32BE: put(v >> 24); put(v >> 16); put(v >> 8); put(v); break;
    case T::kU32LE: put(v); put(v >> 8); put(v >> 16); put(v >> 24); break;
    default: break;
  }
}

bool IsNumber(FieldType type) { return NumberWidth(type) != 0; }

}  // namespace

size_t NumberWidth(FieldType type) {
  switch (type) {
    case T::kU8: return 1;
    case T::kU16BE:
    case T::kU16LE: return 2;
    case T::kU32BE:
    case T::kU32LE: return 4;
    default: return 0;
  }
}

const std::vector<CommandEntry>& CommandTable() {
  static const std::vector<CommandEntry> table = MakeTable();
  return table;
}

const std::vector<EventEntry>& EventTable() {
  static const std::vector<EventEntry> table = MakeEvents();
  return table;
}

const EventEntry* FindEvent(uint8_t code) {
  for (const auto& e : EventTable()) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

const CommandEntry* FindRequest(uint8_t code) {
  for (const auto& c : CommandTable()) {
    if (c.request == code) return &c;
  }
  return nullptr;
}

const CommandEntry* FindByAnswer(uint8_t code) {
  for (const auto& c : CommandTable()) {
    if (c.answer == code) return &c;
  }
  return nullptr;
}

size_t LayoutLength(const Layout& layout, const std::string& soFar) {
  std::map<std::string, uint64_t> numbers;
  auto sizesOthers = [&](const char* name) {
    for (const Field& g : layout) {
      if (g.sizeFrom && std::string(g.sizeFrom) == name) return true;
    }
    return false;
  };
  size_t at = 0;
  for (const Field& f : layout) {
    size_t size = f.size;
    if (IsNumber(f.type)) {
      size = NumberWidth(f.type);
      if (soFar.size() < at + size) {
        if (sizesOthers(f.name)) return at + size;  // the rest depends on this field
        at += size;
        continue;
      }
      numbers[f.name] = ReadNumber(f.type, soFar, at);
    } else if (f.sizeFrom) {
      size = static_cast<size_t>(numbers[f.sizeFrom]) * f.multiplier;
    }
    at += size;
  }
  return at;
}

uint64_t Parsed::Num(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? 0 : it->second.number;
}

std::string Parsed::Bytes(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? std::string() : it->second.bytes;
}

std::string Parsed::Text(const std::string& name) const {
  std::string b = Bytes(name);
  return b.substr(0, b.find('\0'));
}

Parsed ParseLayout(const Layout& layout, const std::string& params) {
  Parsed p;
  size_t at = 0;
  for (const Field& f : layout) {
    size_t size = IsNumber(f.type) ? NumberWidth(f.type) : f.size;
    if (f.sizeFrom) size = static_cast<size_t>(p.Num(f.sizeFrom)) * f.multiplier;
    if (params.size() < at + size) {
      p.error = std::string("too short for field ") + f.name + ": " + std::to_string(params.size()) + " bytes";
      return p;
    }
    Value v;
    if (IsNumber(f.type)) {
      v.number = ReadNumber(f.type, params, at);
    } else {
      v.bytes = params.substr(at, size);
    }
    if (f.type == T::kZero && v.bytes.find_first_not_of('\0') != std::string::npos) {
      p.error = std::string("field ") + f.name + " is not all zeros";
      return p;
    }
    if (f.type == T::kText) {
      size_t end = v.bytes.find('\0');
      if (end != std::string::npos && v.bytes.find_first_not_of('\0', end) != std::string::npos) {
        p.error = std::string("text field ") + f.name + " is not zero-padded";
        return p;
      }
    }
    p.values[f.name] = v;
    at += size;
  }
  if (at != params.size()) {
    p.error = "size " + std::to_string(params.size()) + " instead of " + std::to_string(at);
    return p;
  }
  for (const Field& f : layout) {
    if (f.lengthOf && p.Num(f.name) != p.Text(f.lengthOf).size()) {
      p.error = std::string("length field ") + f.name + " is " + std::to_string(p.Num(f.name)) + ", text " +
                f.lengthOf + " has " + std::to_string(p.Text(f.lengthOf).size());
      return p;
    }
  }
  p.ok = true;
  return p;
}

std::string BuildLayout(const Layout& layout, const Values& given) {
  Values values = given;
  for (const Field& f : layout) {
    if (!f.sizeFrom || values.count(f.sizeFrom)) continue;
    auto it = values.find(f.name);
    size_t n = it == values.end() ? 0 : it->second.bytes.size();
    values[f.sizeFrom].number = n / std::max<size_t>(1, f.multiplier);
  }
  for (const Field& f : layout) {
    if (!f.lengthOf || values.count(f.name)) continue;
    auto it = values.find(f.lengthOf);
    values[f.name].number = it == values.end() ? 0 : it->second.bytes.substr(0, it->second.bytes.find('\0')).size();
  }
  std::string out;
  for (const Field& f : layout) {
    auto it = values.find(f.name);
    const Value v = it == values.end() ? Value{} : it->second;
    if (IsNumber(f.type)) {
      WriteNumber(f.type, v.number, out);
      continue;
    }
    size_t size = f.sizeFrom ? static_cast<size_t>(values[f.sizeFrom].number) * f.multiplier : f.size;
    std::string bytes = v.bytes.substr(0, size);
    bytes.resize(size, '\0');
    out += bytes;
  }
  return out;
}

Value Num(uint64_t n) {
  Value v;
  v.number = n;
  return v;
}

Value Str(const std::string& s) {
  Value v;
  v.bytes = s;
  return v;
}

}  // namespace hixemu

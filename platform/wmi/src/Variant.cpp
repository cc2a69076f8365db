#include <algorithm>
#include <cctype>

#include "platform/wmi/Wmi.h"

namespace plat::wmi {

Variant Variant::Null() {
  Variant v;
  v.type_ = Type::Null;
  return v;
}

Variant Variant::String(std::string text) {
  Variant v;
  v.type_ = Type::String;
  v.text_ = std::move(text);
  return v;
}

Variant Variant::Int(int64_t value) {
  Variant v;
  v.type_ = Type::Int;
  v.int_ = value;
  return v;
}

Variant Variant::UInt(uint64_t value) {
  Variant v;
  v.type_ = Type::UInt;
  v.uint_ = value;
  return v;
}

Variant Variant::Bool(bool value) {
  Variant v;
  v.type_ = Type::Bool;
  v.bool_ = value;
  return v;
}

std::string Variant::ToText() const {
  switch (type_) {
    case Type::Empty:
    case Type::Null: return std::string();
    case Type::String: return text_;
    case Type::Int: return std::to_string(int_);
    case Type::UInt: return std::to_string(uint_);
    case Type::Bool: return bool_ ? "True" : "False";
  }
  return std::string();
}

namespace {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

void Object::Set(const std::string& name, Variant value) {
  for (auto& p : properties_) {
    if (SameName(p.name, name)) {
      p.status = kOk;
      p.value = std::move(value);
      return;
    }
  }
  properties_.push_back(Property{name, kOk, std::move(value)});
}

void Object::SetUnreadable(const std::string& name, HResult code) {
  if (!Failed(code)) code = kFailed;
  for (auto& p : properties_) {
    if (SameName(p.name, name)) {
      p.status = code;
      p.value = Variant();
      return;
    }
  }
  properties_.push_back(Property{name, code, Variant()});
}

HResult Object::Get(const std::string& name, Variant& out) const {
  for (const auto& p : properties_) {
    if (!SameName(p.name, name)) continue;
    if (Failed(p.status)) return p.status;
    out = p.value;
    return kOk;
  }
  return kUnknownName;
}

std::vector<std::string> Object::PropertyNames() const {
  std::vector<std::string> names;
  for (const auto& p : properties_) names.push_back(p.name);
  return names;
}

}  // namespace plat::wmi

#pragma once
// A small stand-in for WMI scripting: a service object reached through a
// "winmgmts:" moniker, InstancesOf for the classes the programs ask for, and
// instances whose properties are read by name as variants.
//
// The instances are read from the Linux system below a root folder ("/" by
// default). Tests point the root at a fixture tree that holds etc/, proc/,
// sys/ and usr/share/ in place of the real ones, either with SetSystemRoot or
// through the environment variable HIX_WMI_ROOT.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat::wmi {

// Result codes, as the WMI scripting calls report them (HRESULT values).
using HResult = int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFailed = static_cast<HResult>(0x80041001);           // WBEM_E_FAILED
constexpr HResult kNotFound = static_cast<HResult>(0x80041002);         // WBEM_E_NOT_FOUND
constexpr HResult kAccessDenied = static_cast<HResult>(0x80041003);     // WBEM_E_ACCESS_DENIED
constexpr HResult kInvalidNamespace = static_cast<HResult>(0x8004100E); // WBEM_E_INVALID_NAMESPACE
constexpr HResult kInvalidClass = static_cast<HResult>(0x80041010);     // WBEM_E_INVALID_CLASS
constexpr HResult kUnknownName = static_cast<HResult>(0x80020006);      // DISP_E_UNKNOWNNAME
constexpr HResult kMonikerSyntax = static_cast<HResult>(0x800401E4);    // MK_E_SYNTAX

inline bool Failed(HResult code) { return code < 0; }

// "0x80041010 (Invalid class)": the code and what it means, for messages.
std::string ErrorText(HResult code);

// One property value. Empty and Null carry no value; text is UTF-8.
class Variant {
 public:
  enum class Type { Empty, Null, String, Int, UInt, Bool };

  Variant() = default;
  static Variant Null();
  static Variant String(std::string text);
  static Variant Int(int64_t value);
  static Variant UInt(uint64_t value);
  static Variant Bool(bool value);

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::Null; }
  const std::string& text() const { return text_; }

  // The value as text, as a string concatenation gives it: Empty and Null
  // give nothing, numbers their decimal digits, booleans "True" or "False".
  std::string ToText() const;

 private:
  Type type_ = Type::Empty;
  std::string text_;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  bool bool_ = false;
};

// One instance: its class name and its property bag, in the class's order.
class Object {
 public:
  explicit Object(std::string className = std::string()) : className_(std::move(className)) {}

  const std::string& ClassName() const { return className_; }

  void Set(const std::string& name, Variant value);
  // The property exists but its value could not be read; Get reports code.
  void SetUnreadable(const std::string& name, HResult code);

  // Reads a property by name (letter case ignored). Fails with the stored code
  // for a property that could not be read, kUnknownName for one the class lacks.
  HResult Get(const std::string& name, Variant& out) const;

  std::vector<std::string> PropertyNames() const;

 private:
  struct Property {
    std::string name;
    HResult status = kOk;
    Variant value;
  };
  std::string className_;
  std::vector<Property> properties_;
};

using ObjectSet = std::vector<Object>;

// The service object of one namespace (root\cimv2).
class Services {
 public:
  Services() = default;

  // Fills out with the instances of className (letter case ignored), in
  // enumeration order. kInvalidClass for a class this layer does not know;
  // another failure code when the system's records cannot be read.
  HResult InstancesOf(const std::string& className, ObjectSet& out) const;

  const std::string& root() const { return root_; }

 private:
  friend HResult GetObject(const std::string& moniker, Services& out);
  std::string root_ = "/";
};

// Binds a "winmgmts:" moniker, with an optional security part such as
// "{impersonationLevel=impersonate}" and an optional "!\\.\root\cimv2"
// namespace path. kMonikerSyntax for a text that is not such a moniker,
// kInvalidNamespace for another namespace, kFailed when the root folder cannot
// be read.
HResult GetObject(const std::string& moniker, Services& out);

// The folder that stands for "/": the one set by SetSystemRoot, else
// HIX_WMI_ROOT when that is set and not empty, else "/".
std::string SystemRoot();
// Replaces the root for this process; std::nullopt goes back to the default.
void SetSystemRoot(std::optional<std::string> root);

// Locale identifiers as Windows gives them for a POSIX locale name such as
// "de_DE.UTF-8": "C" and "POSIX" are English (United States), 0x0409; a
// language without a territory takes its main one; a name that has no
// identifier gives LOCALE_CUSTOM_UNSPECIFIED, 0x1000.
uint32_t LocaleIdFromPosixName(const std::string& name);
// The Locale property's text: four lower-case hexadecimal digits ("0409").
std::string FormatLocaleId(uint32_t lcid);

}  // namespace plat::wmi

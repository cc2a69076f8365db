#pragma once
// The one switch that gives every program a test starts its scripted system
// services in place of the machine's own. HIX_SERVICE_SCRIPT names a text file;
// each of its lines begins with the layer it is meant for ("power", "firewall",
// "dwm", "orn"), and that layer reads the rest of its own lines. When the
// variable is set, the firewall, power and composition layers never reach the
// machine's real services unless their lines ask for the D-Bus backend by name
// (tests that run against a private bus do).
//
//   # a comment
//   power profiles power-saver balanced performance
//   firewall connection eth0 firewalled 10.1.2.3
#include <optional>
#include <string>
#include <vector>

namespace plat::win {

constexpr const char* kServiceScriptVariable = "HIX_SERVICE_SCRIPT";

// The lines of that layer, each without the layer's word and the blanks after
// it, in file order; std::nullopt when the variable is not set. A file that
// cannot be read gives no lines (so a layer still stays away from the machine).
std::optional<std::vector<std::string>> ServiceScriptLines(const std::string& layer);

// The lines a layer's scripted backend is made of, or std::nullopt when the
// layer is to use its real backend: no script is set, or its lines hold the
// word `realWord` alone ("dbus", "x11").
std::optional<std::vector<std::string>> ScriptedServiceLines(const std::string& layer, const std::string& realWord);

// The same, from a script text (tests).
std::vector<std::string> ServiceScriptLinesOf(const std::string& text, const std::string& layer);

// Splits a script line at blanks.
std::vector<std::string> SplitScriptWords(const std::string& line);

}  // namespace plat::win

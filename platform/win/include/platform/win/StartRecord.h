#pragma once
// The stand-ins for the maker's companion programs note each of their starts,
// so that a test can see which program was started, from where and with what:
// when NORVU_STARTS_LOG names a file, one line is appended to it per start,
// tab-separated: the program's name, its current folder, then its arguments.
// Without the variable nothing is written.
namespace plat::win {

constexpr const char* kStartsLogVariable = "NORVU_STARTS_LOG";

void RecordProgramStart(const char* name, int argc, const char* const* argv);

}  // namespace plat::win

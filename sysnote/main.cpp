// Sysnote: its whole command line is the path of the report it writes.
#include <cstdio>
#include <string>

#include "frmSysnote.h"

namespace {

// The command line as one text. A program that starts Sysnote passes the path
// as one argument; a path that a shell split at its blanks is joined again.
std::string CommandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  frmSysnote form;
  int status = form.Form_Load(CommandLineText(argc, argv));
  if (status != 0) std::fprintf(stderr, "Sysnote: %s\n", form.failure().c_str());
  return status;
}

// The performance wizard as the sender's start-up tests need it: no window,
// only the wizard's own hand-on at its close, noting its start as the chain's
// stand-ins do.
#include "HandOff.h"
#include "platform/win/StartRecord.h"

int main(int argc, char** argv) {
  plat::win::RecordProgramStart("Speedrig.exe", argc, argv);
  speedrig::RunHandOff();
  return 0;
}

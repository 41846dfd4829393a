// A user's program that lists the machine's scanners and returns from main,
// the library started as the README shows: the exit must end with code 0
// under whatever SANE configuration the environment gives (the acquisition
// tests run it under the machine's own and under the test scanner's).
//   list_scanners
#include <cstdio>

#include "acquire/sane_binding.h"
#include "vexlane/vexlane.h"

int main() {
  TVexlaneLibrary library;
  std::printf("%zu scanners\n", VXSaneLocalDevices().size());
  return 0;
}

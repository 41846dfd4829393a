// Starts an Xvfb server of the caller's own for the display tests and the
// display's fuzz target: Xvfb picks a free display number itself and tells
// it through a pipe, so that programs running at once never share a server.
#pragma once
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>

// The server's process (Pid) and display name (":N"); false when Xvfb is not
// installed or did not say its number. With EndWithCaller the server ends
// when the calling process does, however it ends.
inline bool VXStartXvfb(const char* Screen, bool EndWithCaller, pid_t& Pid, std::string& Name) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t parent = getpid();
  Pid = fork();
  if (Pid == 0) {
    if (EndWithCaller) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(0);
    }
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", Screen, "-nolisten", "tcp", "-noreset",
          nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return false;
  Name = ":" + number;
  return true;
}

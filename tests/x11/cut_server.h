// A stand-in X server for the tests of broken connections: it listens on a
// display of its own and passes each client connection's bytes to and from
// a real server (an Xvfb) until the test cuts that one connection, as a
// server that went away would (the client reads the end, its writes fail).
// The other connections of the same client go on.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TCutServer {
 public:
  // In front of the server Real (":N"); Name is then this one's (":M").
  bool Start(const std::string& Real) {
    fReal = "/tmp/.X11-unix/X" + Real.substr(1);
    // Clients try the abstract socket of a display number first.
    for (int n = 500; n < 1000 && fListen < 0; ++n) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      socklen_t len = 0;
      if (fd < 0 || !Address("/tmp/.X11-unix/X" + std::to_string(n), true, a, len) ||
          bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 8) != 0) {
        if (fd >= 0) close(fd);
        continue;
      }
      fListen = fd;
      Name = ":" + std::to_string(n);
    }
    if (fListen < 0 || pipe(fWake) != 0) return false;
    fThread = std::thread([this] { Run(); });
    return true;
  }
  ~TCutServer() {
    if (fThread.joinable()) {
      fStop = true;
      (void)!write(fWake[1], "x", 1);
      fThread.join();
    }
    for (TPair& p : fPairs) {
      close(p.Client);
      close(p.Server);
    }
    if (fListen >= 0) close(fListen);
    if (fWake[0] >= 0) {
      close(fWake[0]);
      close(fWake[1]);
    }
  }
  // Connections taken so far (cut ones too).
  int Connections() {
    std::lock_guard<std::mutex> g(fLock);
    return int(fPairs.size());
  }
  // Ends connection I (0: the first the server took) on the client's side.
  bool Cut(int I) {
    std::lock_guard<std::mutex> g(fLock);
    if (I < 0 || I >= int(fPairs.size())) return false;
    return shutdown(fPairs[size_t(I)].Client, SHUT_RDWR) == 0;
  }

  std::string Name;

 private:
  struct TPair {
    int Client, Server;
    bool Open;
  };

  static bool Address(const std::string& Path, bool Abstract, sockaddr_un& A, socklen_t& Len) {
    A.sun_family = AF_UNIX;
    const size_t at = Abstract ? 1 : 0;
    if (Path.size() + at >= sizeof A.sun_path) return false;
    std::memcpy(A.sun_path + at, Path.data(), Path.size());
    Len = socklen_t(offsetof(sockaddr_un, sun_path) + at + Path.size() + (Abstract ? 0 : 1));
    return true;
  }

  static bool SendAll(int Fd, const char* Data, size_t N) {
    while (N > 0) {
      const ssize_t k = send(Fd, Data, N, MSG_NOSIGNAL);
      if (k <= 0) return false;
      Data += k;
      N -= size_t(k);
    }
    return true;
  }

  void Run() {
    while (!fStop) {
      std::vector<pollfd> fds{{fWake[0], POLLIN, 0}, {fListen, POLLIN, 0}};
      std::vector<size_t> of;  // the pair of each fd after the first two
      {
        std::lock_guard<std::mutex> g(fLock);
        for (size_t i = 0; i < fPairs.size(); ++i)
          if (fPairs[i].Open) {
            fds.push_back({fPairs[i].Client, POLLIN, 0});
            fds.push_back({fPairs[i].Server, POLLIN, 0});
            of.push_back(i);
            of.push_back(i);
          }
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[1].revents & POLLIN) Accept();
      for (size_t k = 2; k < fds.size(); ++k) {
        if (!fds[k].revents) continue;
        std::lock_guard<std::mutex> g(fLock);
        TPair& p = fPairs[of[k - 2]];
        if (!p.Open) continue;
        const int to = fds[k].fd == p.Client ? p.Server : p.Client;
        char buf[65536];
        const ssize_t n = recv(fds[k].fd, buf, sizeof buf, 0);
        if (n <= 0 || !SendAll(to, buf, size_t(n))) {
          // One side ended: so does the other.
          shutdown(p.Client, SHUT_RDWR);
          shutdown(p.Server, SHUT_RDWR);
          p.Open = false;
        }
      }
    }
  }

  void Accept() {
    const int c = accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    socklen_t len = 0;
    if (s < 0 || !Address(fReal, false, a, len) || connect(s, reinterpret_cast<sockaddr*>(&a), len) != 0) {
      close(c);
      if (s >= 0) close(s);
      return;
    }
    std::lock_guard<std::mutex> g(fLock);
    fPairs.push_back({c, s, true});
  }

  std::string fReal;
  int fListen = -1;
  int fWake[2] = {-1, -1};
  std::thread fThread;
  std::atomic<bool> fStop{false};
  std::mutex fLock;
  std::vector<TPair> fPairs;
};

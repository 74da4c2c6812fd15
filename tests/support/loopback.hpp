// Sockets on 127.0.0.1 for the test servers and benchmarks: a socket bound to a free port, and the
// sockets of this process found by their local port. Plain functions; safe from any thread.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <vector>

namespace tessary::testing {

/// A TCP socket bound to a port the system chose on 127.0.0.1, not listening yet; `fd` is -1 and
/// `port` 0 when none could be had.
struct LoopbackSocket {
  int fd = -1;
  int port = 0;
};

inline LoopbackSocket BindLoopbackSocket() {
  LoopbackSocket out;
  out.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (out.fd < 0) return out;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(out.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(out.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    out.port = ntohs(addr.sin_port);
  }
  return out;
}

/// The IPv4 sockets of this process whose local end is `port`.
inline std::vector<int> SocketsOnLocalPort(int port) {
  std::vector<int> out;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return out;
  std::vector<int> fds;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') fds.push_back(std::atoi(entry->d_name));
  }
  closedir(dir);
  for (int fd : fds) {
    sockaddr_in local{};
    socklen_t local_len = sizeof(local);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (local.sin_family == AF_INET && ntohs(local.sin_port) == port) out.push_back(fd);
  }
  return out;
}

/// Shuts down every connected socket of this process whose local end is `port`: the connections a
/// server on that port accepted (clients in this process have the port as their remote end). Lets
/// a server stop at once rather than wait out its kept-alive connections.
inline void ShutdownAcceptedSockets(int port) {
  for (int fd : SocketsOnLocalPort(port)) {
    sockaddr_in peer{};
    socklen_t peer_len = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace tessary::testing

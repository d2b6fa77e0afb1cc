// A TCP port on 127.0.0.1 that listens and never accepts (POSIX hosts only): a client's
// connection is completed by the system and then waits for an answer that never comes,
// a TLS handshake included. Tests use it as a server that never answers, and to learn
// whether anything tried to reach it.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace lumo::testutil {

class SilentListener {
 public:
  // Listens on a free port; Port() is 0 when that failed.
  SilentListener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, 64) != 0 || fcntl(fd, F_SETFL, O_NONBLOCK) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port = ntohs(address.sin_port);
  }
  ~SilentListener() {
    if (fd >= 0) {
      close(fd);
    }
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int Port() const { return port; }

  // Whether a connection came since the last call (or since it was made); the
  // connections that came are closed.
  bool Reached() {
    bool reached = false;
    for (int connection; (connection = accept(fd, nullptr, nullptr)) >= 0;) {
      close(connection);
      reached = true;
    }
    return reached;
  }

 private:
  int fd = -1;
  int port = 0;
};

}  // namespace lumo::testutil

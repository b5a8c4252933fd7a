// A loopback address where nothing listens, for tests of a refused connection: a port the system
// handed out a moment ago and that was closed again, never a number that merely tends to be free.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <fmt/format.h>

#include <stdexcept>
#include <string>

#include "pipeline/fetch.h"

inline std::string closedAddress() {
#ifdef _WIN32
  httpInit();  // starts winsock
  SOCKET fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const bool none = fd == INVALID_SOCKET;
  int len = sizeof(sockaddr_in);
#else
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool none = fd < 0;
  socklen_t len = sizeof(sockaddr_in);
#endif
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (none || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("closedAddress: cannot bind");
#ifdef _WIN32
  ::closesocket(fd);
#else
  ::close(fd);
#endif
  return fmt::format("http://127.0.0.1:{}", ntohs(a.sin_port));
}

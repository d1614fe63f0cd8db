#include "platform/net/TcpClient.h"

#include "platform/net/SocketIo.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string Where(const std::string &host, uint16_t port) {
  return host + ":" + std::to_string(port);
}

// Connects one address within the time left; returns the socket or -1 with errno set.
int ConnectOne(const addrinfo *ai, int timeoutMs) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0)
    return -1;
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    rc = ::poll(&p, 1, timeoutMs);
    if (rc == 0) {
      errno = ETIMEDOUT;
      rc = -1;
    } else if (rc > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        errno = err;
        rc = -1;
      } else {
        rc = 0;
      }
    }
  }
  if (rc != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  idsocket::SetNoDelay(fd);
  return fd;
}

} // namespace

TIdTCPClient::~TIdTCPClient() { Disconnect(); }

void TIdTCPClient::Connect() {
  Disconnect();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  const std::string port = std::to_string(Port);
  const int g = ::getaddrinfo(Host.c_str(), port.c_str(), &hints, &list);
  if (g != 0)
    throw EIdException("Host " + Where(Host, Port) + " is not found: " + gai_strerror(g));
  // The bound holds for the whole attempt, however many addresses the name has.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectTimeout);
  int fd = -1, err = ETIMEDOUT;
  for (addrinfo *ai = list; ai && fd < 0; ai = ai->ai_next) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0)
      break;
    fd = ConnectOne(ai, int(left));
    if (fd < 0)
      err = errno;
  }
  ::freeaddrinfo(list);
  if (fd < 0)
    throw EIdException("Can not connect to " + Where(Host, Port) + ": " + std::strerror(err));
  cut_ = false;
  fd_ = fd;
}

bool TIdTCPClient::Connected() const { return fd_ >= 0 && !cut_; }

void TIdTCPClient::Disconnect() {
  const int fd = fd_.exchange(-1);
  if (fd >= 0)
    ::close(fd);
  cut_ = false;
}

void TIdTCPClient::Shutdown() {
  cut_ = true;
  const int fd = fd_.load();
  if (fd >= 0)
    ::shutdown(fd, SHUT_RDWR);
}

void TIdTCPClient::WriteDirect(const void *data, std::size_t size) {
  WriteGathered(data, size, nullptr, 0, 0);
}

bool TIdTCPClient::WriteGathered(const void *head, std::size_t headSize, const void *body,
                                 std::size_t bodySize, int idleMs) {
  const int fd = fd_.load();
  if (fd < 0 || cut_)
    throw EIdConnClosedGracefully("Connection closed.");
  return idsocket::WriteGathered(fd, head, headSize, body, bodySize, idleMs) == idsocket::WriteResult::Done;
}

void TIdTCPClient::ReadExact(void *data, std::size_t size) {
  const int fd = fd_.load();
  if (fd < 0 || cut_)
    throw EIdConnClosedGracefully("Connection closed.");
  idsocket::ReadExact(fd, data, size);
}

std::size_t TIdTCPClient::DiscardInput() {
  const int fd = fd_.load();
  return fd < 0 ? 0 : idsocket::DiscardInput(fd);
}

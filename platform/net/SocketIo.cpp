#include "platform/net/SocketIo.h"

#include "platform/net/TcpClient.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>

namespace idsocket {

namespace {

[[noreturn]] void ThrowSocketError(int err) {
  if (err == EPIPE || err == ECONNRESET || err == ENOTCONN)
    throw EIdConnClosedGracefully(std::string("Connection closed: ") + std::strerror(err));
  throw EIdException(std::string("Socket error: ") + std::strerror(err));
}

} // namespace

void ReadExact(int fd, void *data, std::size_t size) {
  char *p = static_cast<char *>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n == 0)
      throw EIdConnClosedGracefully("Connection closed gracefully.");
    if (n < 0) {
      if (errno == EINTR)
        continue;
      ThrowSocketError(errno);
    }
    p += n;
    size -= std::size_t(n);
  }
}

WriteResult WriteGathered(int fd, const void *head, std::size_t headSize, const void *body,
                          std::size_t bodySize, int idleMs) {
  iovec parts[2];
  int count = 0;
  if (headSize > 0)
    parts[count++] = iovec{const_cast<void *>(head), headSize};
  if (bodySize > 0)
    parts[count++] = iovec{const_cast<void *>(body), bodySize};
  iovec *next = parts;
  while (count > 0) {
    msghdr msg{};
    msg.msg_iov = next;
    msg.msg_iovlen = std::size_t(count);
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        ThrowSocketError(errno);
      // The socket is full: wait until it takes bytes again, at most idleMs.
      pollfd p{fd, POLLOUT, 0};
      const int rc = ::poll(&p, 1, idleMs > 0 ? idleMs : -1);
      if (rc == 0)
        return WriteResult::TimedOut;
      if (rc < 0 && errno != EINTR)
        ThrowSocketError(errno);
      continue;
    }
    std::size_t sent = std::size_t(n);
    while (count > 0 && sent >= next->iov_len) {
      sent -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char *>(next->iov_base) + sent;
      next->iov_len -= sent;
    }
  }
  return WriteResult::Done;
}

std::size_t WriteSome(int fd, const void *head, std::size_t headSize, const void *body, std::size_t bodySize) {
  iovec parts[2];
  std::size_t count = 0;
  if (headSize > 0)
    parts[count++] = iovec{const_cast<void *>(head), headSize};
  if (bodySize > 0)
    parts[count++] = iovec{const_cast<void *>(body), bodySize};
  if (count == 0)
    return 0;
  for (;;) {
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = count;
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0)
      return std::size_t(n);
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return 0;
    ThrowSocketError(errno);
  }
}

std::size_t DiscardInput(int fd) {
  char buf[4096];
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      total += std::size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    return total;
  }
}

void SetNoDelay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace idsocket

#include "platform/net/TcpServer.h"

#include "platform/net/SocketIo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// ---- TIdServerContext ----

void TIdServerContext::ReadExact(void *data, std::size_t size) {
  const int fd = fd_.load();
  if (fd < 0 || cut_.load())
    throw EIdConnClosedGracefully("Connection closed.");
  idsocket::ReadExact(fd, data, size);
}

bool TIdServerContext::WriteGathered(const void *head, std::size_t headSize, const void *body,
                                     std::size_t bodySize, int idleMs) {
  const int fd = fd_.load();
  if (fd < 0 || cut_.load())
    throw EIdConnClosedGracefully("Connection closed.");
  return idsocket::WriteGathered(fd, head, headSize, body, bodySize, idleMs) == idsocket::WriteResult::Done;
}

std::size_t TIdServerContext::WriteSome(const void *head, std::size_t headSize, const void *body,
                                        std::size_t bodySize) {
  const int fd = fd_.load();
  if (fd < 0 || cut_.load())
    throw EIdConnClosedGracefully("Connection closed.");
  return idsocket::WriteSome(fd, head, headSize, body, bodySize);
}

std::size_t TIdServerContext::DiscardInput() {
  const int fd = fd_.load();
  return fd < 0 ? 0 : idsocket::DiscardInput(fd);
}

void TIdServerContext::Shutdown() {
  cut_.store(true);
  const int fd = fd_.load();
  if (fd >= 0)
    ::shutdown(fd, SHUT_RDWR);
}

// ---- TIdTCPServer ----

TIdTCPServer::~TIdTCPServer() { SetActive(false); }

void TIdTCPServer::SetActive(bool active) {
  if (active == Active())
    return;
  if (active) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(DefaultPort);
    if (::inet_pton(AF_INET, BindAddress.c_str(), &a.sin_addr) != 1)
      throw EIdException("Can not listen on " + BindAddress + ": not an IPv4 address.");
    const std::string where = BindAddress + ":" + std::to_string(DefaultPort);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      throw EIdException("Can not listen on " + where + ": " + std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
      const int err = errno;
      ::close(fd);
      throw EIdException("Can not listen on " + where + ": " + std::strerror(err));
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    boundPort_.store(ntohs(a.sin_port));
    stopping_.store(false);
    listenFd_.store(fd);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return;
  }
  stopping_.store(true);
  const int fd = listenFd_.load();
  ::shutdown(fd, SHUT_RDWR); // wakes the accept loop at once
  if (acceptThread_.joinable())
    acceptThread_.join();
  listenFd_.store(-1);
  ::close(fd);
  boundPort_.store(0);
  Reap(true);
}

std::size_t TIdTCPServer::ConnectionCount() {
  std::lock_guard<std::mutex> lock(listLock_);
  return contexts_.size();
}

void TIdTCPServer::AcceptLoop() {
  const int listenFd = listenFd_.load();
  while (!stopping_.load()) {
    pollfd p{listenFd, POLLIN, 0};
    const int rc = ::poll(&p, 1, 200);
    Reap(false);
    if (rc <= 0 || stopping_.load())
      continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    idsocket::SetNoDelay(fd);
    std::unique_ptr<TIdServerContext> context = ContextClass ? ContextClass() : std::make_unique<TIdServerContext>();
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    context->peerIP_ = text;
    context->peerPort_ = ntohs(peer.sin_port);
    context->fd_.store(fd);
    {
      std::lock_guard<std::mutex> lock(listLock_);
      contexts_.push_back(context.get());
    }
    auto connection = std::make_unique<Connection>();
    Connection *c = connection.get();
    std::lock_guard<std::mutex> lock(connectionsLock_);
    TIdServerContext *raw = context.get();
    try {
      c->thread = std::thread([this, c, raw] { Serve(c, std::unique_ptr<TIdServerContext>(raw)); });
      context.release(); // the connection's thread owns it now
    } catch (const std::system_error &) {
      // No thread for it: the connection is refused.
      std::lock_guard<std::mutex> list(listLock_);
      contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), raw), contexts_.end());
      ::close(fd);
      continue;
    }
    connections_.push_back(std::move(connection));
  }
}

void TIdTCPServer::Serve(Connection *connection, std::unique_ptr<TIdServerContext> context) {
  TIdServerContext &ctx = *context;
  try {
    if (OnConnect)
      OnConnect(ctx);
    while (ctx.Connected() && !stopping_.load()) {
      if (!OnExecute)
        break;
      OnExecute(ctx);
    }
  } catch (...) {
    // A failed read or write, or a handler's error: the connection ends here.
  }
  ctx.Shutdown();
  try {
    if (OnDisconnect)
      OnDisconnect(ctx);
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> lock(listLock_);
    contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), &ctx), contexts_.end());
  }
  const int fd = ctx.fd_.exchange(-1);
  if (fd >= 0)
    ::close(fd);
  context.reset();
  connection->done.store(true);
}

void TIdTCPServer::Reap(bool all) {
  if (all) {
    std::lock_guard<std::mutex> lock(listLock_);
    for (TIdServerContext *c : contexts_)
      c->Shutdown();
  }
  std::list<std::unique_ptr<Connection>> ended;
  {
    std::lock_guard<std::mutex> lock(connectionsLock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->done.load()) {
        ended.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto &c : ended)
    if (c->thread.joinable())
      c->thread.join();
}

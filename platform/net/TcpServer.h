// The listening TCP server of the platform layer: IPv4, one thread per accepted connection
// running the connect, execute and disconnect events, and a lockable list of the live
// connections' contexts. A context gives its connection's exact reads, gathered writes,
// input drain and a cut any thread may make; the server closes the socket once the
// connection's thread is done with it.
#pragma once
#include "platform/net/TcpClient.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One accepted connection's state; derived classes add what the events keep per client. A
// context made without a connection reports itself not connected and refuses I/O.
class TIdServerContext {
public:
  TIdServerContext() = default;
  virtual ~TIdServerContext() = default;
  TIdServerContext(const TIdServerContext &) = delete;
  TIdServerContext &operator=(const TIdServerContext &) = delete;

  // True while the connection is open and not cut.
  bool Connected() const { return fd_.load() >= 0 && !cut_.load(); }
  // Reads exactly size bytes or throws (EIdConnClosedGracefully once the peer closed or the
  // connection was cut).
  void ReadExact(void *data, std::size_t size);
  // One gathered write of head and body. With idleMs > 0, false when the peer took no byte for
  // that long (part of it may be written). Throws EIdException on a failure.
  bool WriteGathered(const void *head, std::size_t headSize, const void *body, std::size_t bodySize,
                     int idleMs = 0);
  // Writes what the socket takes now of head and then body, without waiting; the count.
  std::size_t WriteSome(const void *head, std::size_t headSize, const void *body, std::size_t bodySize);
  // Drops the input already buffered, without blocking; the count dropped.
  std::size_t DiscardInput();
  // Cuts the connection from any thread: blocked reads and writes end at once, the
  // connection's thread ends and the server closes the socket.
  void Shutdown();
  void Disconnect() { Shutdown(); }
  // The peer's address as text ("127.0.0.1"); empty without a connection.
  const std::string &PeerIP() const { return peerIP_; }
  uint16_t PeerPort() const { return peerPort_; }

private:
  friend class TIdTCPServer;
  std::atomic<int> fd_{-1};
  std::atomic<bool> cut_{false};
  std::string peerIP_;
  uint16_t peerPort_ = 0;
};

class TIdTCPServer {
public:
  using ContextFactory = std::function<std::unique_ptr<TIdServerContext>()>;
  using Event = std::function<void(TIdServerContext &)>;

  TIdTCPServer() = default;
  // Stops listening and ends every connection.
  virtual ~TIdTCPServer();
  TIdTCPServer(const TIdTCPServer &) = delete;
  TIdTCPServer &operator=(const TIdTCPServer &) = delete;

  std::string BindAddress = "127.0.0.1"; // IPv4 address text; "0.0.0.0" for every interface
  uint16_t DefaultPort = 0;              // 0 binds a free port (see BoundPort)
  ContextFactory ContextClass;           // null: plain TIdServerContext
  // Run in the connection's thread: OnConnect once, OnExecute again and again while the
  // connection is connected, OnDisconnect once at the end (also after a cut in OnConnect).
  // An exception from OnConnect or OnExecute ends the connection.
  Event OnConnect, OnExecute, OnDisconnect;

  // Activation binds and listens (throws EIdException naming the address when it cannot);
  // deactivation stops accepting, cuts every connection and waits for their threads.
  void SetActive(bool active);
  bool Active() const { return listenFd_.load() >= 0; }
  // The port listened on while active (the chosen one when DefaultPort is 0), else 0.
  uint16_t BoundPort() const { return boundPort_.load(); }

  // The live connections' contexts, held while the guard lives: a context in the list is not
  // freed before the guard goes. Keep the hold short; never write to a socket under it.
  class ListGuard {
  public:
    explicit ListGuard(TIdTCPServer &server) : lock_(server.listLock_), list_(server.contexts_) {}
    const std::vector<TIdServerContext *> &Contexts() const { return list_; }

  private:
    std::lock_guard<std::mutex> lock_;
    const std::vector<TIdServerContext *> &list_;
  };
  std::size_t ConnectionCount();

private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void AcceptLoop();
  void Serve(Connection *connection, std::unique_ptr<TIdServerContext> context);
  // Joins the threads of ended connections; all of them (after cutting) when `all`.
  void Reap(bool all);

  std::atomic<int> listenFd_{-1};
  std::atomic<uint16_t> boundPort_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex listLock_;                     // guards contexts_
  std::vector<TIdServerContext *> contexts_; // owned by their connection's thread
  std::mutex connectionsLock_;              // guards connections_
  std::list<std::unique_ptr<Connection>> connections_;
};

// The blocking TCP client of the platform layer: connect with a bounded wait, direct writes that
// never raise SIGPIPE, exact-length reads, and a cut (shutdown) another thread may make while
// the owner is blocked in a write or read. Only the owning thread closes the socket.
#pragma once
#include "platform/rtl/Exception.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Failures of the socket layer.
class EIdException : public Exception {
public:
  using Exception::Exception;
};
// The connection was closed or cut while reading or writing.
class EIdConnClosedGracefully : public EIdException {
public:
  using EIdException::EIdException;
};

class TIdTCPClient {
public:
  TIdTCPClient() = default;
  ~TIdTCPClient();
  TIdTCPClient(const TIdTCPClient &) = delete;
  TIdTCPClient &operator=(const TIdTCPClient &) = delete;

  std::string Host = "localhost";
  uint16_t Port = 0;
  int ConnectTimeout = 2000; // milliseconds

  // Resolves Host and connects within ConnectTimeout; throws EIdException naming host and port.
  void Connect();
  // True while a socket is open and not cut.
  bool Connected() const;
  // Closes the socket (owner thread only).
  void Disconnect();
  // Writes all bytes or throws; a cut or a closed peer ends the write with an exception.
  void WriteDirect(const void *data, std::size_t size);
  void WriteDirect(const std::string &bytes) { WriteDirect(bytes.data(), bytes.size()); }
  // Writes head then body in one gathered write. With idleMs > 0 it returns false, having
  // written part of it maybe, when the peer takes no byte for that long; throws like
  // WriteDirect on a failure.
  bool WriteGathered(const void *head, std::size_t headSize, const void *body, std::size_t bodySize,
                     int idleMs = 0);
  // Reads exactly size bytes or throws (EIdConnClosedGracefully when the peer closed).
  void ReadExact(void *data, std::size_t size);
  // Drops the input already buffered, without blocking; the count of bytes dropped.
  std::size_t DiscardInput();
  // Cuts the connection from any thread: a blocked write or read fails at once. The socket
  // stays open until the owner disconnects.
  void Shutdown();

private:
  std::atomic<int> fd_{-1};
  std::atomic<bool> cut_{false};
};

// Socket operations the TCP client and the server's connections share: exact reads, one gathered
// write of a header and a payload bounded by an idle time, and the drain of buffered input.
#pragma once
#include <cstddef>

namespace idsocket {

// What a bounded write ended with.
enum class WriteResult { Done, TimedOut };

// Reads exactly size bytes; throws EIdConnClosedGracefully when the peer closed, EIdException
// on a socket error. A shutdown of the socket from another thread ends it with the former.
void ReadExact(int fd, void *data, std::size_t size);
// Writes head and then body (either may be empty) with sendmsg, never raising SIGPIPE. With
// idleMs > 0 the write gives up (TimedOut) when the socket takes no byte for that long;
// idleMs <= 0 waits as long as it takes. Throws EIdException on a socket error.
WriteResult WriteGathered(int fd, const void *head, std::size_t headSize, const void *body,
                          std::size_t bodySize, int idleMs);
// Writes as much of head and then body as the socket takes now, without waiting; the byte
// count written (0 when the socket is full). Throws EIdException on a socket error.
std::size_t WriteSome(int fd, const void *head, std::size_t headSize, const void *body, std::size_t bodySize);
// Reads and drops whatever input is already buffered, without blocking. Returns the byte count.
std::size_t DiscardInput(int fd);
// Sets TCP_NODELAY.
void SetNoDelay(int fd);

} // namespace idsocket

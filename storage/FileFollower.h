// Reading a file while another process writes it front to back (the MATLAB peer saving a
// workspace variable): each look hands what was added since the last to a stream reader, so
// the read-back runs beside the writer's own work instead of after it.
#pragma once
#include "storage/MatStreamReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What a file holds below its size is final while its writer only appends. The bytes are
// mapped rather than read, since the kernel's copy out of the page cache costs about twice a
// copy from mapped pages. The first bytes are kept and compared with the finished file, so a
// writer that goes back to fill in a length is noticed, as is a file that shrank.
class SFileFollower {
public:
  SFileFollower(std::string path, SMatStreamReader &sink);
  ~SFileFollower();
  SFileFollower(const SFileFollower &) = delete;
  SFileFollower &operator=(const SFileFollower &) = delete;

  enum class SLook { took, grew, idle };
  // Takes what the file holds beyond what was taken, once enough has come to be worth a
  // mapping; says whether it took anything, or else whether the file grew since the last look.
  // A file not made yet is looked for again at the next look.
  SLook Look();

  // After the writer has finished: takes the rest; true when everything taken is what the
  // finished file holds (false too when there is no regular file at the path).
  bool Finish();

  // The open file, for the caller to close (closing the last link to a large file frees its
  // pages, which takes about as long as copying them); -1 when there is none.
  int Release();

  // Bytes worth a mapping while the file grows.
  static constexpr uint64_t kLeast = 256u << 10;

private:
  bool Take(uint64_t least);

  static constexpr std::size_t kHead = 4096;
  std::string path_;
  SMatStreamReader &sink_;
  int fd_ = -1;
  bool failed_ = false;
  uint64_t taken_ = 0;
  uint64_t seen_ = 0, lastSeen_ = 0; // the file's size at the last look and the one before
  std::string head_;                 // the first bytes taken, see Finish
};

#include "storage/FileFollower.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

SFileFollower::SFileFollower(std::string path, SMatStreamReader &sink) : path_(std::move(path)), sink_(sink) {}

SFileFollower::~SFileFollower() {
  if (fd_ >= 0)
    ::close(fd_);
}

SFileFollower::SLook SFileFollower::Look() {
  if (Take(kLeast))
    return SLook::took;
  const bool grew = seen_ != lastSeen_;
  lastSeen_ = seen_;
  return grew ? SLook::grew : SLook::idle;
}

bool SFileFollower::Finish() {
  while (Take(1)) {
  }
  if (failed_ || fd_ < 0)
    return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || uint64_t(st.st_size) != taken_)
    return false;
  std::string now(head_.size(), '\0');
  std::size_t got = 0;
  while (got < now.size()) {
    const ssize_t n = ::pread(fd_, now.data() + got, now.size() - got, off_t(got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    got += std::size_t(n);
  }
  return now == head_;
}

int SFileFollower::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool SFileFollower::Take(uint64_t least) {
  if (failed_)
    return false;
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
      return false; // not made yet
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    failed_ = true;
    return false;
  }
  const uint64_t size = uint64_t(st.st_size);
  seen_ = size;
  if (size < taken_ + least)
    return false;
  static const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  const uint64_t from = taken_ - taken_ % page;
  const std::size_t length = std::size_t(size - from);
  void *m = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, off_t(from));
  if (m == MAP_FAILED) {
    failed_ = true;
    return false;
  }
  const char *p = static_cast<const char *>(m) + (taken_ - from);
  const std::size_t n = std::size_t(size - taken_);
  if (head_.size() < kHead)
    head_.append(p, std::min(n, kHead - head_.size()));
  sink_.Feed(p, n);
  ::munmap(m, length);
  taken_ = size;
  return true;
}

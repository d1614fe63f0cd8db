#include "streams/StreamFile.h"

#include "core/CVException.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23; // Linux 5.14 and later
#endif

std::string ErrorText(const char *what, const std::string &path, int err) {
  return std::string(what) + " " + path + ": " + std::strerror(err);
}

// Writes zeros over [from, to) of the file; 0 or the errno. Written zeros reserve the blocks
// as fallocate does; for file systems that cannot reserve otherwise.
int WriteZeros(int fd, off_t from, off_t to) {
  static const std::vector<char> zeros(std::size_t(1) << 20, '\0');
  while (from < to) {
    const std::size_t n = std::size_t(std::min<off_t>(to - from, off_t(zeros.size())));
    const ssize_t w = pwrite(fd, zeros.data(), n, from);
    if (w < 0 && errno == EINTR)
      continue;
    if (w < 0)
      return errno;
    if (w == 0)
      return ENOSPC;
    from += w;
  }
  return 0;
}

// Reserves the blocks of [from, to), which then read as zero: a full disk fails here, never
// as a fault when the mapping is written. 0 or the errno.
int Reserve(int fd, off_t from, off_t to) {
  if (from >= to)
    return 0;
  int rc;
  do
    rc = fallocate(fd, 0, from, to - from);
  while (rc != 0 && errno == EINTR);
  if (rc == 0)
    return 0;
  if (errno == EOPNOTSUPP || errno == ENOSYS)
    return WriteZeros(fd, from, to);
  return errno;
}

// Values gathered before they are written to the file: 1 MiB (at most the file), or more
// for a longer run.
constexpr std::size_t kGatherValues = std::size_t(256) << 10;
} // namespace

std::unique_ptr<SStreamFile> SStreamFile::Create(const std::string &folder, const std::string &prefix,
                                                 std::size_t count) {
  std::string templ = folder;
  if (!templ.empty() && templ.back() != '/')
    templ += '/';
  templ += prefix + "XXXXXX.tmp";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // mkstemps opens with O_CREAT | O_EXCL and mode 0600.
  const int fd = mkstemps(buf.data(), 4);
  if (fd < 0)
    throw CVException(ErrorText("Can not create the temporary file", templ, errno));
  std::unique_ptr<SStreamFile> f(new SStreamFile);
  f->fd_ = fd;
  f->path_ = buf.data();
  if (!f->Resize(count))
    throw CVException(ErrorText("Can not reserve the temporary file", f->path_, f->error_));
  return f;
}

SStreamFile::~SStreamFile() {
  if (data_)
    munmap(data_, mapped_);
  if (fd_ >= 0)
    close(fd_);
  if (!path_.empty())
    unlink(path_.c_str());
}

bool SStreamFile::Map(std::size_t count) {
  const std::size_t bytes = count * sizeof(float);
  void *p = nullptr;
  if (bytes == 0) {
    if (data_)
      munmap(data_, mapped_);
    data_ = nullptr;
    mapped_ = 0;
    return true;
  }
  if (data_)
    p = mremap(data_, mapped_, bytes, MREMAP_MAYMOVE);
  else
    p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    error_ = errno;
    return false;
  }
  data_ = static_cast<float *>(p);
  mapped_ = bytes;
  return true;
}

bool SStreamFile::Resize(std::size_t count) {
  if (count > SIZE_MAX / sizeof(float)) {
    error_ = EFBIG;
    return false;
  }
  Flush();
  const off_t bytes = static_cast<off_t>(count * sizeof(float));
  if (count > count_) {
    // Reserve the blocks now: a write into a mapped hole on a full disk would be a SIGBUS.
    const int rc = Reserve(fd_, static_cast<off_t>(count_ * sizeof(float)), bytes);
    if (rc != 0) {
      error_ = rc;
      if (ftruncate(fd_, static_cast<off_t>(count_ * sizeof(float))) != 0) {
        // The old size stays mapped either way; nothing more to undo.
      }
      return false;
    }
  } else if (count < count_) {
    // Unmap the tail before the file shrinks under it.
    if (!Map(count))
      return false;
    if (ftruncate(fd_, bytes) != 0) {
      error_ = errno;
      return false;
    }
    count_ = count;
    written_ = std::min(written_, count);
    return true;
  } else if (data_ || count == 0) {
    return true;
  }
  if (!Map(count))
    return false;
  count_ = count;
  populated_ = false;
  return true;
}

float *SStreamFile::DataForWriting() {
  Flush();
  if (!populated_ && data_) {
    // About to be written through the mapping: make its pages present and writable at once
    // rather than with a fault per page. Where the kernel cannot, they come in as touched.
    madvise(data_, count_ * sizeof(float), kPopulateWrite);
    populated_ = true;
  }
  written_ = count_;
  return data_;
}

void SStreamFile::Flush() const {
  if (gathered_.load(std::memory_order_acquire) == 0)
    return;
  std::lock_guard<std::mutex> l(gatherLock_);
  const std::size_t n = gathered_.load(std::memory_order_relaxed);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = pwrite(fd_, reinterpret_cast<const char *>(gather_.data() + done),
                             (n - done) * sizeof(float), static_cast<off_t>((gatherFrom_ + done) * sizeof(float)));
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0 || std::size_t(w) % sizeof(float)) {
      error_ = w < 0 ? errno : w == 0 ? EIO : 0;
      done += w > 0 ? std::size_t(w) / sizeof(float) : 0;
      break;
    }
    done += std::size_t(w) / sizeof(float);
  }
  if (done < n)
    std::memcpy(data_ + gatherFrom_ + done, gather_.data() + done, (n - done) * sizeof(float));
  gathered_.store(0, std::memory_order_release);
}

float *SStreamFile::StoreFresh(std::size_t index, std::size_t n) {
  std::size_t have = gathered_.load(std::memory_order_relaxed);
  if (have && (index != gatherFrom_ + have || have + n > gather_.size())) {
    Flush();
    have = 0;
  }
  if (have == 0) {
    gatherFrom_ = index;
    if (gather_.size() < n || gather_.empty())
      gather_.resize(std::max(n, std::min(kGatherValues, count_)));
  }
  gathered_.store(have + n, std::memory_order_relaxed);
  written_ = index + n;
  return gather_.data() + have;
}

void SStreamFile::Zero(std::size_t count) {
  Flush();
  count = std::min(count, count_);
  const std::size_t dirty = std::min(count, written_);
  if (dirty)
    std::memset(data_, 0, dirty * sizeof(float));
  if (count >= written_)
    written_ = 0;
}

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
// as fallocate would (a full disk fails here, never as a fault in the mapping), and they go
// through the page cache in large pieces: mapping in those pages later is cheap, while pages
// of a reserved but unwritten range cost a read, a zero fill and a block lookup each.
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
  const off_t bytes = static_cast<off_t>(count * sizeof(float));
  if (count > count_) {
    // Reserve the blocks now: a write into a mapped hole on a full disk would be a SIGBUS.
    const int rc = WriteZeros(fd_, static_cast<off_t>(count_ * sizeof(float)), bytes);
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
    return true;
  } else if (data_ || count == 0) {
    return true;
  }
  if (!Map(count))
    return false;
  count_ = count;
  return true;
}

void SStreamFile::Zero(std::size_t count) {
  if (count > count_)
    count = count_;
  if (zero_) {
    // Already zero: only make the pages present and writable now, during the preparation,
    // rather than with a read fault and then a write fault per page in the middle of a run.
    // Where the kernel cannot, the pages simply come in as they are first touched.
    if (count)
      madvise(data_, count * sizeof(float), kPopulateWrite);
    return;
  }
  if (count)
    std::memset(data_, 0, count * sizeof(float));
  if (count == count_)
    zero_ = true;
}

// Files written under a temporary name and renamed into place.
#include "storage/SafeFile.h"

#include "core/PathHelpers.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Output passes through a 1 MiB buffer over a raw descriptor into a temporary sibling of the
// target, which Commit syncs and renames over the target. A write error sticks in the buffer, so
// later flushes report it and Commit drops the temporary file instead of renaming it. Destruction
// without a Commit also removes that file and leaves the target's contents as they were.
constexpr std::size_t kBufferSize = 1 << 20;
} // namespace

SFdStreamBuf::SFdStreamBuf(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {
  setp(buffer_.get(), buffer_.get() + kBufferSize);
}

// Flushes but leaves fd_ open, so whoever owns the descriptor must destroy the buffer before
// closing it.
SFdStreamBuf::~SFdStreamBuf() { Flush(); }

// A write may take only part of the data: if 4 of 10 bytes go out, p moves on by 4 and the loop
// retries with n = 6.
bool SFdStreamBuf::WriteAll(const char *p, std::size_t n) {
  while (n > 0 && !failed_) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0) {
      failed_ = true;
      break;
    }
    p += w;
    n -= std::size_t(w);
  }
  return !failed_;
}

bool SFdStreamBuf::Flush() {
  const std::size_t n = std::size_t(pptr() - pbase());
  // Reset before writing, so the buffer is empty even after a failure; the unwritten bytes are
  // lost and failed_ records it.
  setp(buffer_.get(), buffer_.get() + kBufferSize);
  if (n > 0)
    WriteAll(buffer_.get(), n);
  return !failed_;
}

SFdStreamBuf::int_type SFdStreamBuf::overflow(int_type c) {
  if (!Flush())
    return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize SFdStreamBuf::xsputn(const char *s, std::streamsize n) {
  if (n <= 0)
    return 0;
  const std::size_t room = std::size_t(epptr() - pptr());
  // An exact fit stays buffered: with 100 bytes free, 100 are copied, while 101 force a flush and
  // a direct write.
  if (std::size_t(n) <= room) {
    traits_type::copy(pptr(), s, std::size_t(n));
    pbump(int(n));
    return n;
  }
  // Large pieces go straight to the file once the buffer is out.
  if (!Flush() || !WriteAll(s, std::size_t(n)))
    return 0;
  return n;
}

int SFdStreamBuf::sync() { return Flush() ? 0 : -1; }

SFdStreamBuf::pos_type SFdStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                             std::ios_base::openmode which) {
  // Pending bytes go out first, or they would land at the new offset. A tellp also arrives here,
  // so it flushes too.
  if (!(which & std::ios_base::out) || !Flush())
    return pos_type(off_type(-1));
  const int whence = dir == std::ios_base::beg ? SEEK_SET : dir == std::ios_base::cur ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(fd_, off_t(off), whence);
  return r < 0 ? pos_type(off_type(-1)) : pos_type(off_type(r));
}

SFdStreamBuf::pos_type SFdStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

// ---- SSafeFile ----

SSafeFile::SSafeFile(const std::string &target, bool openStream) : target_(target) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // Kept in the target's directory because rename cannot cross file systems: "out/a.dat" gives
  // "out/.a.dat.XXXXXX".
  std::string tmpl = dir + "." + base + ".XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkostemp opens with O_CREAT | O_EXCL and mode 0600.
  fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd_ < 0) {
    stream_.setstate(std::ios_base::badbit);
    return;
  }
  temp_ = buf.data();
  created_ = true;
  // Data files are for other tools and users to read: the mode an earlier file had, else 0644.
  struct stat st {};
  ::fchmod(fd_, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  if (openStream) {
    buf_ = std::make_unique<SFdStreamBuf>(fd_);
    stream_.rdbuf(buf_.get());
  } else {
    ::close(fd_);
    fd_ = -1;
  }
}

SSafeFile::~SSafeFile() { Discard(); }

void SSafeFile::Discard() {
  if (buf_) {
    stream_.rdbuf(nullptr);
    buf_.reset();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (created_)
    ::unlink(temp_.c_str());
  created_ = false;
}

bool SSafeFile::Commit() {
  if (!created_)
    return false;
  bool ok = true;
  if (buf_) {
    // The stream state must be read before rdbuf(nullptr), which resets it and sets badbit.
    ok = !stream_.fail() && buf_->Flush();
    stream_.rdbuf(nullptr);
    buf_.reset();
  }
  if (fd_ >= 0) {
    // Synced before the rename, so that a crash does not leave the target's name on data that
    // never reached the disk.
    if (ok && ::fsync(fd_) != 0)
      ok = false;
    if (::close(fd_) != 0)
      ok = false;
    fd_ = -1;
  } else if (ok) {
    // Written by name by another writer: synced through a descriptor of our own.
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
      ::close(fd);
  }
  if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0)
    ok = false;
  if (!ok) {
    ::unlink(temp_.c_str());
  }
  // Cleared on success and failure alike, so the destructor unlinks nothing and a second Commit
  // returns false.
  created_ = false;
  return ok;
}

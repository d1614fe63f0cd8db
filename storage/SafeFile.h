// A file written under a temporary name and renamed into place, so an interrupted or failed
// save never leaves a half file under the real name and an earlier file of that name stays.
#pragma once
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

// Unbuffered-by-libc output over a file descriptor, with a large buffer and seeking; write
// errors make the stream fail.
class SFdStreamBuf : public std::streambuf {
public:
  explicit SFdStreamBuf(int fd);
  ~SFdStreamBuf() override;
  SFdStreamBuf(const SFdStreamBuf &) = delete;
  SFdStreamBuf &operator=(const SFdStreamBuf &) = delete;
  // Writes what is buffered; false when a write failed now or earlier.
  bool Flush();
  bool Failed() const { return failed_; }

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char *s, std::streamsize n) override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
  bool WriteAll(const char *p, std::size_t n);
  int fd_;
  bool failed_ = false;
  std::unique_ptr<char[]> buffer_;
};

class SSafeFile {
public:
  // Creates the temporary file exclusively (unpredictable name, in the target's own folder,
  // since a rename across folders is not atomic). With openStream false the file is only
  // reserved: a writer that opens files by name (the MAT library) writes to TempPath().
  explicit SSafeFile(const std::string &target, bool openStream = true);
  // Removes the temporary file unless it was committed.
  ~SSafeFile();
  SSafeFile(const SSafeFile &) = delete;
  SSafeFile &operator=(const SSafeFile &) = delete;

  bool IsOpen() const { return created_; }
  std::ostream &Stream() { return stream_; }
  const std::string &TempPath() const { return temp_; }
  const std::string &Target() const { return target_; }
  // Flushes, syncs, closes and renames onto the target; false (and the temporary file removed)
  // when any of them failed or the stream had failed before.
  bool Commit();
  // Removes the temporary file.
  void Discard();

private:
  std::string target_;
  std::string temp_;
  bool created_ = false;
  int fd_ = -1;
  std::unique_ptr<SFdStreamBuf> buf_;
  std::ostream stream_{nullptr};
};

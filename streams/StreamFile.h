// A temporary file of floats that stands in for memory when a stream is too large for it.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

// The file is created exclusively (O_EXCL, mode 0600, unpredictable name), its blocks are
// reserved on disk up front (written as zeros) so that a full disk shows at creation and never
// as a fault while writing, and it is mapped shared: the kernel writes dirty pages back at its own pace, so
// filling the stream runs at memory or disk speed without a flush per write. Closing always
// deletes the file.
class SStreamFile {
public:
  // Makes <folder>/<prefix>XXXXXX.tmp holding count floats, all zero. Throws CVException
  // naming the cause when the file cannot be made, sized or mapped.
  static std::unique_ptr<SStreamFile> Create(const std::string &folder, const std::string &prefix,
                                             std::size_t count);
  ~SStreamFile();
  SStreamFile(const SStreamFile &) = delete;
  SStreamFile &operator=(const SStreamFile &) = delete;

  // The values for writing: from here on the file no longer counts as known zero.
  float *Data() {
    zero_ = false;
    return data_;
  }
  const float *Data() const { return data_; }
  std::size_t Count() const { return count_; }
  const std::string &Path() const { return path_; }

  // Grows or shrinks the file to count floats, keeping the leading values; new ones are 0.
  // False (the file unchanged, the error indicator set) when it cannot.
  bool Resize(std::size_t count);
  // Zeroes the first count values (bounded by the file). A file that nobody was given the
  // values to write since it was made or last zeroed whole already reads as zero and is left
  // as it is: its pages are not touched again.
  void Zero(std::size_t count);

  // The last failed operation's errno, 0 when none; ClearError resets it.
  int Error() const { return error_; }
  void ClearError() { error_ = 0; }

private:
  SStreamFile() = default;
  bool Map(std::size_t count);

  int fd_ = -1;
  float *data_ = nullptr;
  std::size_t count_ = 0;  // floats in the file and the mapping
  std::size_t mapped_ = 0; // bytes mapped
  std::string path_;
  int error_ = 0;
  bool zero_ = true; // every value reads as 0: nothing handed out for writing since
};

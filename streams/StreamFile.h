// A temporary file of floats that stands in for memory when a stream is too large for it.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The file is created exclusively (O_EXCL, mode 0600, unpredictable name), its blocks are
// reserved on disk up front so that a full disk shows at creation and never as a fault while
// writing, and it is mapped shared: the kernel writes dirty pages back at its own pace, so
// filling the stream runs at memory or disk speed without a flush per write.
// The file keeps track of where its values are still known to be zero (never handed out for
// writing since it was made or zeroed): zeroing touches only the rest, and values stored
// there in order (the first pass over a new stream) are gathered and written to the file in
// large pieces rather than through the mapping, whose pages each cost a fault or more at the
// first touch. Whoever asks for Data() sees them. Closing always deletes the file.
class SStreamFile {
public:
  // Makes <folder>/<prefix>XXXXXX.tmp holding count floats, all zero. Throws CVException
  // naming the cause when the file cannot be made, sized or mapped.
  static std::unique_ptr<SStreamFile> Create(const std::string &folder, const std::string &prefix,
                                             std::size_t count);
  ~SStreamFile();
  SStreamFile(const SStreamFile &) = delete;
  SStreamFile &operator=(const SStreamFile &) = delete;

  // The values for writing: from here on no value counts as known zero.
  float *Data() {
    if (populated_ && gathered_.load(std::memory_order_relaxed) == 0) {
      written_ = count_;
      return data_;
    }
    return DataForWriting();
  }
  // The values for reading; safe from several readers at once.
  const float *Data() const {
    if (gathered_.load(std::memory_order_acquire) != 0)
      Flush();
    return data_;
  }
  std::size_t Count() const { return count_; }
  const std::string &Path() const { return path_; }

  // Grows or shrinks the file to count floats, keeping the leading values; new ones are 0.
  // False (the file unchanged, the error indicator set) when it cannot.
  bool Resize(std::size_t count);
  // Zeroes the first count values (bounded by the file). Only values that may have been
  // written since the file was made or last zeroed are touched: the rest already read as zero.
  void Zero(std::size_t count);

  // Whether index and the values after it are known zero (StoreFresh may store there).
  bool ZeroFrom(std::size_t index) const { return index >= written_ && index < count_; }
  // Room for n values that go to index..index+n, a range inside the file that ZeroFrom(index)
  // says is zero: the caller writes them there, and they reach the file when enough are
  // gathered or anyone asks for Data().
  float *StoreFresh(std::size_t index, std::size_t n);

  // The last failed operation's errno, 0 when none; ClearError resets it.
  int Error() const { return error_; }
  void ClearError() { error_ = 0; }

private:
  SStreamFile() = default;
  bool Map(std::size_t count);
  float *DataForWriting();
  // Writes the gathered values to the file; what the file does not take goes through the
  // mapping (the range reads as zero there).
  void Flush() const;

  int fd_ = -1;
  float *data_ = nullptr;
  std::size_t count_ = 0;  // floats in the file and the mapping
  std::size_t mapped_ = 0; // bytes mapped
  std::string path_;
  mutable int error_ = 0;
  std::size_t written_ = 0;  // values from here on read as 0: nothing written there since
  bool populated_ = false;   // the mapping's pages are present and writable
  // Values gathered for [gatherFrom_, gatherFrom_ + gathered_); readers flush them under
  // gatherLock_, the writer (who alone adds to them) holds the stream's write side.
  mutable std::vector<float> gather_;
  mutable std::atomic<std::size_t> gathered_{0};
  std::size_t gatherFrom_ = 0;
  mutable std::mutex gatherLock_;
};

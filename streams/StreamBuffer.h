// Blocks of saved data on their way to files, the data server and MATLAB, and the identity
// of the file a block belongs to.
#pragma once
#include <cstdint>
#include <string>

// Identity of a saved file; copied into every buffer of it.
struct SFileID {
  std::string rootFolder;   // the daemon's auto-save root
  std::string directory;    // root plus the auto-save sub-folders
  std::string nameTemplate; // text file names are made from
  int32_t index = -1;       // serial number of the saving run; -1 not yet assigned
};

// One block of bytes with a flag word saying what it is and where it goes.
//
// Ownership of `data` is explicit and manual: the destructor leaves it alone and a copy
// shares it. Whoever pushes a buffer to the save stream hands the block over with it (the
// save stream's worker releases it after delivery); a producer that does not push a buffer
// calls Release itself.
class SStreamBuffer : public SFileID {
public:
  // Destinations.
  static constexpr uint32_t kToFile = 0x100;
  static constexpr uint32_t kToDataServer = 0x200;
  static constexpr uint32_t kToMatlab = 0x400;
  static constexpr uint32_t kDestinationMask = 0xF00;
  // Events; none of them set: a chunk of stream data.
  static constexpr uint32_t kCompleteFile = 0x10000;
  static constexpr uint32_t kStageOpened = 0x20000;
  static constexpr uint32_t kStageClosed = 0x40000;
  static constexpr uint32_t kEventMask = 0x70000;
  // Saving stages.
  static constexpr uint32_t kDuringScan = 0x100000;
  static constexpr uint32_t kEndOfScan = 0x200000;
  static constexpr uint32_t kEndOfExperiment = 0x400000;
  static constexpr uint32_t kStageMask = 0x700000;
  // Save option bits carried by complete-file buffers.
  static constexpr uint32_t kSaveOptionMask = 0x1f000000;

  char *data = nullptr; // C allocator; see the class comment
  int32_t size = 0;     // bytes in data
  std::string name;     // the data stream the buffer carries
  int32_t serialIndex = 0;
  double dwellTime = 0.0;
  uint32_t flags = 0;
  int32_t format = 0; // 1 header, 2 "d01", 4 "d02", 8 TDMS, 16 ASCII
  int32_t tag = 0;    // serial number of the saving stage

  // Empty buffer.
  SStreamBuffer() = default;
  // Chunk of stream data; the producer fills the data and sets the format.
  SStreamBuffer(const SFileID &file, const std::string &streamName, int32_t serial, double dwell,
                uint32_t flagWord);
  // Event (stage opened or closed): no data.
  SStreamBuffer(int32_t stageTag, int32_t serial, double dwell, uint32_t flagWord);
  // A block of byteCount bytes (content undefined); throws CVException when it cannot be had.
  explicit SStreamBuffer(int32_t byteCount);

  SStreamBuffer(const SStreamBuffer &) = default;
  SStreamBuffer &operator=(const SStreamBuffer &) = default;
  ~SStreamBuffer() = default;

  // Frees the current block, then allocates byteCount bytes (content undefined). Throws
  // CVException on a negative count or when the memory cannot be had (data null, size 0).
  void Allocate(int32_t byteCount);
  // Frees the block and forgets it.
  void Release();

  bool IsChunk() const { return (flags & kEventMask) == 0; }
};

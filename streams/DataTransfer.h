// Live-data requests: the request a window sends for one trace (SDataTransferRequest), its
// 96-byte record that leads every data update answering it, and the engine's kept form with
// its value buffer (SDataTransfer).
//
// The 96-byte record (little-endian int32 words):
//   0 RequestId  4 UserWord  8 Kind  12 ChangeMask  16 HeaderWords[8]  48 Reserved[12]
// Transfer items: 0 RequestId, 1 UserWord, 2 Kind, 3 Index, 4 Axis (int32 each),
//   5 Position and 6 SliceOptions (four int32 as 16 raw bytes each), 7 Text.
#pragma once
#include "core/PlotTraceStream.h"
#include "core/SerialBlock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class SDataTransferRequest {
public:
  static constexpr std::size_t kRecordSize = 96;
  static constexpr uint32_t kChangedIdentity = 0x10; // items 0, 1 or 7 were read
  static constexpr uint32_t kFailedItem = 0x2;

  // Source kinds the windows and the engine tell apart.
  enum : int32_t {
    kindChannel = 1,
    kindVisualBuffer = 2,
    kindScanBuffer = 4,
    kindStream = 8,
    kindArray = 16,
    kindPlugin = 256,
  };

  int32_t RequestId = 0; // chosen by the window, so that answers can be routed back
  int32_t UserWord = 0;  // the window's own; the engine only echoes it
  int32_t Kind = 0;      // source kind
  uint32_t ChangeMask = 0;
  int32_t HeaderWords[8] = {};
  int32_t Reserved[12] = {};
  int32_t Index = 0; // channel, stream or plug-in trace index
  int32_t Axis = 0;
  int32_t Position[4] = {};
  int32_t SliceOptions[4] = {};
  std::string Text; // the plug-in's name for kind 256
  bool Fresh = true; // set after construction, copy and read; cleared once data was pushed

  SDataTransferRequest() = default;
  SDataTransferRequest(int32_t requestId, int32_t kind, int32_t index)
      : RequestId(requestId), Kind(kind), Index(index) {}
  // Copies carry the request (ids, kind, indexes, position, text) and start fresh; the change
  // mask and the header words stay with the original.
  SDataTransferRequest(const SDataTransferRequest &other) { CopyRequest(other); }
  SDataTransferRequest &operator=(const SDataTransferRequest &other) {
    CopyRequest(other);
    return *this;
  }
  virtual ~SDataTransferRequest() = default;

  // Change mask and header words to 0.
  void Clear();
  // Pack items 0 to 7 into `item`, always all of them.
  void WriteToBlock(SSerialBlock &item) const;
  // Apply the items packed in `item`; ids outside 0..7 are ignored. A number item shorter than
  // 4 bytes and a position item that is not 16 bytes leave their field and add 0x2 to the
  // change mask; items 0, 1 and 7 that were applied add 0x10. Sets Fresh; returns the mask.
  uint32_t ReadFromBlock(const SSerialBlock &item);

  // The record's 96 bytes, field by field.
  void WriteRecord(char *out) const;
  std::string Record() const;
  // False (nothing changed) when fewer than 96 bytes are given.
  bool ReadRecord(const char *bytes, std::size_t size);

protected:
  void CopyRequest(const SDataTransferRequest &other);
};

// The engine's kept request, with the values extracted for the last push.
class SDataTransfer : public SDataTransferRequest {
public:
  uint32_t State = 0; // kind 8: 1 waiting for the run loop, 2 filled by it
  int32_t Count = 0;  // doubles in Data
  std::unique_ptr<double[]> Data;
  int32_t Spare[2] = {};

  SDataTransfer() = default;
  SDataTransfer(const SDataTransfer &other) : SDataTransferRequest() { Assign(other); }
  SDataTransfer &operator=(const SDataTransfer &other) {
    Assign(other);
    return *this;
  }
  ~SDataTransfer() override = default;

  // Take over the other transfer's request fields and start fresh; the values stay ours.
  virtual void Assign(const SDataTransfer &other);
  // Count = n and a buffer of n doubles (contents undefined); count 0 and no buffer for n <= 0
  // or when the memory cannot be had (false then).
  bool Allocate(int32_t n);
};

// One trace answering `request`, its record leading the trace.
bool WritePlotTrace(std::string &stream, const SCompressionParameters &params, const double *x,
                    const double *y, int64_t count, const SDataTransferRequest &request);

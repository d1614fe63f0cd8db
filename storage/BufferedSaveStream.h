// The buffered save stream: the one queue through which saved and streamed data reach files,
// the data server and MATLAB while an experiment runs. A worker thread delivers the buffers.
#pragma once
#include "streams/StreamBuffer.h"

#include <cstdint>

class SBufferedSaveStream {
public:
  SBufferedSaveStream();
  ~SBufferedSaveStream();
  SBufferedSaveStream(const SBufferedSaveStream &) = delete;
  SBufferedSaveStream &operator=(const SBufferedSaveStream &) = delete;

  // Queues the buffer for the worker; the data block passes with it and the save stream
  // frees it after delivery.
  void Push(const SStreamBuffer &buffer);
  // Serial number of the during-scan stage, the tag of its chunks and TDMS pieces.
  int32_t GetTag() const { return serialDuringScan; }

  // Serial numbers drawn when each stage was opened (stage bits 0x100000, 0x200000, 0x400000).
  int32_t serialDuringScan = 0;
  int32_t serialEndOfScan = 0;
  int32_t serialEndOfExperiment = 0;
};

// Streaming support of an experiment: the slice a scan is streamed by, the placeholders of the
// streaming file names, and the rendered files handed to the buffered save stream.
#pragma once
#include "streams/StreamBuffer.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

class SDataStream;
class SExperiment;

namespace expstream {

// A placeholder value as it may stand inside a file name: path separators ('/', '\'), drive
// colons, ".." and control characters are removed, so a client's value text cannot move a
// streamed file to another folder.
std::string SanitizeFileNameValue(const std::string &value);

// Gives the value of a placeholder name; false when the name is unknown.
using SPlaceholderLookup = std::function<bool(const std::string &name, std::string &value)>;

// Replaces every "%name%" by its value, going on after the inserted value. A lone '%' is
// deleted; an unknown name leaves that placeholder and the rest of the text as they are. For a
// file name (the default) the values are sanitised, and a template without ".." gives a name
// without "..", whatever the values; otherwise the values go in as they are.
std::string ExpandPlaceholders(const std::string &text, const SPlaceholderLookup &lookup,
                               bool fileName = true);

// Cuts every stream along dimension d (0..3; 4 the whole stream): slice dimension d and slice
// size strides[d], the points of one step along d (total for 4). With d below 4 a slice must be
// one run of points: no earlier dimension may step further than d, and no later used one less;
// when a stream fails, false and no stream is changed.
bool ApplyStreamSlice(int32_t d, const std::vector<SDataStream *> &streams);

// Where queued files go: the buffered save stream in the engine, a recorder in tests.
class SSaveStreamTarget {
public:
  virtual ~SSaveStreamTarget() = default;
  // Takes over the buffer and its data block.
  virtual void Push(SStreamBuffer &buffer) = 0;
  // Serial number of the stage named by one level bit (0x100000, 0x200000 or 0x400000).
  virtual int32_t GetStageTag(uint32_t level) = 0;
  // Format code of the blocks streamed during a scan (8 TDMS, 4 "d02"); TDMS unless the run's
  // auto-save settings say otherwise.
  virtual int32_t GetStreamFormat() { return 8; }
};

// Renders one format (1 header, 2 ".d01", 16 ASCII, 8 whole TDMS) into the stream.
using SFormatRenderer = std::function<void(int32_t code, std::ostream &out)>;
using SSegmentRenderer = std::function<void(std::ostream &out)>;

// Flag word of a complete-file buffer: option bits of the save format, destinations and
// levels of the caller's flags, and the complete-file event.
uint32_t CompleteFileFlags(int32_t flags, uint32_t optionWord);

// Queues header, ".d01", ASCII and TDMS renderings as the flags and the save format select,
// in that order. A rendering that throws ends the queueing; buffers pushed before stay queued.
void QueueRenderedFiles(SSaveStreamTarget &target, int32_t flags, uint32_t optionWord,
                        uint32_t formatMask, const SFileID &file, const SFormatRenderer &render);
// Queues one TDMS segment (format 8, no file identity, tag of the during-scan stage).
void QueueRenderedSegment(SSaveStreamTarget &target, int32_t flags, uint32_t optionWord,
                          const SSegmentRenderer &render);

} // namespace expstream

// Queueing an experiment's files on the buffered save stream: which renderings reach the
// stream, in which order, with which flag word, file identity and stage tag.
//
// The renderings are the real savers; the expected bytes are rendered through the same calls.
// A recording target stands for the buffered save stream, through the same interface.
#include "core/CVException.h"
#include "streams/DataStream.h"
#include "streams/StreamBuffer.h"
#include "experiment/Experiment.h"
#include "storage/ExperimentStreamingQueue.h"
#include "storage/SaveFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Pushed {
  uint32_t flags;
  int32_t format, tag, index;
  std::string bytes, directory, nameTemplate;
};
std::vector<Pushed> gPushed;

} // namespace

namespace {

// Records what is pushed, as the save stream would take it; the serials stand for its stages.
class SRecordingTarget : public expstream::SSaveStreamTarget {
public:
  void Push(SStreamBuffer &buffer) override {
    gPushed.push_back({buffer.flags, buffer.format, buffer.tag, buffer.index,
                       std::string(buffer.data, std::size_t(buffer.size)), buffer.directory,
                       buffer.nameTemplate});
    buffer.Release(); // the target owns the block once pushed
  }
  int32_t GetStageTag(uint32_t level) override {
    if (level == SStreamBuffer::kEndOfExperiment)
      return serialEndOfExperiment;
    if (level == SStreamBuffer::kEndOfScan)
      return serialEndOfScan;
    return serialDuringScan;
  }
  int32_t serialDuringScan = 0, serialEndOfScan = 0, serialEndOfExperiment = 0;
};

} // namespace

namespace {

class QueueSave : public ::testing::Test {
protected:
  void SetUp() override {
    gPushed.clear();
    experiment.name = "queued";
    stream.serialDuringScan = 11;
    stream.serialEndOfScan = 22;
    stream.serialEndOfExperiment = 44;
    file.directory = "/data/2026";
    file.nameTemplate = "scan";
    file.index = 3;
  }

  // What the experiment renders for one format code, through the calls the queue uses.
  std::string Rendered(int32_t code) {
    std::ostringstream out;
    if (code == 8)
      experiment.WriteTdms(out, format);
    else
      experiment.SaveFormatToStream(code, out, format);
    return out.str();
  }

  SExperiment experiment;
  SRecordingTarget stream;
  SSaveFormat format;
  SFileID file;
};

TEST_F(QueueSave, ExperimentFilesInOrderWithTheirFlagWords) {
  const struct {
    const char *what;
    int flags;
    uint32_t formatFlags;
    int32_t queueFormats;
    std::vector<std::pair<int32_t, uint32_t>> want; // format, flag word
    int32_t tdmsTag;
  } cases[] = {
      {"header and d01 without the file destination queue nothing", 0x400000, 0, 1 | 2, {}, 0},
      {"data server without TDMS in the mask: one segment, not for the file", 0x200 | 0x200000, 0, 1 | 2,
       {{8, 0x210200}}, 22},
      {"every format, end of experiment",
       0x100 | 0x400 | 0x400000,
       0x100 | 0x10000000,
       1 | 2 | 8 | 16,
       {{1, 0x10410100}, {2, 0x10410100}, {16, 0x10410100}, {8, 0x10410500}},
       44},
      {"TDMS to file during the scan", 0x100 | 0x100000, 0, 8, {{8, 0x110100}}, 11},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    gPushed.clear();
    format.flags = c.formatFlags;
    format.queueFormats = c.queueFormats;
    QueueExperimentSave(&stream, c.flags, &experiment, format, file);
    ASSERT_EQ(gPushed.size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const Pushed &p = gPushed[i];
      EXPECT_EQ(p.format, c.want[i].first);
      EXPECT_EQ(p.flags, c.want[i].second) << std::hex << p.flags;
      EXPECT_EQ(p.bytes, Rendered(p.format));
      EXPECT_EQ(p.tag, p.format == 8 ? c.tdmsTag : 0);
      EXPECT_EQ(p.directory, "/data/2026");
      EXPECT_EQ(p.nameTemplate, "scan");
      EXPECT_EQ(p.index, 3);
    }
  }
}

TEST_F(QueueSave, TdmsSegmentsCarryTheDuringScanTag) {
  format.flags = 0x01000000;
  QueueTDMSSave(&stream, 0x200 | 0x400000, &experiment, format);
  QueueOtherSave(&stream, 0x400 | 0x100000, &experiment, format);
  ASSERT_EQ(gPushed.size(), 2u);
  std::ostringstream description, devices;
  experiment.WriteTdmsDescription(description, format);
  experiment.TdmsWriteInfo(description);
  experiment.WriteTdmsDevices(devices);
  experiment.TdmsWriteInfo(devices);
  EXPECT_EQ(gPushed[0].bytes, description.str());
  EXPECT_EQ(gPushed[1].bytes, devices.str());
  for (const Pushed &p : gPushed) {
    EXPECT_EQ(p.format, 8);
    EXPECT_EQ(p.tag, 11) << "the stage named in the flags does not choose the tag";
    EXPECT_EQ(p.index, -1);
    EXPECT_EQ(p.directory, "");
  }
  EXPECT_EQ(gPushed[0].flags, 0x01410200u);
  EXPECT_EQ(gPushed[1].flags, 0x01110400u);
}

TEST_F(QueueSave, AFileThatCannotBeRenderedWholeEndsTheQueueing) {
  // A stream without data: its ".d01" would not hold what its shape record announces.
  experiment.streams.push_back(std::make_unique<SDataStream>());
  experiment.streams.back()->SetLayout(4, SDataStream::kFloat);
  format.queueFormats = 1 | 2 | 16;
  EXPECT_THROW(QueueExperimentSave(&stream, 0x100 | 0x400000, &experiment, format, file), CVException);
  ASSERT_EQ(gPushed.size(), 1u) << "the header went before";
  EXPECT_EQ(gPushed[0].format, 1);
}

TEST_F(QueueSave, MissingStreamOrExperimentIsRefused) {
  EXPECT_THROW(QueueExperimentSave(nullptr, 0x100, &experiment, format, file), CVException);
  EXPECT_THROW(QueueTDMSSave(&stream, 0x100, nullptr, format), CVException);
  EXPECT_THROW(QueueOtherSave(nullptr, 0x100, nullptr, format), CVException);
  EXPECT_TRUE(gPushed.empty());
}

} // namespace

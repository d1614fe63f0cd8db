// Streaming support: file-name placeholders, slicing streams, and the buffers queued for the
// save stream with their flag words.
#include "core/MailBox.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "streams/DataStream.h"
#include "streams/StreamBuffer.h"
#include "experiment/ExperimentStreaming.h"
#include "tests/experiment/Helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace expstream;

namespace {

// Leaves v untouched when the name is missing; the false result is what tells the expansion to
// keep the placeholder as written.
bool MapLookup(const std::map<std::string, std::string> &m, const std::string &name, std::string &v) {
  auto it = m.find(name);
  if (it == m.end())
    return false;
  v = it->second;
  return true;
}

} // namespace

// Values are stripped of path separators, colons, control characters and double dots before they
// go into the text, whereas the template's own folders are kept. A percent sign without a partner
// is dropped, but an unknown name keeps both of its signs.
TEST(ExperimentStreaming, ExpandPlaceholdersTable) {
  // The hostile-looking values try to climb out of the folder, name a drive or carry control
  // characters. The value of "p" holds a placeholder itself, to show that expansion makes a single
  // pass.
  const std::map<std::string, std::string> vars{{"shots", "16"},
                                                {"x", "5 mT"},
                                                {"p", "50%x%"},
                                                {"up", "../../etc/passwd"},
                                                {"win", "..\\..\\C:\\x"},
                                                {"ctl", "a\nb\tc\x7f"},
                                                {"dots", "...."},
                                                {"dot", "."}};
  const struct {
    const char *text, *want;
  } cases[] = {
      {"run%shots%.dat", "run16.dat"},
      {"a%x%b", "a5 mTb"},
      {"no placeholders", "no placeholders"},
      {"50%", "50"},
      {"%shots", "shots"},
      {"%unknown%_%shots%", "%unknown%_16"},
      {"%shots%_%unknown%_%shots%", "16_%unknown%_16"},
      {"%%", "%%"},
      {"%p%%shots%", "50%x%16"}, // an inserted value is not expanded again
      {"data/%up%", "data/etcpasswd"},
      {"%win%", "Cx"},
      {"%ctl%", "abc"},
      {"%dots%", ""},
      // A value's dot beside a dot of the text (or of another value) makes no "..".
      {"%dot%.%dot%", "."},
      {"data/%dot%.", "data/"},
      {"x.%dot%y", "xy"},
      {"keep../%dot%", "keep../."}, // the template's own ".." stays
  };
  auto lookup = [&](const std::string &n, std::string &v) { return MapLookup(vars, n, v); };
  for (const auto &c : cases)
    EXPECT_EQ(ExpandPlaceholders(c.text, lookup), c.want) << c.text;
}

// Taking the slashes out of "a/../../b" brings the dots together, so the search for ".." has to
// run on the finished string. An ordinary decimal point, as in "1.5 mT", survives.
TEST(ExperimentStreaming, SanitisedValueStaysInsideItsFolder) {
  for (const char *v : {"../x", "..", "/abs", "a/../../b", ". ./", "..../"}) {
    const std::string s = SanitizeFileNameValue(v);
    EXPECT_EQ(s.find('/'), std::string::npos) << v;
    EXPECT_EQ(s.find(".."), std::string::npos) << v;
  }
  EXPECT_EQ(SanitizeFileNameValue("1.5 mT"), "1.5 mT");
}

namespace {

// Makes a stream with a chosen layout but no data. For dims {1024, 10} the derived strides are 1
// and 1024 and the total is 10240. Strides of all zeros count as not given, so a case cannot ask
// for them explicitly.
std::unique_ptr<SDataStream> Shaped(uint32_t rank, std::array<uint32_t, 4> dims,
                                    std::array<uint32_t, 4> strides = {}) {
  auto s = std::make_unique<SDataStream>();
  s->rank = rank;
  s->dims = dims;
  s->total = 1;
  // Unless given, dimension i runs along axis slot i, each stepping over the ones before it.
  const bool given = strides != std::array<uint32_t, 4>{};
  for (uint32_t i = 0; i < rank; ++i) {
    if (!given)
      s->strides[i] = s->total;
    s->total *= dims[i];
  }
  if (given)
    s->strides = strides;
  // 77 is a marker no valid case produces, so a refused slice can be told from one that was
  // written.
  s->streamAxis = 77;
  s->streamBlock = 77;
  return s;
}

} // namespace

// The expected block is the stride of the sliced slot, or the whole total for dimension 4. Slicing
// works only if no earlier slot steps further and no later used slot steps less, as otherwise one
// slice would not be a contiguous piece of the buffer.
TEST(ExperimentStreaming, ApplyStreamSliceTable) {
  struct Shape {
    uint32_t rank;
    std::array<uint32_t, 4> dims, strides;
  };
  const struct {
    const char *what;
    int32_t d;
    // Strides are indexed by axis slot and dims by the stream's own dimension. A stream recorded
    // on X only therefore has its size in dims[0] and its stride in strides[1].
    std::vector<Shape> shapes;
    bool ok;
    std::vector<uint32_t> blocks;
  } cases[] = {
      {"whole stream", 4, {{2, {1024, 10, 1, 1}, {}}, {1, {5, 1, 1, 1}, {}}}, true, {10240, 5}},
      // A slice along X is one trace per X step, however long the trace.
      {"along X", 1, {{2, {1024, 10, 1, 1}, {}}, {3, {4, 10, 20, 1}, {}}}, true, {1024, 4}},
      {"a stream recorded on X only", 1, {{1, {6, 1, 1, 1}, {0, 1, 0, 0}}}, true, {1}},
      {"an earlier slot stepping further", 1, {{2, {10, 4, 1, 1}, {4, 1, 0, 0}}}, false, {}},
      {"a later slot stepping less", 1, {{3, {4, 10, 9, 1}, {1, 36, 4, 0}}}, false, {}},
      {"unused later slots are not checked", 1, {{2, {4, 10, 1, 1}, {1, 4, 0, 0}}}, true, {4}},
      {"signal dimension", 0, {{2, {512, 600, 1, 1}, {}}}, true, {1}},
      {"negative dimension", -1, {{1, {8, 1, 1, 1}, {}}}, false, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<SDataStream>> own;
    std::vector<SDataStream *> ptrs;
    for (const auto &shape : c.shapes) {
      own.push_back(Shaped(shape.rank, shape.dims, shape.strides));
      ptrs.push_back(own.back().get());
    }
    // The streams are sliced together: on refusal none may be changed, so the marker is expected
    // in all of them.
    EXPECT_EQ(ApplyStreamSlice(c.d, ptrs), c.ok);
    for (std::size_t i = 0; i < own.size(); ++i) {
      EXPECT_EQ(own[i]->streamAxis, c.ok ? uint32_t(c.d) : 77u);
      EXPECT_EQ(own[i]->streamBlock, c.ok ? c.blocks[i] : 77u);
    }
  }
}

namespace {

// Stands in for the save stream and keeps a copy of what is pushed, so that the tests can look at
// it after the buffers are gone.
struct Recorder : SSaveStreamTarget {
  struct Pushed {
    uint32_t flags;
    int32_t format, tag;
    std::string bytes, directory;
    int32_t index;
  };
  std::vector<Pushed> pushed;
  std::vector<uint32_t> levelsAsked;
  // The bytes are copied into a string before Release, because the buffer's data pointer may not
  // be used after it. The push takes over the buffer, and releasing it is up to the receiver.
  void Push(SStreamBuffer &b) override {
    pushed.push_back({b.flags, b.format, b.tag, std::string(b.data, std::size_t(b.size)), b.directory, b.index});
    b.Release();
  }
  // Gives the levels distinct tags, 11 and 22, with 44 for all others, so a tag in the results
  // shows which level was asked for.
  int32_t GetStageTag(uint32_t level) override {
    levelsAsked.push_back(level);
    return level == 0x100000 ? 11 : level == 0x200000 ? 22 : 44;
  }
};

// Writes the format code into the content, which ties a queued buffer to the rendering call that
// filled it.
void Render(int32_t code, std::ostream &out) { out << "format" << code; }

} // namespace

// The word of a buffer joins the destination bits (0xF00), the level bits (0xF00000), the fixed
// bit 0x10000 and the high bits of the option word. For the second case that is 0x100 | 0x200000 |
// 0x10000 | 0x01000000 = 0x01210100. Only format 8 carries a stage tag; the others have 0.
TEST(ExperimentStreaming, QueueExperimentSaveFlagWords) {
  SFileID file;
  file.directory = "/data/run";
  file.nameTemplate = "exp";
  file.index = 7;
  struct Q {
    int32_t format;
    uint32_t flags;
    int32_t tag;
  };
  const struct {
    const char *what;
    int32_t flags;
    // The mask selects formats by their codes: 1 for the header, 2 for d01, 8 for TDMS and 16 for
    // ASCII. The option word's 0x100 requests the ASCII file and is not copied into the flags.
    uint32_t option, mask;
    std::vector<Q> want;
  } cases[] = {
      {"header and d01 without the file bit queue nothing", 0x200000, 0, 1 | 2, {}},
      {"header and d01 to file",
       0x100 | 0x200000,
       0x01000000,
       1 | 2,
       {{1, 0x01210100, 0}, {2, 0x01210100, 0}}},
      {"remote destinations are kept off the header",
       0x700 | 0x400000,
       0,
       1,
       {{1, 0x410100, 0}, {8, 0x410600, 44}}},
      {"data server without TDMS gets a segment without the file bit", 0x200 | 0x200000, 0, 1 | 2, {{8, 0x210200, 22}}},
      {"TDMS to file", 0x100 | 0x100000, 0, 8, {{8, 0x110100, 11}}},
      {"TDMS in the mask but no destination", 0x100000, 0, 8, {}},
      {"ASCII follows the save format's own file bit", 0, 0x100, 16, {{16, 0x10000, 0}}},
      {"ASCII without it", 0x100, 0, 16, {}},
      {"order header, d01, ASCII, TDMS", 0x100 | 0x400000, 0x10000100, 1 | 2 | 8 | 16,
       {{1, 0x10410100, 0}, {2, 0x10410100, 0}, {16, 0x10410100, 0}, {8, 0x10410100, 44}}},
      {"foreign bits of the flags and option word stay out", 0x7FFFFFFF, 0xE0000000, 1, {{1, 0xF10900, 0}, {8, 0xF10E00, 44}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    QueueRenderedFiles(r, c.flags, c.option, c.mask, file, Render);
    // The count is asserted before the loop, which indexes pushed with the positions of want.
    ASSERT_EQ(r.pushed.size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(r.pushed[i].format, c.want[i].format);
      EXPECT_EQ(r.pushed[i].flags, c.want[i].flags) << std::hex << r.pushed[i].flags;
      EXPECT_EQ(r.pushed[i].tag, c.want[i].tag);
      EXPECT_EQ(r.pushed[i].bytes, "format" + std::to_string(c.want[i].format));
      EXPECT_EQ(r.pushed[i].directory, "/data/run");
      EXPECT_EQ(r.pushed[i].index, 7);
    }
  }
  // With nearly all bits set on both sides, what remains shows the masks: 0x1F000000 from the
  // option word, 0xF00F00 from the flags, plus 0x10000.
  EXPECT_EQ(CompleteFileFlags(0x7FFFFFFF, 0xFFFFFFFF), 0x1FF10F00u);
}

// A segment queued directly keeps both destination bits, file and server: 0x300 | 0x100000 |
// 0x10000 | 0x01000000 = 0x01110300. It belongs to no numbered file, hence the index -1.
TEST(ExperimentStreaming, SegmentsAndFailedRendering) {
  Recorder r;
  QueueRenderedSegment(r, 0x300 | 0x100000, 0x01000000, [](std::ostream &o) { o << "seg"; });
  ASSERT_EQ(r.pushed.size(), 1u);
  EXPECT_EQ(r.pushed[0].flags, 0x01110300u);
  EXPECT_EQ(r.pushed[0].format, 8);
  EXPECT_EQ(r.pushed[0].tag, 11);
  EXPECT_EQ(r.pushed[0].index, -1);
  EXPECT_EQ(r.pushed[0].bytes, "seg");

  // The header went out before the d01 rendering failed; it stays queued.
  Recorder r2;
  auto failing = [](int32_t code, std::ostream &o) {
    if (code == 2)
      throw std::runtime_error("render");
    o << "h";
  };
  // The mask also asks for format 8, but the exception leaves the function before that one is
  // rendered, so a single buffer is left.
  EXPECT_THROW(QueueRenderedFiles(r2, 0x100, 0, 1 | 2 | 8, SFileID(), failing), std::runtime_error);
  ASSERT_EQ(r2.pushed.size(), 1u);
  EXPECT_EQ(r2.pushed[0].format, 1);
}

// ---- the experiment's side ----

namespace {

// A transient axis of `trace` points recording "a" and "b", under an X axis of `x` points
// stepping "x".
void Shape(SExperiment &e, int32_t trace, int32_t x) {
  // The signal axis exists from construction, whereas X has to be created. "x" is a parameter and
  // gets no stream, so BuildStreams yields two streams, one for "a" and one for "b".
  SAxis *signal = e.sweepAxes.GetAxis(0);
  signal->SetSize(trace);
  signal->CreateVariable("a", 0);
  signal->CreateVariable("b", 0);
  SAxis *ax = e.sweepAxes.FindAxis(atX, true);
  ax->SetSize(x);
  ax->CreateVariable("x", 1);
  e.BuildStreams();
}

} // namespace

// The names resolve against the experiment: shots to the repetitions of the signal axis, trace to
// its size, and others to the value text of a variable. A name with "@" and no matching device is
// kept like any unknown one.
TEST(ExpandStreamText, OfAnExperimentUnknownNamesStayAndTheRestExpands) {
  SExperiment e;
  Shape(e, 1024, 4);
  SAxis *transient = e.sweepAxes.GetAxis(0), *sweep = e.sweepAxes.FindAxis(atX, false);
  SVariable *x = e.sweepAxes.FindVariable("x");
  ASSERT_NE(transient, nullptr);
  ASSERT_NE(sweep, nullptr);
  ASSERT_NE(x, nullptr);
  transient->SetRepetitions(16);
  // The leading blank and tab must not end up in the file name; the space inside "5 mT" does.
  x->valueText = " \t5 mT";
  SVariable *sample = sweep->CreateVariable("sample", 1);
  ASSERT_NE(sample, nullptr);
  // Slashes and double dots go, which joins the folder names to "etccron.d", where the single dot
  // stays.
  sample->valueText = "../../etc/cron.d";
  const struct {
    const char *text, *want;
  } cases[] = {
      {"run_%shots%_%x%_%trace%.d02", "run_16_5 mT_1024.d02"},
      {"%sample%/scan", "etccron.d/scan"},
      {"%nope%_%shots%", "%nope%_16"},
      {"%Field@Field%_%shots%", "%Field@Field%_16"},
      {"%nope%%shots%", "%nope%16"},
      {"100%", "100"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(e.ExpandStreamText(c.text), c.want) << c.text;
}

// GetStreamSlice turns the experiment's streamAxis into a slice of its streams and returns the
// matching axis, or end() when it cannot be streamed that way.
TEST(ExperimentStreaming, GetStreamSliceOfAnExperiment) {
  {
    SCOPED_TRACE("a sum axis is refused with a notice");
    SExperiment e;
    Shape(e, 8, 10);
    e.streamAxis = 0x201;
    LogCapture log;
    EXPECT_EQ(e.GetStreamSlice(), e.sweepAxes.end());
    EXPECT_EQ(log.Texts(), "SExperiment|Streaming of sum axis is not supproted yet\n");
  }
  {
    SCOPED_TRACE("the parameter axis streams whole streams");
    SExperiment e;
    Shape(e, 8, 10);
    e.streamAxis = atParameter;
    auto it = e.GetStreamSlice();
    ASSERT_NE(it, e.sweepAxes.end());
    EXPECT_EQ((*it)->GetType(), atParameter);
    for (auto &s : e.streams) {
      // The parameter axis maps to dimension 4, the whole stream: 8 points times 10 X steps makes
      // a block of 80.
      EXPECT_EQ(s->streamAxis, 4u);
      EXPECT_EQ(s->streamBlock, 80u);
    }
  }
  {
    SCOPED_TRACE("slices along X");
    SExperiment e;
    Shape(e, 8, 10);
    e.streamAxis = atX;
    auto it = e.GetStreamSlice();
    ASSERT_NE(it, e.sweepAxes.end());
    EXPECT_EQ((*it)->GetType(), atX);
    EXPECT_EQ(e.streams[0]->streamAxis, 1u);
    // The traces on the signal axis: a slice is one trace of 8 points.
    ASSERT_EQ(e.streams.size(), 2u);
    EXPECT_EQ(e.streams[1]->streamBlock, 8u);
  }
  for (int32_t axis : {atY, atSignal | 1}) {
    SCOPED_TRACE(axis);
    SExperiment e;
    Shape(e, 16, 10); // no Y axis; the signal axis is never streamed by slices
    e.streamAxis = axis;
    // The marker shows that a refused axis leaves the block sizes as they were.
    for (auto &s : e.streams)
      s->streamBlock = 77;
    EXPECT_EQ(e.GetStreamSlice(), e.sweepAxes.end());
    for (auto &s : e.streams)
      EXPECT_EQ(s->streamBlock, 77u);
  }
}

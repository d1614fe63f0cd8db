// An independent decoder (Python, standard library only) reads streams we wrote.
#include "core/PlotTraceStream.h"

#include "core/ByteCoding.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Without a format to_chars writes the shortest text that reads back as the same double, so the
// JSON loses nothing. It adds no terminating zero, hence the end taken from r.ptr.
std::string Number(double v) {
  char b[32];
  auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

// An empty vector gives "[]". The values must be finite, because JSON has no form for NaN or
// infinity.
std::string Array(const std::vector<double> &v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i)
    s += (i ? "," : "") + Number(v[i]);
  return s + "]";
}

// The points and parameters of one trace; the same case feeds both the stream and the JSON the
// decoder checks against.
struct Case {
  int32_t request;
  SCompressionParameters params;
  std::vector<double> x, y;
};

} // namespace

TEST(PlotTraceStreamInterop, PythonDecoderAgreesWithinOneQuantisationStep) {
  std::vector<Case> cases;
  cases.reserve(8); // the pointers add() returns stay valid
  auto add = [&](int32_t id, uint32_t flags, int n, double x0, double dx) {
    Case c{id, SCompressionParameters(flags), {}, {}};
    for (int i = 0; i < n; ++i) {
      c.x.push_back(x0 + i * dx);
      c.y.push_back(std::sin(0.37 * i) * 3.5 + 0.01 * i);
    }
    cases.push_back(c);
    return &cases.back();
  };
  add(1, 0, 17, -1.0, 0.25);
  Case *c2 = add(2, ptfThinning | (3u << 16) | ptfUInt8 | ptfXStartStep, 100, 3.0, 0.125);
  c2->params.FirstText = "mT";
  c2->params.SecondText = "2nd trace";
  Case *c3 = add(3, ptfUInt16 | ptfFurtherValues | ptfExtraValue, 257, 0.0, 1e-9);
  c3->params.FurtherValues[0] = -10.5;
  c3->params.FurtherValues[1] = 10.5;
  c3->params.ExtraValue = 128;
  Case *c4 = add(4, ptfFloat | ptfThinning | (2u << 16), 31, 100.0, -2.0);
  c4->params.FirstText = ":colon";
  add(5, ptfUInt8 | ptfThinning | (3u << 16), 2, 0, 1); // no kept sample

  std::string stream, json = "[";
  for (const auto &c : cases) {
    // The request number goes into the first four bytes of the record, and the decoder prints it
    // as the trace number.
    char record[kPlotTraceRecordSize] = {};
    corvane::PutI32(record, c.request);
    ASSERT_TRUE(WritePlotTrace(stream, c.params, c.x.data(), c.y.data(), int64_t(c.y.size()),
                               record));
    if (json.size() > 1)
      json += ",";
    // The points go out in full, before thinning, so the decoder has to pick the kept ones itself.
    // Optional fields are added just where the case uses them.
    json += "{\"request\":" + std::to_string(c.request) + ",\"x\":" + Array(c.x) +
            ",\"y\":" + Array(c.y);
    if (!c.params.FirstText.empty())
      json += ",\"first\":\"" + c.params.FirstText + "\"";
    if (!c.params.SecondText.empty())
      json += ",\"second\":\"" + c.params.SecondText + "\"";
    if (c.params.Format & ptfFurtherValues)
      json += ",\"further\":" + Array({c.params.FurtherValues[0], c.params.FurtherValues[1]});
    if (c.params.Format & ptfExtraValue)
      json += ",\"extra\":" + Number(c.params.ExtraValue);
    json += "}";
  }
  json += "]";

  char dirTemplate[] = "/tmp/corvane-plottrace-XXXXXX";
  // mkdtemp replaces the X characters in place, so the template must be a writable array.
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  {
    // The enclosing block closes both files, which flushes them, before Python opens them.
    std::ofstream f(dir + "/trace.bin", std::ios::binary);
    f.write(stream.data(), std::streamsize(stream.size()));
    std::ofstream e(dir + "/expect.json");
    e << json;
  }
  const std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
                          "/tests/interop/decode_plottrace.py " + dir + "/trace.bin " + dir +
                          "/expect.json > " + dir + "/out.txt 2>&1";
  // Error output goes to the same file, so a Python traceback appears in the failure message.
  const int rc = std::system(cmd.c_str());
  std::ifstream in(dir + "/out.txt");
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rc, 0) << out;
  // The flags include the text bits the writer adds: trace 2 has 0x20 and 0x40 for its two texts.
  // The point counts are whole groups: 100 / 3 gives 33, 31 / 2 gives 15 and 2 / 3 gives 0.
  EXPECT_EQ(out, "trace 1 flags 0x0 points 17 ok\n"
                 "trace 2 flags 0x30073 points 33 ok\n"
                 "trace 3 flags 0x184 points 257 ok\n"
                 "trace 4 flags 0x20029 points 15 ok\n"
                 "trace 5 flags 0x30003 points 0 ok\n");
  // The files go first, because a folder can be removed only when it is empty.
  for (const char *f : {"/trace.bin", "/expect.json", "/out.txt"})
    std::remove((dir + f).c_str());
  std::remove(dir.c_str());
}

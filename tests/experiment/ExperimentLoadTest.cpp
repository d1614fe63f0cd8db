// Loading an experiment: headers and data written by an independent Python script (text and
// MAT twins), the header rules of the loader, and refused or broken data files.
#include "core/ByteCoding.h"
#include "core/CVException.h"
#include "core/MailBox.h"
#include "streams/DataStream.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "tests/core/TempDir.h"
#include "tests/experiment/Helpers.h"
#include "tests/experiment/SavedExperimentFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<int32_t> AxisTypes(SAxisVector &list) {
  std::vector<int32_t> t;
  for (SAxis *a : list)
    t.push_back(a->GetType());
  return t;
}

// What both twins of the Python header must give.
void ExpectPythonHeader(SExperiment &e) {
  EXPECT_EQ(e.name, "Python experiment");
  EXPECT_EQ(e.streamAxis, 2048);
  EXPECT_TRUE(e.noAutoSave);
  ASSERT_EQ(AxisTypes(e.sweepAxes), (std::vector<int32_t>{0x10001, 2048, 256}));
  EXPECT_EQ(e.sweepAxes.GetAxis(0)->GetSize(), 16);
  EXPECT_EQ(e.sweepAxes.GetAxis(1)->GetSize(), 3);
  EXPECT_EQ(e.programText, (std::vector<std::string>{"pulse 10ns", "detect a"}));
  EXPECT_FALSE(e.programCompiled);
  EXPECT_EQ(e.packAxis, 2);
  EXPECT_EQ(e.maxSeqPerShot, 7);
  EXPECT_EQ(e.warmUp, 1);
  EXPECT_EQ(e.warmUpScans, 3);
  EXPECT_DOUBLE_EQ(e.warmUpTime, 1.5);
  ASSERT_EQ(e.streams.size(), 2u);
  const char *names[] = {"Re", "Im"}, *units[] = {"V", "mV"};
  const double dwell[] = {2e-6, 1e-9};
  const int32_t scans[] = {3, 4};
  for (int k = 0; k < 2; ++k) {
    const SDataStream &s = *e.streams[std::size_t(k)];
    EXPECT_EQ(s.name, names[k]);
    EXPECT_EQ(s.unit, units[k]);
    EXPECT_DOUBLE_EQ(s.dwellTime, dwell[k]);
    EXPECT_EQ(s.scans, scans[k]);
    EXPECT_EQ(s.rank, 2u);
    EXPECT_EQ(s.total, 48u);
  }
}

} // namespace

TEST(ExperimentLoad, PythonWrittenPairLoadsWithEqualValues) {
  TempDir dir;
  for (int flag : {1, 0}) {
    SCOPED_TRACE(flag ? "float32" : "float64");
    const std::string base = dir.File("py" + std::to_string(flag));
    RunInteropScript("write_experiment.py", "'" + base + "' " + std::to_string(flag) + " 16 3");
    SExperiment e;
    e.SetDeviceText({"Field", "Absent"});
    ASSERT_TRUE(e.Load(base + ".exp", true));
    ExpectPythonHeader(e);
    EXPECT_EQ(e.headerFileName, base + ".exp");
    EXPECT_EQ(e.dataState, 0);
    ASSERT_EQ(e.deviceSettings.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      const auto v = StreamValues(*e.streams[std::size_t(k)]);
      ASSERT_EQ(v.size(), 48u);
      for (uint32_t i = 0; i < v.size(); ++i)
        ASSERT_EQ(v[i], flag ? double(float(WrittenValue(k, i))) : WrittenValue(k, i)) << k << " " << i;
    }
  }
}

TEST(ExperimentLoad, MatHeaderLoadsLikeItsTextTwin) {
  TempDir dir;
  const std::string base = dir.File("twin");
  RunInteropScript("write_experiment.py", "'" + base + "' 0 16 3 mat");
  SExperiment text, mat;
  ASSERT_TRUE(text.Load(base + ".exp", false));
  ASSERT_TRUE(mat.Load(base + ".mat", true));
  ExpectPythonHeader(mat);
  EXPECT_EQ(AxisTypes(mat.sweepAxes), AxisTypes(text.sweepAxes));
  ASSERT_NE(mat.sweepAxes.GetAxis(0), nullptr);
  ASSERT_NE(text.sweepAxes.GetAxis(0), nullptr);
  EXPECT_EQ(mat.sweepAxes.GetAxis(0)->GetVariableCount(), text.sweepAxes.GetAxis(0)->GetVariableCount());
  EXPECT_EQ(mat.streams.size(), text.streams.size());
  EXPECT_EQ(StreamValues(*mat.streams[1])[5], WrittenValue(1, 5));
}

TEST(ExperimentLoad, MissingHeadersAreNotCreated) {
  TempDir dir;
  for (const char *name : {"none.mat", "none.exp"}) {
    SExperiment e;
    EXPECT_FALSE(e.Load(dir.File(name), true));
    EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
    EXPECT_EQ(e.name, "Experiment");
  }
}

TEST(ExperimentLoad, BrokenDataFilesReturnFalseWithTheirWarning) {
  TempDir dir;
  const std::string base = dir.File("b");
  const struct {
    const char *what, *warning;
    std::string shapes; // rewrite of the ".d01"; empty: truncate it, "-": delete it
  } cases[] = {
      {"second stream differs", "Header file does not correspond to binary data.", "2:16x3 2:16x4"},
      {"one stream only", "Header file does not correspond to binary data.", "2:16x3"},
      {"truncated", "D01 file is shorter than its header says.", ""},
      {"missing", "D01 file does not exist.", "-"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    RunInteropScript("write_experiment.py", "'" + base + "' 0 16 3");
    if (c.shapes == "-")
      std::filesystem::remove(base + ".d01");
    else if (c.shapes.empty())
      std::filesystem::resize_file(base + ".d01", std::filesystem::file_size(base + ".d01") - 8);
    else
      RunInteropScript("write_d01.py", "'" + base + ".d01' 0 " + c.shapes);
    LogCapture log;
    SExperiment e;
    EXPECT_FALSE(e.Load(base + ".exp", true));
    EXPECT_NE(log.Texts().find(std::string("SExperiment|Experiment load error. ") + c.warning + "\n"),
              std::string::npos);
    // The header stays applied, the streams allocated but without loaded data.
    EXPECT_EQ(e.name, "Python experiment");
    EXPECT_EQ(e.dataState, 2);
    ASSERT_EQ(e.streams.size(), 2u);
    EXPECT_TRUE(e.streams[0]->IsAllocated());
    EXPECT_FALSE(e.streams[0]->dataValid);
  }
}

namespace {

// Loads a header written from the given lines ("[general]" with the version comes first).
struct Loaded {
  TempDir dir;
  SExperiment e;
  bool ok = false;
  explicit Loaded(const std::string &body, const std::string &file = "h.exp") {
    TempDir::Write(dir.File(file), "[general]\nversion = 1.1\n" + body);
    ok = e.Load(dir.File(file), false);
  }
};

} // namespace

TEST(ExperimentLoad, HeaderRules) {
  {
    SCOPED_TRACE("a transient entry of another letter loads no sweep axes");
    Loaded l("[sweep]\ntransient = X,10,1\nsweep0 = Y,4,1\n");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(AxisTypes(l.e.sweepAxes), (std::vector<int32_t>{0x10001, 256}));
  }
  {
    SCOPED_TRACE("the parameter axis ends the sweep lines");
    Loaded l("[sweep]\ntransient = T,10,4\nsweep0 = P,1,1\nsweep1 = X,5,2\n");
    ASSERT_EQ(AxisTypes(l.e.sweepAxes), (std::vector<int32_t>{0x10001, 256}));
    EXPECT_EQ(l.e.sweepAxes.GetAxis(0)->repetitions, 4);
  }
  {
    SCOPED_TRACE("sweep-dimension axes keep one repetition");
    Loaded l("[sweep]\ntransient = t,10,4\nsweep0 = x,5,3\nsweep1 = P,1,1\n");
    ASSERT_EQ(AxisTypes(l.e.sweepAxes), (std::vector<int32_t>{0x10001, 2048, 256}));
    EXPECT_EQ(l.e.sweepAxes.GetAxis(1)->repetitions, 1);
  }
  for (const char *axis : {"0", "513", "512"}) {
    SCOPED_TRACE(std::string("stream axis ") + axis);
    Loaded l(std::string("stream_axis = ") + axis + "\n");
    EXPECT_EQ(l.e.streamAxis, 256);
  }
  {
    SCOPED_TRACE("program lines are trimmed of blank lines around them");
    Loaded l("[program]\n\n  \npulse 1\n\ndetect a\n\n\n[scope]\n");
    EXPECT_EQ(l.e.programText, (std::vector<std::string>{"pulse 1", "", "detect a"}));
  }
  {
    SCOPED_TRACE("an empty program is detect a");
    Loaded l("[program]\n\n[scope]\n");
    EXPECT_EQ(l.e.programText, (std::vector<std::string>{"detect a"}));
  }
  {
    SCOPED_TRACE("stream lists are padded; units, dwell times and scans by position");
    Loaded l("normalized = 0\n[sweep]\ntransient = T,8,1,a,b,c,d,e\n[aquisition]\na = ;a;Unknown device\n"
             "b = ;a;Unknown device\nc = ;a;Unknown device\nd = ;a;Unknown device\ne = ;a;Unknown device\n"
             "[streams]\nnames = Re,Im\nunits = V\ndwelltime = 2 us, junk, -3 ns, nan s, 0 s\nscans = 5.9\n");
    ASSERT_EQ(l.e.streams.size(), 5u);
    EXPECT_DOUBLE_EQ(l.e.streams[2]->dwellTime, 1e-9) << "a negative dwell time";
    EXPECT_DOUBLE_EQ(l.e.streams[3]->dwellTime, 1e-9) << "a dwell time that is no number";
    EXPECT_DOUBLE_EQ(l.e.streams[4]->dwellTime, 1e-9) << "a dwell time of zero";
    EXPECT_EQ(l.e.streams[0]->unit, "V");
    EXPECT_EQ(l.e.streams[1]->unit, "");
    EXPECT_DOUBLE_EQ(l.e.streams[0]->dwellTime, 2e-6);
    EXPECT_DOUBLE_EQ(l.e.streams[1]->dwellTime, 1e-9);
    EXPECT_EQ(l.e.streams[0]->scans, 5);
    EXPECT_EQ(l.e.streams[1]->scans, 1);
  }
  {
    SCOPED_TRACE("normalized data count one scan; the old unit key is read");
    Loaded l("normalized = 1\n[sweep]\ntransient = T,8,1,a\n[aquisition]\na = ;a;Unknown device\n"
             "[streams]\nscans = 9\nunit = mT\n");
    ASSERT_EQ(l.e.streams.size(), 1u);
    EXPECT_EQ(l.e.streams[0]->scans, 1);
    EXPECT_EQ(l.e.streams[0]->unit, "mT");
  }
  {
    SCOPED_TRACE("an axis without a data dimension does not count towards the four a stream holds");
    Loaded l("[sweep]\ntransient = T,4,1,a\nsweep0 = X,2,1\nsweep1 = Y,2,1\nsweep2 = Z,2,1\nsweep3 = V,5,1\n"
             "sweep4 = P,1,1\n[aquisition]\na = ;a;Unknown device\n");
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.e.streams.size(), 1u);
    EXPECT_EQ(l.e.streams[0]->rank, 4u);
    EXPECT_EQ(l.e.streams[0]->total, 32u);
  }
  {
    SCOPED_TRACE("a capital MAT extension is a text header");
    Loaded l("name = capitals\n", "h.MAT");
    EXPECT_TRUE(l.ok);
    EXPECT_EQ(l.e.name, "capitals");
  }
}

TEST(ExperimentLoad, MissingVersionAndOversizedStreams) {
  TempDir dir;
  TempDir::Write(dir.File("nov.exp"), "[general]\nname = x\n");
  SExperiment a;
  EXPECT_FALSE(a.Load(dir.File("nov.exp"), true));
  EXPECT_EQ(a.name, "Experiment");
  EXPECT_EQ(a.headerFileName, "");

  // 65536 x 65536 points do not fit a stream: a clean CVException, no allocation attempt.
  TempDir::Write(dir.File("big.exp"), "[general]\nversion = 1.1\n[sweep]\ntransient = T,65536,1,a\n"
                                      "sweep0 = X,65536,1\nsweep1 = P,1,1\n[aquisition]\na = ;a;Unknown device\n");
  // Streams of 2^30 doubles (8 GiB each) fit a stream each, but together not the machine.
  const uint64_t memory = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
  std::string vars, entries;
  for (uint64_t i = 0; i < memory / (uint64_t(8) << 30) + 2; ++i) {
    vars += ",v" + std::to_string(i);
    entries += "v" + std::to_string(i) + " = ;a;Unknown device\n";
  }
  TempDir::Write(dir.File("huge.exp"), "[general]\nversion = 1.1\n[sweep]\ntransient = T,32768,1" + vars +
                                       "\nsweep0 = X,32768,1\nsweep1 = P,1,1\n[aquisition]\n" + entries);
  for (const char *name : {"big.exp", "huge.exp"}) {
    SCOPED_TRACE(name);
    SExperiment b;
    try {
      b.Load(dir.File(name), false);
      FAIL() << "no exception";
    } catch (const CVException &e) {
      EXPECT_NE(std::string(e.what()).find("Experiment load error."), std::string::npos);
    }
  }
}

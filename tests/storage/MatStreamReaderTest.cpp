// The read-back of a workspace variable as it streams in, against the full reader over a file
// of the same bytes: Octave's own saves of many kinds of variables, bodies made by hand with
// every storage type a double array may use, and damaged ones, each fed in random pieces. A
// stream the fast reader takes must give exactly what the file reader gives; one it does not
// take comes back byte for byte for the file reader.
#include "storage/MatStreamReader.h"

#include "core/CVException.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

bool HaveOctave() { return std::system("command -v octave-cli > /dev/null 2>&1") == 0; }

struct SOutcome {
  std::vector<std::size_t> dims;
  int type = -1;
  std::vector<double> values;
  std::string error;
};

// Equal dimensions, type and error, and values equal bit for bit (NaNs and signed zeros too).
void ExpectSame(const SOutcome &got, const SOutcome &want, const std::string &what) {
  EXPECT_EQ(got.error, want.error) << what;
  EXPECT_EQ(got.dims, want.dims) << what;
  EXPECT_EQ(got.type, want.type) << what;
  ASSERT_EQ(got.values.size(), want.values.size()) << what;
  if (!want.values.empty()) {
    EXPECT_EQ(std::memcmp(got.values.data(), want.values.data(), want.values.size() * sizeof(double)), 0) << what;
  }
}

SOutcome FromValue(const SWorkspaceValue &v) { return {v.dims, v.elementType, v.values, {}}; }

SOutcome ReadFile(const std::string &path, const std::string &name) {
  SWorkspaceValue v;
  try {
    ReadMatFileVariable(path, name, v);
  } catch (const CVException &e) {
    return {{}, -1, {}, e.what()};
  }
  return FromValue(v);
}

class MatStreamReader : public ::testing::Test {
protected:
  // The bytes fed in random pieces into a value that held something before; the fast reader's
  // outcome, or the file reader's over what it hands back.
  SOutcome ReadStream(const std::string &bytes, const std::string &name, bool &fast) {
    SWorkspaceValue v;
    v.dims = {9, 9};
    v.elementType = 17;
    v.values.assign(50, 1.5);
    SMatStreamReader reader(name, v);
    std::size_t at = 0;
    while (at < bytes.size()) {
      const int kind = int(rng_() % 4);
      std::size_t n = kind == 0 ? 1 + rng_() % 7 : kind == 1 ? 1 + rng_() % 300 : 1 + rng_() % 400000;
      n = std::min(n, bytes.size() - at);
      reader.Feed(bytes.data() + at, n);
      at += n;
    }
    fast = reader.Finish();
    if (fast)
      return FromValue(v);
    EXPECT_TRUE(v.values.empty() && v.dims.empty());
    const std::string back = reader.RawBytes();
    EXPECT_EQ(back, bytes) << "the bytes come back as they arrived";
    const std::string file = dir_.File("fallback.mat");
    TempDir::Write(file, reader.FileImage());
    return ReadFile(file, name);
  }

  // The file reader over `file`, against the stream reader over its bytes with and without the
  // file header; `fast` says whether the stream reader must take them itself.
  void Compare(const std::string &file, const std::string &name, bool fast, const std::string &what,
               bool bodyToo = true) {
    const SOutcome want = ReadFile(file, name);
    const std::string bytes = TempDir::Read(file);
    // A body too short to show its first tag can not be told from other bytes.
    for (int withHeader = bodyToo && bytes.size() >= 132 ? 0 : 1; withHeader < 2; ++withHeader) {
      const std::string fed = withHeader ? bytes : bytes.substr(128);
      bool tookIt = false;
      const SOutcome got = ReadStream(fed, name, tookIt);
      const std::string label = what + (withHeader ? " (with its header)" : " (body)");
      EXPECT_EQ(tookIt, fast) << label;
      ExpectSame(got, want, label);
    }
  }

  TempDir dir_;
  std::mt19937 rng_{20261217};
};

// Octave's own saves: every real double array is taken as it streams; everything else goes
// to the file reader with the same result.
TEST_F(MatStreamReader, OctavesSavesReadAsTheFileReaderReadsThem) {
  if (!HaveOctave())
    GTEST_SKIP() << "octave-cli is not installed";
  const struct {
    const char *make;
    bool fast;
  } cases[] = {
      {"V = rand(37, 53) * 1e3 - 500;", true},
      {"V = reshape(1:1e6, 1000, 1000) / 7;", true},
      {"V = [7 -3 65536 2^40 -2^53];", true},
      {"V = [NaN Inf -Inf -0 0 realmin realmax eps];", true},
      {"V = rand(4, 5, 6);", true},
      {"V = 2.5;", true},
      {"V = zeros(0, 3);", true},
      {"V = [];", true},
      {"V = uint8([1 2 3]);", false},
      {"V = int16([-1 2]);", false},
      {"V = single([1.5 2]);", false},
      {"V = true(2, 2);", false},
      {"V = [1 + 2i, 3];", false},
      {"V = 'abc';", false},
      {"V = sparse([1 0 2]);", false},
      {"V = struct('a', {1, 2});", false},
      {"V = {1, 'x'};", false},
  };
  std::string script;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    script += std::string(cases[i].make) + " save('-v6', '" + dir_.File("v" + std::to_string(i) + ".mat") +
              "', 'V'); ";
  ASSERT_EQ(std::system(("octave-cli --norc --quiet --no-history --eval \"" + script + "\" > /dev/null 2>&1").c_str()),
            0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string file = dir_.File("v" + std::to_string(i) + ".mat");
    Compare(file, "V", cases[i].fast, cases[i].make);
    // Another name than the one saved: the file reader's "not found".
    Compare(file, "W", false, std::string(cases[i].make) + " asked as W");
  }
}

// The same variables read back from the running peer, through the file it saves, against
// Octave's own file of each read by the file reader.
TEST_F(MatStreamReader, ThePeersReadBackGivesWhatItsOwnFileGives) {
  if (!HaveOctave())
    GTEST_SKIP() << "octave-cli is not installed";
  std::unique_ptr<SMatlabAutomation> peer = CreateMatlabAutomation();
  ASSERT_NE(peer, nullptr);
  const char *makes[] = {
      "V = rand(300, 301) - 0.5;", "V = [NaN -0 Inf 1e-300];", "V = zeros(3, 0);", "V = int32([1 2]);",
      "V = true(1, 5);", "V = {1};", "V = 'text';", "V = [1i 2];", "V = reshape(1:24, 2, 3, 4);",
  };
  SWorkspaceValue v;
  for (const char *make : makes) {
    const std::string file = dir_.File("own.mat");
    peer->Execute(std::string(make) + " save('-v6', '" + file + "', 'V');");
    const SOutcome want = ReadFile(file, "V");
    peer->GetWorkspaceData("V", "base", v);
    ExpectSame(FromValue(v), want, make);
  }
  EXPECT_THROW(peer->GetWorkspaceData("neverDefined", "base", v), CVException);
  peer->Execute("V = [4 5];");
  peer->GetWorkspaceData("V", "base", v);
  EXPECT_EQ(v.values, (std::vector<double>{4, 5})) << "the peer reads back after a failed read";
}

void PutU32(std::string &s, uint32_t v) { s.append(reinterpret_cast<const char *>(&v), 4); }

// One element: its tag and data, padded to 8 bytes, in the short form where it fits.
void Element(std::string &s, uint32_t type, const std::string &data, bool shortForm) {
  if (shortForm && data.size() <= 4) {
    PutU32(s, uint32_t(data.size()) << 16 | type);
    s += data;
    s.append(4 - data.size(), '\0');
    return;
  }
  PutU32(s, type);
  PutU32(s, uint32_t(data.size()));
  s += data;
  s.append((8 - data.size() % 8) % 8, '\0');
}

template <class T> std::string Bytes(const std::vector<T> &v) {
  return std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T));
}

// A numeric array's whole MAT file: class, flags, dimensions, name and real part as given.
std::string ArrayFile(uint32_t arrayClass, uint32_t flags, const std::vector<int32_t> &dims, const std::string &name,
                      uint32_t type, const std::string &data, bool shortForm) {
  std::string body;
  Element(body, 6, Bytes(std::vector<uint32_t>{arrayClass | flags << 8, 0}), false);
  Element(body, 5, Bytes(dims), false);
  Element(body, 1, name, shortForm);
  Element(body, type, data, shortForm);
  std::string file = MatFileHeader();
  PutU32(file, 14);
  PutU32(file, uint32_t(body.size()));
  return file + body;
}

// A double array may keep its values in any numeric storage type (other writers store whole
// numbers compactly): each is converted as the library converts it.
TEST_F(MatStreamReader, EveryStorageTypeOfADoubleArrayReadsAsTheFileReaderReadsIt) {
  std::uniform_int_distribution<int> any(-100000, 100000);
  std::vector<double> d(23);
  for (double &x : d)
    x = any(rng_) / 7.0;
  const auto values = [&](auto sample) {
    using T = decltype(sample);
    std::vector<T> v(23);
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = static_cast<T>(any(rng_) * (std::numeric_limits<T>::is_signed ? 1 : (any(rng_) < 0 ? -1 : 1)));
    return Bytes(v);
  };
  const struct {
    uint32_t type;
    std::string data;
  } stored[] = {
      {1, values(int8_t())},   {2, values(uint8_t())},  {3, values(int16_t())},
      {4, values(uint16_t())}, {5, values(int32_t())},  {6, values(uint32_t())},
      {7, values(float())},    {9, Bytes(d)},           {12, values(int64_t())},
      {13, values(uint64_t())},
  };
  const std::string file = dir_.File("typed.mat");
  for (const auto &s : stored) {
    TempDir::Write(file, ArrayFile(6, 0, {1, 23}, "x", s.type, s.data, false));
    Compare(file, "x", true, "storage type " + std::to_string(s.type));
  }
  // Short elements: a four-letter name and one int16 value inside their tags.
  TempDir::Write(file, ArrayFile(6, 0, {1, 1}, "xval", 3, Bytes(std::vector<int16_t>{-42}), true));
  Compare(file, "xval", true, "short elements");
  // A global double is still a double.
  TempDir::Write(file, ArrayFile(6, 0x04, {2, 3}, "x", 9, Bytes(std::vector<double>{1, 2, 3, 4, 5, 6}), false));
  Compare(file, "x", true, "global");
}

// Damaged or unusual bytes: dimensions that claim more or fewer values than stored, a
// truncated stream at every length, bytes after the variable, a second variable, a storage
// type that is no number, and a file header in the other byte order. None is taken by the
// fast reader; each reads as the file reader reads the same bytes.
TEST_F(MatStreamReader, DamagedStreamsGoToTheFileReaderWhole) {
  const std::string values = Bytes(std::vector<double>{1.25, -2, 3, 4, 5, 6});
  const std::string good = ArrayFile(6, 0, {2, 3}, "x", 9, values, false);
  const std::string file = dir_.File("bad.mat");
  const struct {
    std::string bytes;
    const char *what;
  } cases[] = {
      {ArrayFile(6, 0, {2, 4}, "x", 9, values, false), "dimensions beyond the values"},
      {ArrayFile(6, 0, {2, 2}, "x", 9, values, false), "dimensions short of the values"},
      {ArrayFile(6, 0, {1000000, 1000000}, "x", 9, values, false), "dimensions of a terabyte"},
      {ArrayFile(6, 0, {2, 3}, "x", 16, values, false), "values stored as text"},
      {ArrayFile(6, 0x08, {2, 3}, "x", 9, values, false), "complex without its imaginary part"},
      {good + std::string(8, '\0'), "bytes after the variable"},
      {good + good.substr(128), "a second variable"},
  };
  for (const auto &c : cases) {
    TempDir::Write(file, c.bytes);
    Compare(file, "x", false, c.what);
  }
  // Only a header tells the byte order: a body alone is read in the machine's.
  TempDir::Write(file, good.substr(0, 126) + "MI" + good.substr(128));
  Compare(file, "x", false, "the other byte order", false);
  for (std::size_t cut = 0; cut < good.size(); cut += 1 + cut / 16) {
    TempDir::Write(file, good.substr(0, cut));
    Compare(file, "x", false, "cut at " + std::to_string(cut));
  }
}

// Random real double arrays with NaN, infinities, signed zeros and denormals, fed in random
// pieces from bytes at every offset from an 8-byte boundary: whole doubles are taken straight
// from the caller's bytes where they are aligned, through the space where they are not, and
// either way the values are the file reader's bit for bit.
TEST_F(MatStreamReader, RandomArraysFedFromAlignedAndShiftedBytesReadAsTheFileReaderReadsThem) {
  const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), -0.0, std::numeric_limits<double>::denorm_min()};
  const std::vector<std::vector<int32_t>> shapes = {{1, 1}, {0, 0}, {3, 0}, {1, 7}, {517, 263}, {61, 17, 3}, {1024, 300}};
  const std::string file = dir_.File("random.mat");
  std::normal_distribution<double> gauss(0, 1e3);
  for (const auto &dims : shapes) {
    std::size_t count = 1;
    for (int32_t d : dims)
      count *= std::size_t(d);
    std::vector<double> values(count);
    for (double &x : values)
      x = rng_() % 50 == 0 ? odd[rng_() % std::size(odd)] : gauss(rng_);
    const std::string bytes = ArrayFile(6, 0, dims, "x", 9, Bytes(values), false);
    TempDir::Write(file, bytes);
    const SOutcome want = ReadFile(file, "x");
    ASSERT_EQ(want.values.size(), count);
    for (std::size_t shift = 0; shift < 8; shift += 3) {
      // The bytes `shift` past an 8-byte boundary.
      std::vector<double> store(bytes.size() / 8 + 2);
      char *base = reinterpret_cast<char *>(store.data()) + shift;
      std::memcpy(base, bytes.data(), bytes.size());
      SWorkspaceValue v;
      v.values.assign(20, 9.0); // what the value held before is replaced
      SMatStreamReader reader("x", v);
      for (std::size_t at = 0; at < bytes.size();) {
        const int kind = int(rng_() % 3);
        std::size_t n = kind == 0 ? 1 + rng_() % 13 : kind == 1 ? 8 * (1 + rng_() % 5000) : 1 + rng_() % 300000;
        n = std::min(n, bytes.size() - at);
        reader.Feed(base + at, n);
        at += n;
      }
      const std::string what = std::to_string(count) + " values shifted by " + std::to_string(shift);
      ASSERT_TRUE(reader.Finish()) << what;
      ExpectSame(FromValue(v), want, what);
    }
  }
}

// Random matrices read back from the running peer, which the stand-in reads while the peer
// saves them (large ones arrive over many looks), each against the file reader over Octave's
// own file of the same matrix: sizes from empty to several megabytes, NaN and infinities at
// random places, and complex ones, which go to the file reader. Each is read twice into the
// same value, as a job reading a variable again does.
TEST_F(MatStreamReader, RandomMatricesReadBackFromThePeerAsItsOwnFileReads) {
  if (!HaveOctave())
    GTEST_SKIP() << "octave-cli is not installed";
  std::unique_ptr<SMatlabAutomation> peer = CreateMatlabAutomation();
  ASSERT_NE(peer, nullptr);
  peer->Execute("rand('seed', 17); randn('seed', 18);");
  const char *makes[] = {
      "V = randn(1200, 900) * 1e3;",
      "V = randn(1, 33000); V(randperm(numel(V), 40)) = NaN; V(randperm(numel(V), 40)) = -Inf;",
      "V = rand(257, 129, 3) - 0.5; V(1:97:end) = Inf; V(5) = -0;",
      "V = randn(2000, 1) + 1i * randn(2000, 1);",
      "V = zeros(0, 0);",
      "V = zeros(5, 0);",
      "V = randn(1);",
      "V = randn(700, 701); V(randperm(numel(V), 1000)) = NaN;",
  };
  SWorkspaceValue v;
  for (const char *make : makes) {
    const std::string file = dir_.File("own.mat");
    peer->Execute(std::string(make) + " save('-v6', '" + file + "', 'V');");
    const SOutcome want = ReadFile(file, "V");
    for (int round = 0; round < 2; ++round) {
      peer->GetWorkspaceData("V", "base", v);
      ExpectSame(FromValue(v), want, std::string(make) + (round ? " (again)" : ""));
    }
  }
}

} // namespace

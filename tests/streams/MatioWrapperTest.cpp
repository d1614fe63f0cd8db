#include "streams/MatioWrapper.h"

#include "platform/rtl/SysUtils.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <zlib.h>

namespace {

class MatioWrapperTest : public ::testing::Test {
protected:
  void SetUp() override {
    char templ[] = "/tmp/corvane-mat-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Python(const std::string &args) {
    std::string out = dir_ + "/py.txt";
    std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
                      "/tests/interop/mat_header.py " + args + " > " + out;
    if (std::system(cmd.c_str()) != 0)
      return "python failed";
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string dir_;
};

TEST_F(MatioWrapperTest, ReadsAHeaderWrittenBySciPy) {
  for (const char *how : {"write", "write-compressed"}) {
    SCOPED_TRACE(how);
    std::string file = dir_ + "/exp-" + how + ".mat";
    ASSERT_EQ(Python(std::string(how) + " " + file), "");
    SMatioWrapper mat(file, SMatioWrapper::Mode::ReadOnly);
    ASSERT_FALSE(mat.HasError());
    EXPECT_EQ(mat.ReadString("general", "name", "-"), "echo decay");
    EXPECT_EQ(mat.ReadString("general", "version", "-"), "1.1");
    EXPECT_EQ(mat.ReadInteger("general", "tformat", 0), 2);
    EXPECT_EQ(mat.ReadString("general", "missing", "dflt"), "dflt");
    EXPECT_EQ(mat.ReadString("nosuch", "name", "dflt"), "dflt");
    EXPECT_EQ(mat.ReadString("numbers", "array", "dflt"), "dflt") << "a number array is no text";
    EXPECT_EQ(mat.ReadString("numbers", "text", "dflt"), "abc");
    EXPECT_EQ(mat.ReadString("", "program", "-"), "detect ch1;\nwait 1us;\n");
    EXPECT_TRUE(mat.ValueExists("sweep", "sweep0"));
    EXPECT_FALSE(mat.ValueExists("sweep", "sweep1"));
    EXPECT_FALSE(mat.ValueExists("", "general")) << "an empty section never exists";
    std::vector<std::string> lines;
    mat.ReadSectionLines("program", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"detect ch1;", "wait 1us;"}));
  }
}

TEST_F(MatioWrapperTest, MissingFileIsNotCreatedOnRead) {
  std::string file = dir_ + "/absent.mat";
  SMatioWrapper mat(file, SMatioWrapper::Mode::ReadOnly);
  EXPECT_TRUE(mat.HasError());
  EXPECT_EQ(mat.ReadString("general", "name", "d"), "d");
  EXPECT_FALSE(FileExists(file));
}

TEST_F(MatioWrapperTest, KeyValueWritesLeaveTheFileUnchanged) {
  std::string file = dir_ + "/exp.mat";
  ASSERT_EQ(Python("write " + file), "");
  auto before = std::filesystem::file_size(file);
  {
    SMatioWrapper mat(file);
    mat.WriteString("general", "name", "changed");
    mat.WriteInteger("general", "tformat", 7);
    mat.WriteStringList("general", "list", {"a", "b"}, false);
    EXPECT_EQ(mat.ReadString("general", "name", ""), "echo decay");
  }
  EXPECT_EQ(std::filesystem::file_size(file), before);
}

TEST_F(MatioWrapperTest, BuildersWriteWhatSciPyAndWeReadBack) {
  std::string file = dir_ + "/out.mat";
  {
    SMatioWrapper mat(file);
    ASSERT_FALSE(mat.HasError());
    {
      auto g = mat.CreateStruct("general", 1, {"name", "tformat"});
      ASSERT_TRUE(g);
      EXPECT_FALSE(g->SetStringField("name", 0, "my exp"));
      EXPECT_FALSE(g->SetNumberField("tformat", 0, 2));
      EXPECT_TRUE(g->SetStringField("nofield", 0, "x")) << "an unknown field fails";
    }
    EXPECT_FALSE(mat.WriteCharVariable("text", ""));
    {
      auto s = mat.CreateStruct("Streams", 1, {"data", "name"});
      std::vector<float> values(800);
      for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i);
      EXPECT_FALSE(s->SetFloatArrayField("data", 0, values, {100, 8}));
      EXPECT_FALSE(s->SetStringField("name", 0, "ch1"));
      EXPECT_TRUE(s->SetFloatArrayField("data", 0, values, {3})) << "dimensions must fit";
    }
    {
      auto outer = mat.CreateStruct("DeviceSettings", 1, {"Field"});
      auto inner = mat.CreateStruct("Field", 1, {"B0"});
      inner->SetStringField("B0", 0, "3450 G");
      EXPECT_FALSE(outer->SetStructField("Field", 0, *inner));
    } // the inner builder writes nothing of its own
    mat.WriteMap("sample_info", {{"Sample", "DPPH"}, {"Temp", "20 K"}});
    // A second variable of a name already in the file does not replace the first.
    auto again = mat.CreateStruct("general", 1, {"name"});
    again->SetStringField("name", 0, "second");
  }
  {
    SMatioWrapper mat(file, SMatioWrapper::Mode::ReadOnly);
    EXPECT_EQ(mat.ReadString("general", "name", ""), "my exp");
    EXPECT_EQ(mat.ReadString("general", "tformat", ""), "2");
    EXPECT_EQ(mat.ReadString("", "text", "d"), "");
    EXPECT_EQ(mat.ReadString("sample_info", "Temp", ""), "20 K");
    EXPECT_FALSE(mat.ValueExists("Field", "B0")) << "the child is only inside its parent";
  }
  EXPECT_EQ(Python("read " + file), "general.name my exp\n"
                                    "general.tformat 2\n"
                                    "text ''\n"
                                    "Streams (1, 1)\n"
                                    "data float32 (100, 8) 201.0\n"
                                    "DeviceSettings.Field.B0 3450 G\n"
                                    "sample_info.Sample DPPH\n");
}

TEST_F(MatioWrapperTest, CreateStartsAFreshFile) {
  std::string file = dir_ + "/exp.mat";
  ASSERT_EQ(Python("write " + file), "");
  {
    SMatioWrapper mat(file, SMatioWrapper::Mode::Create);
    ASSERT_FALSE(mat.HasError());
    EXPECT_FALSE(mat.ValueExists("general", "name"));
    auto g = mat.CreateStruct("general", 1, {"name"});
    g->SetStringField("name", 0, "second export");
  }
  SMatioWrapper mat(file, SMatioWrapper::Mode::ReadOnly);
  EXPECT_EQ(mat.ReadString("general", "name", ""), "second export");
  EXPECT_EQ(mat.ReadString("", "program", "none"), "none");
}

TEST_F(MatioWrapperTest, TextsReadBackUnchanged) {
  const std::string file = dir_ + "/texts.mat";
  const std::string texts[] = {"", "plain", "2 \xC2\xB5s at 20 \xC2\xB0" "C", "tab\there\nand a line feed\n"};
  {
    SMatioWrapper mat(file, SMatioWrapper::Mode::Create);
    auto s = mat.CreateStruct("s", 1, {"f0", "f1", "f2", "f3"});
    for (int i = 0; i < 4; ++i) {
      EXPECT_FALSE(mat.WriteCharVariable("v" + std::to_string(i), texts[i]));
      EXPECT_FALSE(s->SetStringField("f" + std::to_string(i), 0, texts[i]));
    }
  }
  SMatioWrapper mat(file, SMatioWrapper::Mode::ReadOnly);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(mat.ReadString("", "v" + std::to_string(i), "-"), texts[i]) << i;
    EXPECT_EQ(mat.ReadString("s", "f" + std::to_string(i), "-"), texts[i]) << i;
  }
}

// Character arrays declare as many elements as they hold characters, so that SciPy (which sizes
// the array from its dimensions) and Octave both read non-ASCII, long and empty texts.
TEST_F(MatioWrapperTest, TextsAreReadBySciPyAndOctave) {
  const std::string file = dir_ + "/texts.mat";
  const std::string micro = "2 \xC2\xB5s";
  const std::string mixed = "\xE2\x84\xAB at 9.5 GHz, \xCE\xB1 = 1";
  // A character beyond 16 bits would take two elements: it is stored as U+FFFD.
  const std::string astral = "\xF0\x9D\x9B\xBC = 1";
  const std::string astralStored = "\xEF\xBF\xBD = 1";
  const std::string longText(3000, 'x');
  {
    SMatioWrapper mat(file, SMatioWrapper::Mode::Create);
    EXPECT_FALSE(mat.WriteCharVariable("a_micro", micro));
    EXPECT_FALSE(mat.WriteCharVariable("b_long", longText));
    EXPECT_FALSE(mat.WriteCharVariable("c_empty", ""));
    EXPECT_FALSE(mat.WriteCharVariable("d_mixed", mixed));
    EXPECT_FALSE(mat.WriteCharVariable("e_astral", astral));
  }
  auto hex = [](const std::string &t) {
    std::string h;
    char b[3];
    for (unsigned char c : t) {
      std::snprintf(b, sizeof b, "%02x", c);
      h += b;
    }
    return h;
  };
  EXPECT_EQ(Python("texts " + file), "a_micro 4 " + hex(micro) + "\n" + "b_long 3000 " + hex(longText.substr(0, 32)) + "\n" +
                                         "c_empty 0 \n" + "d_mixed 19 " + hex(mixed) + "\n" + "e_astral 5 " + hex(astralStored) + "\n");

  // Octave writes what it loaded into a plain file as UTF-8.
  const std::string out = dir_ + "/octave.txt";
  const std::string script = "s = load('" + file + "'); f = fopen('" + out +
                             "', 'w'); fprintf(f, '%s|%s|%d|%s|%s', s.a_micro, s.b_long, numel(s.c_empty), s.d_mixed, s.e_astral);"
                             " fclose(f);";
  const std::string cmd = "/usr/bin/octave-cli --norc --quiet --no-window-system --eval \"" + script + "\" > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(out, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, micro + "|" + longText + "|0|" + mixed + "|" + astralStored);

  SMatioWrapper mat(file, SMatioWrapper::Mode::ReadOnly);
  EXPECT_EQ(mat.ReadString("", "a_micro", "-"), micro);
  EXPECT_EQ(mat.ReadString("", "d_mixed", "-"), mixed);
  EXPECT_EQ(mat.ReadString("", "c_empty", "-"), "");
}

TEST_F(MatioWrapperTest, AVariableWrittenAfterAReadOfItsNameIsRead) {
  const std::string file = dir_ + "/rw.mat";
  SMatioWrapper mat(file, SMatioWrapper::Mode::ReadWrite);
  EXPECT_EQ(mat.ReadString("", "text", "none"), "none");
  EXPECT_FALSE(mat.ValueExists("general", "name"));
  EXPECT_FALSE(mat.WriteCharVariable("text", "first"));
  mat.WriteMap("general", {{"name", "echo"}});
  EXPECT_EQ(mat.ReadString("", "text", "none"), "first");
  EXPECT_EQ(mat.ReadString("general", "name", "-"), "echo");
  // The file keeps the first variable of a name.
  EXPECT_FALSE(mat.WriteCharVariable("text", "second"));
  EXPECT_EQ(mat.ReadString("", "text", "none"), "first");
}

TEST_F(MatioWrapperTest, AFileThatIsNoMatFileFailsAndIsKept) {
  std::string file = dir_ + "/notes.mat";
  std::ofstream(file) << "not a MAT file";
  for (auto mode : {SMatioWrapper::Mode::ReadOnly, SMatioWrapper::Mode::ReadWrite}) {
    SMatioWrapper mat(file, mode);
    EXPECT_TRUE(mat.HasError());
    EXPECT_EQ(mat.ReadString("general", "version", "+"), "+");
    EXPECT_FALSE(mat.ValueExists("general", "version"));
    EXPECT_EQ(mat.CreateStruct("general", 1, {"name"}), nullptr);
    EXPECT_TRUE(mat.WriteCharVariable("text", "x"));
  }
  EXPECT_EQ(std::filesystem::file_size(file), 14u);
}

std::string Fuzzed(const std::string &name) {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/fuzz/corpus/fuzz_matheader/" + name,
                   std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 472-byte header whose "general" structure claims 973 million elements of two fields: the
// library would allocate and clear a 15 GB table before reading a field.
std::string HugeStructHeader() { return Fuzzed("regress-struct-table-beyond-memory"); }

// A character variable "t" of 1 x n characters holding four bytes of data.
std::string CharClaiming(uint32_t n) {
  auto u32 = [](std::string &out, uint32_t v) { out.append(reinterpret_cast<char *>(&v), 4); };
  std::string m;
  u32(m, 6), u32(m, 8), u32(m, 4), u32(m, 0); // array flags: char
  u32(m, 5), u32(m, 8), u32(m, 1), u32(m, n); // dimensions 1 x n
  u32(m, 0x00010001), m += "t", m.append(3, '\0'); // name, small element
  u32(m, 16), u32(m, 4), m += "abcd";             // UTF-8 data
  m.append(4, '\0');                               // padding to 8 bytes
  std::string file(116, ' ');
  file.replace(0, 10, "MATLAB 5.0");
  file.append(8, '\0');
  file += '\0', file += '\x01', file += 'I', file += 'M';
  u32(file, 14), u32(file, static_cast<uint32_t>(m.size()));
  return file + m;
}

// The same variable as one zlib-compressed element.
std::string Compressed(const std::string &file) {
  const std::string element = file.substr(128);
  uLongf size = compressBound(element.size());
  std::string packed(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef *>(packed.data()), &size,
                     reinterpret_cast<const Bytef *>(element.data()), element.size()),
            Z_OK);
  packed.resize(size);
  std::string tag(8, '\0');
  const uint32_t type = 15, length = static_cast<uint32_t>(size);
  std::memcpy(tag.data(), &type, 4);
  std::memcpy(tag.data() + 4, &length, 4);
  return file.substr(0, 128) + tag + packed;
}

TEST_F(MatioWrapperTest, StructuresAndCellsClaimingMoreThanTheFileHoldsAreRefused) {
  const std::string huge = HugeStructHeader();
  ASSERT_EQ(huge.size(), 472u);
  ASSERT_EQ(huge[0x90], 2) << "the structure's class byte";
  std::string cell = huge;
  cell[0x90] = 1;
  const struct {
    const char *what;
    std::string bytes;
    const char *line;
  } cases[] = {
      {"structure", huge, "a structure claims 1946157060 entries"},
      {"compressed structure", Compressed(huge), "a structure claims 1946157060 entries"},
      {"cell array", cell, "a cell array claims 973078530 entries"},
      {"text whose data run past the file", Fuzzed("regress-char-beyond-file"),
       "an array's data claims 67108864 bytes"},
      {"text claiming more characters than bytes", CharClaiming(1u << 30),
       "an array claims 1073741824 elements"},
      {"structure whose field names run past it", Fuzzed("regress-struct-without-field-names"),
       "a structure's field names do not fit in its 256 bytes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir_ + "/damaged.mat";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    for (auto mode : {SMatioWrapper::Mode::ReadOnly, SMatioWrapper::Mode::ReadWrite}) {
      streamtest::LogCapture log;
      SMatioWrapper mat(file, mode);
      EXPECT_TRUE(mat.HasError());
      EXPECT_FALSE(mat.IsOpen());
      EXPECT_EQ(mat.ReadString("general", "version", "+"), "+");
      EXPECT_EQ(log.Count(c.line), 1) << (log.Texts().empty() ? "" : log.Texts()[0]);
      EXPECT_EQ(log.Count(file + " is not read"), 1);
    }
    EXPECT_EQ(std::filesystem::file_size(file), c.bytes.size()) << "the file is kept";
  }
}

TEST_F(MatioWrapperTest, ATextLongerThanItsFileCouldHoldIsNotRead) {
  // A 703-byte header whose text's array flags are damaged past what the walk can follow and
  // whose data tag claims 64 MB: the library sizes its buffer from the tag.
  const std::string bytes = Fuzzed("regress-text-tag-beyond-file");
  const std::string file = dir_ + "/text.mat";
  std::ofstream(file, std::ios::binary) << bytes;
  SMatioWrapper mat(file, SMatioWrapper::Mode::ReadOnly);
  for (const char *key : {"name", "normalized", "version", "seed"}) {
    const std::string text = mat.ReadString("general", key, "-");
    EXPECT_LT(text.size(), bytes.size()) << key;
  }
}

TEST(MatNumberText, DefaultStreamForm) {
  EXPECT_EQ(MatNumberText(2), "2");
  EXPECT_EQ(MatNumberText(256), "256");
  EXPECT_EQ(MatNumberText(1.0 / 3), "0.333333");
  EXPECT_EQ(MatNumberText(1234567), "1.23457e+06");
  EXPECT_EQ(MatNumberText(1e-5), "1e-05");
}

} // namespace

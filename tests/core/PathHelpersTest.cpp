/*
 * Checks path splitting and joining, dated and numbered file names, confinement of names to a root
 * folder, and the reading of number columns from text. Tables of inputs and expected results run
 * through one loop, with the input added to the failure message. Tests that need the disk work in
 * a TempDir and compare the helpers' results with paths taken from that folder.
 */
#include "core/ColumnsFile.h"
#include "core/ConfinedPath.h"
#include "core/PathHelpers.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

// The name begins after the last separator, of either kind, and the extension after the last dot
// of that name, so run.1.exp splits into run.1 and exp. The root folder keeps its slash, as "/top"
// shows.
TEST(PathHelpers, PartsOfAPath) {
  struct {
    const char *path, *dir, *file, *base, *ext;
  } cases[] = {
      {"C:\\data.old\\file", "C:\\data.old", "file", "file", ""}, // a dot in a folder is no extension
      {"C:\\data\\x.d01", "C:\\data", "x.d01", "x", "d01"},
      {"/srv/exp/run.1.exp", "/srv/exp", "run.1.exp", "run.1", "exp"},
      {"name.cfg", "", "name.cfg", "name", "cfg"}, // a bare name has no folder
      {"/top", "/", "top", "top", ""},
      {"dir/", "dir", "", "", ""},
      {"", "", "", "", ""},
  };
  for (auto &c : cases) {
    EXPECT_EQ(ExtractDirectory(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.file) << c.path;
    EXPECT_EQ(ExtractBaseName(c.path), c.base) << c.path;
    EXPECT_EQ(ExtractExtension(c.path), c.ext) << c.path;
  }
}

TEST(PathHelpers, ChangeExtension) {
  // With no dot in the file name the extension is appended; the dot in data.old must not be taken
  // for the place to cut.
  EXPECT_EQ(ChangeExtension("C:\\data.old\\file", "exp"), "C:\\data.old\\file.exp");
  EXPECT_EQ(ChangeExtension("C:\\data\\x.d01", "exp"), "C:\\data\\x.exp");
  EXPECT_EQ(ChangeExtension("plain", "cfp"), "plain.cfp");
  EXPECT_EQ(ChangeExtension("/a/spec.cfg", "cfp"), "/a/spec.cfp");
}

TEST(PathHelpers, JoiningBuildsSlashPaths) {
  struct {
    const char *a, *b, *joined;
  } cases[] = {
      {"C:\\data\\", "\\run\\", "C:/data/run"},
      {"/srv/data/", "", "/srv/data"}, // an absolute folder stays absolute
      {"/", "x", "/x"},
      {"/", "", "/"},
      {"", "x/y/", "x/y"}, // an empty folder does not make the name absolute
      {"a\\b", "c\\d", "a/b/c/d"},
  };
  for (auto &c : cases)
    EXPECT_EQ(JoinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
  EXPECT_EQ(JoinPath3("/d", "sub\\", "\\f.exp"), "/d/sub/f.exp");
  EXPECT_EQ(JoinPath3("/d", "sub", ""), "/d/sub");
  // Trimming drops the separators at both ends, while NormalizeDirectory keeps the leading one, so
  // an absolute folder stays absolute.
  EXPECT_EQ(TrimPathSeparators("\\a\\b\\"), "a/b");
  EXPECT_EQ(NormalizeDirectory("\\a\\b\\"), "/a/b");
  EXPECT_EQ(StripLeadingBackslash("\\a\\"), "a");
  EXPECT_EQ(MakeFileName("/d/", "n", "exp"), "/d/n.exp");
  // An empty extension adds no dot, and an empty name drops the extension too and leaves the bare
  // folder.
  EXPECT_EQ(MakeFileName("", "n", ""), "n");
  EXPECT_EQ(MakeFileName("/d/", "", "exp"), "/d");
  // The leading number is padded to three digits but not cut when it is longer, as 1234 shows. A
  // second number of -1 is left out; 5 becomes 005.
  EXPECT_EQ(MakeNumberedFileName("/d", "echo", "exp", 7, -1), "/d/007echo.exp");
  EXPECT_EQ(MakeNumberedFileName("/d", "echo", "exp", 1234, 5), "/d/1234echo005.exp");
}

TEST(PathHelpers, DatePaths) {
  std::tm day{};
  // std::tm counts years from 1900 and months from 0, so this is 15 March 2018.
  day.tm_year = 2018 - 1900;
  day.tm_mon = 2;
  day.tm_mday = 15;
  // The index is the date type. Types 1 to 6 have a form; 0 and 7 lie just outside and give an
  // empty path.
  const char *expected[] = {"", "180315", "2018/180315", "18/180315", "20180315", "2018/03/180315",
                            "18/03/180315", ""};
  for (int type = 0; type <= 7; ++type)
    EXPECT_EQ(MakeDatePath(type, day), expected[type]) << type;
  // Without a day the digits are not known here, so the test settles for the length of the
  // six-digit form.
  EXPECT_EQ(MakeDatePath(1).size(), 6u);
}

TEST(PathHelpers, UniqueNamesSkipTakenNumbers) {
  TempDir dir;
  // Builds the name with the same helper and arguments as the search below, so the file it writes
  // takes exactly that number.
  auto touch = [&](int n) { TempDir::Write(MakeNumberedFileName(dir.Path(), "run", "exp", n, -1), "x"); };
  // The counter goes in as the number to start from and comes back as the number chosen.
  int counter = 0;
  EXPECT_EQ(MakeUniqueFileName(dir.Path(), "run", "exp", -1, counter), dir.File("000run.exp"));
  EXPECT_EQ(counter, 0);
  touch(0);
  EXPECT_EQ(MakeUniqueFileName(dir.Path(), "run", "exp", -1, counter), dir.File("001run.exp"));
  EXPECT_EQ(counter, 1);
  // Numbers 0 to 23 are now taken, and the counter is set back to 0, so the search has to pass 24
  // files before it finds 024.
  for (int n = 1; n <= 23; ++n)
    touch(n);
  counter = 0;
  EXPECT_EQ(MakeUniqueFileName(dir.Path(), "run", "exp", -1, counter), dir.File("024run.exp"));
  EXPECT_EQ(counter, 24);
}

TEST(PathHelpers, ForceDirectoriesTakesBothSeparators) {
  TempDir dir;
  std::string deep = dir.Path() + "\\a\\b/c";
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(DirectoryExists(dir.Path() + "/a/b/c"));
  TempDir::Write(dir.File("file"), "x");
  // A regular file stands where a folder is needed, so the call must report failure.
  EXPECT_FALSE(ForceDirectories(dir.File("file") + "/sub"));
}

TEST(ConfinedPath, NamesStayUnderTheirRoot) {
  struct {
    const char *name;
    bool ok;
    const char *path;
  } cases[] = {
      {"", true, "/srv/cfg"},
      {"spec.cfg", true, "/srv/cfg/spec.cfg"},
      {"sub\\old\\spec.cfg", true, "/srv/cfg/sub/old/spec.cfg"},
      {"./a/../b//c", true, "/srv/cfg/b/c"},
      {"a/..", true, "/srv/cfg"},
      {"..", false, ""},
      {"a/../../etc/passwd", false, ""},
      {"..\\..\\x", false, ""},
      {"/etc/passwd", false, ""},
      // One leading backslash means "inside the folder" (names written on Windows), after a
      // drive prefix too; a share or a "/" is absolute.
      {"\\etc", true, "/srv/cfg/etc"},
      {"\\sub\\a.cfg", true, "/srv/cfg/sub/a.cfg"},
      {"C:\\sub\\a.cfg", true, "/srv/cfg/sub/a.cfg"},
      {"\\\\server\\share", false, ""},
      {"C:/Windows", false, ""},
      {"\\..\\x", false, ""},
      {"C:rel", true, "/srv/cfg/rel"},
      {"...", true, "/srv/cfg/..."},
  };
  // A ".." may cancel a folder named earlier in the same name but not climb above the root:
  // "./a/../b//c" ends at b/c, while "a/../../etc/passwd" goes one level too far.
  for (auto &c : cases) {
    std::string path = "unchanged", why;
    EXPECT_EQ(ConfinePath("/srv/cfg/", c.name, path, &why), c.ok) << c.name;
    if (c.ok)
      EXPECT_EQ(path, c.path) << c.name;
    else
      EXPECT_FALSE(why.empty()) << c.name;
  }
  std::string path;
  // The explicit length 3 keeps the zero byte inside the string; a plain literal would end at "a"
  // and be accepted.
  EXPECT_FALSE(ConfinePath("/r", std::string("a\0b", 3), path));
  // An empty root yields a relative path, without a leading slash.
  EXPECT_TRUE(ConfinePath("", "x/./y", path));
  EXPECT_EQ(path, "x/y");
}

TEST(ConfinedPath, RefusalIsLogged) {
  LogCapture log;
  std::string path;
  EXPECT_FALSE(ResolveConfinedPath("/srv/data", "../other", path, "Server"));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Server: Path '../other' refused: it leaves the folder '/srv/data'.");
  EXPECT_TRUE(ResolveConfinedPath("/srv/data", "ok", path, "Server"));
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(ColumnsFile, BlankLinesNeitherShiftNorDropRows) {
  TempDir dir;
  std::string f = dir.File("pattern.txt");
  // The seven filled or blank lines after the header hold four rows. A missing cell (the third of
  // "3 30") and text that is no number (x, junk) read as 0, so the columns stay equally long.
  TempDir::Write(f, "# header\r\n1, 10, 100\r\n\r\n2\t20\t200\n   \n3 30\nx, 40, junk\n\n");
  std::vector<std::vector<double>> cols;
  ASSERT_TRUE(ReadColumnsFile(f, cols, 1, ", \t", 1));
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(cols[0], (std::vector<double>{1, 2, 3, 0}));
  EXPECT_EQ(cols[1], (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(cols[2], (std::vector<double>{100, 200, 0, 0}));
  EXPECT_FALSE(ReadColumnsFile(dir.File("missing"), cols, 0, ",", 1));
  // A file of blank lines has no rows, which counts as failure just like a missing file.
  TempDir::Write(f, "\n\n");
  EXPECT_FALSE(ReadColumnsFile(f, cols, 0, ",", 1));
}

TEST(ColumnsFile, ReadsWhatNumpyWrites) {
  TempDir dir;
  std::string f = dir.File("np.txt");
  // savetxt puts "# " before the header and by default prints enough digits to restore a double,
  // so the tolerances below need to cover just rounding in the arithmetic. The third column is at
  // most 1e-9 in size, hence its much smaller tolerance.
  std::string cmd = std::string(CORVANE_PYTHON) +
                    " -c \"import numpy as np; t=np.linspace(0,1,50); "
                    "np.savetxt('" + f + "', np.c_[t, np.sin(t), -t*1e-9], delimiter=',', header='t,s,n')\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::vector<double>> cols;
  ASSERT_TRUE(ReadColumnsFile(f, cols, 1, ",", 1));
  ASSERT_EQ(cols.size(), 3u);
  ASSERT_EQ(cols[0].size(), 50u);
  for (std::size_t i = 0; i < 50; ++i) {
    double t = static_cast<double>(i) / 49;
    EXPECT_NEAR(cols[0][i], t, 1e-15);
    EXPECT_NEAR(cols[1][i], std::sin(t), 1e-15);
    EXPECT_NEAR(cols[2][i], -t * 1e-9, 1e-24);
  }
}

} // namespace

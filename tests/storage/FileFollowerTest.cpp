// Following a file while it is written: the writer here is the test itself, appending pieces
// of odd sizes between looks, so every look sees a file part written, as the peer's saves do.
#include "storage/FileFollower.h"

#include "core/CVException.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void PutU32(std::string &s, uint32_t v) { s.append(reinterpret_cast<const char *>(&v), 4); }

// A MAT file holding one real double array "x" of the given values in one column.
std::string DoubleFile(const std::vector<double> &values) {
  std::string body;
  PutU32(body, 6); // array flags
  PutU32(body, 8);
  PutU32(body, 6); // mxDOUBLE_CLASS
  PutU32(body, 0);
  PutU32(body, 5); // dimensions
  PutU32(body, 8);
  PutU32(body, uint32_t(values.size()));
  PutU32(body, 1);
  PutU32(body, 1 | 1u << 16); // the name, short form
  body += "x";
  body.append(3, '\0');
  PutU32(body, 9); // the values, miDOUBLE
  PutU32(body, uint32_t(values.size() * 8));
  body.append(reinterpret_cast<const char *>(values.data()), values.size() * 8);
  std::string file = MatFileHeader();
  PutU32(file, 14);
  PutU32(file, uint32_t(body.size()));
  return file + body;
}

class FileFollower : public ::testing::Test {
protected:
  FileFollower() {
    std::mt19937 rng(20261218);
    std::normal_distribution<double> g(0, 1e3);
    values_.resize(300000); // 2.4 MB: several mappings while it grows
    for (double &x : values_)
      x = g(rng);
    bytes_ = DoubleFile(values_);
  }
  void Append(int fd, std::size_t from, std::size_t n) {
    ASSERT_EQ(::pwrite(fd, bytes_.data() + from, n, off_t(from)), ssize_t(n));
  }

  TempDir dir_;
  std::string path_ = dir_.File("get.mat");
  std::vector<double> values_;
  std::string bytes_;
};

// Pieces of odd sizes (never on a page boundary), looked at after each: pieces under the
// mapping threshold are seen growing and left, larger ones taken; the finished read is every
// value, bit for bit, into a value that held something else.
TEST_F(FileFollower, AFileWrittenInOddPiecesIsReadWholeWhileItGrows) {
  SWorkspaceValue v;
  v.values.assign(7, 1.0);
  SMatStreamReader reader("x", v);
  SFileFollower follow(path_, reader);
  EXPECT_EQ(follow.Look(), SFileFollower::SLook::idle) << "no file yet";
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(follow.Look(), SFileFollower::SLook::idle) << "an empty file";
  const std::size_t pieces[] = {1000, 5, SFileFollower::kLeast + 4093, 77, SFileFollower::kLeast - 1, 2, 600001, 13};
  std::size_t at = 0;
  int took = 0;
  for (std::size_t n : pieces) {
    Append(fd, at, n);
    at += n;
    const SFileFollower::SLook look = follow.Look();
    EXPECT_NE(look, SFileFollower::SLook::idle) << "after " << at << " bytes";
    took += look == SFileFollower::SLook::took;
  }
  EXPECT_EQ(follow.Look(), SFileFollower::SLook::idle) << "nothing new";
  EXPECT_GE(took, 3);
  Append(fd, at, bytes_.size() - at);
  ::close(fd);
  ASSERT_TRUE(follow.Finish());
  ASSERT_TRUE(reader.Finish());
  EXPECT_EQ(v.dims, (std::vector<std::size_t>{values_.size(), 1}));
  ASSERT_EQ(v.values.size(), values_.size());
  EXPECT_EQ(std::memcmp(v.values.data(), values_.data(), values_.size() * 8), 0);
  const int kept = follow.Release();
  EXPECT_GE(kept, 0);
  EXPECT_EQ(follow.Release(), -1);
  ::close(kept);
}

// A writer that goes back over bytes already taken, or a file that shrank, or one that is not
// a regular file: the follow says so, and the caller reads the finished file instead.
TEST_F(FileFollower, BytesChangedBehindTheReadOrNoRegularFileFailTheFinish) {
  const std::string rewritten = [&] {
    std::string b = bytes_;
    b[130] ^= 1; // inside the matrix tag's length
    return b;
  }();
  for (int kind = 0; kind < 2; ++kind) {
    SWorkspaceValue v;
    SMatStreamReader reader("x", v);
    SFileFollower follow(path_, reader);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    Append(fd, 0, bytes_.size());
    EXPECT_EQ(follow.Look(), SFileFollower::SLook::took);
    if (kind == 0)
      ASSERT_EQ(::pwrite(fd, rewritten.data() + 128, 8, 128), 8);
    else
      ASSERT_EQ(::ftruncate(fd, off_t(bytes_.size() - 8)), 0);
    ::close(fd);
    EXPECT_FALSE(follow.Finish()) << (kind == 0 ? "rewritten" : "shrunk");
    ::unlink(path_.c_str());
  }
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  {
    SWorkspaceValue v;
    SMatStreamReader reader("x", v);
    SFileFollower follow(path_, reader);
    EXPECT_EQ(follow.Look(), SFileFollower::SLook::idle);
    EXPECT_FALSE(follow.Finish()) << "a pipe";
  }
  ::unlink(path_.c_str());
  ASSERT_EQ(::symlink(dir_.File("elsewhere").c_str(), path_.c_str()), 0);
  TempDir::Write(dir_.File("elsewhere"), bytes_);
  SWorkspaceValue v;
  SMatStreamReader reader("x", v);
  SFileFollower follow(path_, reader);
  EXPECT_FALSE(follow.Finish()) << "a link is not followed";
  EXPECT_TRUE(v.values.empty());
}

} // namespace

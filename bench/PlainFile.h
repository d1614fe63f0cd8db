// Plain file reads and writes: the references that file-store benchmarks measure against.
#pragma once
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// The whole file's bytes.
inline std::string FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What an atomic save must do at the least: the bytes into a temporary file, fsync, rename.
inline void WriteFilePlainly(const std::string &path, const std::string &bytes) {
  const std::string tmp = path + ".plain";
  int fd = ::open(tmp.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0)
    return;
  ssize_t n = ::write(fd, bytes.data(), bytes.size());
  (void)n;
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp.c_str(), path.c_str());
}

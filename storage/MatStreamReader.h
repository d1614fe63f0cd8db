// Reading a workspace variable back from MAT v5 bytes: the full reader over a file (the MAT
// library, after the layout walk every MAT file the engine reads gets), and a reader of the
// bytes as they stream in from the peer, for the one case that carries values, a real double
// array. The stream reader takes the body of one variable, with or without the 128-byte file
// header (a peer that cannot seek its output leaves it out), converts the values into the
// caller's vector while the rest is still arriving, and hands back every byte untouched when
// the variable is anything else, so the full reader can read it exactly as from a file.
#pragma once
#include "storage/MatlabAutomation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The 128-byte header of a MAT v5 file in the machine's byte order.
std::string MatFileHeader();

// Reads `name` from the MAT file at `path`. A damaged file, a missing variable or values that
// can not be read throw CVException with the reason.
void ReadMatFileVariable(const std::string &path, const std::string &name, SWorkspaceValue &value);

class SMatStreamReader {
public:
  // The space the bytes are read into is `space` (kept by the caller from one read to the
  // next, so its pages stay mapped), or the reader's own.
  SMatStreamReader(std::string name, SWorkspaceValue &value, std::vector<double> &space);
  SMatStreamReader(std::string name, SWorkspaceValue &value);

  // Room for the next bytes: the caller reads at most `room` bytes into it, then commits them.
  char *Space(std::size_t &room);
  void Commit(std::size_t n);
  // Space and Commit for bytes the caller already holds; a real double array's values go from
  // them straight into the value where they lie on an 8-byte boundary.
  void Feed(const char *data, std::size_t n);

  // After the last byte: true when the bytes were the one real double array of that name and
  // the value holds it (as the full reader would have read it); false when the full reader is
  // needed, with the bytes received in RawBytes (and the value cleared).
  bool Finish();
  const std::string &RawBytes() const { return raw_; }
  // The bytes as a MAT file: a body that starts with its variable (no file header) gets one.
  std::string FileImage() const;

private:
  enum class State { prefix, data, tail, raw };
  void TakePrefix(std::size_t n);
  int ParsePrefix(); // 1 parsed, 0 needs more bytes, -1 not the fast case
  void TakeData(std::size_t avail);
  void GiveUp(const char *extra, std::size_t n);
  void ConvertValues(const char *p, std::size_t count);

  std::string name_;
  SWorkspaceValue &value_;
  State state_ = State::prefix;
  std::vector<double> ownSpace_;
  std::vector<double> &staging_; // the space handed out (8-byte aligned), see Space
  std::size_t carry_ = 0;        // bytes of a partial value at the start of staging_
  std::string prefix_;           // the bytes up to the values (then cut to them)
  std::size_t valuesAt_ = 0;     // where the values start in prefix_
  std::string tail_;             // the padding after them
  std::string rawValues_;        // the values' bytes as stored, for a type other than double
  std::string raw_;              // every byte, once the stream is not the fast case
  uint32_t type_ = 0;            // the values' storage type
  std::size_t size_ = 0;         // its bytes per value
  uint64_t count_ = 0;           // the values the dimensions claim
  uint64_t dataLeft_ = 0;        // bytes of values still to come
  std::size_t tailLeft_ = 0;     // padding still to come after them
  std::vector<std::size_t> dims_;
};

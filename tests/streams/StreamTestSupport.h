// Fixtures shared by the data-stream tests: shaped streams, a log capture, a private folder.
#pragma once
#include "core/MailBox.h"
#include "streams/DataStream.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace streamtest {

// A stream of rank 1 or 2: points along the signal axis (slot 0) and, when y > 1, along X
// (slot 1). Allocated for a run with the given trace length and buffer mode.
inline std::unique_ptr<SDataStream> MakeStream(int32_t type, uint32_t x, uint32_t y, bool twoBuffer,
                                               uint32_t traceLen, const std::string &tempDir = "") {
  SDataHeader h;
  h.name = "s";
  h.rank = y > 1 ? 2 : 1;
  h.dims = {x, y, 1, 1};
  h.dimAxis = {0, 1, 0, 0};
  h.strides = {1, y > 1 ? x : 0, 0, 0};
  h.total = x * y;
  h.traceLength = x;
  auto s = std::make_unique<SDataStream>();
  s->AssignHeader(h);
  s->tempDir = tempDir;
  s->SetLayout(h.total, type);
  s->AllocateMemory(false);
  s->AllocateBuffers(traceLen, twoBuffer);
  s->Clear();
  return s;
}

inline std::vector<double> Line(const SDataStream &s, int32_t dataKind, int32_t dim = 0,
                                SAxisIndexes idx = {}, int32_t combination = 0, bool normalise = false) {
  SLineRequest r;
  r.dataKind = dataKind;
  r.dimension = dim;
  r.indexes = idx;
  r.combination = combination;
  s.GetLine(r, normalise);
  return r.values;
}

class LogCapture : public SMailBox {
public:
  LogCapture() {
    SetPriority(0);
    SetMailBox(this);
  }
  ~LogCapture() override { SetMailBox(nullptr); }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> l(m_);
    return texts_;
  }
  int Count(const std::string &part) {
    int n = 0;
    for (const auto &t : Texts())
      n += t.find(part) != std::string::npos;
    return n;
  }

protected:
  void Deliver(const SMessage &msg) override {
    std::lock_guard<std::mutex> l(m_);
    texts_.push_back(msg.Sender + ": " + msg.Text);
  }

private:
  std::mutex m_; // guards texts_
  std::vector<std::string> texts_;
};

// A mkdtemp folder removed with its content at the end of the test.
class TempFolder {
public:
  TempFolder() {
    std::string t = std::filesystem::temp_directory_path().string() + "/streamtest-XXXXXX";
    path_ = mkdtemp(t.data()) ? t : std::string();
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string &Path() const { return path_; }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    return names;
  }

private:
  std::string path_;
};

} // namespace streamtest

// Reading ".d01" data: every count and shape is checked against the streams and the file length
// before a sample is read, so a short or foreign file is refused without touching the data.
#include "experiment/ExperimentLoad.h"

#include "core/ByteCoding.h"
#include "streams/DataStream.h"

#include <fstream>
#include <istream>

namespace expload {

namespace {

// Bytes from the current position to the end; -1 when the stream cannot tell.
int64_t RemainingBytes(std::istream &in) {
  const auto here = in.tellg();
  if (here < 0)
    return -1;
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  in.seekg(here);
  if (end < 0 || !in)
    return -1;
  return int64_t(end - here);
}

bool ShapeMatches(const char *rec, const SDataStream &s) {
  const uint32_t rank = corvane::GetU32(rec);
  const uint32_t total = corvane::GetU32(rec + 20);
  if (rank != s.rank || total != s.total || rank > SDataHeader::kMaxRank)
    return false;
  for (uint32_t i = 0; i < rank; ++i)
    if (corvane::GetU32(rec + 4 + 4 * i) != s.dims[i])
      return false;
  return true;
}

} // namespace

SD01Status LoadD01(std::istream &in, const std::vector<SDataStream *> &streams) {
  const int64_t length = RemainingBytes(in);
  char head[8];
  if (!in.read(head, sizeof head))
    return length >= 0 && length < int64_t(sizeof head) ? SD01Status::Truncated
                                                         : SD01Status::ReadError;
  const int32_t count = corvane::GetI32(head);
  const int32_t floatFlag = corvane::GetI32(head + 4);
  if (count < 0 || std::size_t(count) != streams.size() || (floatFlag != 0 && floatFlag != 1))
    return SD01Status::Mismatch;
  for (const SDataStream *s : streams)
    if (!s || !s->IsAllocated())
      return SD01Status::ReadError;

  // The count equals the number of streams, so the records to read are bounded by the header
  // we built, not by the file.
  const int64_t width = floatFlag ? 4 : 8;
  int64_t needed = 8;
  for (const SDataStream *s : streams) {
    char rec[kD01ShapeRecordSize];
    if (!in.read(rec, sizeof rec))
      return SD01Status::Truncated;
    if (!ShapeMatches(rec, *s))
      return SD01Status::Mismatch;
    needed += kD01ShapeRecordSize + int64_t(s->total) * width;
  }
  if (length >= 0 && length < needed)
    return SD01Status::Truncated;

  for (std::size_t i = 0; i < streams.size(); ++i)
    if (!streams[i]->ReadData(in, floatFlag == 1)) {
      // The file as a whole did not load: streams read before this one hold no loaded data
      // either.
      for (std::size_t k = 0; k < i; ++k)
        streams[k]->dataValid = 0;
      return in.eof() ? SD01Status::Truncated : SD01Status::ReadError;
    }
  return SD01Status::Loaded;
}

SD01Status LoadD01File(const std::string &path, const std::vector<SDataStream *> &streams) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open())
    return SD01Status::Missing;
  return LoadD01(in, streams);
}

const char *D01Warning(SD01Status status) {
  switch (status) {
  case SD01Status::Loaded:
    return "";
  case SD01Status::Missing:
    return "Experiment load error. D01 file does not exist.";
  case SD01Status::Mismatch:
    return "Experiment load error. Header file does not correspond to binary data.";
  case SD01Status::Truncated:
    return "Experiment load error. D01 file is shorter than its header says.";
  case SD01Status::ReadError:
    break;
  }
  return "Experiment load error. D01 data could not be read.";
}

} // namespace expload

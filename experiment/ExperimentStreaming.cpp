// Streaming support of an experiment: slices, name placeholders and queued renderings.
#include "experiment/ExperimentStreaming.h"

#include "core/CVException.h"
#include "core/MailBox.h"
#include "streams/DataStream.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"

#include <cstring>
#include <limits>
#include <sstream>

namespace expstream {

std::string SanitizeFileNameValue(const std::string &value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F)
      continue;
    out.push_back(ch);
  }
  // Removing a pair can join two dots into a new pair ("...." -> ".."), so repeat.
  for (std::size_t p = out.find(".."); p != std::string::npos; p = out.find(".."))
    out.erase(p, 2);
  return out;
}

std::string ExpandPlaceholders(const std::string &text, const SPlaceholderLookup &lookup,
                               bool fileName) {
  std::string s = text;
  std::size_t from = 0;
  for (;;) {
    const std::size_t open = s.find('%', from);
    if (open == std::string::npos)
      break;
    const std::size_t close = s.find('%', open + 1);
    if (close == std::string::npos) {
      s.erase(open, 1);
      break;
    }
    std::string value;
    if (!lookup || !lookup(s.substr(open + 1, close - open - 1), value)) {
      // A name this lookup does not know (a device property, expanded later) stays as written,
      // its closing '%' with it, and the names after it are still expanded.
      from = close + 1;
      continue;
    }
    if (fileName)
      value = SanitizeFileNameValue(value);
    s.replace(open, close - open + 1, value);
    // Going on after the value keeps a '%' inside it from starting a placeholder.
    from = open + value.size();
  }
  // A value's dot beside a dot of the text can still make "..": where the template has none,
  // none may come out.
  if (fileName && text.find("..") == std::string::npos)
    for (std::size_t p = s.find(".."); p != std::string::npos; p = s.find(".."))
      s.erase(p, 2);
  return s;
}

bool ApplyStreamSlice(int32_t d, const std::vector<SDataStream *> &streams) {
  if (d < 0 || d > 4)
    return false;
  if (d < 4) {
    for (const SDataStream *s : streams) {
      if (!s)
        continue;
      // The point steps, not the sizes: a slice is the points of one step along d.
      const uint32_t along = s->strides[std::size_t(d)];
      for (int32_t i = 0; i < d; ++i)
        if (s->strides[std::size_t(i)] > along)
          return false;
      for (uint32_t j = uint32_t(d) + 1; j < s->UsedRank(); ++j)
        if (s->strides[j] < along)
          return false;
    }
  }
  for (SDataStream *s : streams) {
    if (!s)
      continue;
    s->streamAxis = uint32_t(d);
    s->streamBlock = d == 4 ? s->total : s->strides[std::size_t(d)];
  }
  return true;
}

uint32_t CompleteFileFlags(int32_t flags, uint32_t optionWord) {
  return (optionWord & SStreamBuffer::kSaveOptionMask) | (uint32_t(flags) & 0xF00F00u) |
         SStreamBuffer::kCompleteFile;
}

namespace {

// Renders into memory and hands the bytes over as one buffer of exactly their size.
void PushRendered(SSaveStreamTarget &target, const std::function<void(std::ostream &)> &render,
                  uint32_t flagWord, int32_t code, const SFileID &file, int32_t tag) {
  std::ostringstream out(std::ios::out | std::ios::binary);
  render(out);
  if (!out)
    throw CVException("Rendering of a streamed file failed.");
  const std::string bytes = std::move(out).str();
  if (bytes.size() > std::size_t(std::numeric_limits<int32_t>::max()))
    throw CVException("Rendered file is too large for a stream buffer.");
  SStreamBuffer buffer(static_cast<int32_t>(bytes.size()));
  if (!bytes.empty())
    std::memcpy(buffer.data, bytes.data(), bytes.size());
  static_cast<SFileID &>(buffer) = file;
  buffer.flags = flagWord;
  buffer.format = code;
  buffer.tag = tag;
  try {
    target.Push(buffer);
  } catch (...) {
    buffer.Release();
    throw;
  }
}

int32_t StageTagFor(SSaveStreamTarget &target, int32_t flags) {
  const auto f = uint32_t(flags);
  if (f & SStreamBuffer::kEndOfExperiment)
    return target.GetStageTag(SStreamBuffer::kEndOfExperiment);
  if (f & SStreamBuffer::kEndOfScan)
    return target.GetStageTag(SStreamBuffer::kEndOfScan);
  return target.GetStageTag(SStreamBuffer::kDuringScan);
}

} // namespace

void QueueRenderedFiles(SSaveStreamTarget &target, int32_t flags, uint32_t optionWord,
                        uint32_t formatMask, const SFileID &file, const SFormatRenderer &render) {
  const uint32_t w = CompleteFileFlags(flags, optionWord);
  const uint32_t fileOnly = w & ~(SStreamBuffer::kToDataServer | SStreamBuffer::kToMatlab);
  const bool toFile = (uint32_t(flags) & SStreamBuffer::kToFile) != 0;
  auto as = [&](int32_t code) { return [&render, code](std::ostream &o) { render(code, o); }; };
  if ((formatMask & 1) && toFile)
    PushRendered(target, as(1), fileOnly, 1, file, 0);
  if ((formatMask & 2) && toFile)
    PushRendered(target, as(2), fileOnly, 2, file, 0);
  if ((formatMask & 16) && (optionWord & SStreamBuffer::kToFile))
    PushRendered(target, as(16), fileOnly, 16, file, 0);
  const bool remote = (uint32_t(flags) & (SStreamBuffer::kToDataServer | SStreamBuffer::kToMatlab)) != 0;
  if (((formatMask & 8) && toFile) || remote) {
    // Without the TDMS format the segment is only for the data server or MATLAB.
    const uint32_t word = (formatMask & 8) ? w : w & ~SStreamBuffer::kToFile;
    PushRendered(target, as(8), word, 8, file, StageTagFor(target, flags));
  }
}

void QueueRenderedSegment(SSaveStreamTarget &target, int32_t flags, uint32_t optionWord,
                          const SSegmentRenderer &render) {
  PushRendered(target, render, CompleteFileFlags(flags, optionWord), 8, SFileID(),
               target.GetStageTag(SStreamBuffer::kDuringScan));
}

} // namespace expstream

SAxisVector::iterator SExperiment::GetStreamSlice() {
  SExperimentLock guard(*this);
  const int32_t t = streamAxis;
  if (t & atSignal)
    return sweepAxes.end();
  if (t & atSum) {
    GetMailBox()->Post("SExperiment", 4, "%s", "Streaming of sum axis is not supproted yet");
    return sweepAxes.end();
  }
  const auto found = sweepAxes.FindFrom(sweepAxes.begin(), t);
  if (found == sweepAxes.end())
    return found;
  int d = SAxisVector::DimensionOfType(t);
  if (d == -1 && t == atParameter)
    d = 4;
  if (d < 0)
    return sweepAxes.end();
  std::vector<SDataStream *> ptrs;
  for (auto &s : streams)
    ptrs.push_back(s.get());
  if (!expstream::ApplyStreamSlice(d, ptrs))
    return sweepAxes.end();
  return found;
}

std::string SExperiment::ExpandStreamText(const std::string &text) {
  SExperimentLock guard(*this);
  return expstream::ExpandPlaceholders(text, [this](const std::string &key, std::string &value) {
    if (key == "shots" || key == "trace") {
      const auto signal = sweepAxes.FindFrom(sweepAxes.begin(), atSignal);
      value.clear();
      if (signal != sweepAxes.end())
        value = std::to_string(key == "shots" ? (*signal)->repetitions : (*signal)->GetSize());
      return true;
    }
    const SVariable *v = sweepAxes.FindVariable(key);
    if (!v)
      return false;
    const auto start = v->valueText.find_first_not_of(" \t\n\v\f\r");
    value = start == std::string::npos ? std::string() : v->valueText.substr(start);
    return true;
  });
}

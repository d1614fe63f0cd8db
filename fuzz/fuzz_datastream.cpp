// links: corvane_streams
// A stream's transfer items as a client sends them, the values of a ".d01" payload, and a
// client's line request (kind, dimension, position, combination) against a shaped stream.
#include "core/ByteCoding.h"
#include "core/MailBox.h"
#include "streams/DataStream.h"
#include "streams/DataTransfer.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {
SDataStream &Shaped() {
  static SDataStream *s = [] {
    auto *st = new SDataStream;
    SDataHeader h;
    h.rank = 3;
    h.dims = {5, 4, 3, 1};
    h.dimAxis = {0, 1, 2, 0};
    h.strides = {1, 5, 20, 0};
    h.total = 60;
    h.traceLength = 5;
    st->AssignHeader(h);
    st->SetElementType(SDataStream::kDouble);
    st->AllocateMemory(true);
    st->AllocateBuffers(5, true);
    st->Clear();
    return st;
  }();
  return *s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  static SDataStream stream;
  SSerialBlock block(0, bytes);
  stream.ClearChanged();
  (void)stream.Read(block);

  SDataStream target;
  target.total = 64;
  target.SetElementType(size % 2 ? SDataStream::kInt32 : SDataStream::kFloat);
  target.AllocateMemory(false);
  std::istringstream in(bytes);
  (void)target.ReadData(in, size % 3 == 0);

  if (size >= 44) {
    SDataStream &s = Shaped();
    SDataTransfer r;
    const char *p = bytes.data();
    r.Kind = corvane::GetI32(p);
    r.Axis = corvane::GetI32(p + 4);
    for (int i = 0; i < 4; ++i)
      r.Position[i] = corvane::GetI32(p + 8 + 4 * i);
    r.SliceOptions[0] = corvane::GetI32(p + 24);
    SStreamDest d;
    d.offset = corvane::GetI32(p + 28);
    d.traceOffset = corvane::GetI32(p + 32);
    d.scale = corvane::GetDouble(p + 36);
    const double values[7] = {1, 2, 3, 4, 5, 6, 7};
    s.SetDoubleData(d, values, 7, true);
    s.GetLine(r, (size & 4) != 0);
    (void)s.GetBindingObject(r);
    SAxisIndexes at{r.Position[0], r.Position[1], r.Position[2], r.Position[3]};
    s.ZeroLine(r.Kind, r.Axis, at);
    s.ZeroPoint(r.Kind, at);
  }
  return 0;
}

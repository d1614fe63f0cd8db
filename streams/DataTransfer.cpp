#include "streams/DataTransfer.h"

#include "core/ByteCoding.h"

#include <cstring>
#include <new>
#include <vector>

using namespace corvane;

namespace {

std::string Words(const int32_t *w) {
  std::string s(16, '\0');
  for (int i = 0; i < 4; ++i)
    PutI32(s.data() + 4 * i, w[i]);
  return s;
}

} // namespace

void SDataTransferRequest::CopyRequest(const SDataTransferRequest &other) {
  if (this == &other) {
    Fresh = true;
    return;
  }
  RequestId = other.RequestId;
  UserWord = other.UserWord;
  Kind = other.Kind;
  Index = other.Index;
  Axis = other.Axis;
  std::memcpy(Position, other.Position, sizeof Position);
  std::memcpy(SliceOptions, other.SliceOptions, sizeof SliceOptions);
  Text = other.Text;
  Fresh = true;
}

void SDataTransferRequest::Clear() {
  ChangeMask = 0;
  std::memset(HeaderWords, 0, sizeof HeaderWords);
}

void SDataTransferRequest::WriteToBlock(SSerialBlock &item) const {
  item.Pack({SSerialBlock(0, RequestId), SSerialBlock(1, UserWord), SSerialBlock(2, Kind),
             SSerialBlock(3, Index), SSerialBlock(4, Axis), SSerialBlock(5, Words(Position)),
             SSerialBlock(6, Words(SliceOptions)), SSerialBlock(7, Text)});
}

uint32_t SDataTransferRequest::ReadFromBlock(const SSerialBlock &item) {
  SSerialBlock copy = item;
  std::vector<SSerialBlock> items;
  copy.Unpack(items);
  for (const auto &it : items) {
    int32_t *number = nullptr;
    int32_t *words = nullptr;
    switch (it.Tag) {
    case 0: number = &RequestId; break;
    case 1: number = &UserWord; break;
    case 2: number = &Kind; break;
    case 3: number = &Index; break;
    case 4: number = &Axis; break;
    case 5: words = Position; break;
    case 6: words = SliceOptions; break;
    case 7:
      Text = it.Data;
      ChangeMask |= kChangedIdentity;
      continue;
    default:
      continue;
    }
    if (number) {
      if (!it.GetValue(*number)) {
        ChangeMask |= kFailedItem;
        continue;
      }
      if (it.Tag <= 1)
        ChangeMask |= kChangedIdentity;
    } else if (it.Data.size() == 16) {
      for (int i = 0; i < 4; ++i)
        words[i] = GetI32(it.Data.data() + 4 * i);
    } else {
      ChangeMask |= kFailedItem;
    }
  }
  Fresh = true;
  return ChangeMask;
}

void SDataTransferRequest::WriteRecord(char *out) const {
  PutI32(out, RequestId);
  PutI32(out + 4, UserWord);
  PutI32(out + 8, Kind);
  PutU32(out + 12, ChangeMask);
  for (int i = 0; i < 8; ++i)
    PutI32(out + 16 + 4 * i, HeaderWords[i]);
  for (int i = 0; i < 12; ++i)
    PutI32(out + 48 + 4 * i, Reserved[i]);
}

std::string SDataTransferRequest::Record() const {
  std::string s(kRecordSize, '\0');
  WriteRecord(s.data());
  return s;
}

bool SDataTransferRequest::ReadRecord(const char *bytes, std::size_t size) {
  if (!bytes || size < kRecordSize)
    return false;
  RequestId = GetI32(bytes);
  UserWord = GetI32(bytes + 4);
  Kind = GetI32(bytes + 8);
  ChangeMask = GetU32(bytes + 12);
  for (int i = 0; i < 8; ++i)
    HeaderWords[i] = GetI32(bytes + 16 + 4 * i);
  for (int i = 0; i < 12; ++i)
    Reserved[i] = GetI32(bytes + 48 + 4 * i);
  return true;
}

void SDataTransfer::Assign(const SDataTransfer &other) { CopyRequest(other); }

bool SDataTransfer::Allocate(int32_t n) {
  Data.reset();
  Count = 0;
  if (n <= 0)
    return n == 0;
  Data.reset(new (std::nothrow) double[std::size_t(n)]);
  if (!Data)
    return false;
  Count = n;
  return true;
}

bool WritePlotTrace(std::string &stream, const SCompressionParameters &params, const double *x,
                    const double *y, int64_t count, const SDataTransferRequest &request) {
  char record[SDataTransferRequest::kRecordSize];
  request.WriteRecord(record);
  return WritePlotTrace(stream, params, x, y, count, record);
}

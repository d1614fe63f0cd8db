// The binary data file (".d01").
#include "storage/BinaryData.h"

#include "core/ByteCoding.h"
#include "core/MailBox.h"
#include "experiment/Experiment.h"
#include "storage/SaveFormat.h"
#include "streams/DataStream.h"

#include <ostream>
#include <string>

bool WriteBinaryData(SExperiment &e, std::ostream &out, const SSaveFormat &format, bool sizeLimit) {
  std::string head;
  head.reserve(8 + kD01ShapeRecordBytes * e.streams.size());
  corvane::AppendI32(head, int32_t(e.streams.size()));
  corvane::AppendI32(head, (format.flags & sfDoubles) ? 0 : 1);
  for (const auto &s : e.streams) {
    char rec[kD01ShapeRecordBytes];
    corvane::PutU32(rec, s->rank);
    for (int d = 0; d < 4; ++d)
      corvane::PutU32(rec + 4 + 4 * d, s->dims[std::size_t(d)]);
    corvane::PutU32(rec + 20, s->total);
    head.append(rec, sizeof rec);
  }
  out.write(head.data(), std::streamsize(head.size()));
  bool ok = static_cast<bool>(out);
  for (const auto &s : e.streams) {
    if (!ok)
      break;
    if (s->total == 0)
      continue;
    if (!s->HasSaveData(sizeLimit)) {
      GetMailBox()->Post("SExperiment", mlError,
                         "Data file: stream \"%s\" has no values to write%s.", s->name.c_str(),
                         sizeLimit && s->capacity > SDataStream::kSizeLimit ? " (over the size limit)" : "");
      return false;
    }
    ok = s->WriteData(out, format.flags, sizeLimit);
  }
  return ok && static_cast<bool>(out);
}

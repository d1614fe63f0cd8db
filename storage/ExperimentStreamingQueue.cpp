// Queueing an experiment's rendered files on the engine's buffered save stream.
#include "core/CVException.h"
#include "experiment/Experiment.h"
#include "storage/ExperimentStreamingQueue.h"
#include "storage/BufferedSaveStream.h"
#include "storage/SaveFormat.h"

#include <ostream>

namespace {

class SSaveStreamAdapter : public expstream::SSaveStreamTarget {
public:
  explicit SSaveStreamAdapter(SBufferedSaveStream &s) : stream_(s) {}
  void Push(SStreamBuffer &buffer) override { stream_.Push(buffer); }
  int32_t GetStageTag(uint32_t level) override {
    if (level == SStreamBuffer::kEndOfExperiment)
      return stream_.serialEndOfExperiment;
    if (level == SStreamBuffer::kEndOfScan)
      return stream_.serialEndOfScan;
    return stream_.GetTag();
  }

private:
  SBufferedSaveStream &stream_;
};

void Require(SBufferedSaveStream *stream, SExperiment *experiment) {
  if (!stream || !experiment)
    throw CVException("Queue save: no save stream or no experiment.");
}

} // namespace

void QueueExperimentSave(SBufferedSaveStream *stream, int flags, SExperiment *experiment,
                         const SSaveFormat &format, const SFileID &file) {
  Require(stream, experiment);
  SExperimentLock guard(*experiment);
  SSaveStreamAdapter target(*stream);
  expstream::QueueRenderedFiles(target, flags, format.flags, uint32_t(format.queueFormats), file,
                                [&](int32_t code, std::ostream &out) {
                                  if (code == 8)
                                    experiment->WriteTdms(out, format);
                                  else
                                    experiment->SaveFormatToStream(code, out, format, 0, 0);
                                });
}

void QueueTDMSSave(SBufferedSaveStream *stream, int flags, SExperiment *experiment,
                   const SSaveFormat &format) {
  Require(stream, experiment);
  SExperimentLock guard(*experiment);
  SSaveStreamAdapter target(*stream);
  expstream::QueueRenderedSegment(target, flags, format.flags, [&](std::ostream &out) {
    experiment->WriteTdmsDescription(out);
    experiment->TdmsWriteInfo(out);
  });
}

void QueueOtherSave(SBufferedSaveStream *stream, int flags, SExperiment *experiment,
                    const SSaveFormat &format) {
  Require(stream, experiment);
  SExperimentLock guard(*experiment);
  SSaveStreamAdapter target(*stream);
  expstream::QueueRenderedSegment(target, flags, format.flags, [&](std::ostream &out) {
    experiment->WriteTdmsDevices(out);
    experiment->TdmsWriteInfo(out);
  });
}

// Queueing an experiment's rendered files on the engine's buffered save stream.
#include "core/CVException.h"
#include "experiment/Experiment.h"
#include "storage/ExperimentStreamingQueue.h"
#include "storage/BufferedSaveStream.h"
#include "storage/SaveFormat.h"

#include <ostream>

namespace {

void Require(expstream::SSaveStreamTarget *stream, SExperiment *experiment) {
  if (!stream || !experiment)
    throw CVException("Queue save: no save stream or no experiment.");
}

[[noreturn]] void Failed(int32_t code) {
  throw CVException("Queue save: the file of format " + std::to_string(code) +
                    " could not be rendered.");
}

} // namespace

void QueueExperimentSave(expstream::SSaveStreamTarget *stream, int flags, SExperiment *experiment,
                         const SSaveFormat &format, const SFileID &file) {
  Require(stream, experiment);
  SExperimentLock guard(*experiment);
  expstream::SSaveStreamTarget &target = *stream;
  expstream::QueueRenderedFiles(target, flags, format.flags, uint32_t(format.queueFormats), file,
                                [&](int32_t code, std::ostream &out) {
                                  const bool ok = code == 8
                                                      ? experiment->WriteTdms(out, format)
                                                      : experiment->SaveFormatToStream(code, out, format);
                                  if (!ok)
                                    Failed(code);
                                });
}

void QueueTDMSSave(expstream::SSaveStreamTarget *stream, int flags, SExperiment *experiment,
                   const SSaveFormat &format) {
  Require(stream, experiment);
  SExperimentLock guard(*experiment);
  expstream::SSaveStreamTarget &target = *stream;
  expstream::QueueRenderedSegment(target, flags, format.flags, [&](std::ostream &out) {
    if (!experiment->WriteTdmsDescription(out, format) || !experiment->TdmsWriteInfo(out))
      Failed(8);
  });
}

void QueueOtherSave(expstream::SSaveStreamTarget *stream, int flags, SExperiment *experiment,
                    const SSaveFormat &format) {
  Require(stream, experiment);
  SExperimentLock guard(*experiment);
  expstream::SSaveStreamTarget &target = *stream;
  expstream::QueueRenderedSegment(target, flags, format.flags, [&](std::ostream &out) {
    if (!experiment->WriteTdmsDevices(out) || !experiment->TdmsWriteInfo(out))
      Failed(8);
  });
}

// Queueing an experiment's rendered files on the engine's buffered save stream (the save stream
// is the experiment's save-stream target in the engine).
#pragma once
#include "experiment/ExperimentStreaming.h"

class SBufferedSaveStream;
class SExperiment;
class SSaveFormat;

// Renders the experiment's selected files and pushes them to the save stream: header, ".d01",
// ASCII, TDMS. Throws when a rendering fails.
void QueueExperimentSave(SBufferedSaveStream *stream, int flags, SExperiment *experiment,
                         const SSaveFormat &format, const SFileID &file);
// The TDMS root, axis, program, scope and warm-up groups with the information groups.
void QueueTDMSSave(SBufferedSaveStream *stream, int flags, SExperiment *experiment,
                   const SSaveFormat &format);
// The TDMS device group with the information groups.
void QueueOtherSave(SBufferedSaveStream *stream, int flags, SExperiment *experiment,
                    const SSaveFormat &format);

// Queueing an experiment's rendered files on a save-stream target: the engine's buffered save
// stream, or a recorder in tests.
#pragma once
#include "experiment/ExperimentStreaming.h"

class SExperiment;
class SSaveFormat;

// Renders the experiment's selected files and pushes them to the save stream: header, ".d01",
// ASCII, TDMS. Throws when a rendering fails.
void QueueExperimentSave(expstream::SSaveStreamTarget *stream, int flags, SExperiment *experiment,
                         const SSaveFormat &format, const SFileID &file);
// The TDMS root, axis, program, scope and warm-up groups with the information groups.
void QueueTDMSSave(expstream::SSaveStreamTarget *stream, int flags, SExperiment *experiment,
                   const SSaveFormat &format);
// The TDMS device group with the information groups.
void QueueOtherSave(expstream::SSaveStreamTarget *stream, int flags, SExperiment *experiment,
                    const SSaveFormat &format);

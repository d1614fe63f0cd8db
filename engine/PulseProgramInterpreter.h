// The pulse-program interpreter: runs an experiment's compiled program once for one sequence,
// placing its pulse commands on the spectrometer's channels, adding the special events of
// hardware repeats and time zero, filling the sequence's detection records, and completing
// the sequence with the configured "scope", "eos" and "reptime" commands.
#pragma once
#include "ppl/PPLInstructions.h"
#include "ppl/PPLValues.h"
#include "streams/RunRecords.h"

#include <vector>

class SExperiment;
class SSpectrometer;
class TThread;

// Depth of the value stack; a program that needs more stops with a run-time error.
inline constexpr int kInterpreterStackSize = 200;
// Instructions between two looks at the calling thread's terminate flag.
inline constexpr int kTerminateCheckInterval = 4096;

// Throws Exception or CVException with the run-time error; the events placed so far stay.
// Runs under the experiment's lock and the spectrometer's pulse-configuration lock, both
// held only for the call. `thread`, when given, ends the run once it is asked to terminate.
void PulseProgramInterpreter(SSpectrometer &spectrometer, SExperiment &experiment,
                             std::vector<SDetect> &detects, const TThread *thread = nullptr);

// One PULSE instruction: `arguments` holds instruction.Count entries, the first argument
// first; the sequence time advances in place.
void ExecutePulseCommand(SSpectrometer &spectrometer, const pplparserspc::SCommand &instruction,
                         const pplparserspc::SPPLVariable *arguments, double &time,
                         std::vector<pplparserspc::SPPLVariable> &data);

// The phase-cycle generator's arithmetic, free of the GUI toolkit: the phase lists of the twelve
// standard sequences, their detection signs from the four detection tables, rotations and the
// channel exchange of the detection phase, the phase-channel layout and the generated text with
// the optional program skeleton.
#pragma once

#include <string>
#include <vector>

namespace phasecycle {

// Phase indices: 0 +x, 1 -x, 2 +y, 3 -y.
enum TPhase { phX = 0, phMinusX = 1, phY = 2, phMinusY = 3 };

// Program skeletons of the full script.
enum TSkeleton { skFID = 0, skTwoPulseEcho, skStimulatedEcho, skEchoInversionRecovery,
                 skFIDInversionRecovery, skHyscore };

// One entry of a detection table: a phase word ("x", "X", "y", "Y" per pulse) and its sign
// ("+1", "-1", "+i", "-i").
struct SDetectionEntry {
  std::string Word;
  std::string Sign;
};

// phases[pulse][step]: the phase index of each pulse at each step of the cycle.
using TPhaseLists = std::vector<std::vector<int>>;

// The twelve sequences in the order of the generator's list.
const std::vector<std::string> &SequenceNames();
inline constexpr int kSequenceCount = 12;

// The phase lists of sequence `index` (all combinations, the first pulse slowest); throws
// std::out_of_range for an index outside the list.
TPhaseLists PhaseListsOf(int index);
TSkeleton SkeletonOf(int index);

// The detection tables, by pulse count 1 to 4 (4, 16, 48 and 56 entries).
const std::vector<SDetectionEntry> &DetectionTable(int pulses);

// The letters of a step's phase indices, pulse by pulse.
std::string PhaseWord(const TPhaseLists &phases, std::size_t step);
// Appends the codes (det1, det2) of a sign; "??" (or any unknown sign) appends 0, 0.
void AddDetectionSigns(const std::string &sign, std::vector<int> &det1, std::vector<int> &det2);
// When `phases` holds exactly `pulses` lists, det1 and det2 become the codes of each step's word
// looked up among the first `entries` entries of `table`; otherwise they stay as they were.
void LookUpDetection(const std::vector<SDetectionEntry> &table, int pulses, int entries,
                     const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2);
void DetectionOnePulse(const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2);
void DetectionTwoPulse(const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2);
void DetectionThreePulse(const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2);
void DetectionFourPulse(const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2);
// Inversion recovery: the first pulse inverts and does not count for the detection phase.
void DetectionInversionFID(const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2);
void DetectionInversionEcho(const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2);
// The detection codes of sequence `index`.
void DetectionOf(int index, const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2);

// Detection codes: 1 first channel, 2 second, -1 and -2 negated, 0 unknown.
int CodeOfQuarterTurns(double n);
int RotateCode(int code, int r);
std::string DetectorName(int code, const std::string &first, const std::string &second);

// Reads the four layout values from the edit's text and returns the text it is rewritten as.
std::string ReadPhaseLayout(const std::string &text, int layout[4]);

// The skeleton's header and trailer lines of the full script, appended to `header`, `trailer`.
void WriteTemplate(TSkeleton skeleton, std::vector<std::string> &header,
                   std::vector<std::string> &trailer);

// What the generator's controls hold.
struct SPhaseCycleInput {
  int Sequence = 0;
  std::string Layout = "0, 1, 2, 3";
  bool Exchange = false;
  double Rotate = 0;
  std::string ChannelA = "a";
  std::string ChannelB = "b";
  bool FullScript = false;
};

// The generated lines; the layout text as it is rewritten comes back in input.Layout. Throws on
// a bad sequence index.
std::vector<std::string> GenerateLines(SPhaseCycleInput &input);

} // namespace phasecycle

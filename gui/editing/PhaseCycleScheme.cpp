#include "gui/editing/PhaseCycleScheme.h"

#include "core/TextHelpers.h"

#include <climits>
#include <cmath>
#include <stdexcept>

namespace phasecycle {

namespace {

constexpr char kLetters[] = "xXyY";           // by phase index
constexpr int kQuarterOfPhase[4] = {0, 2, 1, 3}; // x 0, X 2, y 1, Y 3
const char *const kSigns[4] = {"+1", "-i", "-1", "+i"}; // by q modulo 4

enum TCycle { cyFixed = 1, cyTwo = 2, cyFour = 4 }; // p, (p), <p>

struct SSequence {
  const char *Name;
  std::vector<int> Cycles; // per pulse: how many phases it steps through
  TSkeleton Skeleton;
};

const std::vector<SSequence> &Sequences() {
  static const std::vector<SSequence> s = {
      {"FID (p)", {cyTwo}, skFID},
      {"FID <p>", {cyFour}, skFID},
      {"2 pulse ESEEM (p)(p)", {cyTwo, cyTwo}, skTwoPulseEcho},
      {"2 pulse ESEEM <p><p>", {cyFour, cyFour}, skTwoPulseEcho},
      {"3 pulse ESEEM (p)(p)(p)", {cyTwo, cyTwo, cyTwo}, skStimulatedEcho},
      {"3 pulse ESEEM (p)(p)<p>", {cyTwo, cyTwo, cyFour}, skStimulatedEcho},
      {"3 pulse ESEEM <p><p>(p)", {cyFour, cyFour, cyTwo}, skStimulatedEcho},
      {"3 pulse ESEEM <p>(p)<p>", {cyFour, cyTwo, cyFour}, skStimulatedEcho},
      {"FID det. Inv. Recovery p<p>", {cyFixed, cyFour}, skFIDInversionRecovery},
      {"3 pulse Inv. Recovery p<p><p>", {cyFixed, cyFour, cyFour}, skEchoInversionRecovery},
      {"HYSCORE (p)(p)(p)(p)", {cyTwo, cyTwo, cyTwo, cyTwo}, skHyscore},
      {"HYSCORE <p>(p)(p)(p)", {cyFour, cyTwo, cyTwo, cyTwo}, skHyscore},
  };
  return s;
}

const SSequence &SequenceAt(int index) {
  const auto &s = Sequences();
  if (index < 0 || index >= static_cast<int>(s.size()))
    throw std::out_of_range("phase cycle: no sequence " + std::to_string(index));
  return s[static_cast<std::size_t>(index)];
}

int Quarter(char letter) {
  switch (letter) {
  case 'x': return 0;
  case 'y': return 1;
  case 'X': return 2;
  default: return 3;
  }
}

bool IsY(char c) { return c == 'y' || c == 'Y'; }
bool IsX(char c) { return c == 'x' || c == 'X'; }

// Every word of `length` letters that `keep` accepts, with the sign of q(word) modulo 4.
template <class Keep, class Q>
std::vector<SDetectionEntry> MakeTable(int length, Keep keep, Q q) {
  std::vector<SDetectionEntry> t;
  int count = 1;
  for (int i = 0; i < length; ++i)
    count *= 4;
  for (int n = 0; n < count; ++n) {
    std::string w(static_cast<std::size_t>(length), 'x');
    for (int i = length - 1, m = n; i >= 0; --i, m /= 4)
      w[static_cast<std::size_t>(i)] = kLetters[m % 4];
    if (!keep(w))
      continue;
    const int r = ((q(w) % 4) + 4) % 4;
    t.push_back({w, kSigns[r]});
  }
  return t;
}

} // namespace

const std::vector<std::string> &SequenceNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const SSequence &s : Sequences())
      n.emplace_back(s.Name);
    return n;
  }();
  return names;
}

TPhaseLists PhaseListsOf(int index) {
  const SSequence &s = SequenceAt(index);
  std::size_t steps = 1;
  for (int c : s.Cycles)
    steps *= static_cast<std::size_t>(c);
  TPhaseLists lists(s.Cycles.size());
  for (std::size_t step = 0; step < steps; ++step) {
    // The last pulse changes fastest.
    std::size_t rest = step;
    for (std::size_t p = s.Cycles.size(); p-- > 0;) {
      const auto c = static_cast<std::size_t>(s.Cycles[p]);
      lists[p].push_back(static_cast<int>(rest % c));
      rest /= c;
    }
  }
  return lists;
}

TSkeleton SkeletonOf(int index) { return SequenceAt(index).Skeleton; }

const std::vector<SDetectionEntry> &DetectionTable(int pulses) {
  static const std::vector<SDetectionEntry> one =
      MakeTable(1, [](const std::string &) { return true; },
                [](const std::string &w) { return Quarter(w[0]); });
  static const std::vector<SDetectionEntry> two =
      MakeTable(2, [](const std::string &) { return true; },
                [](const std::string &w) { return 2 * Quarter(w[1]) - Quarter(w[0]); });
  static const std::vector<SDetectionEntry> three = MakeTable(
      3, [](const std::string &w) { return !(IsY(w[1]) && IsY(w[2])); },
      [](const std::string &w) { return Quarter(w[1]) + Quarter(w[2]) - Quarter(w[0]); });
  static const std::vector<SDetectionEntry> four = MakeTable(
      4,
      [](const std::string &w) {
        if (IsX(w[0]))
          return w[1] == w[2] || (IsX(w[1]) && IsX(w[2]) && IsX(w[3]));
        return IsX(w[1]) && IsX(w[2]) && IsX(w[3]);
      },
      [](const std::string &w) { return Quarter(w[3]) + Quarter(w[1]) - Quarter(w[0]); });
  static const std::vector<SDetectionEntry> none;
  switch (pulses) {
  case 1: return one;
  case 2: return two;
  case 3: return three;
  case 4: return four;
  default: return none;
  }
}

std::string PhaseWord(const TPhaseLists &phases, std::size_t step) {
  std::string w;
  for (const auto &list : phases) {
    const int p = step < list.size() ? list[step] : -1;
    w += p >= 0 && p < 4 ? kLetters[p] : '?';
  }
  return w;
}

void AddDetectionSigns(const std::string &sign, std::vector<int> &det1, std::vector<int> &det2) {
  int a = 0, b = 0;
  if (sign == "+1") {
    a = 1, b = 2;
  } else if (sign == "-1") {
    a = -1, b = -2;
  } else if (sign == "+i") {
    a = 2, b = -1;
  } else if (sign == "-i") {
    a = -2, b = 1;
  }
  det1.push_back(a);
  det2.push_back(b);
}

void LookUpDetection(const std::vector<SDetectionEntry> &table, int pulses, int entries,
                     const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2) {
  if (static_cast<int>(phases.size()) != pulses || pulses <= 0)
    return;
  det1.clear();
  det2.clear();
  const std::size_t n = std::min(table.size(), static_cast<std::size_t>(std::max(entries, 0)));
  const std::size_t steps = phases[0].size();
  for (std::size_t step = 0; step < steps; ++step) {
    const std::string w = PhaseWord(phases, step);
    std::string sign = "??";
    for (std::size_t i = 0; i < n; ++i)
      if (table[i].Word == w) {
        sign = table[i].Sign;
        break;
      }
    AddDetectionSigns(sign, det1, det2);
  }
}

void DetectionOnePulse(const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2) {
  LookUpDetection(DetectionTable(1), 1, 4, phases, det1, det2);
}
void DetectionTwoPulse(const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2) {
  LookUpDetection(DetectionTable(2), 2, 16, phases, det1, det2);
}
void DetectionThreePulse(const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2) {
  LookUpDetection(DetectionTable(3), 3, 48, phases, det1, det2);
}
void DetectionFourPulse(const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2) {
  LookUpDetection(DetectionTable(4), 4, 56, phases, det1, det2);
}

void DetectionInversionFID(const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2) {
  if (phases.size() != 2)
    return;
  DetectionOnePulse(TPhaseLists{phases[1]}, det1, det2);
}

void DetectionInversionEcho(const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2) {
  if (phases.size() != 3)
    return;
  DetectionTwoPulse(TPhaseLists{phases[1], phases[2]}, det1, det2);
}

void DetectionOf(int index, const TPhaseLists &phases, std::vector<int> &det1, std::vector<int> &det2) {
  SequenceAt(index);
  switch (index) {
  case 0:
  case 1: DetectionOnePulse(phases, det1, det2); break;
  case 2:
  case 3: DetectionTwoPulse(phases, det1, det2); break;
  case 8: DetectionInversionFID(phases, det1, det2); break;
  case 9: DetectionInversionEcho(phases, det1, det2); break;
  case 10:
  case 11: DetectionFourPulse(phases, det1, det2); break;
  default: DetectionThreePulse(phases, det1, det2); break;
  }
}

int CodeOfQuarterTurns(double n) {
  const double k = std::floor(std::fmod(n + 4, 4) + 0.5);
  if (k == 1)
    return 2;
  if (k == 2)
    return -1;
  if (k == 3)
    return -2;
  return 1;
}

int RotateCode(int code, int r) {
  switch (code) {
  case 0: return 0;
  case 2: return CodeOfQuarterTurns(r + 1.0);
  case -1: return CodeOfQuarterTurns(r + 2.0);
  case -2: return CodeOfQuarterTurns(r + 3.0);
  default: return CodeOfQuarterTurns(r);
  }
}

std::string DetectorName(int code, const std::string &first, const std::string &second) {
  switch (code) {
  case 1: return first;
  case 2: return second;
  case -1: return "-" + first;
  case -2: return "-" + second;
  default: return "'?'";
  }
}

namespace {
// The decimal integer at the start of `piece` (blanks skipped, a sign allowed), 0 without
// digits; a value beyond the int range stops at its bound.
int LeadingInteger(const std::string &piece) {
  std::size_t i = 0;
  while (i < piece.size() && piece[i] == ' ')
    ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-'))
    negative = piece[i++] == '-';
  long long v = 0;
  for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
    v = v * 10 + (piece[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1)
      v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative)
    v = -v;
  if (v > INT_MAX)
    v = INT_MAX;
  return static_cast<int>(v);
}
} // namespace

std::string ReadPhaseLayout(const std::string &text, int layout[4]) {
  std::vector<std::string> pieces;
  SplitString(text, pieces, 0, ",; ", "");
  std::string out;
  for (int k = 0; k < 4; ++k) {
    const auto i = static_cast<std::size_t>(k);
    layout[k] = i < pieces.size() ? LeadingInteger(pieces[i]) : k;
    out += (k == 0 ? " " : ",  ") + std::to_string(layout[k]);
  }
  return out;
}

void WriteTemplate(TSkeleton skeleton, std::vector<std::string> &header,
                   std::vector<std::string> &trailer) {
  std::vector<std::string> head, pulses;
  switch (skeleton) {
  case skFID:
    head = {"%% FID", "time t90"};
    pulses = {"mwpulse t90, phase1(ph)"};
    break;
  case skTwoPulseEcho:
    head = {"%% 2 pulse echo", "time t90, t180, tau"};
    pulses = {"mwpulse t90, phase1(ph)", "wait tau - (t90+t180)/2", "mwpulse t180, phase2(ph)",
              "wait tau - (t90+t180)/2"};
    break;
  case skStimulatedEcho:
    head = {"%% Stimulated (3 pulse) echo", "time t90, tau, T"};
    pulses = {"mwpulse t90, phase1(ph)", "wait tau - t90", "mwpulse t90, phase2(ph)",
              "wait T - t90", "mwpulse t90, phase3(ph)", "wait tau - t90"};
    break;
  case skEchoInversionRecovery:
    head = {"%% Echo detected inversion recovery", "time t90, t180, tau, T"};
    pulses = {"mwpulse t180, phase1(ph)", "wait T - (t90+t180)/2", "mwpulse t90, phase2(ph)",
              "wait tau - (t90+t180)/2", "mwpulse t180, phase3(ph)", "wait tau - (t90+t180)/2"};
    break;
  case skFIDInversionRecovery:
    head = {"%% FID detected inversion recovery", "time t90, t180, T"};
    pulses = {"mwpulse t180, phase1(ph)", "wait T - (t90+t180)/2", "mwpulse t90, phase2(ph)"};
    break;
  case skHyscore:
    head = {"%% HYSCORE", "time t90, t180, tau, T1, T2"};
    pulses = {"mwpulse t90, phase1(ph)", "wait tau - t90", "mwpulse t90, phase2(ph)",
              "wait T1- (t90+t180)/2", "mwpulse t180, phase3(ph)", "wait T2- (t90+t180)/2",
              "mwpulse t90, phase4(ph)", "wait tau - t90"};
    break;
  }
  trailer.emplace_back();
  header.insert(header.end(), head.begin(), head.end());
  header.insert(header.end(), {"int ph", "signal a,b", ""});
  trailer.insert(trailer.end(), pulses.begin(), pulses.end());
  trailer.emplace_back("detect det1(ph), det2(ph)");
}

std::vector<std::string> GenerateLines(SPhaseCycleInput &input) {
  int layout[4];
  input.Layout = ReadPhaseLayout(input.Layout, layout);
  const int r = static_cast<int>(std::trunc(input.Rotate));
  const TPhaseLists phases = PhaseListsOf(input.Sequence);
  std::vector<int> det1, det2;
  DetectionOf(input.Sequence, phases, det1, det2);
  std::vector<std::string> header, trailer;
  if (input.FullScript)
    WriteTemplate(SkeletonOf(input.Sequence), header, trailer);
  if (input.Exchange)
    std::swap(det1, det2);

  std::vector<std::string> out = header;
  for (std::size_t n = 0; n < phases.size(); ++n) {
    std::string line = "phase" + std::to_string(n + 1) + " = [";
    for (std::size_t s = 0; s < phases[n].size(); ++s)
      line += (s ? ", " : "") + std::to_string(layout[phases[n][s] & 3]);
    out.push_back(line + "]");
  }
  out.emplace_back();
  auto detLine = [&](const char *name, const std::vector<int> &codes) {
    std::string line = std::string(name) + " = [";
    for (std::size_t s = 0; s < codes.size(); ++s)
      line += (s ? ", " : "") + DetectorName(RotateCode(codes[s], r), input.ChannelA, input.ChannelB);
    return line + "]";
  };
  out.push_back(detLine("det1", det1));
  out.push_back(detLine("det2", det2));
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

} // namespace phasecycle

// Mutated item lists through every Read of the experiment model: no crash, and a list whose
// int or double item was cut short always reports the failed item.
#include "fuzz/ExperimentItemsHarness.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using experiment_fuzz::Feed;

void FillVariable(SVariable &v) {
  v.SetTarget("Field@Magnet");
  v.deviceIndex = 1;
  v.propertyIndex = 2;
  v.SetUnits("G");
  v.valueText = "1, 2, 3";
  v.SetComment(" c");
}

void FillAxis(SAxis &a) {
  a.SetSize(3);
  a.SetLengths(0, 2);
  auto *p = SAxis::AsParameter(a.CreateVariable("B0", 1));
  ASSERT_NE(p, nullptr);
  FillVariable(*p);
  p->Compile();
  FillVariable(*a.CreateVariable("sig", 0));
  auto *d = dynamic_cast<SDecision *>(a.CreateVariable("ok", 2));
  ASSERT_NE(d, nullptr);
  d->thresholds[0] = 0.5;
}

// Valid lists of every target, full and changed-only.
std::vector<std::pair<int, std::string>> Corpus() {
  std::vector<std::pair<int, std::string>> corpus;
  auto add = [&](int target, auto &object) {
    SSerialBlock full, changed;
    object.Write(full, false);
    corpus.emplace_back(target, full.Data);
    object.Write(changed, true);
    corpus.emplace_back(target, changed.Data);
  };
  SVariable v("v");
  FillVariable(v);
  add(0, v);
  SParameter p("p");
  FillVariable(p);
  p.loadedFromFile = true;
  add(1, p);
  SDecision d("d");
  FillVariable(d);
  add(2, d);
  SAxis a(atTransient);
  FillAxis(a);
  add(3, a);
  a.ClearChanged();
  a.GetVariable(1)->status = 0x10000;
  a.GetVariable(1)->SetName("renamed");
  a.GetVariable(2)->status = 0x100;
  a.SetPosition(1);
  add(3, a);
  SAxisVector list;
  list.EnsureStandardAxes();
  FillAxis(*list.GetAxis(0));
  FillAxis(*list.FindAxis(atX, true));
  add(4, list);
  list.ClearChanged();
  list.GetAxis(1)->SetPosition(2);
  list.GetAxis(1)->GetVariable(0)->status = 1;
  add(4, list);
  SScopeIntegration s;
  add(5, s);
  SInfoFields f;
  f.emplace_back("Sample", 17);
  f.back().text = "x";
  f.emplace_back("Mass", 128);
  f.back().SetAllChanged();
  add(6, f);
  SInfoFieldOptions o;
  o.emplace_back("Tube");
  o.back().ParseLine("64,a,b");
  o.emplace_back("T");
  o.back().ParseLine("128,1,2");
  o.SetAllChanged();
  add(7, o);
  return corpus;
}

std::string Mutate(std::string data, std::mt19937 &rng) {
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  int rounds = 1 + static_cast<int>(pick(3));
  for (int r = 0; r < rounds && !data.empty(); ++r) {
    switch (pick(6)) {
    case 0: // one bit
      data[pick(data.size())] ^= static_cast<char>(1 << pick(8));
      break;
    case 1: // one byte
      data[pick(data.size())] = static_cast<char>(pick(256));
      break;
    case 2: // cut the end
      data.resize(pick(data.size()));
      break;
    case 3: { // a run of bytes goes
      std::size_t at = pick(data.size());
      data.erase(at, 1 + pick(8));
      break;
    }
    case 4: { // a 4-byte word becomes a value readers must bound
      static const int32_t words[] = {0, 1, -1, 2, 255, 256, 65535, 0x7fffffff, INT32_MIN, 1 << 20, -4};
      if (data.size() < 4)
        break;
      int32_t w = words[pick(sizeof words / sizeof words[0])];
      std::size_t at = pick(data.size() - 3) & ~std::size_t(3);
      for (int i = 0; i < 4; ++i)
        data[at + i] = static_cast<char>((static_cast<uint32_t>(w) >> (8 * i)) & 0xff);
      break;
    }
    default: { // a run of bytes is copied elsewhere
      std::size_t from = pick(data.size());
      std::size_t n = std::min<std::size_t>(1 + pick(16), data.size() - from);
      data.insert(pick(data.size()), data.substr(from, n));
      break;
    }
    }
  }
  return data;
}

TEST(ExperimentItemFuzz, MutatedListsNeverCrash) {
  const auto corpus = Corpus();
  std::mt19937 rng(20261216);
  for (int i = 0; i < 100000; ++i) {
    const auto &[target, data] = corpus[static_cast<std::size_t>(i) % corpus.size()];
    Feed(target, Mutate(data, rng));
  }
}

// Ints and doubles a class reads, at the levels where they occur.
const std::set<int32_t> kNumberTags[] = {
    {1, 49, 50, 51, 52, 54, 55, 56, 57, 80, 81, 88, 89, 90, 91, 92}, // variables
    {1, 16, 17, 25, 26, 27, 28, 29, 30, 31, 32},                     // axis
    {0, 1, 2, 5, 6, 7},                                              // axis list
    {0, 1, 2, 3, 4, 5, 6},                                           // scope settings
    {0, 1},                                                          // field lists
    {1, 3, 4},                                                       // field
    {1, 4, 5, 6, 7},                                                 // definition
    {0, 1},                                                          // definition lists
};
enum Level { kVariable, kAxis, kList, kScope, kFields, kField, kOption, kOptions };

// Cuts one number item of the list (or of a nested list further down) to under 4 bytes.
bool CutNumber(SSerialBlock &block, Level level, std::mt19937 &rng) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (kNumberTags[level].count(items[i].Tag))
      candidates.push_back(i);
  Level inner = level;
  int32_t nestedTag = -2;
  if (level == kAxis)
    inner = kVariable, nestedTag = 22;
  if (level == kList)
    inner = kAxis, nestedTag = 4;
  if (level == kFields)
    inner = kField, nestedTag = 2;
  if (level == kOptions)
    inner = kOption, nestedTag = 2;
  std::vector<std::size_t> nested;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].Tag == nestedTag)
      nested.push_back(i);
  bool descend = !nested.empty() && (candidates.empty() || rng() % 2);
  if (descend) {
    std::size_t k = nested[rng() % nested.size()];
    if (!CutNumber(items[k], inner, rng))
      return false;
  } else {
    if (candidates.empty())
      return false;
    items[candidates[rng() % candidates.size()]].Data.resize(rng() % 4);
  }
  block.Pack(items);
  return true;
}

TEST(ExperimentItemFuzz, ShortNumbersAreReported) {
  const Level levels[] = {kVariable, kVariable, kVariable, kAxis, kList, kScope, kFields, kOptions};
  const auto corpus = Corpus();
  std::mt19937 rng(7);
  int checked = 0;
  for (int i = 0; i < 4000; ++i) {
    // Full lists only: a changed-only list read into a fresh object skips what it cannot place.
    const auto &[target, data] = corpus[(static_cast<std::size_t>(i) * 2) % corpus.size()];
    SSerialBlock block;
    block.Data = data;
    Level level = levels[target];
    if (!CutNumber(block, level, rng))
      continue;
    ++checked;
    EXPECT_EQ(Feed(target, block.Data) & 0x2, 0x2) << "target " << target << " case " << i;
  }
  EXPECT_GT(checked, 3500);
}

} // namespace

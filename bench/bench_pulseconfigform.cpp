// links: corvane_gui
// The pulse configuration window. Goals: ShowConfig of 50 commands x 4 patterns x 8 channels
// under 100 ms; UpdateFromConfig after one channel edit read by the copy under 16 ms and under
// 1/5 of ShowConfig on the same configuration (x_show, same run); the shape preview after a
// parameter change under 10 ms, reported beside a bare SynthesizePulseShape of the same shape
// (x_synth, same run).
#include "SecondsPerCall.h"
#include "gui/editing/PulseConfigEditMessage.h"
#include "gui/editing/PulseConfigForm.h"
#include "ppl/PulseConfig.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "OffscreenMain.h"

namespace {

void Fill(SPulseConfig &c) {
  c.Name = "Bench";
  c.Commands.clear();
  for (int k = 0; k < 50; ++k) {
    SPulseCommand command("c" + std::to_string(k));
    for (int p = 0; p < 4; ++p) {
      SPattern pattern("p" + std::to_string(p));
      pattern.StateCount = 4;
      pattern.Channels.resize(8);
      for (int ch = 0; ch < 8; ++ch) {
        SVirtChannel &v = pattern.Channels[std::size_t(ch)];
        v.Name = std::to_string(ch + 1) + "@" + pattern.Name + "@" + command.Name;
        v.SetHardChannels("o" + std::to_string(ch) + "@Dev");
        v.States.assign(4, (ch + p) % 2 == 0);
      }
      command.Patterns.push_back(std::move(pattern));
    }
    c.Commands.push_back(std::move(command));
  }
  c.ClearChanged();
}

struct Rig {
  Rig() {
    Fill(config);
    form = std::make_unique<TFormPulseConfig>(nullptr);
    form->PulseConfig = &config;
    form->Show();
    form->SetAccessLevel(3);
    QApplication::processEvents();
    shaped.PatternType = ptShape;
    shaped.ShapeKind = psSquareModulated;
    shaped.Channels.resize(1);
    shaped.SetupShapeParameters();
    shaped.ShapeParameters[0].Value = 1;
    shaped.ShapeParameters[1].Value = 100e6;
  }
  SPulseConfig config;
  std::unique_ptr<TFormPulseConfig> form;
  SPattern shaped{"shape"};
};

// Made once and kept: its widgets must not outlive the application at exit.
Rig &TheRig() {
  static Rig *rig = new Rig;
  return *rig;
}

void ShowAll() {
  TheRig().form->ShowConfig();
  QApplication::processEvents();
}

void OneChannelEdit() {
  Rig &r = TheRig();
  static int step = 0;
  // The echo of one lead, as the engine sends it, read by the copy; then the window follows.
  auto echo = cfpedit::ChannelEdit("c25", "p2", 3, {cfpedit::Extended(cfpedit::kChannelLead, 1e-9L * (++step % 7))});
  SSerialBlock b;
  b.Data = echo->Payload;
  r.config.ReadSerialBlock(b);
  r.form->UpdateFromConfig();
  r.config.ClearChanged();
  QApplication::processEvents();
}

void BM_ShowConfig(benchmark::State &state) {
  for (auto _ : state)
    ShowAll();
  state.counters["ms"] = SecondsPerCall(ShowAll) * 1e3;
}
BENCHMARK(BM_ShowConfig)->Unit(benchmark::kMillisecond);

void BM_UpdateAfterOneChannelEdit(benchmark::State &state) {
  ShowAll();
  for (auto _ : state)
    OneChannelEdit();
  const double own = SecondsPerCall(OneChannelEdit), show = SecondsPerCall(ShowAll);
  state.counters["ms"] = own * 1e3;
  state.counters["x_show"] = own / show;
}
BENCHMARK(BM_UpdateAfterOneChannelEdit)->Unit(benchmark::kMillisecond);

void ShapePreview() {
  Rig &r = TheRig();
  static int step = 0;
  r.shaped.ShapeParameters[1].Value = 100e6 + 1e6 * (++step % 5);
  r.form->ShowShapeParameters(r.shaped);
}

void BareSynthesis() {
  Rig &r = TheRig();
  static std::vector<double> I(900), Q(900);
  const SPulseEventShape shape = r.shaped.MakeShape();
  const double T = ShapeWindowLength(shape.Kind, shape.Pars);
  int position = 0;
  SynthesizePulseShape(I.data(), Q.data(), 900, 100, shape.Kind, shape, 0, T / 800, position, T, 0);
  benchmark::DoNotOptimize(I.data());
}

void BM_ShapePreview(benchmark::State &state) {
  for (auto _ : state)
    ShapePreview();
  const double own = SecondsPerCall(ShapePreview), bare = SecondsPerCall(BareSynthesis);
  state.counters["ms"] = own * 1e3;
  state.counters["x_synth"] = own / bare;
}
BENCHMARK(BM_ShapePreview)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }

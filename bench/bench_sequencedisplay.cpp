// links: corvane_gui
// The sequence display at a thousand pulses. Goals:
// - ReceiveCheckPaint16: a sequence of 1000 pulses (2000 edges on 16 channels) received, checked
//   and painted whole into a 1600 x 600 diagram: under 16 ms, and x_lines (over a bare
//   QPainter::drawLines of the same segments into an image of the same size, same run) within 3.
// - ReceiveCheckPaint64: 64 channels x 1000 events received, checked and painted: under 30 ms.
// - ScrollStep: one step of the offset scroll bar at 1000 pulses, from the key event to the
//   finished redraw: under 16 ms.
#include "SecondsPerCall.h"
#include "core/SerialBlock.h"
#include "gui/editing/DisplaySequenceForm.h"
#include "platform/vcl/Form.h"
#include "ppl/VirtChannel.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "OffscreenMain.h"

namespace {

constexpr long double kDwell = 1e-9L;
constexpr int kWidth = 1600, kDiagramHeight = 600;

constexpr long double kSequenceLength = 250e-6L; // fits the diagram at resolution ~1600

// `pulses` pulses 40 ns long taking turns on `channels` channels, evenly spread over the
// sequence; every 50th starts 2 ns after the one before, so the check has something to mark.
SSerialBlock Sequence(int channels, int pulses) {
  const long double spacing = kSequenceLength / pulses;
  std::vector<std::unique_ptr<SVirtChannel>> owned;
  for (int c = 0; c < channels; ++c) {
    auto ch = std::make_unique<SVirtChannel>();
    ch->Name = std::to_string(c + 1) + "@pulse@mw";
    ch->HardChannelText = "ch" + std::to_string(c + 1) + "@DUMMY";
    owned.push_back(std::move(ch));
  }
  std::vector<SChannelEvent> events;
  for (int p = 0; p < pulses; ++p) {
    const long double start = p * spacing - ((p % 50) == 1 ? spacing - 2e-9L : 0);
    SVirtChannel *ch = owned[static_cast<std::size_t>(p % channels)].get();
    events.emplace_back(start, sbUp, 0, ch);
    events.emplace_back(start + 40e-9L, sbDown, 0, ch);
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const SChannelEvent &a, const SChannelEvent &b) { return a.Time < b.Time; });
  SSerialBlock b(0);
  WriteSequenceBlock(b, events, "");
  return b;
}

struct Rig {
  Rig() {
    host.SetClientSize(kWidth, kDiagramHeight + 70);
    display = new TFormDisplaySequence(&host, kDwell, nullptr);
    display->SetParent(&host);
    display->SetAlign(alClient);
    host.Show();
    QApplication::processEvents();
    // The minimum delay above the close pulses' spacing, the whole sequence in view.
    display->EditClashValue->SetValue(3e-9);
    display->EditClashValueValueModified(display->EditClashValue);
  }
  // Zooms so that `seconds` fill the diagram.
  void ShowWhole(long double seconds) {
    const int position = static_cast<int>(10 * seconds / (display->imgDiagram->Width() - 20) / kDwell) + 1;
    display->ScrollBarResolution->SetPosition(std::min(position, 2000));
    display->ScrollBarResolutionChange(display->ScrollBarResolution);
  }
  QImage Paint() { return display->Widget()->grab().toImage(); }
  TForm host{nullptr};
  TFormDisplaySequence *display = nullptr;
};

// Made once and kept: its widgets must not outlive the application at exit.
Rig &TheRig() {
  static Rig *rig = new Rig;
  return *rig;
}

void ReceiveCheckPaint(benchmark::State &state, int channels, int pulses, bool reference) {
  Rig &r = TheRig();
  const SSerialBlock block = Sequence(channels, pulses);
  r.ShowWhole(kSequenceLength);
  auto once = [&] {
    SSerialBlock copy = block;
    r.display->ReceiveSequence(copy);
    benchmark::DoNotOptimize(r.Paint());
  };
  for (auto _ : state)
    once();
  const double own = SecondsPerCall(once);
  state.counters["ms"] = own * 1e3;
  state.counters["marked"] = static_cast<double>(r.display->Model().Marked.size());
  if (!reference)
    return;
  // The same level and edge segments, drawn by a bare painter.
  const seqview::SSequenceModel &m = r.display->Model();
  const int w = r.display->imgDiagram->Width(), h = r.display->imgDiagram->Height();
  const seqview::STimeAxis a = m.DiagramAxis(w, 60);
  const int n = static_cast<int>(m.Channels.size()), rowH = (h - 35) / n;
  std::vector<QLine> levels, edges;
  for (int i = 0; i < n; ++i) {
    const int yb = h - 35 - i * rowH, dh = static_cast<int>(-0.7 * rowH);
    int px = a.X(0);
    bool high = false;
    for (const SChannelEvent &e : m.Channels[static_cast<std::size_t>(i)].Events) {
      const int x = a.X(e.Time);
      levels.emplace_back(px, high ? yb + dh : yb, x, high ? yb + dh : yb);
      edges.emplace_back(x, yb, x, yb + dh);
      high = !high;
      px = x;
    }
  }
  auto plain = [&] {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setPen(QPen(Qt::yellow, 2));
    p.drawLines(levels.data(), static_cast<int>(levels.size()));
    p.setPen(QPen(Qt::yellow, 1));
    p.drawLines(edges.data(), static_cast<int>(edges.size()));
    p.end();
    benchmark::DoNotOptimize(img);
  };
  state.counters["x_lines"] = own / SecondsPerCall(plain);
}

void BM_ReceiveCheckPaint16(benchmark::State &state) { ReceiveCheckPaint(state, 16, 1000, true); }
BENCHMARK(BM_ReceiveCheckPaint16)->Unit(benchmark::kMillisecond);

void BM_ReceiveCheckPaint64(benchmark::State &state) {
  // 1000 events on each of 64 channels: 32000 pulses.
  ReceiveCheckPaint(state, 64, 32000, false);
}
BENCHMARK(BM_ReceiveCheckPaint64)->Unit(benchmark::kMillisecond);

void BM_ScrollStep(benchmark::State &state) {
  Rig &r = TheRig();
  SSerialBlock block = Sequence(16, 1000);
  r.display->ReceiveSequence(block);
  // A tenth of the sequence in view; the steps walk over it.
  r.ShowWhole(kSequenceLength / 10);
  QScrollBar *bar = r.display->ScrollBarOffset->Bar();
  bar->setSingleStep(100);
  int key = Qt::Key_Right;
  auto step = [&] {
    if (bar->value() >= bar->maximum() - 100)
      key = Qt::Key_Left;
    else if (bar->value() <= bar->minimum() + 100)
      key = Qt::Key_Right;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
    benchmark::DoNotOptimize(r.Paint());
  };
  for (auto _ : state)
    step();
  state.counters["ms"] = SecondsPerCall(step) * 1e3;
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }

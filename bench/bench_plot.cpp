// links: corvane_components
// The plot's redraw at a million points, and the mouse paths that end in one. DrawAll of a
// 1e6-point line trace on a 1000 x 600 plot reports x_polyline: its time over that of one plain
// QPainter::drawPolyline through all the points into an image of that size, measured in the same
// run. The pan step and the rectangle zoom run from the mouse event to the finished redraw.
// Goal for all three: under 16 ms.
#include "SecondsPerCall.h"
#include "components/Plot1D.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPoint>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>
#include "OffscreenMain.h"

namespace {

struct Trace {
  std::vector<double> x, y;
  SPlotTrace t;
  explicit Trace(size_t n, double phase = 0) : x(n), y(n) {
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 0.05);
    for (size_t i = 0; i < n; ++i) {
      x[i] = double(i) / double(n) * 100.0;
      y[i] = std::sin(x[i] * 0.3 + phase) + noise(rng);
    }
    t.x = x.data();
    t.y = y.data();
    t.count = static_cast<uint32_t>(n);
    t.visible = true;
  }
};

struct Scene {
  std::unique_ptr<TWinControl> host;
  SPlot1D *plot;
  std::vector<std::unique_ptr<Trace>> traces;
  Scene(int w, int h, int count, size_t points) : host(std::make_unique<TWinControl>(nullptr)) {
    host->SetBounds(0, 0, w, h);
    plot = new SPlot1D(host.get());
    plot->SetParent(host.get());
    plot->SetAlign(alClient);
    host->Widget()->show();
    for (int i = 0; i < count; ++i) {
      traces.push_back(std::make_unique<Trace>(points, i * 0.7));
      traces.back()->t.color = 0x202020 * (i + 1);
      plot->SetData(traces.back()->t, -1);
    }
    plot->DrawAll(true);
    QApplication::processEvents();
  }
  void Mouse(QEvent::Type type, Qt::MouseButton b, Qt::MouseButtons held, int x, int y) {
    QWidget *w = plot->Widget();
    QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
};

double PolylineSeconds(const Trace &tr, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  std::vector<QPoint> pts(tr.x.size());
  const double sx = w / 100.0, sy = -h / 3.0;
  return SecondsPerCall([&] {
    for (size_t i = 0; i < pts.size(); ++i)
      pts[i] = QPoint(int(tr.x[i] * sx), int((tr.y[i] - 1.5) * sy));
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 1));
    p.drawPolyline(pts.data(), int(pts.size()));
  });
}

void BM_DrawAllMillionPoints(benchmark::State &state) {
  Scene s(1000, 600, 1, 1000000);
  for (auto _ : state)
    s.plot->DrawAll(true);
  const double own = SecondsPerCall([&] { s.plot->DrawAll(true); });
  const double reference = PolylineSeconds(*s.traces[0], 1000, 600);
  state.counters["polyline_ms"] = reference * 1e3;
  state.counters["x_polyline"] = own / reference;
}
BENCHMARK(BM_DrawAllMillionPoints)->Unit(benchmark::kMillisecond);

void BM_PolylineReference(benchmark::State &state) {
  Trace tr(1000000);
  QImage img(1000, 600, QImage::Format_RGB32);
  std::vector<QPoint> pts(tr.x.size());
  for (auto _ : state) {
    for (size_t i = 0; i < pts.size(); ++i)
      pts[i] = QPoint(int(tr.x[i] * 10), int((tr.y[i] - 1.5) * -200));
    img.fill(Qt::white);
    QPainter p(&img);
    p.drawPolyline(pts.data(), int(pts.size()));
  }
}
BENCHMARK(BM_PolylineReference)->Unit(benchmark::kMillisecond);

void BM_PanStepMillionPoints(benchmark::State &state) {
  Scene s(1000, 600, 1, 1000000);
  s.Mouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, 500, 300);
  int x = 500;
  for (auto _ : state) {
    x += (x < 520) ? 1 : -20;
    s.Mouse(QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, x, 300);
    QApplication::processEvents();
  }
  s.Mouse(QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, x, 300);
}
BENCHMARK(BM_PanStepMillionPoints)->Unit(benchmark::kMillisecond);

void BM_RectangleZoomMillionPoints(benchmark::State &state) {
  Scene s(1000, 600, 1, 1000000);
  const SFloatRect full = s.plot->GetPrimaryBoundBox();
  for (auto _ : state) {
    s.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 300, 200);
    s.Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 600, 400);
    s.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 600, 400);
    QApplication::processEvents();
    state.PauseTiming();
    s.plot->SetPrimaryBoundBox(full);
    s.plot->ChangeDataScale(0, 0, 1, 1);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RectangleZoomMillionPoints)->Unit(benchmark::kMillisecond);

void BM_DrawAllFourTraces(benchmark::State &state) {
  Scene s(int(state.range(0)), int(state.range(1)), 4, 16384);
  for (auto _ : state)
    s.plot->DrawAll(true);
}
BENCHMARK(BM_DrawAllFourTraces)->Args({450, 300})->Args({2250, 1200})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }

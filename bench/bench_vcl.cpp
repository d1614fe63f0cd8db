// links: corvane_vcl
// A window of the toolkit layer built, shown (laid out and painted once) and freed, at 200 and
// 600 controls, beside the same plain Qt widgets in the same run. The controls are rows of a
// panel holding an edit, a combo box and a button (four controls a row). BM_LayerWindow reports
// x_plain_qt: its time over that of the plain Qt window of the same size. Goal: within 1.5x.
#include "SecondsPerCall.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include "OffscreenMain.h"

namespace {

void LayerWindow(int controls) {
  auto form = std::make_unique<TWinControl>(nullptr);
  form->SetBounds(0, 0, 800, 600);
  for (int row = 0; row < controls / 4; ++row) {
    auto *panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(0, row * 30, 780, 30);
    auto *edit = new TEdit(panel);
    edit->SetParent(panel);
    edit->SetBounds(4, 4, 200, 21);
    edit->SetText("3400 G");
    auto *combo = new TComboBox(panel);
    combo->SetParent(panel);
    combo->SetBounds(210, 4, 150, 21);
    combo->Items().Add("Field");
    combo->Items().Add("Time");
    auto *button = new TButton(panel);
    button->SetParent(panel);
    button->SetBounds(370, 4, 75, 21);
    button->SetCaption("Apply");
  }
  form->Show();
  QApplication::processEvents();
  form->Widget()->repaint();
  form.reset();
  ProcessMessages();
}

// A panel that paints its background, as the layer's panel does.
class PlainPanel : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
  }
};

void PlainWindow(int controls) {
  auto form = std::make_unique<QWidget>();
  form->setGeometry(0, 0, 800, 600);
  for (int row = 0; row < controls / 4; ++row) {
    auto *panel = new PlainPanel(form.get());
    panel->setGeometry(0, row * 30, 780, 30);
    auto *edit = new QLineEdit(panel);
    edit->setGeometry(4, 4, 200, 21);
    edit->setText("3400 G");
    auto *combo = new QComboBox(panel);
    combo->setEditable(true);
    combo->setGeometry(210, 4, 150, 21);
    combo->addItem("Field");
    combo->addItem("Time");
    auto *button = new QPushButton("Apply", panel);
    button->setGeometry(370, 4, 75, 21);
  }
  form->show();
  QApplication::processEvents();
  form->repaint();
  form.reset();
  QApplication::processEvents();
}

void BM_LayerWindow(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state)
    LayerWindow(n);
  const double layer = SecondsPerCall([n] { LayerWindow(n); });
  const double plain = SecondsPerCall([n] { PlainWindow(n); });
  state.counters["x_plain_qt"] = layer / plain;
}
BENCHMARK(BM_LayerWindow)->Arg(200)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_PlainQtWindow(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state)
    PlainWindow(n);
}
BENCHMARK(BM_PlainQtWindow)->Arg(200)->Arg(600)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }

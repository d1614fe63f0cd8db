// A plot inside a shown host window, and helpers to feed it traces and real mouse events.
#pragma once
#include "components/Plot1D.h"
#include "core/PlotTrace.h"
#include "platform/vcl/Controls.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <vector>

struct OwnedTrace {
  std::vector<double> x, y;
  SPlotTrace trace;
  OwnedTrace(std::vector<double> xs, std::vector<double> ys, TColor color = 0) : x(std::move(xs)), y(std::move(ys)) {
    trace.x = x.empty() ? nullptr : x.data();
    trace.y = y.data();
    trace.count = static_cast<uint32_t>(y.size());
    trace.visible = true;
    trace.color = color;
  }
};

class PlotHost {
public:
  explicit PlotHost(int w = 500, int h = 300) : host(std::make_unique<TWinControl>(nullptr)) {
    host->SetBounds(0, 0, w, h);
    plot = new SPlot1D(host.get());
    plot->SetParent(host.get());
    plot->SetAlign(alClient);
    host->Widget()->show();
    QApplication::processEvents();
  }
  ~PlotHost() { host.reset(); }
  std::unique_ptr<TWinControl> host;
  SPlot1D *plot = nullptr;

  QWidget *W() const { return plot->Widget(); }
  void Send(QEvent::Type type, Qt::MouseButton b, int x, int y, Qt::KeyboardModifiers mods = {},
            Qt::MouseButtons held = {}) {
    const QPointF local(x, y);
    const QPointF global = W()->mapToGlobal(local);
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
      held |= b;
    QMouseEvent e(type, local, global, b, held, mods);
    QApplication::sendEvent(W(), &e);
  }
  void Press(Qt::MouseButton b, int x, int y, Qt::KeyboardModifiers m = {}) { Send(QEvent::MouseButtonPress, b, x, y, m, b); }
  void Move(Qt::MouseButton held, int x, int y, Qt::KeyboardModifiers m = {}) {
    Send(QEvent::MouseMove, Qt::NoButton, x, y, m, held);
  }
  void ReleaseAt(Qt::MouseButton b, int x, int y, Qt::KeyboardModifiers m = {}) {
    Send(QEvent::MouseButtonRelease, b, x, y, m, {});
  }
  QImage Picture() { return plot->Overlay()->Image().copy(); }
};

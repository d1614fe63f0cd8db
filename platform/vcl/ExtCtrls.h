// The timer of the GUI toolkit layer: fires OnTimer every Interval milliseconds while enabled,
// from the GUI thread's event loop.
#pragma once
#include "platform/vcl/Classes.h"
#include "platform/vcl/Controls.h"

#include <memory>

class QTimer;

class TTimer : public TComponent {
public:
  explicit TTimer(TComponent *owner);
  ~TTimer() override;
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  TNotifyEvent OnTimer;
  // Runs the handler now, as an expiry would (tests; no event loop needed).
  void Trigger();

private:
  void Update();
  std::unique_ptr<QTimer> timer_;
  int interval_ = 1000;
  bool enabled_ = true;
};

// A container that paints its background in Color and, unless both are bvNone, a 3-D frame:
// the outer bevel along its edge, the inner one inside it. With AutoSize it fits its children.
enum TBevelCut { bvNone, bvLowered, bvRaised };

class TCustomPanel : public TCustomControl {
public:
  explicit TCustomPanel(TComponent *owner);
  TBevelCut BevelInner() const { return bevelInner_; }
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelInner(TBevelCut b);
  void SetBevelOuter(TBevelCut b);
  bool ParentCtl3D() const { return parentCtl3D_; }
  void SetParentCtl3D(bool on) { parentCtl3D_ = on; }
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool on) { ctl3D_ = on; }

protected:
  void Paint() override;

private:
  TBevelCut bevelInner_ = bvNone;
  TBevelCut bevelOuter_ = bvRaised;
  bool parentCtl3D_ = true;
  bool ctl3D_ = true;
};

class TPanel : public TCustomPanel {
public:
  using TCustomPanel::TCustomPanel;
};

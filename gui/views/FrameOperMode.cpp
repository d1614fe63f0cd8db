#include "gui/views/FrameOperMode.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "model/OperationalMode.h"

#include <algorithm>
#include <mutex>

TframeOpMode::TframeOpMode(TComponent *owner) : TFrame(owner) {
  SetBounds(0, 0, 320, 240);
  OnResize = [this](TObject *s) { FrameResize(s); };
}

TframeOpMode::~TframeOpMode() { ClearControls(); }

void TframeOpMode::SetModes(const std::vector<SOperationalMode> &modes) {
  ClearControls();
  {
    std::lock_guard<TCriticalSection> g(lock_);
    Modes.resize(modes.size());
    for (std::size_t i = 0; i < modes.size(); ++i) {
      Modes[i].Key = modes[i].Key;
      Modes[i].Description = modes[i].Name;
    }
  }
  BuildControls();
  LayoutControls();
}

void TframeOpMode::ClearControls() {
  std::lock_guard<TCriticalSection> g(lock_);
  for (SModeEntry &e : Modes) {
    delete e.Button;
    e.Button = nullptr;
  }
}

void TframeOpMode::BuildControls() {
  std::lock_guard<TCriticalSection> g(lock_);
  for (SModeEntry &e : Modes) {
    if (e.Button)
      continue;
    auto *b = new TButton(this);
    b->SetParent(this);
    b->SetCaption(e.Description);
    b->SetHeight(kButtonHeight);
    b->SetEnabled(accessLevel_ > 0);
    b->OnClick = [this](TObject *s) { ModeClick(s); };
    b->SetVisible(true);
    e.Button = b;
  }
}

void TframeOpMode::LayoutControls() {
  std::lock_guard<TCriticalSection> g(lock_);
  const int width = std::max(Width() - 2 * kMargin, kMinWidth);
  for (std::size_t i = 0; i < Modes.size(); ++i) {
    TButton *b = Modes[i].Button;
    if (!b)
      continue;
    b->SetTag(int(i));
    b->SetBounds(kMargin, kGap + (kButtonHeight + kGap) * int(i) - 2, width, kButtonHeight);
  }
}

void TframeOpMode::FrameResize(TObject *) { LayoutControls(); }

void TframeOpMode::ModeClick(TObject *sender) {
  auto *b = dynamic_cast<TComponent *>(sender);
  if (!b || accessLevel_ <= 0)
    return;
  const int i = b->Tag();
  if (i < 0 || std::size_t(i) >= Modes.size())
    return;
  auto *m = new STCPIPSerialBlock(tcpOpMode, 0, Modes[std::size_t(i)].Key, 1, Modes[std::size_t(i)].Description);
  SendFrameMessage(Sender, m);
}

void TframeOpMode::SetAccessLevel(int32_t level) {
  std::lock_guard<TCriticalSection> g(lock_);
  accessLevel_ = level;
  for (SModeEntry &e : Modes)
    if (e.Button)
      e.Button->SetEnabled(level > 0);
}

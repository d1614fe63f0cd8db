/*
 * Drives the engine's service routine from a GUI timer; the engine is held by reference and must
 * outlive the running timer.
 */
#include "gui/shell/GUIServiceTimer.h"

#include "platform/vcl/ExtCtrls.h"

SGUIServiceTimer::SGUIServiceTimer(SServer &engine) : timer_(std::make_unique<TTimer>(nullptr)) {
  timer_->SetName("ServiceTimer");
  timer_->OnTimer = [&engine](TObject *) { engine.OnServiceTimer(); };
}

SGUIServiceTimer::~SGUIServiceTimer() { Stop(); }

// Zero and negative intervals become 1 ms.
void SGUIServiceTimer::SetInterval(int32_t ms) { timer_->SetInterval(ms < 1 ? 1 : ms); }

void SGUIServiceTimer::Stop() {
  timer_->SetEnabled(false);
  timer_->OnTimer = nullptr;
}

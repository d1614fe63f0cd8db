// The operational-mode panel of the main window's "mode" tab: one button per operational mode of
// the spectrometer configuration; pressing one asks the engine to switch to that mode (the engine
// runs the mode's start script and logs the change).
#pragma once
#include "gui/views/frameview.h"
#include "model/ConfigKey.h"
#include "platform/rtl/CriticalSection.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

#include <cstdint>
#include <vector>

class SOperationalMode;

class TframeOpMode : public TFrame {
public:
  // Button geometry: 42 high, 12 apart, 20 from the sides, at least 100 wide.
  static constexpr int kButtonHeight = 42, kGap = 12, kMargin = 20, kMinWidth = 100;

  explicit TframeOpMode(TComponent *owner);
  ~TframeOpMode() override;

  // Replaces the list by the modes' keys and names and rebuilds the buttons.
  void SetModes(const std::vector<SOperationalMode> &modes);
  void ClearControls();
  void BuildControls();
  void LayoutControls();
  void FrameResize(TObject *sender);
  void ModeClick(TObject *sender);
  // The access level the engine granted: an Observer (0) may not switch modes, so the buttons
  // are disabled; the engine refuses the request from that level anyway.
  void SetAccessLevel(int32_t level);
  int32_t AccessLevel() const { return accessLevel_; }

  // Where the frame's messages go; by default the program's GUI client.
  SFrameSender Sender;

  // One record per mode: Key the mode's key, Description its display name, and its button.
  struct SModeEntry : keyvalue {
    TButton *Button = nullptr;
  };
  std::vector<SModeEntry> Modes;

private:
  TCriticalSection lock_; // guards Modes and the buttons
  int32_t accessLevel_ = 1;
};

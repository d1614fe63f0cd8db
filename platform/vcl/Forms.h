// The hint window of the GUI toolkit layer: a small top-level window showing one line of text.
#pragma once
#include "platform/vcl/Controls.h"

#include <string>

class THintWindow : public TCustomControl {
public:
  explicit THintWindow(TComponent *owner);
  const std::string &Caption() const { return caption_; }
  // Shows the text in a window covering rect (screen coordinates).
  void ActivateHint(const TRect &rect, const std::string &text);
  void ReleaseHandle(); // hides the window
  bool Showing() const;

protected:
  void Paint() override;

private:
  std::string caption_;
};

// A frame: a container of controls that forms and panels embed; it paints its background.
class TFrame : public TCustomControl {
public:
  explicit TFrame(TComponent *owner);

protected:
  void Paint() override;
};

// Static texts of the GUI toolkit layer: the label, and the group box that frames its children
// under a caption.
#pragma once
#include "platform/vcl/Controls.h"

#include <string>

class TLabel : public TGraphicControl {
public:
  explicit TLabel(TComponent *owner);
  const std::string &Caption() const { return caption_; }
  // With AutoSize (the default) the label takes the size of its text.
  void SetCaption(const std::string &caption);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);

protected:
  void Paint() override;

private:
  void Fit();
  std::string caption_;
  bool autoSize_ = true;
};

// A label on `parent` (which owns it) with its text's size, its top left corner there.
TLabel *NewLabel(TWinControl *parent, const std::string &caption, int left, int top);

class TGroupBox : public TCustomControl {
public:
  explicit TGroupBox(TComponent *owner);
  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &caption);

protected:
  void Paint() override;

private:
  std::string caption_;
};

// The status bar of the GUI toolkit layer: a strip at the bottom of a form divided into panels,
// each with its own width, alignment and text (the last panel takes what is left).
#pragma once
#include "platform/vcl/Controls.h"

#include <string>
#include <vector>

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

struct TStatusPanel {
  std::string Text;
  int Width = 50;
  TAlignment Alignment = taLeftJustify;
};

class TStatusBar : public TCustomControl {
public:
  explicit TStatusBar(TComponent *owner);
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  // A new panel at the end; its index.
  int AddPanel(int width, TAlignment alignment = taLeftJustify, const std::string &text = {});
  const TStatusPanel &Panel(int i) const { return panels_[static_cast<size_t>(i)]; }
  // Out of range: nothing happens.
  void SetPanelText(int i, const std::string &text);
  std::string PanelText(int i) const;
  // The panel's area in the bar's coordinates.
  TRect PanelRect(int i) const;

protected:
  void Paint() override;

private:
  std::vector<TStatusPanel> panels_;
};

// The tool bar of the GUI toolkit layer: a row of tool buttons laid out left to right, each a
// push button, a check button or a separator, with a picture of the bar's image list. Adjacent
// grouped check buttons form a group in which exactly one is down.
#pragma once
#include "platform/vcl/Controls.h"

#include <string>

class TImageList;
class TToolBar;

enum TToolButtonStyle { tbsButton, tbsCheck, tbsSeparator };

class TToolButton : public TGraphicControl {
public:
  explicit TToolButton(TComponent *owner);
  TToolButtonStyle Style() const { return style_; }
  void SetStyle(TToolButtonStyle s);
  bool Grouped() const { return grouped_; }
  void SetGrouped(bool on) { grouped_ = on; }
  // A check button's state. Putting a grouped one down releases the rest of its group; the
  // one down in a group stays down when clicked again.
  bool Down() const { return down_; }
  void SetDown(bool on);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i);
  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &c);
  // The other buttons of this one's group, itself included, in bar order.
  std::vector<TToolButton *> Group() const;

protected:
  void Paint() override;
  void Click() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  TToolBar *Bar() const;
  TToolButtonStyle style_ = tbsButton;
  bool grouped_ = false, down_ = false, pushing_ = false;
  int imageIndex_ = -1;
  std::string caption_;
};

class TToolBar : public TWinControl {
public:
  explicit TToolBar(TComponent *owner);
  TImageList *Images() const { return images_; }
  void SetImages(TImageList *images);
  int ButtonWidth() const { return buttonWidth_; }
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonSize(int width, int height);
  int ButtonCount() const;
  TToolButton *Buttons(int i) const;
  // Places the buttons left to right (separators 8 pixels wide).
  void Arrange();

protected:
  void ControlsChanged() override;

private:
  TImageList *images_ = nullptr;
  int buttonWidth_ = 23, buttonHeight_ = 22;
  bool arranging_ = false;
};

// The speed button of the GUI toolkit layer: a flat push button that can stay down. Buttons of
// one parent with the same non-zero GroupIndex form a group: pressing one releases the others.
// Its glyph is a picture of an image list, drawn left of the caption (centred without one) and
// faded while the button is disabled.
#pragma once
#include "platform/vcl/Classes.h"
#include "platform/vcl/Controls.h"

#include <string>

class TImageList;

class TSpeedButton : public TGraphicControl {
public:
  explicit TSpeedButton(TComponent *owner);
  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &caption);
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int g) { groupIndex_ = g; }
  // A grouped button that is down goes up again when clicked (a toggle).
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool on) { allowAllUp_ = on; }
  bool Down() const { return down_; }
  // Pressing from code also releases the others of the group; no OnClick.
  void SetDown(bool on);
  // The glyph: picture ImageIndex of Images (not owned; -1 or no list: none).
  TImageList *Images() const;
  void SetImages(TImageList *images);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  void SetEnabled(bool on) override;

protected:
  void Paint() override;
  void Click() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  std::string caption_;
  int groupIndex_ = 0;
  bool down_ = false;
  bool allowAllUp_ = false;
  bool pushing_ = false;
  TComponentRef<TImageList> images_;
  int imageIndex_ = -1;
};

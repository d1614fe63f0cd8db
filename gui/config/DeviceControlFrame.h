// A user device-control panel of the main window's split panel: controls the operator builds
// from the panel's menu (an edit box or choice, an action button, a scroll bar), each bound to
// one device property. Moving a control sends the property's new value; the control list
// belongs to the configuration, so every change of it goes to the engine, and the panel is
// rebuilt from the configuration messages that come back.
#pragma once
#include "components/MultyPanel.h"
#include "gui/views/frameview.h"
#include "model/CustomControl.h"
#include "model/PropImage.h"
#include "platform/rtl/CriticalSection.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Menus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QObject;
class SSpecImage;

class TFrameDeviceControl : public TFrameAttached {
public:
  // One control of the list: its description, the controls built for it (owned by the frame)
  // and a copy of the bound property taken when they were built.
  class SDCFrameControl : public SCustomControl {
  public:
    SDCFrameControl() = default;
    explicit SDCFrameControl(const SCustomControl &description) : SCustomControl(description) {}
    TControl *Control = nullptr;
    TLabel *ControlLabel = nullptr; // none for a button
    std::optional<SPropImage> Image;
  };

  // owner: the split panel the frame lives in; every property is looked up in specImage.
  TFrameDeviceControl(TComponent *owner, SSpecImage *specImage);
  ~TFrameDeviceControl() override;

  // The list's controls in place of the present ones.
  void LoadControls(const SCustomControls &list);
  void UpdateControls() override;
  // Enables or disables every control; the labels keep their state.
  void SetEnabled(bool on) override;
  bool CanAutoSize() override { return true; }
  void AdjustHeight(TRect &rect) override;
  void AddControl(const SCustomControl &record);
  void ClearControls();
  void BuildControls();
  void LayoutControls();
  // The whole list to the engine under this panel's item.
  void SendControlList();

  void AddControlClick(TObject *sender);
  void DeleteControlClick(TObject *sender);
  void SpinEditValueModified(TObject *sender);
  void ComboBoxValueModified(TObject *sender);
  void ActionButtonValueModified(TObject *sender);
  void ScrollBarValueModified(TObject *sender);

  static void UpdateSpinEditControl(TControl *control, const SPropImage *image);
  static void UpdateComboBoxControl(TControl *control, const SPropImage *image);
  void UpdateActionControl(TControl *control, SDCFrameControl &record, const SPropImage *image);

  TPanel *Panel = nullptr;
  int32_t ControlListItem = 26; // 26 the first panel's list, 25 the second's
  SSpecImage *SpecImage = nullptr;
  TPopupMenu *FrameMenu = nullptr;   // "Add control", "Delete all"
  TPopupMenu *ControlMenu = nullptr; // "Delete control"
  std::vector<SDCFrameControl> Records;
  // Where the panel's messages go; by default the program's GUI client.
  SFrameSender Sender;

private:
  class SControlEvents;
  // The record whose control sent an event, or null.
  SDCFrameControl *RecordOf(TObject *control);
  // The control's value for its property to the engine.
  void SendValue(const SDCFrameControl &record, double value);
  void DropControls(SDCFrameControl &record);
  void Log(const std::string &text);
  SControlEvents *events_ = nullptr; // right clicks and moves over the controls' inner widgets
  // Serialises BuildControls, LayoutControls and SetEnabled; none calls another while holding it.
  TCriticalSection lock_;
};

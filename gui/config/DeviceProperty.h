// The device property grid of the main window's "devices" tab: every device of the
// configuration with its visible writable properties and their values, edited in place, added
// to the experiment, and compared with the values the loaded experiment recorded ("Exp Info").
// It keeps its own copy of the spectrometer image, fed with the configuration messages, and
// sends nothing itself: a committed edit and an add request leave it as events.
#pragma once
#include "model/DeviceImage.h"
#include "model/PropImage.h"
#include "model/SpecImage.h"
#include "platform/rtl/CriticalSection.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/Menus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class STCPIPSerialBlock;

// i: the device image's index field, j: the property image's index field.
using TPropertyChangedEvent = std::function<void(TObject *sender, int i, int j, double value)>;
// Value comes in with the property's display value and goes out with the value to store.
using TPropertyUpdateValue = std::function<void(TObject *sender, int i, int j, double &value)>;
// destination 0 "Add to Parameters", 1 "Add to Setup Before", 2 "Add to Setup After".
using TPropertyAddToExperiment =
    std::function<void(TObject *sender, const std::string &property, const std::string &device,
                        const std::string &value, int destination)>;

class SFrameDevProperty : public TCustomDrawGrid {
public:
  class SPropertyNodeInfo : public SPropImage {
  public:
    std::string ExpInfo; // the text the current experiment recorded for this property
  };
  class SDeviceNodeInfo : public SDeviceImage {
  public:
    int Collapsed = 0; // 0 expanded, 1 collapsed
    std::unique_ptr<SPropImage> NewPropImage() override;
  };
  // The grid's copy: devices without properties are dropped as a message leaves them.
  class SSpecInfo : public SSpecImage {
  public:
    std::unique_ptr<SDeviceImage> NewDevice(const std::string &name, const std::string &typeName,
                                            int32_t flag) override;
    void DeleteDevice(int32_t position) override;
    int32_t ApplyParameters(STCPIPSerialBlock &message) override;
    // True once a device left the copy since the last call.
    bool TakeDeleted();

  private:
    bool deleted_ = false;
  };
  // One row below the header; Property is null on a device row.
  struct SIndex {
    SDeviceNodeInfo *Device = nullptr;
    SPropertyNodeInfo *Property = nullptr;
  };

  explicit SFrameDevProperty(TComponent *owner);
  ~SFrameDevProperty() override;

  // Applies a configuration message to the copy; rebuilds the rows when the structure changed
  // or a device went, else repaints.
  void PropertyChanged(STCPIPSerialBlock &message);
  // Deletes every device of the copy; the grid ends empty and disabled.
  void Clear();
  // The "Exp Info" text of one property; nothing for a property the copy does not hold.
  void SetPropertyExpInfo(const std::string &device, const std::string &property, const std::string &text);
  bool ReadOnly() const { return readOnly_; }
  // Read-only closes an open editor and opens none.
  void SetReadOnly(bool on);
  // Repaints the grid and the open editor.
  void Invalidate();
  void Lock() { lock_.Enter(); }
  void Unlock() { lock_.Leave(); }

  int DevIndent = 14;
  int PropIndent = 10;
  TColor DeviceColor = 0;
  TColor PropertyColor = 0;
  TColor HiddenPropColor = 0;
  TPropertyChangedEvent OnPropertyChanged;
  TPropertyUpdateValue UpdateValue;
  TPropertyAddToExperiment OnAddParameter;

  // "Show Exp Info" / "Hide Exp Info".
  void SetShowExpInfo(bool on);
  bool ShowExpInfo() const { return showExpInfo_; }
  // What tests and the owner look at.
  const std::vector<SIndex> &Rows() const { return rows_; }
  SSpecInfo &Copy() { return *copy_; }
  TPopupMenu *PopupMenu() const { return menu_; }
  // The open in-place editor (a combo box or a spin edit), or null.
  TWinControl *Editor() const { return editor_; }
  // The rows again from the copy.
  void Rebuild();
  // The menu's handlers.
  void AddToExperimentClick(TObject *sender);
  void Reload(TObject *sender);

protected:
  void DrawCell(int col, int row, const TRect &rect, TGridDrawState state) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void DblClick() override;
  void KeyPress(wchar_t &key) override;
  bool SelectCell(int col, int row) override;
  void TopLeftChanged() override;
  void ColWidthsChanged() override;
  void Resize() override;

private:
  // The row r (1..n) of the row list, or null for the header and beyond the last row.
  const SIndex *RowAt(int r) const;
  void ShowEditor();
  void DestroyEditor();
  void PlaceEditor();
  // The committed value of the editor; nothing when it holds no value (a list with no
  // selection) or the current row is no property row.
  void CommitEditor(TControl *editor);
  void EditorKeyPress(TObject *sender, wchar_t &key);

  std::unique_ptr<SSpecInfo> copy_;
  std::vector<SIndex> rows_;
  TPopupMenu *menu_ = nullptr;
  TMenuItem *addItems_[3] = {};
  TWinControl *editor_ = nullptr;
  bool showExpInfo_ = false;
  bool readOnly_ = false;
  bool sizing_ = false; // the column widths are being set
  // Guards the copy and the row list; re-entrant (painting runs while a rebuild holds it). No
  // event leaves the grid while it is held.
  TCriticalSection lock_;
};

namespace DeviceProperty {
void Register();
}

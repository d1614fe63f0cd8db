/*
 * Shows a private copy of the spectrometer image as a flat list of device and property rows and
 * turns edits into events. A message goes into the copy, Rebuild derives the rows from it, and
 * DrawCell and the handlers reach the data through those rows. The rows are raw pointers into the
 * copy, so they must be rebuilt whenever a device goes. Handlers read what they need under the
 * lock, release it, and only then raise an event or change the grid. Enter and double click share
 * one path, which folds a device or opens the editor.
 */
#include "gui/config/DeviceProperty.h"

#include "components/ControlSetup.h"
#include "components/SpinEdit.h"
#include "core/CVException.h"
#include "platform/vcl/StdCtrls.h"

#include <cmath>
#include <mutex>

namespace {

constexpr int32_t kHidden = 0x2; // type flag: the property is not shown
constexpr TColor kFuchsia = 0xFF00FF;
constexpr TColor kExpanderGrey = 0x808080;

const char *const kTitles[3] = {"Property", "Value'", "Exp Info"};

// Both conditions are needed for a row: a read-only property gets none even when it is not hidden.
bool HasRow(const SPropImage &p) { return !(p.TypeFlags & kHidden) && p.IsWritable(); }

// The list index a display value selects, or -1 when it lies outside the items.
int ListSelection(const SPropImage &p) {
  const double v = std::trunc(p.GetValue());
  // Written as a negation so that NaN is rejected too. With three items, 2.7 is cut to 2 and
  // selects the last one, while 3 gives -1.
  if (!(v >= 0) || v >= static_cast<double>(p.ListTexts.size()))
    return -1;
  return static_cast<int>(v);
}

} // namespace

// --- the copy -------------------------------------------------------------------------------

std::unique_ptr<SPropImage> SFrameDevProperty::SDeviceNodeInfo::NewPropImage() {
  // The grid casts the copy's properties to SPropertyNodeInfo without a check. That holds because
  // this factory, and NewDevice for devices, create the derived types.
  return std::make_unique<SPropertyNodeInfo>();
}

std::unique_ptr<SDeviceImage> SFrameDevProperty::SSpecInfo::NewDevice(const std::string &, const std::string &,
                                                                      int32_t) {
  auto device = std::make_unique<SDeviceNodeInfo>();
  device->SetSpecImage(this);
  return device;
}

// Only a position that exists sets the flag. It tells the grid that its rows may point at a device
// that is gone.
void SFrameDevProperty::SSpecInfo::DeleteDevice(int32_t position) {
  if (position >= 0 && position < GetDeviceCount())
    deleted_ = true;
  SSpecImage::DeleteDevice(position);
}

int32_t SFrameDevProperty::SSpecInfo::ApplyParameters(STCPIPSerialBlock &message) {
  const int32_t result = SSpecImage::ApplyParameters(message);
  std::lock_guard<TCriticalSection> guard(CS);
  // Runs from the end because a deletion moves the later devices down. With devices 1 and 2 both
  // empty, a forward loop would delete 1 and then step over the old 2. The result was taken before
  // this cleanup, so these removals are reported through TakeDeleted instead.
  for (int32_t i = GetDeviceCount() - 1; i >= 0; --i)
    if (GetDevice(i)->GetPropCount() == 0)
      DeleteDevice(i);
  return result;
}

bool SFrameDevProperty::SSpecInfo::TakeDeleted() {
  const bool was = deleted_;
  deleted_ = false;
  return was;
}

// --- the grid -------------------------------------------------------------------------------

SFrameDevProperty::SFrameDevProperty(TComponent *owner)
    : TCustomDrawGrid(owner), copy_(std::make_unique<SSpecInfo>()) {
  menu_ = new TPopupMenu(this);
  auto add = [this](const std::string &caption, int tag, TNotifyEvent handler) {
    auto *item = new TMenuItem(menu_);
    item->Caption = caption;
    // The tag of the three add items is the destination number that AddToExperimentClick passes
    // on, so their order must match it.
    item->SetTag(tag);
    item->OnClick = std::move(handler);
    menu_->Items()->Add(item);
    return item;
  };
  const char *const adds[3] = {"Add to Parameters", "Add to Setup Before", "Add to Setup After"};
  for (int k = 0; k < 3; ++k)
    addItems_[k] = add(adds[k], k, [this](TObject *sender) { AddToExperimentClick(sender); });
  add("-", 0, {});
  add("Reload", 0, [this](TObject *sender) { Reload(sender); });
  add("-", 0, {});
  add("Show Exp Info", 0, [this](TObject *) { SetShowExpInfo(true); });
  add("Hide Exp Info", 0, [this](TObject *) { SetShowExpInfo(false); });

  SetColCount(3);
  SetFixedCols(0);
  SetFixedRows(1);
  SetOptions((kDefaultGridOptions | goRowSelect | goColSizing) & ~goRangeSelect);
  SetDefaultRowHeight(19);
  // With the copy still empty this gives the header, one blank row and a disabled grid.
  Rebuild();
}

SFrameDevProperty::~SFrameDevProperty() {
  DestroyEditor();
  Clear();
}

// Grid row 0 is the header, so row 1 is rows_[0]. The pointer is good only until the next Rebuild,
// so callers use it under the lock.
const SFrameDevProperty::SIndex *SFrameDevProperty::RowAt(int r) const {
  if (r < 1 || r > static_cast<int>(rows_.size()))
    return nullptr;
  return &rows_[static_cast<std::size_t>(r - 1)];
}

void SFrameDevProperty::Rebuild() {
  int n = 0;
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    rows_.clear();
    for (int32_t d = 0; d < copy_->GetDeviceCount(); ++d) {
      auto *device = static_cast<SDeviceNodeInfo *>(copy_->GetDevice(d));
      rows_.push_back({device, nullptr});
      // A collapsed device keeps its own row, which is needed to expand it again.
      if (device->Collapsed)
        continue;
      for (int32_t p = 0; p < device->GetPropCount(); ++p) {
        auto *prop = static_cast<SPropertyNodeInfo *>(device->GetPropImage(p));
        if (HasRow(*prop))
          rows_.push_back({device, prop});
      }
    }
    n = static_cast<int>(rows_.size());
  }
  // Outside the lock: the row count moves the current row and may scroll, which the grid reports.
  SetRowCount(n > 0 ? n + 1 : 2);
  SetEnabled(n > 0);
  Invalidate();
}

// The deletion flag is tested before the mask, so it is read and reset on each message, even when
// the mask alone would call for a rebuild. A change of values only needs a repaint.
void SFrameDevProperty::PropertyChanged(STCPIPSerialBlock &message) {
  int32_t mask = 0;
  try {
    std::lock_guard<TCriticalSection> guard(lock_);
    mask = copy_->ApplyParameters(message);
  } catch (...) {
    // Devices may have gone before the message failed: the rows must not point at them.
    copy_->TakeDeleted();
    Rebuild();
    copy_->ClearChanged();
    throw;
  }
  // A new or renamed device changes the rows as a rebuilt property list does.
  if (copy_->TakeDeleted() || (mask & (SSpecImage::smDevicesRebuilt | SSpecImage::smDeviceList)))
    Rebuild();
  else
    Invalidate();
  copy_->ClearChanged();
}

void SFrameDevProperty::Clear() {
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    copy_->DeleteAllDevices();
    // Rebuild follows in any case. A flag left set would force a needless one at the next message.
    copy_->TakeDeleted();
  }
  Rebuild();
}

void SFrameDevProperty::SetPropertyExpInfo(const std::string &device, const std::string &property,
                                           const std::string &text) {
  // Only the text changes here. Repainting is left to the caller, who can set many texts before
  // one Invalidate.
  std::lock_guard<TCriticalSection> guard(lock_);
  if (auto *p = static_cast<SPropertyNodeInfo *>(copy_->FindPropImage(device, property)))
    p->ExpInfo = text;
}

void SFrameDevProperty::SetReadOnly(bool on) {
  readOnly_ = on;
  if (on)
    DestroyEditor();
}

void SFrameDevProperty::Invalidate() {
  TControl::Invalidate();
  if (editor_)
    editor_->Invalidate();
}

void SFrameDevProperty::SetShowExpInfo(bool on) {
  showExpInfo_ = on;
  ColWidthsChanged();
}

// --- drawing --------------------------------------------------------------------------------

void SFrameDevProperty::DrawCell(int col, int row, const TRect &rect, TGridDrawState state) {
  // Held for the whole cell, since the row's pointers and the formatted texts come from the copy.
  std::lock_guard<TCriticalSection> guard(lock_);
  // An empty grid still has one row below the header; this leaves it unpainted and keeps the index
  // below in range.
  if (row > static_cast<int>(rows_.size()))
    return;
  try {
    TCanvas *c = Canvas();
    c->Font = *Font();
    c->Font.Color = clBlack;
    const int v = static_cast<int>((rect.Height() - c->TextHeight("W")) / 2);
    if (row == 0) {
      c->Brush = TBrush{clBtnFace, bsSolid};
      c->TextRect(rect, rect.Left + v, rect.Top + v, col >= 0 && col < 3 ? kTitles[col] : "");
    } else {
      const SIndex &r = rows_[static_cast<std::size_t>(row - 1)];
      c->Brush = TBrush{r.Property ? PropertyColor : DeviceColor, bsSolid};
      if (col == 0) {
        const int x = rect.Left + DevIndent + (r.Property ? PropIndent : 0);
        c->TextRect(rect, x, rect.Top + v, r.Property ? r.Property->Name : r.Device->Name);
        if (!r.Property) {
          // The expander box is 9 pixels wide, or smaller when the indent is below 14. In a cell
          // 19 high its top offset is (19 - 9) / 2 = 5 and the minus lies 4 lower. A collapsed
          // device gets the vertical stroke too, which makes a plus.
          const int m = DevIndent >= 14 ? 9 : DevIndent - 5;
          const int o = (rect.Height() - m) / 2;
          c->Brush = TBrush{kExpanderGrey, bsSolid};
          c->Pen = TPen{kExpanderGrey, 1, psSolid, pmCopy};
          c->Rectangle(rect.Left + 2, rect.Top + o, rect.Left + 2 + m, rect.Top + o + m);
          c->Pen = TPen{clBlack, 1, psSolid, pmCopy};
          c->MoveTo(rect.Left + 4, rect.Top + o + m / 2);
          c->LineTo(rect.Left + m, rect.Top + o + m / 2);
          if (r.Device->Collapsed) {
            c->MoveTo(rect.Left + m / 2 + 2, rect.Top + o + 2);
            c->LineTo(rect.Left + m / 2 + 2, rect.Top + o + m - 2);
          }
        }
      } else if (!r.Property) {
        c->FillRect(rect);
      } else if (col == 1) {
        c->Font.Color = (r.Property->TypeFlags & kHidden) ? HiddenPropColor : clBlack;
        c->TextRect(rect, rect.Left + 2, rect.Top + v, r.Property->FormatValue());
      } else {
        // Compared as text, so two spellings of the same number count as different.
        c->Font.Color = r.Property->ExpInfo == r.Property->FormatValue() ? clBlack : kFuchsia;
        c->TextRect(rect, rect.Left + 2, rect.Top + v, r.Property->ExpInfo);
      }
    }
    if (state & gdSelected) {
      c->Pen = TPen{clBlack, 1, psSolid, pmCopy};
      for (int y : {rect.Top, rect.Top + 1, rect.Bottom - 1, rect.Bottom - 2}) {
        c->MoveTo(rect.Left, y);
        c->LineTo(rect.Right, y);
      }
    }
  } catch (const CVException &) {
    // The cell stays as far as it was painted.
  }
}

// --- columns --------------------------------------------------------------------------------

void SFrameDevProperty::ColWidthsChanged() {
  // Setting a width can report a width change and lead back here; the flag ends that recursion.
  if (sizing_ || ColCount() < 2)
    return;
  sizing_ = true;
  const int w = ClientWidth();
  // A client width of 300 gives 100, 100 and 98 with the third column shown. Without it the first
  // two take 150 each and push the third beyond the right edge.
  if (showExpInfo_) {
    SetColWidths(0, w / 3);
    SetColWidths(1, w / 3);
    if (ColCount() > 2) {
      const int rest = w - ColWidths(0) - ColWidths(1) - 2;
      if (rest > 1)
        SetColWidths(2, rest);
    }
  } else {
    SetColWidths(0, w / 2);
    SetColWidths(1, w / 2);
  }
  sizing_ = false;
  PlaceEditor();
}

void SFrameDevProperty::Resize() {
  TCustomDrawGrid::Resize();
  ColWidthsChanged();
}

// --- mouse and keys -------------------------------------------------------------------------

void SFrameDevProperty::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button != mbRight) {
    // The second press of a double click leaves the focus with the editor it opened.
    if (shift.Contains(ssDouble) && editor_)
      return;
    TCustomDrawGrid::MouseDown(button, shift, x, y);
    return;
  }
  int col = -1, row = -1;
  MouseToCell(x, y, col, row);
  bool data = false, property = false;
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    if (const SIndex *r = RowAt(row)) {
      data = true;
      property = r->Property != nullptr;
    }
  }
  // The clicked row becomes current before the menu opens, because AddToExperimentClick works on
  // the current row. A click beside the columns counts as column 0.
  if (data)
    FocusCell(col < 0 ? 0 : col, row);
  for (TMenuItem *item : addItems_)
    item->Enabled = property;
  const TPoint at = ClientToScreen({x, y});
  menu_->Popup(at.x, at.y);
}

void SFrameDevProperty::DblClick() {
  if (Row() < 1)
    return;
  bool toggled = false, property = false;
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    const SIndex *r = RowAt(Row());
    if (!r)
      return;
    if (r->Property) {
      property = true;
    } else {
      // Only the field changes under the lock. Rebuild follows after it is released, since setting
      // the row count can call back into the grid.
      r->Device->Collapsed = r->Device->Collapsed ? 0 : 1;
      toggled = true;
    }
  }
  if (toggled)
    Rebuild();
  else if (property)
    ShowEditor();
}

void SFrameDevProperty::KeyPress(wchar_t &key) {
  if (key == 10 || key == 13)
    DblClick();
  // Typing neither edits nor searches.
  key = 0;
  TCustomDrawGrid::KeyPress(key);
}

bool SFrameDevProperty::SelectCell(int col, int row) {
  // The editor belongs to the current row, and CommitEditor looks that row up only when it
  // commits. Left open across a move, it would send its value for the wrong property.
  DestroyEditor();
  TCustomDrawGrid::SelectCell(col, row);
  return true;
}

void SFrameDevProperty::TopLeftChanged() {
  TCustomDrawGrid::TopLeftChanged();
  PlaceEditor();
}

// --- the in-place editor --------------------------------------------------------------------

void SFrameDevProperty::DestroyEditor() {
  if (!editor_)
    return;
  // Its own key handler may be running: it goes once that is done.
  TWinControl *e = editor_;
  // Cleared before hiding, so that anything Hide sets off finds no open editor.
  editor_ = nullptr;
  e->Hide();
  e->Release();
}

void SFrameDevProperty::PlaceEditor() {
  if (!editor_)
    return;
  const TRect r = CellRect(1, Row());
  editor_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

void SFrameDevProperty::ShowEditor() {
  // An editor already open goes first, even if the checks below then open no new one.
  DestroyEditor();
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    const SIndex *r = RowAt(Row());
    if (readOnly_ || !r || !r->Property)
      return;
    const SPropertyNodeInfo &p = *r->Property;
    if (p.IsList()) {
      auto *combo = new TComboBox(this);
      combo->SetParent(this);
      FillComboFromProp(combo, &p);
      // A value outside the items selects nothing, and the copy keeps it.
      combo->SetItemIndex(ListSelection(p));
      combo->SetFont(*Font());
      combo->OnKeyPress = [this](TObject *sender, wchar_t &key) { EditorKeyPress(sender, key); };
      // Attached after the selection is set, as the spin edit's handler is after its setup, so
      // loading the current value is not taken for an edit.
      combo->OnChange = [this](TObject *sender) { CommitEditor(static_cast<TControl *>(sender)); };
      editor_ = combo;
    } else {
      auto *spin = new SSpinEdit(this);
      spin->SetParent(this);
      spin->SetAutoSize(false);
      spin->SetValueType(vtFloat);
      spin->SetLayout(slRightWithUnit);
      spin->SetBorderStyle(bsNone);
      spin->SetFont(*Font());
      spin->SetBkgColor(PropertyColor);
      spin->SetShowHint(true);
      SetupSpinEditFromProp(spin, &p, p.GetValue(), false);
      spin->OnValueModified = [this](TObject *sender) { CommitEditor(static_cast<TControl *>(sender)); };
      // Enter only closes the spin edit and returns the focus to the grid. Its value leaves
      // through OnValueModified.
      spin->OnEnterPress = [this](TObject *, wchar_t &key) {
        if (key != 13)
          return;
        DestroyEditor();
        SetFocus();
      };
      editor_ = spin;
    }
  }
  PlaceEditor();
  editor_->Show();
  editor_->SetFocus();
  if (auto *spin = dynamic_cast<SSpinEdit *>(editor_))
    spin->SelectAll();
}

void SFrameDevProperty::EditorKeyPress(TObject *sender, wchar_t &key) {
  if (key != 13 && key != 10)
    return;
  key = 0;
  // Commits before closing, while the current row and the selection still belong together.
  CommitEditor(static_cast<TControl *>(sender));
  DestroyEditor();
  SetFocus();
}

void SFrameDevProperty::CommitEditor(TControl *editor) {
  int i = 0, j = 0;
  double value = 0;
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    const SIndex *r = RowAt(Row());
    if (!r || !r->Property || !editor)
      return;
    if (auto *combo = dynamic_cast<TComboBox *>(editor)) {
      if (combo->ItemIndex() < 0)
        return; // nothing chosen: nothing to send
      // For a list the value sent is the index of the chosen item, not its text.
      value = combo->ItemIndex();
    } else if (auto *spin = dynamic_cast<SSpinEdit *>(editor)) {
      value = spin->GetValue();
    } else {
      return;
    }
    // The index fields of device and property are sent, not their places in the row list, which
    // shift when a device is collapsed.
    i = r->Device->Index;
    j = r->Property->Index;
  }
  // The handler runs the engine's dispatch in this process: never under the grid's lock.
  if (OnPropertyChanged)
    OnPropertyChanged(this, i, j, value);
}

// --- the menu -------------------------------------------------------------------------------

void SFrameDevProperty::AddToExperimentClick(TObject *sender) {
  const auto *item = dynamic_cast<TMenuItem *>(sender);
  const int destination = item ? item->Tag() : 0;
  std::string property, device, value;
  {
    // The texts are copied under the lock so the event can run without it. On a device row the
    // name stays empty and nothing is sent.
    std::lock_guard<TCriticalSection> guard(lock_);
    if (const SIndex *r = RowAt(Row()); r && r->Property) {
      property = r->Property->Name;
      device = r->Device->Name;
      // In the unit the value column shows, so a scaled property reads back as it is shown.
      value = r->Property->GetValueText();
    }
  }
  if (!property.empty() && OnAddParameter)
    OnAddParameter(this, property, device, value, destination);
}

void SFrameDevProperty::Reload(TObject *) {
  struct SAsk {
    int32_t device, property;
    double value;
  };
  // Places and values are noted instead of pointers, because UpdateValue may change the copy while
  // the list is worked through. Collapsed devices are not asked.
  std::vector<SAsk> asks;
  if (UpdateValue) {
    std::lock_guard<TCriticalSection> guard(lock_);
    for (int32_t d = 0; d < copy_->GetDeviceCount(); ++d) {
      auto *device = static_cast<SDeviceNodeInfo *>(copy_->GetDevice(d));
      if (device->Collapsed)
        continue;
      for (int32_t p = 0; p < device->GetPropCount(); ++p)
        asks.push_back({d, p, device->GetPropImage(p)->GetValue()});
    }
  }
  // Asked outside the lock; the answers go to whatever the copy holds at those places then.
  for (SAsk &a : asks) {
    int i = 0, j = 0;
    {
      std::lock_guard<TCriticalSection> guard(lock_);
      // Looked up again by place for each request; one whose property has gone is skipped.
      SPropImage *p = copy_->GetPropImage(a.device, a.property);
      if (!p)
        continue;
      i = copy_->GetDevice(a.device)->Index;
      j = p->Index;
    }
    UpdateValue(this, i, j, a.value);
    std::lock_guard<TCriticalSection> guard(lock_);
    // A second lookup, since the copy may have changed during the call. The answer is in display
    // units and is converted to device units before it is stored.
    if (SPropImage *p = copy_->GetPropImage(a.device, a.property))
      p->SetValueQuiet(p->ToDeviceUnits(SPropImage::kDisplayUnits, a.value, SPropImage::kDeviceUnits));
  }
  Invalidate();
}

namespace DeviceProperty {
void Register() { RegisterComponents("Corvane", {"SFrameDevProperty"}); }
} // namespace DeviceProperty

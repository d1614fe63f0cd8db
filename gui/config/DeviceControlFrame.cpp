/*
 * Keeps a list of records and, for each, the controls that show and change one device property.
 * Records come first, BuildControls then makes what they lack, and LayoutControls places the
 * controls and writes each record's index into its control's Tag. Event handlers go back from that
 * tag to the record through RecordOf and send a tcpSetParsCFG message, while UpdateControls
 * carries values the other way, from SpecImage to the controls. Mouse positions are recorded in
 * frame coordinates because the delete command finds its control by the last one. The menu
 * commands that change the list send it whole afterwards.
 */
#include "gui/config/DeviceControlFrame.h"

#include "components/ControlSetup.h"
#include "components/SpinEdit.h"
#include "core/CVException.h"
#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "core/TextHelpers.h"
#include "gui/config/DeviceControlOptionForm.h"
#include "gui/editing/FormNewVariable.h"
#include "gui/shell/GUIClient.h"
#include "model/SpecImage.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/ScrollBar.h"
#include "platform/vcl/StdCtrls.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr int kRowPitch = 24; // row height 21 and spacing 3
constexpr int kMargin = 10;

// QString::fromStdString reads the bytes as UTF-8, so units with characters outside ASCII come
// through intact.
std::wstring Widen(const std::string &s) { return QString::fromStdString(s).toStdWString(); }

// A scroll bar's step count: a stored list may hold fewer than one.
int32_t Positions(const SCustomControl &r) { return std::max<int32_t>(1, r.Steps); }

// Starts at the control itself and climbs its parents; null when none of them is a form.
TForm *FormOf(TControl *c) {
  for (TControl *p = c; p; p = p->Parent())
    if (auto *f = dynamic_cast<TForm *>(p))
      return f;
  return nullptr;
}

} // namespace

// Right clicks and mouse moves over the controls' own widgets (an edit's line, a bar's track):
// the position goes to the frame's mouse record, in frame coordinates, and a right click opens
// the control menu.
class TFrameDeviceControl::SControlEvents : public QObject {
public:
  explicit SControlEvents(TFrameDeviceControl *frame) : frame_(frame) {}
  void Watch(QWidget *w) {
    // Only the children that exist at this moment are watched, so call Watch once the control has
    // been built.
    w->installEventFilter(this);
    for (QWidget *child : w->findChildren<QWidget *>())
      child->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *obj, QEvent *e) override {
    // While the frame is being torn down its menus and widgets can no longer be relied on, so
    // events pass through untouched.
    if (!obj->isWidgetType() || frame_->Destroying())
      return false;
    auto *w = static_cast<QWidget *>(obj);
    if (e->type() == QEvent::MouseMove) {
      // Positions arrive relative to the inner widget. A move at (5, 4) in a widget lying at (90,
      // 11) of the frame is recorded as (95, 15). Returning false afterwards lets the widget
      // handle the move too.
      const QPoint p = w->mapTo(frame_->Widget(), static_cast<QMouseEvent *>(e)->position().toPoint());
      frame_->FrameMouseMove(frame_, frame_->MouseShift, p.x(), p.y());
      return false;
    }
    if (e->type() == QEvent::ContextMenu) {
      auto *c = static_cast<QContextMenuEvent *>(e);
      const QPoint p = w->mapTo(frame_->Widget(), c->pos());
      // The position must be recorded before the menu opens, since DeleteControlClick looks for
      // the control under it. Returning true keeps the widget's own context menu, such as an
      // edit's, from opening as well.
      frame_->FrameMouseMove(frame_, frame_->MouseShift, p.x(), p.y());
      frame_->ControlMenu->Popup(c->globalPos().x(), c->globalPos().y());
      return true;
    }
    return false;
  }

private:
  TFrameDeviceControl *frame_;
};

TFrameDeviceControl::TFrameDeviceControl(TComponent *owner, SSpecImage *specImage)
    : TFrameAttached(owner), SpecImage(specImage) {
  FrameMenu = new TPopupMenu(this);
  auto item = [](TPopupMenu *menu, const char *caption, int tag, TNotifyEvent handler) {
    auto *i = new TMenuItem(menu);
    i->Caption = caption;
    i->SetTag(tag);
    i->OnClick = std::move(handler);
    menu->Items()->Add(i);
  };
  // Both items share AddControlClick, which tells them apart by the tag: 1 clears the list, 0 adds
  // to it.
  item(FrameMenu, "Add control", 0, [this](TObject *sender) { AddControlClick(sender); });
  item(FrameMenu, "Delete all", 1, [this](TObject *sender) { AddControlClick(sender); });
  ControlMenu = new TPopupMenu(this);
  item(ControlMenu, "Delete control", 0, [this](TObject *sender) { DeleteControlClick(sender); });

  Panel = new TPanel(this);
  Panel->SetName("Panel");
  Panel->SetParent(this);
  Panel->SetAlign(alClient);
  Panel->SetBevelOuter(bvNone);
  // The panel covers the frame: its moves and right clicks are the frame's.
  Panel->OnMouseMove = [this](TObject *sender, TShiftState shift, int x, int y) {
    FrameMouseMove(sender, shift, x + Panel->Left(), y + Panel->Top());
  };
  Panel->OnMouseDown = [this](TObject *sender, TMouseButton button, TShiftState shift, int x, int y) {
    if (button != mbRight)
      return;
    FrameMouseMove(sender, shift, x + Panel->Left(), y + Panel->Top());
    // The popup needs screen coordinates, unlike the recorded mouse position, which is relative to
    // the frame.
    const TPoint at = Panel->ClientToScreen({x, y});
    FrameMenu->Popup(at.x, at.y);
  };
  // The number of rows and columns depends on the frame's size, so each resize places the controls
  // anew.
  OnResize = [this](TObject *) { LayoutControls(); };
  events_ = new SControlEvents(this);
  // As a Qt child the filter would go with the frame's widget. The destructor deletes it earlier,
  // which also takes it off the widget's list of children, so it is not freed twice.
  events_->setParent(Widget());
}

TFrameDeviceControl::~TFrameDeviceControl() {
  delete events_; // its widgets forget it
  events_ = nullptr;
  ClearControls();
}

// The text is passed as an argument to "%s", so a percent sign in it is not taken for a format.
// Without a GUI client the message is dropped.
void TFrameDeviceControl::Log(const std::string &text) {
  if (GUIClient)
    GUIClient->Post("DeviceControlFrame", mlNotice, "%s", text.c_str());
}

// --- the list -------------------------------------------------------------------------------

void TFrameDeviceControl::LoadControls(const SCustomControls &list) {
  ClearControls();
  for (const SCustomControl &c : list.Controls)
    Records.emplace_back(c);
  BuildControls();
  LayoutControls();
}

void TFrameDeviceControl::AddControl(const SCustomControl &record) {
  // Appending may move the whole vector, so a pointer got from RecordOf must not be kept across
  // this call. The other records already have their controls, and BuildControls passes over them.
  Records.emplace_back(record);
  BuildControls();
  LayoutControls();
}

void TFrameDeviceControl::DropControls(SDCFrameControl &r) {
  // The control may be the one whose menu is running: it goes once that event is done.
  for (TControl *c : {r.Control, static_cast<TControl *>(r.ControlLabel)})
    if (c) {
      // Release leaves the control in existence for a while, so it is hidden at once.
      c->Hide();
      c->Release();
    }
  // A null Control marks the record as not built, which lets BuildControls make a new one, and
  // keeps RecordOf from matching a late event of the released control.
  r.Control = nullptr;
  r.ControlLabel = nullptr;
}

void TFrameDeviceControl::ClearControls() {
  // The records hold plain pointers, so clearing the vector alone would leave the controls on the
  // panel.
  for (SDCFrameControl &r : Records)
    DropControls(r);
  Records.clear();
}

// The tag is only a hint: the pointer comparison rejects a released control or one whose tag is
// out of date. The result is valid until Records next changes.
TFrameDeviceControl::SDCFrameControl *TFrameDeviceControl::RecordOf(TObject *control) {
  auto *c = dynamic_cast<TControl *>(control);
  if (!c)
    return nullptr;
  const int k = c->Tag();
  if (k < 0 || k >= static_cast<int>(Records.size()) || Records[static_cast<std::size_t>(k)].Control != c)
    return nullptr;
  return &Records[static_cast<std::size_t>(k)];
}

// Builds only what is missing, so it can be called after a load, an addition or a single
// DropControls. New controls need LayoutControls next, because until it sets their tags RecordOf
// may not find them.
void TFrameDeviceControl::BuildControls() {
  std::lock_guard<TCriticalSection> guard(lock_);
  for (SDCFrameControl &r : Records) {
    if (r.Control)
      continue;
    // A null image does not stop the build: the control is made without a value, and a later
    // UpdateControls fills it in when the property is found.
    const SPropImage *image = SpecImage ? SpecImage->FindPropImage(r.Device, r.Property) : nullptr;
    if (image)
      r.Image = *image;
    else
      r.Image.reset();
    bool label = true;
    switch (r.Kind) {
    case 0:
      if (image && image->IsList()) {
        auto *combo = new TComboBox(this);
        // Can be set before the items are filled, because UpdateComboBoxControl takes the handler
        // off while it works.
        combo->OnChange = [this](TObject *sender) { ComboBoxValueModified(sender); };
        r.Control = combo;
        UpdateComboBoxControl(combo, image);
      } else {
        auto *spin = new SSpinEdit(this);
        spin->SetHeight(22);
        spin->SetValueType(vtFloat);
        spin->SetLayout(slRightWithUnit);
        r.Control = spin;
        UpdateSpinEditControl(spin, image);
        // Attached after the first value is set, so that showing it does not send it back to the
        // device.
        spin->OnValueModified = [this](TObject *sender) { SpinEditValueModified(sender); };
      }
      break;
    case 1: {
      auto *button = new TButton(this);
      button->SetCaption(r.Label);
      button->SetHeight(22);
      button->OnClick = [this](TObject *sender) { ActionButtonValueModified(sender); };
      r.Control = button;
      label = false;
      break;
    }
    case 2: {
      auto *bar = new TScrollBar(this);
      bar->SetHeight(18);
      // Needed here because UpdateActionControl returns early without an image. Ten steps give
      // positions 0 to 9.
      bar->SetRange(0, Positions(r) - 1);
      r.Control = bar;
      UpdateActionControl(bar, r, image);
      break;
    }
    default:
      // Going on to the next record also skips the code below, which would use a null Control.
      continue; // a kind this panel does not know builds nothing
    }
    r.Control->SetParent(Panel);
    r.Control->Show();
    events_->Watch(r.Control->Widget());
    if (label) {
      r.ControlLabel = new TLabel(this);
      r.ControlLabel->SetAutoSize(false);
      r.ControlLabel->SetHeight(17);
      r.ControlLabel->SetCaption(r.Label);
      r.ControlLabel->SetHint(r.Property + "@" + r.Device);
      r.ControlLabel->SetShowHint(true);
      r.ControlLabel->SetParent(Panel);
      r.ControlLabel->Show();
    }
  }
}

// Fills the panel column by column. With 10 records in a frame 400 wide and 123 high there are
// (123 - 3) / 24 = 5 rows and 2 columns of 200. Record 7 falls in column 1, row 2, so its left is
// 210 and its top 59.
void TFrameDeviceControl::LayoutControls() {
  std::lock_guard<TCriticalSection> guard(lock_);
  if (Records.empty())
    return;
  const int n = static_cast<int>(Records.size());
  // At least one row, also in a frame too low for one.
  const int rows = std::max(1, (Height() - 3) / kRowPitch);
  // Division rounded up: with 5 rows, 10 records need 2 columns and 11 need 3. The return above
  // ensures at least one record, so the division by columns below is never by zero.
  const int columns = (n - 1) / rows + 1;
  const int cw = Width() / columns;
  for (int k = 0; k < n; ++k) {
    SDCFrameControl &r = Records[static_cast<std::size_t>(k)];
    // A record without a control still takes up its cell, because cells follow the index in
    // Records.
    if (!r.Control)
      continue;
    const int c = k / rows, row = k % rows;
    const int left = c * cw + kMargin, top = 11 + kRowPitch * row;
    // This is what RecordOf relies on, so every change to the order or number of records must be
    // followed by a layout.
    r.Control->SetTag(k);
    switch (r.Kind) {
    case 0: {
      // The label takes 80 and the gaps 20. A column of 200 gives a width of 100, one of 300 is
      // capped at 140, and one of 90 gets 140 in place of a negative width.
      const int w = cw - 100 < 0 ? 140 : std::min(cw - 100, 140);
      r.Control->SetBounds(left + 80, top, w, r.Control->Height());
      if (r.ControlLabel)
        r.ControlLabel->SetBounds(left, 12 + kRowPitch * row, 80, r.ControlLabel->Height());
      break;
    }
    case 1: {
      const int w = cw - 20 < 0 ? 220 : std::min(cw - 20, 220);
      r.Control->SetBounds(left, top, w, r.Control->Height());
      break;
    }
    case 2:
      // The bar takes what the label's 50 and the gaps' 20 leave, so a column of 200 gives 130; in
      // a very narrow column it shrinks to 0.
      r.Control->SetBounds(left + 50, top, std::max(0, cw - 70), r.Control->Height());
      if (r.ControlLabel)
        r.ControlLabel->SetBounds(left, 12 + kRowPitch * row, 50, r.ControlLabel->Height());
      break;
    default:
      break;
    }
  }
}

void TFrameDeviceControl::AdjustHeight(TRect &rect) {
  const int n = static_cast<int>(Records.size());
  // More than three records in a frame wider than 300 are planned for two columns. Five records
  // give 5 / 2 + 1 = 3 rows and a height of 24 + 72 = 96, in which LayoutControls again finds 3
  // rows and 2 columns.
  const int rows = n > 3 && rect.Width() > 300 ? n / 2 + 1 : n;
  int wanted = 2 * 12 + (21 + 3) * rows;
  // Never taller than the split panel that places the frame.
  if (Parent() && Parent()->Height() > 0)
    wanted = std::min(wanted, Parent()->Height());
  rect.Bottom = rect.Top + wanted;
}

void TFrameDeviceControl::SetEnabled(bool on) {
  TFrameAttached::SetEnabled(on);
  std::lock_guard<TCriticalSection> guard(lock_);
  for (SDCFrameControl &r : Records)
    if (r.Control)
      r.Control->SetEnabled(on);
}

// --- refresh --------------------------------------------------------------------------------

void TFrameDeviceControl::UpdateControls() {
  // Does not take the lock, because BuildControls and LayoutControls may be called from inside the
  // loop and take it themselves.
  for (std::size_t k = 0; k < Records.size(); ++k) {
    if (!Records[k].Control || !SpecImage)
      continue;
    const SPropImage *image = SpecImage->FindPropImage(Records[k].Device, Records[k].Property);
    // The control keeps what it shows until an image with a nonzero status is there.
    if (!image || image->Status == 0)
      continue;
    switch (Records[k].Kind) {
    case 0: {
      const bool spin = dynamic_cast<SSpinEdit *>(Records[k].Control) != nullptr;
      // Equal means mismatch: a list property shown in a spin edit (both true) or a plain number
      // shown in a combo box (both false).
      if (image->IsList() == spin) {
        // A number turned into a choice or back: the other control.
        DropControls(Records[k]);
        BuildControls();
        LayoutControls();
      }
      // Control is read through this reference after the rebuild above, so it is the new control
      // and not the released one.
      SDCFrameControl &r = Records[k];
      const bool list = image->IsList();
      try {
        if (list)
          UpdateComboBoxControl(r.Control, image);
        else
          UpdateSpinEditControl(r.Control, image);
      } catch (const CVException &e) {
        // Caught for each control, so one that fails to update does not keep the rest from being
        // refreshed.
        Log(std::string("Error '") + e.what() + "' during " +
            (list ? "UpdateComboBoxControl." : "UpdateSpinEditControl."));
      }
      break;
    }
    case 2:
      UpdateActionControl(Records[k].Control, Records[k], image);
      break;
    default:
      break;
    }
  }
}

void TFrameDeviceControl::UpdateSpinEditControl(TControl *control, const SPropImage *image) {
  // A control of another type, or no image, leaves everything as it is.
  auto *spin = dynamic_cast<SSpinEdit *>(control);
  if (!spin || !image)
    return;
  spin->SetValueExt(image->GetValue(), Widen(image->GetUnit()), image->GetMinLimit(), image->GetMaxLimit(),
                    image->Resolution, image->Increment, image->GetSignificantDigit());
}

void TFrameDeviceControl::UpdateComboBoxControl(TControl *control, const SPropImage *image) {
  auto *combo = dynamic_cast<TComboBox *>(control);
  if (!combo || !image)
    return;
  // The handler is off while the items are replaced, so a refresh is not taken for a choice by the
  // user and sent to the device.
  const TNotifyEvent keep = combo->OnChange;
  combo->OnChange = nullptr;
  combo->Items().Clear();
  for (const std::string &t : image->ListTexts)
    combo->Items().Add(t);
  // The value is the index of the item: 1.7 selects item 1 and a negative value item 0. With three
  // texts, 3 selects nothing, and neither does NaN. The range is checked as a double, before the
  // conversion to int could overflow.
  const double v = std::trunc(std::max(image->GetValue(), 0.0));
  combo->SetItemIndex(v < static_cast<double>(image->ListTexts.size()) ? static_cast<int>(v) : -1);
  combo->OnChange = keep;
}

void TFrameDeviceControl::UpdateActionControl(TControl *control, SDCFrameControl &record, const SPropImage *image) {
  auto *bar = dynamic_cast<TScrollBar *>(control);
  if (!bar || !image)
    return;
  // Without this, setting the position below would send a value to the device on every refresh.
  bar->OnChange = nullptr;
  // The record's own range can only shrink to the property's limits. The narrowed range stays in
  // the record: it is not widened when the limits later grow, and SendControlList copies it.
  if (image->GetMinLimit() > record.Minimum)
    record.Minimum = image->GetMinLimit();
  if (image->GetMaxLimit() < record.Maximum)
    record.Maximum = image->GetMaxLimit();
  const int32_t steps = Positions(record);
  const double step = (record.Maximum - record.Minimum) / steps;
  // A zero span (or one a number cannot hold) has one place to be: the start.
  double position = 0;
  if (step != 0 && std::isfinite(step)) {
    // With a range of 0 to 100 and 4 steps, a step is 25: the value 60 gives position 2, and 100
    // gives 4, which is clamped to 3, the last position.
    const double p = std::trunc((image->GetValue() - record.Minimum) / step);
    if (std::isfinite(p))
      position = std::clamp(p, 0.0, static_cast<double>(steps - 1));
  }
  bar->SetRange(0, steps - 1);
  bar->SetPosition(static_cast<int>(position));
  // Set last, once the position is in place. For a newly built bar this is also where the handler
  // is first attached, so a bar without an image sends nothing.
  bar->OnChange = [this](TObject *sender) { ScrollBarValueModified(sender); };
}

// --- values ---------------------------------------------------------------------------------

void TFrameDeviceControl::SendValue(const SDCFrameControl &r, double value) {
  // Built from the inside out: the value goes into the property block, the property's name and
  // that block into the device block, and the device's name and that block into the message.
  auto *m = new STCPIPSerialBlock(tcpSetParsCFG);
  SSerialBlock property(12);
  property.Pack({SSerialBlock(9, value)});
  SSerialBlock device(13);
  device.Pack({SSerialBlock(11, r.Property), property});
  m->Pack({SSerialBlock(11, r.Device), device});
  m->Finalize();
  SendFrameMessage(Sender, m);
}

void TFrameDeviceControl::SpinEditValueModified(TObject *sender) {
  // The cast holds because RecordOf returns only a record whose Control is the sender, and
  // BuildControls attaches this handler to spin edits alone.
  if (SDCFrameControl *r = RecordOf(sender))
    SendValue(*r, static_cast<SSpinEdit *>(r->Control)->GetValue());
}

void TFrameDeviceControl::ComboBoxValueModified(TObject *sender) {
  SDCFrameControl *r = RecordOf(sender);
  if (!r)
    return;
  // The item the box's text names; typed text that names none chooses nothing.
  auto *combo = static_cast<TComboBox *>(r->Control);
  const std::string text = combo->Text();
  int index = combo->ItemIndex();
  // The current index is trusted only if its item still has the box's text. Otherwise the items
  // are searched, and the first of several equal ones wins.
  if (index < 0 || combo->Items()[index] != text) {
    index = -1;
    for (int i = 0; i < combo->Items().Count() && index < 0; ++i)
      if (combo->Items()[i] == text)
        index = i;
  }
  if (index >= 0)
    SendValue(*r, index);
}

void TFrameDeviceControl::ActionButtonValueModified(TObject *sender) {
  // The value comes from the record and not from the property, so the button works the same
  // whether or not an image was found.
  if (SDCFrameControl *r = RecordOf(sender))
    SendValue(*r, r->Value);
}

void TFrameDeviceControl::ScrollBarValueModified(TObject *sender) {
  SDCFrameControl *r = RecordOf(sender);
  if (!r)
    return;
  // Must be the same step count as in UpdateActionControl, or a position would stand for different
  // values when shown and when sent. For 0 to 100 in 4 steps, positions 0 to 3 send 0, 25, 50 and
  // 75.
  const int32_t steps = Positions(*r);
  const int position = std::clamp(static_cast<TScrollBar *>(r->Control)->Position(), 0, steps - 1);
  // Positions 0 .. steps - 1: the maximum itself is never sent.
  r->Value = r->Minimum + (r->Maximum - r->Minimum) * position / steps;
  // The value was stored in the record first, so a list sent later carries the bar's last setting.
  SendValue(*r, r->Value);
}

// Sends the complete list, even when it is empty, which is how "Delete all" takes effect beyond
// this panel.
void TFrameDeviceControl::SendControlList() {
  SCustomControls list;
  for (const SDCFrameControl &r : Records)
    list.Controls.push_back(static_cast<const SCustomControl &>(r));
  SSerialBlock item(ControlListItem);
  list.WriteToBlock(item, false);
  auto *m = new STCPIPSerialBlock(tcpSetParsCFG);
  m->Pack({item});
  m->Finalize();
  SendFrameMessage(Sender, m);
}

// --- the menus ------------------------------------------------------------------------------

void TFrameDeviceControl::AddControlClick(TObject *sender) {
  const auto *item = dynamic_cast<TMenuItem *>(sender);
  // A sender that is not a menu item is treated as a request to add.
  if (item && item->Tag() == 1) {
    ClearControls();
    SendControlList();
    return;
  }
  std::string text, name;
  {
    // The braces end the picker's life before the options dialog opens, so only the two strings
    // are carried over.
    TNewVariable picker(this);
    picker.FilterMask = 0x2; // writable device properties only
    picker.FillItems(SpecImage, nullptr);
    if (picker.Execute() != mrOk)
      return;
    text = picker.PropertyName;
    name = picker.GetVariableName();
  }
  // "property@device"; without "@" both stay empty.
  std::string device, property;
  SplitAtSign(text, device, property);
  const SPropImage *image = SpecImage ? SpecImage->FindPropImage(device, property) : nullptr;
  // A name that did not split, or a property SpecImage does not know, ends the command with the
  // list unchanged.
  if (!image)
    return;
  SCustomControl record;
  // Kind 0 becomes a combo box or a spin edit, depending on the property. These are the starting
  // values given to the options dialog.
  record.Kind = 0;
  record.Device = device;
  record.Property = property;
  record.Label = name;
  record.Steps = 2;
  {
    TFormDeviceControlOptions options(this, image, record);
    options.CenterOver(FormOf(this));
    // Only OK adds the control; Cancel leaves the list as it was.
    if (options.ShowModal() != mrOk)
      return;
  }
  // The record must be in the list before it is sent, because SendControlList reads Records.
  AddControl(record);
  SendControlList();
}

// One menu serves all the controls and its item does not say which was clicked, so the control is
// found by the recorded mouse position. The first one that contains the point is deleted.
void TFrameDeviceControl::DeleteControlClick(TObject *) {
  for (std::size_t k = 0; k < Records.size(); ++k) {
    const TControl *c = Records[k].Control;
    if (!c)
      continue;
    // The control's rectangle in frame coordinates, its edges included.
    const int left = c->Left() + Panel->Left(), top = c->Top() + Panel->Top();
    if (MouseX >= left && MouseX <= left + c->Width() && MouseY >= top && MouseY <= top + c->Height()) {
      DropControls(Records[k]);
      // Only after DropControls, since the record holds the only pointers used to release its
      // controls.
      Records.erase(Records.begin() + static_cast<std::ptrdiff_t>(k));
      // Renumbers the tags: with record 1 of four gone, tags 2 and 3 become 1 and 2. Without this
      // RecordOf would reject events from the controls that moved up. The loop then ends, as its
      // indices no longer fit.
      LayoutControls();
      SendControlList();
      return;
    }
  }
}

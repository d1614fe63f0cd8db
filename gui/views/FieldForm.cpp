#include "gui/views/FieldForm.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/views/InstrumentControls.h"
#include "model/SpecImage.h"
#include "platform/vcl/Messages.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <cmath>

using namespace instrument;

// ---- the state record ----

namespace {
bool DeserializeValues(SSerialBlock &b, std::vector<double> &v) { return DeserializeDoubleVector(b, v, true); }
bool DeserializeValues(SSerialBlock &b, std::vector<int32_t> &v) { return DeserializeIntVector(b, v, true); }
} // namespace

namespace SFieldController {

void SFieldFormOptions::Read(const std::vector<SSerialBlock> &items) {
  for (const SSerialBlock &item : items) {
    if (item.Tag < 0 || item.Tag >= kItems)
      continue;
    bool ok = true;
    SSerialBlock copy = item;
    auto vec3 = [&](auto &v) {
      std::remove_reference_t<decltype(v)> read;
      ok = DeserializeValues(copy, read);
      if (ok) {
        if (read.size() > 3)
          read.resize(3);
        v = read;
      }
    };
    switch (item.Tag) {
    case 0: Caption = item.Data; break;
    case 1: ok = item.GetValue(State); break;
    case 2: ok = item.GetValue(Status); break;
    case 3: ok = item.GetValue(Capabilities); break;
    case 4: ok = item.GetValue(Field); break;
    case 5: ok = item.GetValue(Units); break;
    case 6: ok = item.GetValue(ControlEnabled); break;
    case 7: ok = item.GetValue(Polarity); break;
    case 8: ok = item.GetValue(Minimum); break;
    case 9: ok = item.GetValue(Maximum); break;
    case 10: vec3(Reserved); break;
    case 11: vec3(IncrementsA); break;
    case 12: vec3(IncrementsB); break;
    case 13: ok = item.GetValue(ChargeRate); break;
    case 14: ok = item.GetValue(RateUnits); break;
    case 15: {
      std::vector<double> read;
      ok = DeserializeDoubleVector(copy, read, true);
      if (ok)
        Rates = read;
      break;
    }
    case 16: ok = item.GetValue(Heater); break;
    default: break;
    }
    Present[std::size_t(item.Tag)] = ok ? 1 : 2;
    if (ok)
      Flags |= 0x10000;
  }
}

void SFieldFormOptions::ClearPresence() {
  Flags = 0;
  Present.fill(0);
}

} // namespace SFieldController

namespace {

// Calls back when the window is shown, whoever shows it.
class SShowFilter : public QObject {
public:
  explicit SShowFilter(std::function<void()> shown) : shown_(std::move(shown)) {}
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == QEvent::Show)
      shown_();
    return false;
  }

private:
  std::function<void()> shown_;
};

const char *const kUnitLetters[3] = {"T", "G", "A"};

} // namespace

// ---- the window ----

TFormField::TFormField(TComponent *owner, int32_t remoteId, int32_t deviceIndex, const std::string &deviceName)
    : TCVNetForm(owner), deviceIndex_(deviceIndex), deviceName_(deviceName) {
  WindowId = remoteId;
  MainWindow = dynamic_cast<TWinControl *>(owner);
  SetCaption("Field");
  SetDialogBorder(true);
  SetStayOnTop(true);
  SetClientSize(298, 178);
  OnClose = [this](TObject *s, TCloseAction &a) { FormClose(s, a); };
  BuildControls();
  Register();
  SetPicture(ImageLeft, 3);
  SetPicture(ImageRight, 1);
  SetPicture(ImageZero, 5);
  SetPicture(ImageRun, 8);
  showFilter_ = std::make_unique<SShowFilter>([this] {
    if (!registered_ && !closing_)
      Register();
  });
  Widget()->installEventFilter(showFilter_.get());
}

TFormField::~TFormField() {
  if (QWidget *w = Widget())
    w->removeEventFilter(showFilter_.get());
}

void TFormField::BuildControls() {
  BuildPictures();
  auto move = [this](TSpeedButton *b) {
    b->OnClick = [this](TObject *s) { ButtonMoveClick(s); };
    b->OnMouseDown = [this](TObject *s, TMouseButton, TShiftState, int, int) { ButtonMoveMouseDown(s); };
    b->OnMouseUp = [this](TObject *s, TMouseButton, TShiftState, int, int) { ButtonMoveMouseUp(s); };
  };
  ButtonLeft = GroupButton(this, this, 8, 8, 40, "<-", 15, true);
  ButtonRight = GroupButton(this, this, 52, 8, 40, "->", 15, true);
  move(ButtonLeft);
  move(ButtonRight);
  ButtonSetField = GroupButton(this, this, 8, 36, 84, "Set Field", 15, true);
  ButtonSetField->OnClick = [this](TObject *s) { ButtonSetFieldClick(s); };
  ButtonCenter = GroupButton(this, this, 8, 64, 84, "Center", 15, true);
  ButtonCenter->OnClick = [this](TObject *s) { ButtonCenterClick(s); };
  SpButMonitor = GroupButton(this, this, 100, 8, 64, "Monitor", 16, true);
  SpButMonitor->OnClick = [this](TObject *s) { SpButMonitorClick(s); };
  SpeedButtonUnits = Make<TSpeedButton>(this, this, 124, 100, 28, 24);
  SpeedButtonUnits->SetCaption("T");
  TFont bold = *SpeedButtonUnits->Font();
  bold.Style = fsBold;
  SpeedButtonUnits->SetFont(bold);
  SpeedButtonUnits->OnClick = [this](TObject *s) { SpeedButtonUnitsClick(s); };
  ButtonHeater = GroupButton(this, this, 168, 8, 28, "H", 17, true);
  TFont heater = bold;
  heater.Color = clRed;
  ButtonHeater->SetFont(heater);
  ButtonHeater->SetHint("Change heater state");
  ButtonHeater->SetShowHint(true);
  ButtonHeater->OnClick = [this](TObject *s) { ButtonHeaterClick(s); };

  RadioGroupPolarity = Make<TRadioGroup>(this, this, 200, 2, 92, 42);
  RadioGroupPolarity->SetCaption("Polarity");
  RadioGroupPolarity->SetColumns(2);
  RadioGroupPolarity->AddItem("-");
  RadioGroupPolarity->AddItem("+");
  RadioGroupPolarity->OnClick = [this](TObject *s) { RadioGroupPolarityClick(s); };

  EditFieldIndicator = Readout(this, this, 100, 40, 96, 26);
  EditFieldIndicator->SetText("3.25451u");
  Label1 = NewLabel(this, this, 160, 128, "Sweep rate", 80);
  ComboBoxChargeRate = Make<TComboBox>(this, this, 160, 146, 130, 22);
  ComboBoxChargeRate->SetStyle(csDropDownList);
  ComboBoxChargeRate->OnChange = [this](TObject *s) { ComboBoxChargeRateChange(s); };

  GroupBox1 = Make<TGroupBox>(this, this, 200, 48, 92, 74);
  ImageLeft = Make<TImage>(this, GroupBox1, 6, 18, 20, 20);
  ImageRight = Make<TImage>(this, GroupBox1, 30, 18, 20, 20);
  ImageZero = Make<TImage>(this, GroupBox1, 6, 44, 20, 20);
  ImageRun = Make<TImage>(this, GroupBox1, 30, 44, 20, 20);
  ShapeBlink = Make<TShape>(this, GroupBox1, 62, 30, 18, 18);
  ShapeBlink->SetShape(stCircle);
  ShapeBlink->SetBrushColor(clBtnFace);

  CheckBoxLock = Make<TCheckBox>(this, this, 8, 130, 80, 20);
  CheckBoxLock->SetCaption("Lock");

  TimerPolarity = new TTimer(this);
  TimerPolarity->SetInterval(1000);
  TimerPolarity->SetEnabled(false);
  TimerPolarity->OnTimer = [this](TObject *s) { TimerPolarityTimer(s); };

  EditField = new SSpinEdit(this);
  EditField->SetParent(this);
  EditField->SetBounds(8, 96, 110, 28);
  EditField->SetValueType(vtFloat);
  TFont f = *EditField->Font();
  f.Size = 12; // 16 pixels
  EditField->SetFont(f);
  EditField->SetHint("Magnetic Field");
  EditField->SetShowHint(true);
}

void TFormField::BuildPictures() {
  ImageList1 = new TImageList(this, 20, 20);
  auto arrow = [](TCanvas &c, bool right, TColor colour) {
    c.Pen = TPen{colour, 3, psSolid, pmCopy};
    const int tip = right ? 17 : 3, tail = right ? 3 : 17, back = right ? 10 : 10;
    c.MoveTo(tail, 10);
    c.LineTo(tip, 10);
    c.MoveTo(back, 4);
    c.LineTo(tip, 10);
    c.LineTo(back, 16);
  };
  auto disc = [](TCanvas &c, TColor colour) {
    c.Pen = TPen{clGray, 1, psSolid, pmCopy};
    c.Brush = TBrush{colour, bsSolid};
    c.Ellipse(3, 3, 17, 17);
  };
  ImageList1->SetPicture(0, [&](TCanvas &c) { arrow(c, true, clLime); });
  ImageList1->SetPicture(1, [&](TCanvas &c) { arrow(c, true, clGray); });
  ImageList1->SetPicture(2, [&](TCanvas &c) { arrow(c, false, clLime); });
  ImageList1->SetPicture(3, [&](TCanvas &c) { arrow(c, false, clGray); });
  ImageList1->SetPicture(4, [&](TCanvas &c) { disc(c, clLime); });
  ImageList1->SetPicture(5, [&](TCanvas &c) { disc(c, clSilver); });
  ImageList1->SetPicture(6, [&](TCanvas &c) { disc(c, 0x00A5FF); });
  ImageList1->SetPicture(7, [&](TCanvas &c) { disc(c, clRed); });
  ImageList1->SetPicture(8, [&](TCanvas &c) { disc(c, clSilver); });
}

void TFormField::SetPicture(TImage *image, int index) {
  TBitmap *b = image->Picture();
  b->SetSize(20, 20);
  TCanvas *c = b->Canvas();
  c->Brush = TBrush{clBtnFace, bsSolid};
  c->FillRect(TRect{0, 0, 20, 20});
  ImageList1->Draw(c, 0, 0, index);
  image->Invalidate();
  for (auto &p : pictures_)
    if (p.first == image || !p.first) {
      p = {image, index};
      break;
    }
}

int TFormField::Picture(const TImage *image) const {
  for (const auto &p : pictures_)
    if (p.first == image)
      return p.second;
  return -1;
}

// ---- messages ----

void TFormField::SendBlock(STCPIPSerialBlock *block) { SendFrameMessage(Sender, block); }

void TFormField::SetSpecImage(SSpecImage *image, int) { spec_ = image; }

void TFormField::Register() {
  // The device's index now, found by its name (an earlier device may have gone since).
  if (spec_)
    if (const SDeviceImage *d = spec_->FindDevice(deviceName_))
      deviceIndex_ = d->Index;
  SSerialBlock form(15);
  form.Pack({SSerialBlock(0, int32_t(0)), SSerialBlock(1, int32_t(Handle())), SSerialBlock(2, deviceIndex_)});
  auto *m = new STCPIPSerialBlock(tcpPeerThreadConfig);
  m->Pack({SSerialBlock(14, int32_t(0)), form});
  m->Finalize();
  SendBlock(m);
  SendBlock(new STCPIPSerialBlock(tcpPeerThreadConfig, 2, std::string("Form field")));
  registered_ = true;
  SendFormOptions({SSerialBlock(18)});
}

void TFormField::SendProperty(const SSerialBlock &command) { SendFormOptions({command}); }

void TFormField::SendFormOptions(const std::vector<SSerialBlock> &commands) {
  // The first request (18) asks for the state and changes nothing: Observers may send it.
  const bool stateRequest = commands.size() == 1 && commands[0].Tag == 18;
  if (!CanSend() && !stateRequest)
    return;
  SSerialBlock direct(25);
  direct.Pack(commands);
  SSerialBlock device(13);
  device.PackOne(direct);
  auto *m = new STCPIPSerialBlock(tcpSetParsCFG);
  m->Pack({SSerialBlock(11, deviceName_), device});
  m->Finalize();
  SendBlock(m);
}

void TFormField::SetAccessLevel(int32_t level) {
  access_ = level;
  ApplyCapabilities();
  ShowState(options_.State);
}

void TFormField::ApplyAccess() {
  if (CanSend())
    return;
  for (TControl *c : std::initializer_list<TControl *>{ButtonLeft, ButtonRight, ButtonSetField, ButtonCenter,
                                                       SpButMonitor, SpeedButtonUnits, ButtonHeater,
                                                       RadioGroupPolarity, ComboBoxChargeRate, EditField})
    c->SetEnabled(false);
}

// ---- state blocks ----

void TFormField::ProcessBlock(SDataBlock &block) {
  STCPIPSerialBlock message(block);
  std::vector<SSerialBlock> items;
  message.Unpack(items);
  options_.Read(items);
  SFieldController::SFieldFormOptions &o = options_;
  if (o.Has(3))
    ApplyCapabilities();
  if (o.Has(0))
    SetCaption(o.Caption);
  if (o.Has(1) || o.Has(6))
    ShowState(o.State);
  if (o.Has(2)) {
    SpButMonitor->SetDown((o.Status & stMonitor) != 0);
    if ((o.Status & stDown) && lastDirection_ != 16) {
      SetPicture(ImageLeft, 2);
      SetPicture(ImageRight, 1);
      lastDirection_ = 16;
    } else if ((o.Status & stUp) && !(o.Status & stDown) && lastDirection_ != 32) {
      SetPicture(ImageLeft, 3);
      SetPicture(ImageRight, 0);
      lastDirection_ = 32;
    } else if (!(o.Status & (stDown | stUp)) && lastDirection_ != 0) {
      SetPicture(ImageLeft, 3);
      SetPicture(ImageRight, 1);
      lastDirection_ = 0;
    }
  }
  if (o.Has(5)) {
    SpeedButtonUnits->SetCaption(o.Units == 0 ? "T" : o.Units == 2 ? "A" : "G");
    EditField->SetUnit(ToWideString(SpeedButtonUnits->Caption()));
    SetIncrements(true);
    EditField->SetMinValue(o.Minimum);
    EditField->SetMaxValue(o.Maximum);
  }
  if (o.Has(8) || o.Has(9) || o.Has(11) || o.Has(12)) {
    SetIncrements(false);
    EditField->SetMinValue(o.Minimum);
    EditField->SetMaxValue(o.Maximum);
  }
  if (o.Has(4)) {
    const double b = o.Field;
    if (std::fabs(b) < 1e-6)
      EditFieldIndicator->SetText(Printf("%7.5f", b * 1e6) + "u");
    else if (std::fabs(b) < 0.001)
      EditFieldIndicator->SetText(Printf("%7.5f", b * 1e3) + "m");
    else
      EditFieldIndicator->SetText(Printf("%7.4f", b));
    TFont f = *EditFieldIndicator->Font();
    f.Color = o.Polarity == 0 && (o.Capabilities & capPolarity) ? TColor(0x0000FF) : TColor(0x00FF00);
    EditFieldIndicator->SetFont(f);
    lampOn_ = !lampOn_;
    if (o.Status & stBlink) {
      ShapeBlink->SetBrushColor(lampOn_ ? clRed : clBtnFace);
      o.Status &= ~stBlink;
    } else {
      ShapeBlink->SetBrushColor(lampOn_ ? clLime : clBtnFace);
    }
  }
  if (o.Has(7) && (o.Capabilities & capPolarity)) {
    RadioGroupPolarity->SetItemIndex(o.Polarity > 0 ? 1 : o.Polarity < 0 ? 0 : -1);
    RadioGroupPolarity->SetColor(clBtnFace);
    RadioGroupPolarity->SetEnabled(CanSend());
  }
  if (o.Has(15) && o.RateUnits >= 0 && o.RateUnits < 3) {
    const int previous = ComboBoxChargeRate->ItemIndex();
    ComboBoxChargeRate->Items().Clear();
    for (double rate : o.Rates)
      ComboBoxChargeRate->Items().Add(FormatValueWithUnit(rate, RateUnit(), fvAutoPrefix | fvDigitIsCount, 5, true));
    const int n = ComboBoxChargeRate->Items().Count();
    if (n > 0)
      ComboBoxChargeRate->SetItemIndex(std::clamp(previous, 0, n - 1));
    if (n > 0 && o.Rates[0] * 0.5 > o.ChargeRate)
      ComboBoxChargeRateChange(ComboBoxChargeRate);
  }
  if (o.Has(16))
    ButtonHeater->SetDown(o.Heater != 0);
  ApplyAccess();
  o.ClearPresence();
}

void TFormField::ApplyCapabilities() {
  const int32_t c = options_.Capabilities;
  RadioGroupPolarity->SetEnabled((c & capPolarity) != 0);
  ButtonHeater->SetEnabled((c & capHeater) != 0);
  SpButMonitor->SetEnabled((c & capMonitor) != 0);
  ButtonLeft->SetEnabled((c & capMove) != 0);
  ButtonRight->SetEnabled((c & capMove) != 0);
  ApplyAccess();
}

void TFormField::SetIncrements(bool unitsChange) {
  const int32_t u = options_.Units;
  const std::vector<double> &a = options_.IncrementsA, &b = options_.IncrementsB;
  if (u < 0 || std::size_t(u) >= a.size() || std::size_t(u) >= b.size())
    return; // no entry for this unit
  EditField->SetMinIncrement(unitsChange ? a[std::size_t(u)] : b[std::size_t(u)]);
  EditField->SetIncrement(unitsChange ? b[std::size_t(u)] : a[std::size_t(u)]);
}

std::string TFormField::RateUnit() const {
  const int32_t r = options_.RateUnits;
  return std::string(r >= 0 && r < 3 ? kUnitLetters[r] : "") + "/s";
}

void TFormField::ShowState(int32_t s) {
  const int32_t p = options_.Polarity, c = options_.Capabilities;
  const bool e = options_.ControlEnabled == 1, move = (c & capMove) != 0;
  TimerPolarity->SetEnabled(p == 0 && (c & capPolarity) && s == 1);
  RadioGroupPolarity->SetEnabled((c & capPolarity) && (e || p == 0));
  switch (s) {
  case 0:
    SetPicture(ImageZero, 5);
    SetPicture(ImageRun, 8);
    for (TSpeedButton *b : {ButtonSetField, ButtonCenter}) {
      b->SetDown(false);
      b->SetEnabled(e);
    }
    if (move)
      for (TSpeedButton *b : {ButtonLeft, ButtonRight}) {
        b->SetDown(false);
        b->SetEnabled(e);
      }
    break;
  case 1:
    if (!Visible())
      Show();
    for (TSpeedButton *b : {ButtonSetField, ButtonCenter, ButtonLeft, ButtonRight})
      b->SetEnabled(false);
    break;
  case 2:
    SetPicture(ImageZero, 4);
    ButtonSetField->SetEnabled(false);
    if (move) {
      ButtonLeft->SetEnabled(false);
      ButtonRight->SetEnabled(false);
    }
    ButtonCenter->SetEnabled(true);
    ButtonCenter->SetDown(true);
    break;
  case 3:
    ButtonSetField->SetEnabled(false);
    ButtonCenter->SetEnabled(false);
    if (move) {
      ButtonLeft->SetEnabled(false);
      ButtonLeft->SetDown(false);
      ButtonRight->SetDown(CheckBoxLock->Checked());
    }
    break;
  case 4:
    ButtonSetField->SetEnabled(false);
    ButtonCenter->SetEnabled(false);
    if (move) {
      ButtonRight->SetEnabled(false);
      ButtonRight->SetDown(false);
      ButtonLeft->SetDown(CheckBoxLock->Checked());
    }
    break;
  case 5:
    SetPicture(ImageRun, 6);
    break;
  case 6:
    SetPicture(ImageRun, 7);
    ButtonCenter->SetEnabled(false);
    if (move) {
      ButtonLeft->SetEnabled(false);
      ButtonRight->SetEnabled(false);
    }
    ButtonSetField->SetEnabled(true);
    ButtonSetField->SetDown(true);
    break;
  default:
    break;
  }
  ApplyAccess();
}

// ---- handlers ----

bool TFormField::MoveAllowed() const {
  return !(options_.Polarity == 0 && (options_.Capabilities & capPolarity));
}

void TFormField::ButtonMoveMouseDown(TObject *sender) {
  if (CheckBoxLock->Checked() || !MoveAllowed())
    return;
  SendProperty(SSerialBlock(sender == ButtonLeft ? 8 : 7));
}

void TFormField::ButtonMoveMouseUp(TObject *) { SendProperty(SSerialBlock(4)); }

void TFormField::ButtonMoveClick(TObject *sender) {
  if (!CheckBoxLock->Checked() || !MoveAllowed())
    return;
  auto *b = static_cast<TSpeedButton *>(sender);
  SendProperty(SSerialBlock(b->Down() ? (b == ButtonLeft ? 8 : 7) : 4));
}

void TFormField::ButtonSetFieldClick(TObject *) {
  SendProperty(ButtonSetField->Down() ? SSerialBlock(10, EditField->GetValue()) : SSerialBlock(4));
}

void TFormField::ButtonCenterClick(TObject *) { SendProperty(SSerialBlock(ButtonCenter->Down() ? 5 : 4)); }

void TFormField::SpButMonitorClick(TObject *) {
  if (options_.ControlEnabled == 1)
    SendProperty(SSerialBlock(SpButMonitor->Down() ? 13 : 12));
}

void TFormField::SpeedButtonUnitsClick(TObject *) {
  const int32_t u = options_.Units;
  SendFormOptions({SSerialBlock(15, int32_t(u == 0 ? 2 : u == 2 ? 1 : 0))});
}

void TFormField::ButtonHeaterClick(TObject *) { SendProperty(SSerialBlock(ButtonHeater->Down() ? 16 : 17)); }

void TFormField::RadioGroupPolarityClick(TObject *) {
  RadioGroupPolarity->SetEnabled(false);
  RadioGroupPolarity->SetColor(clBtnFace);
  TimerPolarity->SetEnabled(false);
  SendProperty(SSerialBlock(0, int32_t(RadioGroupPolarity->ItemIndex() == 1 ? 1 : -1)));
}

void TFormField::ComboBoxChargeRateChange(TObject *) {
  // A text that does not read as a rate sends nothing: a magnet never gets a rate of 0 by mistake.
  const double rate = ParseValueWithUnitOr(ComboBoxChargeRate->Text().c_str(), RateUnit(), NAN);
  if (std::isfinite(rate))
    SendProperty(SSerialBlock(14, rate));
}

void TFormField::TimerPolarityTimer(TObject *) {
  RadioGroupPolarity->SetColor(blink_ ? TColor(0xFFFFFF) : clBtnFace);
  blink_ = !blink_;
}

void TFormField::FormClose(TObject *, TCloseAction &action) {
  closing_ = true;
  SendBlock(new STCPIPSerialBlock(tcpPeerThreadConfig, 13, int32_t(Handle())));
  registered_ = false;
  if (MainWindow)
    PostMessage(MainWindow, WM_CHILDWINDOW, WPARAM(uint32_t(WindowId)), LPARAM(cwcDirectControl));
  action = caHide;
  closing_ = false;
}

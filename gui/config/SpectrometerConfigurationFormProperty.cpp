// The configuration window's property page: one device property's value, limits, increment,
// appearance, scale and load/unload actions, each edit sent at once to the property by its index
// under its device's name; the page shows what the engine's broadcast brings back.
#include "gui/config/SpectrometerConfigurationForm.h"

#include "components/ControlSetup.h"
#include "components/SpinEdit.h"
#include "core/DataBlock.h"
#include "core/ValueWithUnit.h"
#include "model/SpecImage.h"
#include "platform/vcl/CheckBox.h"

#include <QString>

#include <cmath>
#include <cstdio>

namespace {

// The size is passed along, so a zero byte inside the text does not cut it short.
std::wstring Wide(const std::string &s) {
  return QString::fromUtf8(s.data(), qsizetype(s.size())).toStdWString();
}

// Makes a label of fixed size; the owner frees it, so most callers drop the returned pointer. The
// hint is switched on only when its text is not empty.
TLabel *Label(TComponent *owner, TWinControl *parent, const char *text, int left, int top, const char *hint = "") {
  auto *l = new TLabel(owner);
  l->SetParent(parent);
  l->SetCaption(text);
  l->SetBounds(left, top, 150, 15);
  if (*hint) {
    l->SetHint(hint);
    l->SetShowHint(true);
  }
  return l;
}

// Makes a drop-down whose entries cannot be typed over. Callers use the entry's index as the
// stored value, so the order of the items matters and must not be changed alone.
TComboBox *ChoiceBox(TComponent *owner, TWinControl *parent, const char *name, std::initializer_list<const char *> items,
                     int left, int top, int width) {
  auto *c = new TComboBox(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetStyle(csDropDownList);
  c->SetBounds(left, top, width, 21);
  for (const char *i : items)
    c->Items().Add(i);
  // The first entry is selected before the caller attaches a handler, so building the page sends
  // nothing.
  c->SetItemIndex(0);
  return c;
}

int32_t Truncated(double v) {
  // Only NaN differs from itself; it becomes 0, since converting it to an integer is undefined.
  if (!(v == v))
    return 0;
  // The limits are applied while the number is still a double, because a cast from outside the
  // int32 range is undefined.
  return int32_t(std::fmax(-2147483648.0, std::fmin(2147483647.0, std::trunc(v))));
}

// Places of the on-demand editors.
constexpr int kValueLeft = 64, kValueTop = 29, kLoadTop = 80, kUnloadTop = 170;

} // namespace

// Creates the controls that every property uses. The editors of the value, the load value and the
// unload value are not made here, because their kind depends on the property; EnsureEditor makes
// them when ShowPropertyEditor first needs them.
void TSpectrometerConfiguration::BuildPropertyPage() {
  pcPropertySettings = new TPageControl(this);
  pcPropertySettings->SetName("pcPropertySettings");
  pcPropertySettings->SetParent(Pages[pgProperty]);
  pcPropertySettings->SetAlign(alClient);
  auto tab = [this](const char *name, const char *caption) {
    auto *t = new TTabSheet(this);
    t->SetName(name);
    t->SetCaption(caption);
    t->SetPageControl(pcPropertySettings);
    return t;
  };
  tsPropValue = tab("tsPropValue", "Value");
  tsScale = tab("tsScale", "Scale");
  tsLoadSave = tab("tsLoadSave", "Load/Unload");

  // Shared maker of the limit, increment and scale editors. They all report to
  // EditPropValueModified, which tells them apart by comparing the sender with the member
  // pointers, so each result must be stored in its member.
  auto spin = [this](TWinControl *parent, int left, int top, int width) {
    SSpinEdit *e = CreateFloatSpinEdit(parent, left, top, width, 21, L"", 0, 0, 0, 1e-20, 0.001);
    e->SetAbsolutePrecision(true);
    e->SetLastSignificantDigit(-10);
    SetEventAndHint(e, [this](TObject *s) { EditPropValueModified(s); }, "");
    return e;
  };
  // The value tab.
  Label(this, tsPropValue, "Current value", kValueLeft, 13);
  Label(this, tsPropValue, "Minimum value", 64, 61);
  EditPropMin = spin(tsPropValue, 64, 77, 121);
  EditPropMin->SetName("EditPropMin");
  Label(this, tsPropValue, "Maximum value", 64, 109);
  EditPropMax = spin(tsPropValue, 64, 125, 121);
  EditPropMax->SetName("EditPropMax");
  Label(this, tsPropValue, "Appearence", 8, 158);
  // Index 1, Hidden, stands for bit 0x2 of the type flags; PropertyTypeChange and
  // ShowPropertyEditor both rely on this order.
  ComboBoxAppearence = ChoiceBox(this, tsPropValue, "ComboBoxAppearence", {"Visible", "Hidden"}, 80, 155, 105);
  Label(this, tsPropValue, "Increment", 64, 203, "Increment of values in GUI controls");
  EditPropIncrement = spin(tsPropValue, 64, 219, 121);
  EditPropIncrement->SetName("EditPropIncrement");
  btnReset = new TButton(this);
  btnReset->SetName("btnReset");
  btnReset->SetParent(tsPropValue);
  btnReset->SetCaption("reset");
  btnReset->SetBounds(8, 219, 50, 21);
  btnReset->OnClick = [this](TObject *s) { btnResetClick(s); };
  // This box and CheckBoxUseScale2 on the scale tab show the same tfConversion flag. Either one
  // may be clicked, and ShowPropertyEditor sets both.
  cbUseScale1 = new TCheckBox(this);
  cbUseScale1->SetName("cbUseScale1");
  cbUseScale1->SetParent(tsPropValue);
  cbUseScale1->SetCaption("Use scale");
  cbUseScale1->SetHint("Change relation between input value and set value");
  cbUseScale1->SetShowHint(true);
  cbUseScale1->SetBounds(64, 250, 121, 18);
  lNativeValue = new TLabel(this);
  lNativeValue->SetName("lNativeValue");
  lNativeValue->SetParent(tsPropValue);
  lNativeValue->SetCaption("Set value:");
  lNativeValue->SetBounds(8, 276, 190, 15);

  // The scale tab.
  CheckBoxUseScale2 = new TCheckBox(this);
  CheckBoxUseScale2->SetName("CheckBoxUseScale2");
  CheckBoxUseScale2->SetParent(tsScale);
  CheckBoxUseScale2->SetCaption("Use scale");
  CheckBoxUseScale2->SetBounds(8, 8, 150, 18);
  Label(this, tsScale, "Unit", 8, 38, "Unit of the input values");
  EditScaleUnit = new TEdit(this);
  EditScaleUnit->SetName("EditScaleUnit");
  EditScaleUnit->SetParent(tsScale);
  EditScaleUnit->SetBounds(88, 34, 95, 21);
  EditScaleUnit->SetText("?");
  Label(this, tsScale, "Scale type", 8, 66, "Ralation between device (set) and input (scaled) values ");
  // Index 0 is sent as tfLinear and index 1 as tfTable.
  cbScaleType = ChoiceBox(this, tsScale, "cbScaleType", {"Linear", "Table based"}, 88, 62, 95);
  auto *linear = new TGroupBox(this);
  linear->SetParent(tsScale);
  linear->SetCaption("Linear scale");
  linear->SetBounds(4, 94, 190, 120);
  Label(this, linear, "[Set value] =", 6, 18);
  Label(this, linear, "A * [Input value] + B", 16, 34);
  // The labels and editors of A and B belong to the tab and not to the group box, so their
  // positions count from the tab's corner. The box spans 94 to 214 vertically, which puts the rows
  // at 162 and 186 inside its frame.
  Label(this, tsScale, "A", 70, 165);
  Label(this, tsScale, "B", 70, 189);
  EditScaleA = spin(tsScale, 88, 162, 95);
  EditScaleA->SetName("EditScaleA");
  EditScaleB = spin(tsScale, 88, 186, 95);
  EditScaleB->SetName("EditScaleB");
  Label(this, tsScale, "Conversion table file", 8, 222, "Two columns: device (set) values,  input (scaled) values");
  eScaleTableFile = new TEdit(this);
  eScaleTableFile->SetName("eScaleTableFile");
  eScaleTableFile->SetParent(tsScale);
  eScaleTableFile->SetBounds(8, 238, 175, 21);
  auto *hint = new TMemo(this);
  hint->SetParent(tsScale);
  hint->SetReadOnly(true);
  hint->SetBounds(8, 266, 190, 70);
  // Set as one text, so the memo opens on its first line.
  hint->SetText("Hint: Use scale to convert values \ndisplayed in the program (input values) \n"
                "to the values sent to the device (set \nvalue).");

  // The load/unload tab.
  Label(this, tsLoadSave, "On configuration load", 8, 8);
  // The index is stored in bits 4 to 7 of the type flags; index 2, Set value, is the one that
  // enables the load value editor.
  ComboBoxConfigLoad = ChoiceBox(this, tsLoadSave, "ComboBoxConfigLoad", {"Do nothing", "Load from device ", "Set value"},
                                 8, 24, 175);
  Label(this, tsLoadSave, "Load value", 64, 64);
  Label(this, tsLoadSave, "On configuration unload", 8, 108);
  // The index is stored in bits 8 to 11 of the type flags. Here Set value is index 1, not 2 as in
  // the load list.
  ComboBoxConfigUnload = ChoiceBox(this, tsLoadSave, "ComboBoxConfigUnload", {"Do nothing", "Set value"}, 8, 124, 175);
  Label(this, tsLoadSave, "Unload value", 64, 154);

  // These choices and the check boxes below each change one part of the type flags, so they share
  // a handler that rewrites the flags word.
  for (TComboBox *c : {ComboBoxAppearence, ComboBoxConfigLoad, ComboBoxConfigUnload})
    c->OnChange = [this](TObject *s) { PropertyTypeChange(s); };
  for (TCheckBox *c : {cbUseScale1, CheckBoxUseScale2})
    c->OnClick = [this](TObject *s) { PropertyTypeChange(s); };
  // The scale type is also part of the flags, but EditPropValueModified handles it;
  // PropertyTypeChange ignores this sender.
  cbScaleType->OnChange = [this](TObject *s) { EditPropValueModified(s); };
  // A text goes out when its edit is left (or Enter is pressed), not at every key.
  for (TEdit *e : {EditScaleUnit, eScaleTableFile}) {
    e->OnExit = [this](TObject *s) { EditPropValueModified(s); };
    // Enter sends the text while the focus stays in the edit. Leaving the edit afterwards sends
    // nothing more, because the handler compares the text with the last one sent.
    e->OnKeyDown = [this](TObject *s, uint16_t &key, TShiftState) {
      if (key == VK_RETURN)
        EditPropValueModified(s);
    };
  }
}

// Makes sure the editor is of the wanted kind, a combo box for a list or a spin edit for a number.
// The pointer comes by reference, so the caller's member follows a replacement. An editor of the
// right kind is returned untouched; a new one is still empty, and the caller has to fill it.
TWinControl *TSpectrometerConfiguration::EnsureEditor(TWinControl *&editor, bool list, TWinControl *parent, int left,
                                                      int top) {
  // A missing editor also gives false here, which is why the next test checks the pointer first.
  const bool isList = dynamic_cast<TComboBox *>(editor) != nullptr;
  if (editor && isList != list) {
    // The old control is destroyed and the pointer cleared, so the block below builds the other
    // kind. Copies of the old pointer must not be used after this call.
    delete editor;
    editor = nullptr;
  }
  if (!editor) {
    if (list) {
      auto *c = new TComboBox(this);
      c->SetParent(parent);
      c->SetStyle(csDropDownList);
      c->SetBounds(left, top, 121, 21);
      // A list entry goes through ComboBoxValueChange, which sends its index; the spin edit below
      // goes through EditPropValueModified.
      c->OnChange = [this](TObject *s) { ComboBoxValueChange(s); };
      editor = c;
    } else {
      SSpinEdit *e = CreateSpinEdit(parent, left, top, 121, 21);
      SetEventAndHint(e, [this](TObject *s) { EditPropValueModified(s); }, "");
      e->SetLayout(slRightWithUnit);
      editor = e;
    }
  }
  return editor;
}

// A load or unload value can be edited only while its action is Set value. Both editors may still
// be missing, as they are made on demand.
void TSpectrometerConfiguration::EnableLoadEditors() {
  if (EditLoadValue)
    EditLoadValue->SetEnabled(ComboBoxConfigLoad->ItemIndex() == 2);
  if (EditUnloadValue)
    EditUnloadValue->SetEnabled(ComboBoxConfigUnload->ItemIndex() == 1);
}

// Brings the page in line with the property. With full set every field is refreshed, otherwise
// only those whose item is marked in Changed, so an edit in progress elsewhere on the page is left
// alone. A property that cannot be written only updates the read value's text.
void TSpectrometerConfiguration::ShowPropertyEditor(SPropImage *p, int full) {
  if (!p)
    return;
  if (!p->IsWritable()) {
    eReadValue->SetText(FormatValueWithUnit(p->GetValue(), p->GetUnit(), fvAutoPrefix, p->SignificantDigit, true));
    return;
  }
  // While this flag is set, EditedProperty returns null, so handlers fired by the filling send
  // nothing back. There is no return between here and the reset at the end; one added in between
  // would leave the page deaf to edits.
  filling_ = true;
  auto changed = [&](int code) { return full || p->Changed[code] != 0; };
  // The flags decide the kind of the editors and what is enabled, so a change of them refreshes
  // all the fields below.
  bool retype = changed(SPropImage::piTypeFlags);
  const int32_t t = p->TypeFlags;
  const bool list = p->IsList();
  const std::wstring unit = Wide(p->GetUnit());
  if (retype) {
    for (SSpinEdit *e : {EditPropMin, EditPropMax})
      e->SetBkgColor(list ? clBtnFace : clWindow);
    // A list's range is simply its entry numbers, so its limits and increment are shown disabled.
    for (SSpinEdit *e : {EditPropMin, EditPropMax, EditPropIncrement})
      e->SetEnabled(!list);
    ComboBoxAppearence->SetItemIndex((t & 0x2) ? 1 : 0);
    // Each action takes four bits. Flags of 0x120 give 2 for the load action and 1 for the unload
    // action, which is Set value in both lists.
    ComboBoxConfigLoad->SetItemIndex((t >> 4) & 0xF);
    ComboBoxConfigUnload->SetItemIndex((t >> 8) & 0xF);
    cbUseScale1->SetChecked(t & SPropImage::tfConversion);
    CheckBoxUseScale2->SetChecked(t & SPropImage::tfConversion);
    for (SSpinEdit *e : {EditScaleA, EditScaleB})
      e->SetEnabled(!list && (t & SPropImage::tfLinear));
    // With neither flag set, the scale type keeps the choice it had.
    if (t & SPropImage::tfLinear)
      cbScaleType->SetItemIndex(0);
    else if (t & SPropImage::tfTable)
      cbScaleType->SetItemIndex(1);
  }
  if (list) {
    // The entries are rebuilt only when the texts or the type change, because clearing a combo box
    // also loses its selection.
    if (retype || changed(SPropImage::piListTexts)) {
      // An empty list gives -1 here, which fmax raises to 0; three texts give limits of 0 and 2.
      const double last = double(p->ListTexts.size()) - 1;
      SetupSpinEdit(EditPropMin, 0, L"", 0, 0, std::fmax(0, last), 0, 0);
      SetupSpinEdit(EditPropMax, std::fmax(0, last), L"", 0, 0, std::fmax(0, last), 0, 0);
      // The rebuilt combo boxes have no selection, so all three values must be set again even if
      // they did not change.
      retype = true;
      // The reference to the member pointer lets EnsureEditor replace the editor itself and not a
      // copy of its address.
      struct SPlace {
        TWinControl *&Editor;
        TWinControl *Parent;
        int Top;
      };
      for (SPlace place : {SPlace{EditPropValue, tsPropValue, kValueTop}, SPlace{EditLoadValue, tsLoadSave, kLoadTop},
                           SPlace{EditUnloadValue, tsLoadSave, kUnloadTop}}) {
        // The cast holds because EnsureEditor returns a combo box whenever a list is asked for.
        auto *c = static_cast<TComboBox *>(EnsureEditor(place.Editor, true, place.Parent, kValueLeft, place.Top));
        c->Items().Clear();
        for (const std::string &item : p->ListTexts)
          c->Items().Add(item);
      }
    }
    const int count = int(p->ListTexts.size());
    // Turns a stored number into an entry index; whatever lies outside the list falls back to the
    // first entry. With three texts, 2.7 gives 2, while 5, -1 and NaN give 0.
    auto entry = [count](double v) {
      const int32_t i = Truncated(v);
      return v >= 0 && i < count ? int(i) : 0;
    };
    // An editor that is missing or of the other kind gives null and is skipped below.
    auto *value = dynamic_cast<TComboBox *>(EditPropValue);
    auto *load = dynamic_cast<TComboBox *>(EditLoadValue);
    auto *unload = dynamic_cast<TComboBox *>(EditUnloadValue);
    if (value && (retype || changed(SPropImage::piValue))) {
      value->SetItemIndex(int(Truncated(p->GetValue())));
      lNativeValue->SetCaption("Set value: " + std::to_string(Truncated(p->Value)));
    }
    if (load && (retype || changed(SPropImage::piStoredValue)))
      load->SetItemIndex(entry(p->StoredValue));
    if (unload && (retype || changed(SPropImage::piSecondStoredValue)))
      unload->SetItemIndex(entry(p->SecondStoredValue));
  } else {
    // This has to come before the setups, since the editor may be missing or still be the combo
    // box of a list shown earlier.
    EnsureEditor(EditPropValue, false, tsPropValue, kValueLeft, kValueTop);
    if (retype || changed(SPropImage::piMinimum))
      SetupSpinEditFromProp(EditPropMin, p, p->GetMinLimit(), true);
    if (retype || changed(SPropImage::piMaximum))
      SetupSpinEditFromProp(EditPropMax, p, p->GetMaxLimit(), true);
    // The editor gets GetValue, the value in input units, and the caption below gets the raw Value
    // with the device's own unit. Without a scale the two may read the same.
    if (retype || changed(SPropImage::piValue)) {
      SetupSpinEditFromProp(EditPropValue, p, p->GetValue(), false);
      lNativeValue->SetCaption("Set value: " +
                               FormatValueWithUnit(p->Value, p->Unit, fvAutoPrefix, p->SignificantDigit, true));
    }
    EnsureEditor(EditLoadValue, false, tsLoadSave, kValueLeft, kLoadTop);
    EnsureEditor(EditUnloadValue, false, tsLoadSave, kValueLeft, kUnloadTop);
    if (retype || changed(SPropImage::piStoredValue))
      SetupSpinEditFromProp(EditLoadValue, p, p->GetLoadValue(), false);
    if (retype || changed(SPropImage::piSecondStoredValue))
      SetupSpinEditFromProp(EditUnloadValue, p, p->GetUnloadValue(), false);
  }
  // The increment and the scale, for both kinds (a list's page keeps no other property's).
  if (retype || changed(SPropImage::piStep))
    SetupSpinEdit(EditPropIncrement, p->Step, unit, p->SignificantDigit, 0, p->GetMaxLimit(), 0, 0);
  // The shown text is remembered, so leaving the edit without a change is not taken for an edit.
  if (retype || changed(SPropImage::piDisplayUnit))
    EditScaleUnit->SetText(unitText_ = p->DisplayUnit);
  // A and B are the coefficients from display to device units, as the tab's formula says: with A =
  // 2 and B = 1, an input of 3 is set as 7.
  if (retype || changed(SPropImage::piLinearConversion) || changed(SPropImage::piLinearConversionInverse)) {
    EditScaleA->SetValue(p->Factor[SPropImage::kDisplayUnits][SPropImage::kDeviceUnits]);
    EditScaleB->SetValue(p->Offset[SPropImage::kDisplayUnits][SPropImage::kDeviceUnits]);
  }
  // The annotation item carries the name of the conversion table file.
  if (retype || changed(SPropImage::piAnnotation))
    eScaleTableFile->SetText(tableText_ = p->Annotation);
  // Comes last, because it reads the action choices set above and acts on editors that may have
  // just been created.
  EnableLoadEditors();
  filling_ = false;
}

// The gate that the edit handlers pass first. It returns null while the page is being filled, when
// no property is selected, or when there is no device, so a caller that gets a property may use
// the device without testing it.
SPropImage *TSpectrometerConfiguration::EditedProperty(SDeviceImage *&device) const {
  device = nullptr;
  SPropImage *p = filling_ ? nullptr : GetSelectedProperty(&device);
  return device ? p : nullptr;
}

// Starts from the property's current flags, replaces only the part that belongs to the sender and
// sends the whole word. The local property is not changed here.
void TSpectrometerConfiguration::PropertyTypeChange(TObject *sender) {
  SDeviceImage *d = nullptr;
  SPropImage *p = EditedProperty(d);
  if (!p)
    return;
  int32_t t = p->TypeFlags;
  // The old four bits are cleared before the new index goes in: flags of 0x120 with index 1 chosen
  // become 0x110, and the unload action stays.
  if (sender == ComboBoxConfigLoad)
    t = (t & ~0xF0) | ((ComboBoxConfigLoad->ItemIndex() & 0xF) << 4);
  else if (sender == ComboBoxConfigUnload)
    t = (t & ~0xF00) | ((ComboBoxConfigUnload->ItemIndex() & 0xF) << 8);
  else if (sender == ComboBoxAppearence)
    t = ComboBoxAppearence->ItemIndex() == 1 ? t | 0x2 : t & ~0x2;
  else if (sender == cbUseScale1 || sender == CheckBoxUseScale2)
    t = static_cast<TCheckBox *>(sender)->Checked() ? t | SPropImage::tfConversion : t & ~SPropImage::tfConversion;
  else
    return;
  // A list never goes out with a scale, whichever control was changed; its value is an entry
  // index.
  if (t & SPropImage::tfList)
    t &= ~SPropImage::tfConversion;
  SendPropertyItem(*d, *p, SSerialBlock(SPropImage::piTypeFlags, t));
}

// Turns an edit into one item, chosen by the sender, and sends it at the end. Limits and increment
// are also applied to the value editor at once, without waiting for the answer.
void TSpectrometerConfiguration::EditPropValueModified(TObject *sender) {
  SDeviceImage *d = nullptr;
  SPropImage *p = EditedProperty(d);
  if (!p)
    return;
  // The cast is unchecked, so it may be used only in branches where the sender is known to be a
  // spin edit.
  auto value = [](TObject *s) { return static_cast<SSpinEdit *>(s)->GetValue(); };
  // Null when the value is shown as a list; the limits then have no spin edit to act on.
  auto *valueEditor = dynamic_cast<SSpinEdit *>(EditPropValue);
  // A placeholder: each branch either replaces it or returns, so it is never sent.
  SSerialBlock item(-1);
  if (sender == EditPropMin) {
    if (valueEditor)
      valueEditor->SetMinValue(value(sender));
    item = SSerialBlock(SPropImage::piMinimumDisplay, value(sender));
  } else if (sender == EditPropMax) {
    if (valueEditor)
      valueEditor->SetMaxValue(value(sender));
    item = SSerialBlock(SPropImage::piMaximumDisplay, value(sender));
  } else if (sender == EditPropIncrement) {
    if (valueEditor)
      valueEditor->SetIncrement(value(sender));
    item = SSerialBlock(SPropImage::piStep, value(sender));
  } else if (sender == EditLoadValue && dynamic_cast<SSpinEdit *>(sender)) {
    item = SSerialBlock(SPropImage::piStoredValueDisplay, value(sender));
  } else if (sender == EditUnloadValue && dynamic_cast<SSpinEdit *>(sender)) {
    item = SSerialBlock(SPropImage::piSecondStoredValueDisplay, value(sender));
  } else if (sender == EditPropValue && valueEditor) {
    // In input units: the engine's device converts it to its set value.
    item = SSerialBlock(SPropImage::piValue, value(sender));
  } else if (sender == EditScaleUnit) {
    // Enter followed by leaving the edit calls this twice; the comparison stops the second send.
    if (EditScaleUnit->Text() == unitText_)
      return;
    unitText_ = EditScaleUnit->Text();
    item = SSerialBlock(SPropImage::piDisplayUnit, unitText_);
  } else if (sender == cbScaleType) {
    // Bits 12 to 15 are cleared before the chosen scale type is set, so the previous type does not
    // remain beside it.
    const int32_t t = (p->TypeFlags & ~0xF000) | (cbScaleType->ItemIndex() == 1 ? SPropImage::tfTable : SPropImage::tfLinear);
    item = SSerialBlock(SPropImage::piTypeFlags, t);
  } else if (sender == EditScaleA || sender == EditScaleB) {
    // Both coefficients travel in one item, A first, even if only one was edited.
    item = SSerialBlock(SPropImage::piLinearConversion);
    SerializeDoubleVector(item, {EditScaleA->GetValue(), EditScaleB->GetValue()});
  } else if (sender == eScaleTableFile) {
    if (eScaleTableFile->Text() == tableText_)
      return;
    // The name goes out as typed; the engine reads it inside the configuration folder.
    tableText_ = eScaleTableFile->Text();
    item = SSerialBlock(SPropImage::piAnnotation, tableText_);
  } else {
    return;
  }
  SendPropertyItem(*d, *p, item);
}

// The list counterpart of EditPropValueModified: the entry's index is sent as a double, so
// choosing the third entry sends 2.0.
void TSpectrometerConfiguration::ComboBoxValueChange(TObject *sender) {
  SDeviceImage *d = nullptr;
  SPropImage *p = EditedProperty(d);
  auto *box = dynamic_cast<TComboBox *>(sender);
  if (!p || !box)
    return;
  int32_t code = -1;
  if (sender == EditLoadValue)
    code = SPropImage::piStoredValueDisplay;
  else if (sender == EditUnloadValue)
    code = SPropImage::piSecondStoredValueDisplay;
  else if (sender == EditPropValue)
    code = SPropImage::piValue;
  // Nothing is sent for an unknown sender or a combo box without a selection, whose index is -1.
  if (code < 0 || box->ItemIndex() < 0)
    return;
  SendPropertyItem(*d, *p, SSerialBlock(code, double(box->ItemIndex())));
}

// Puts the property's resolution, converted for display, into the increment editor. The handler is
// then called directly, which updates the value editor's step and sends the increment; it also
// makes the device and filling checks missing here.
void TSpectrometerConfiguration::btnResetClick(TObject *) {
  SPropImage *p = GetSelectedProperty();
  if (!p)
    return;
  EditPropIncrement->SetValue(p->ScaleToDeviceUnits(SPropImage::kDeviceUnits, p->Resolution, SPropImage::kDisplayUnits));
  EditPropValueModified(EditPropIncrement);
}

// The pulse configuration window's shape page: a shaped pattern's shape code, user pattern file,
// number of shape settings and parameters with their limits, its channel row and a preview of
// one shape.
#include "gui/editing/PulseConfigForm.h"

#include "components/ControlSetup.h"
#include "components/Plot1D.h"
#include "core/PlotTrace.h"
#include "gui/editing/FormNewVariable.h"
#include "gui/editing/DialogParts.h"
#include "gui/editing/PulseConfigEditMessage.h"
#include "gui/shell/FTPBrowser.h"
#include "model/PropImage.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/StdCtrls.h"
#include "ppl/PulseConfig.h"

#include <algorithm>
#include <cmath>

using namespace cfpedit;

namespace {

// The listing kind of user pattern files.
constexpr int32_t kPatternFiles = 5;

// A range test, so it holds only while the codes from psArbitrary to psResampledModulated stay
// contiguous; a shape code added between them would switch on the file controls in ShowShapePage
// as well.
bool UsesPatternFile(int code) { return code >= psArbitrary && code <= psResampledModulated; }

} // namespace

// The preview span shrinks as the shape's parameters grow, so fast shapes stay resolved. The floor
// of 1 on each divisor keeps zero and negative parameters from dividing by zero: for
// psSquareModulated, p[1] = 1000 gives 5 / 1000 = 0.005 s, and p[1] = 0 gives 5 s. The caller must
// pass at least three values, since p[2] is read for some codes.
double ShapeWindowLength(int32_t code, const double *p) {
  switch (code) {
  case psSquareModulated:
    return 5 / std::max(1.0, p[1]);
  case psSincModulated:
    return 25 / std::max(1.0, p[1]);
  case psChirp:
  case psSechTanh:
  case psWurst:
    // The larger of the two parameters decides: p[1] = 2000 and p[2] = 5000 give 5 / 5000 = 0.001
    // s.
    return 5 / std::max(1.0, std::max(p[1], p[2]));
  default:
    return 0.0008;
  }
}

void ComputeShapePreview(const SPattern &pattern, SShapePreview &out) {
  const SPulseEventShape shape = pattern.MakeShape();
  double T = ShapeWindowLength(shape.Kind, shape.Pars);
  // Written as a negation so that NaN is caught along with zero and negative lengths. An infinite
  // parameter also ends here, because 5 / infinity is 0.
  if (!(T > 0) || !std::isfinite(T))
    T = 0.0008;
  // 0.00125 is 1 / 800, so the shape points divide the window evenly: a window of 0.0008 s gives a
  // step of 1e-6 s.
  const double dt = T * 0.00125;
  out.Window = T;
  out.Step = dt;
  out.X.resize(SShapePreview::kPoints);
  // Both columns are zeroed in full, so samples the synthesis does not write, such as the leading
  // ones, read as zero even when the caller reuses the object.
  out.I.assign(SShapePreview::kPoints, 0.0);
  out.Q.assign(SShapePreview::kPoints, 0.0);
  for (int i = 0; i < SShapePreview::kPoints; ++i)
    out.X[std::size_t(i)] = i * dt;
  // The 800 synthesised points land behind the 100 leading zeros.
  int position = 0;
  try {
    SynthesizePulseShape(out.I.data(), out.Q.data(), SShapePreview::kLeadPoints + SShapePreview::kShapePoints,
                         SShapePreview::kLeadPoints, shape.Kind, shape, 0, dt, position, T, 0);
  } catch (const std::exception &) {
    // User data with a short quadrature column: the preview stays flat.
    std::fill(out.I.begin(), out.I.end(), 0.0);
    // Both columns are cleared because the synthesis may have written part of either before it
    // threw. X, Window and Step remain valid.
    std::fill(out.Q.begin(), out.Q.end(), 0.0);
  }
}

// Creates the page's controls and connects their handlers. It has to run before ShowShapePage,
// which uses the controls without testing for null.
void TFormPulseConfig::BuildShapePage() {
  pPattShape = new TPanel(this);
  pPattShape->SetParent(tsShape);
  pPattShape->SetAlign(alLeft);
  pPattShape->SetWidth(330);
  TWinControl *g = pPattShape;
  AddLabel(g, "Shape", 8, 10);
  cbPattShapeType = new TComboBox(this);
  cbPattShapeType->SetParent(g);
  cbPattShapeType->SetStyle(csDropDownList);
  cbPattShapeType->SetBounds(60, 6, 262, 22);
  cbPattShapeType->Items().Clear();
  // Names are added in code order, so an item's index is its shape code. PatternShapeChange sends
  // the index as the code and ShowShapePage selects by it; sorting or filtering the list would
  // break both.
  for (int32_t code = 0; code < psShapeCount; ++code)
    cbPattShapeType->Items().Add(GetPatternShapeName(code));
  cbPattShapeType->OnChange = [this](TObject *s) { PatternShapeChange(s); };
  ePatternFile = new TEdit(this);
  ePatternFile->SetParent(g);
  ePatternFile->SetBounds(8, 34, 282, 22);
  btnSelectPatternFile = new TSpeedButton(this);
  btnSelectPatternFile->SetParent(g);
  btnSelectPatternFile->SetCaption("...");
  btnSelectPatternFile->SetBounds(294, 34, 28, 22);
  btnSelectPatternFile->OnClick = [this](TObject *s) { btnSelectPatternFileClick(s); };
  AddLabel(g, "Number of sets", 8, 66);
  EditShapeSets = CreateIntSpinEdit(g, 120, 62, 120, 22, 1, 1, 10000, 1, 1);
  SetEventAndHint(EditShapeSets, [this](TObject *s) { PatternShapeChange(s); }, "Maximum number of settings");

  GroupBoxDefaults = new TGroupBox(this);
  GroupBoxDefaults->SetParent(g);
  GroupBoxDefaults->SetCaption("Defaults");
  GroupBoxDefaults->SetBounds(8, 90, 314, 160);
  lbSelShapeProp = new TListBox(this);
  lbSelShapeProp->SetName("lbSelShapeProp");
  lbSelShapeProp->SetParent(GroupBoxDefaults);
  lbSelShapeProp->SetBounds(8, 20, 110, 132);
  lbSelShapeProp->OnClick = [this](TObject *s) { lbSelShapePropClick(s); };
  const char *labels[] = {"Value", "Min", "Max", "Increment", "Min step"};
  const char *hints[] = {"MDefault value", "Minimum value", "Maximum value", "Value increment",
                         "Value minimum increment"};
  // The loop below fills these form members through their addresses. The labels, hints and edits
  // arrays are parallel, so a new row needs an entry at the same place in all three, and a tag in
  // SendShapeParameter.
  SSpinEdit **edits[] = {&EditShapeValue, &EditShapeMinValue, &EditShapeMaxValue, &EditShapeIncrement,
                         &EditShapeMinIncrement};
  for (int i = 0; i < 5; ++i) {
    AddLabel(GroupBoxDefaults, labels[i], 126, 24 + 26 * i);
    *edits[i] = CreateFloatSpinEdit(GroupBoxDefaults, 190, 20 + 26 * i, 116, 22, L"", 0, 0, 0, 0, 1);
    SetEventAndHint(*edits[i], [this](TObject *s) { SendShapeParameter(s); }, hints[i]);
  }

  GroupBoxShapeChannel = new TGroupBox(this);
  GroupBoxShapeChannel->SetParent(g);
  GroupBoxShapeChannel->SetCaption("Channel");
  GroupBoxShapeChannel->SetBounds(8, 252, 314, 178);
  TWinControl *ch = GroupBoxShapeChannel;
  // One handler serves the check box, the three times and the duty cycle. The channel text is read
  // only, so btnPhysChannelClick calls the same method itself after a choice.
  auto channelChange = [this](TObject *s) { Channel_OptionsChange(s); };
  cbUse = new TCheckBox(this);
  cbUse->SetParent(ch);
  cbUse->SetCaption("Use");
  cbUse->SetBounds(8, 20, 80, 20);
  cbUse->OnClick = channelChange;
  const char *rows[] = {"Lead", "Trail", "Max. length"};
  const char *rowHints[] = {"Lead", "Trail", "Maximum length"};
  SSpinEdit **times[] = {&EditShapeLead, &EditShapeTrail, &EditShapeMaxLength};
  for (int i = 0; i < 3; ++i) {
    AddLabel(ch, rows[i], 8, 72 + 24 * i);
    *times[i] = CreateFloatSpinEdit(ch, 120, 68 + 24 * i, 130, 22, L"s", 0, -100000, 100000, 0, 1e-9);
    SetEventAndHint(*times[i], channelChange, rowHints[i]);
  }
  AddLabel(ch, "Duty cycle", 8, 144);
  EditShapeDutyCycle = CreateFloatSpinEdit(ch, 120, 140, 130, 22, L"%", 0, 0, 100, 0.1, 0.1);
  SetEventAndHint(EditShapeDutyCycle, channelChange, "Maximum duty cycle");
  for (SSpinEdit *e : {EditShapeLead, EditShapeTrail, EditShapeMaxLength, EditShapeDutyCycle})
    e->SetBkgColor(clMoneyGreen);
  AddLabel(ch, "Phys. Channel/Link", 8, 46, 110);
  ePattShapePhysChannel = new TEdit(this);
  ePattShapePhysChannel->SetParent(ch);
  ePattShapePhysChannel->SetBounds(120, 42, 150, 22);
  ePattShapePhysChannel->SetReadOnly(true);
  ePattShapePhysChannel->SetColor(clMoneyGreen);
  btnPhysChannel = new TSpeedButton(this);
  btnPhysChannel->SetParent(ch);
  btnPhysChannel->SetCaption("...");
  btnPhysChannel->SetBounds(276, 42, 28, 22);
  btnPhysChannel->OnClick = [this](TObject *s) { btnPhysChannelClick(s); };

  ShapePlot = CreatePlot1D(tsShape, alClient);
  ShapePlot->AutoScaleMargin = 0.15;
  ShapePlot->PlotRescale = prFullRescale;
  // The form owns both traces and keeps them between previews; ShowShapeParameters refills them
  // rather than making new ones.
  ShapeTraceI = std::make_unique<SPlotTraceWithAllocate>();
  ShapeTraceQ = std::make_unique<SPlotTraceWithAllocate>();
  for (auto *t : {ShapeTraceI.get(), ShapeTraceQ.get()}) {
    t->xUnit = "s";
    t->yUnit = "";
    t->visible = true;
  }
  ShapeTraceI->name = "I";
  ShapeTraceI->color = 255;
  ShapeTraceQ->name = "Q";
  ShapeTraceQ->color = 0;
}

// Loads the controls from the current pattern and redraws the preview. Without a pattern it still
// turns to the page, and the controls keep what they last showed.
void TFormPulseConfig::ShowShapePage() {
  PageControl->SetActivePageIndex(pgShape);
  if (!mCurrentPattern)
    return;
  SPattern &p = *mCurrentPattern;
  // A counter rather than a flag, because lbSelShapePropClick raises and lowers it again while
  // this method is still filling. The send handlers return while it is above zero, so values set
  // here are not sent back as edits. Any early return added below must lower it first.
  ++mFilling;
  // A code outside the list selects nothing instead of showing a wrong name.
  cbPattShapeType->SetItemIndex(p.ShapeKind >= 0 && p.ShapeKind < psShapeCount ? p.ShapeKind : -1);
  const bool file = UsesPatternFile(p.ShapeKind);
  ePatternFile->SetEnabled(file);
  btnSelectPatternFile->SetEnabled(file);
  ePatternFile->SetText(p.Source);
  EditShapeSets->SetValue(double(p.ShapeStateCount));
  std::vector<std::string> names;
  p.GetShapeParameterNames(names);
  // Read before Clear, which drops the selection. The same row is chosen again if it still exists:
  // row 3 survives with five names but falls back to row 0 with two.
  const int chosen = lbSelShapeProp->ItemIndex();
  lbSelShapeProp->Items().Clear();
  for (const std::string &n : names)
    lbSelShapeProp->Items().Add(n);
  if (!names.empty())
    lbSelShapeProp->SetItemIndex(chosen >= 0 && chosen < int(names.size()) ? chosen : 0);
  // Called directly so that the five fields follow the restored row without relying on a click
  // event from SetItemIndex.
  lbSelShapePropClick(lbSelShapeProp);
  // The page shows the first channel only; a pattern with no channels leaves the channel row as it
  // was.
  if (!p.Channels.empty()) {
    const SVirtChannel &c = p.Channels.front();
    ePattShapePhysChannel->SetText(c.HardChannelText);
    EditShapeDutyCycle->SetValue(c.DutyCycleLimit);
    EditShapeLead->SetValue(double(c.Lead));
    EditShapeTrail->SetValue(double(c.Trail));
    EditShapeMaxLength->SetValue(double(c.MaxLength));
    cbUse->SetChecked(!c.States.empty() && c.States[0]);
  }
  ShowShapeParameters(p);
  --mFilling;
}

// Copies the selected parameter's value, limits and increments into the five fields. If the row
// has no parameter it returns before touching them.
void TFormPulseConfig::lbSelShapePropClick(TObject *) {
  if (!mCurrentCommand || !mCurrentPattern || mCurrentPattern->PatternType != ptShape)
    return;
  const SPropImage *prop = mCurrentPattern->GetShapeParameter(lbSelShapeProp->ItemIndex());
  if (!prop)
    return;
  ++mFilling;
  SetupSpinEditFromProp(EditShapeMinValue, prop, prop->Minimum, false);
  // The range is set after the setup call so that it replaces whatever range that call gave the
  // field; the same order matters for the increments of the fields below.
  EditShapeMinValue->SetMinValue(0);
  EditShapeMinValue->SetMaxValue(0);
  SetupSpinEditFromProp(EditShapeMaxValue, prop, prop->Maximum, false);
  EditShapeMaxValue->SetMinValue(0);
  EditShapeMaxValue->SetMaxValue(0);
  SetupSpinEditFromProp(EditShapeMinIncrement, prop, prop->GetMinIncrement(), true);
  EditShapeMinIncrement->SetIncrement(0);
  EditShapeMinIncrement->SetMinIncrement(0);
  // The increment the page edits is the property's item 7 (its Increment), which is what it sends.
  SetupSpinEditFromProp(EditShapeIncrement, prop, prop->Increment, true);
  EditShapeIncrement->SetIncrement(0);
  EditShapeIncrement->SetMinIncrement(0);
  SetupSpinEditFromProp(EditShapeValue, prop, prop->Value, true);
  --mFilling;
}

// Finds which field changed by comparing the sender and sends that one value under its tag. A
// sender that is not in the table sends nothing.
void TFormPulseConfig::SendShapeParameter(TObject *sender) {
  if (mFilling || !mCurrentCommand || !mCurrentPattern)
    return;
  const int index = lbSelShapeProp->ItemIndex();
  if (!mCurrentPattern->GetShapeParameter(index))
    return;
  const std::pair<SSpinEdit *, int32_t> items[] = {{EditShapeValue, kPropValue},
                                                   {EditShapeMinValue, kPropMinimum},
                                                   {EditShapeMaxValue, kPropMaximum},
                                                   {EditShapeIncrement, kPropIncrement},
                                                   {EditShapeMinIncrement, kPropMinIncrement}};
  for (const auto &[edit, tag] : items)
    if (sender == edit) {
      // The message names the command, the pattern and the parameter's row. The new value is not
      // written to mCurrentPattern here.
      Send(ShapeParameterEdit(mCurrentCommand->GetName(), mCurrentPattern->GetName(), index,
                              SSerialBlock(tag, edit->GetValue())));
      return;
    }
}

void TFormPulseConfig::PatternShapeChange(TObject *sender) {
  if (mFilling || !mCurrentCommand || !mCurrentPattern || mCurrentPattern->PatternType != ptShape)
    return;
  // The set count is clamped before the cast, since converting a double beyond the int32_t range
  // is undefined: 12.7 sends 12, -3 sends 0 and 3e9 sends 2147483647.
  SSerialBlock item;
  if (sender == cbPattShapeType)
    item = SSerialBlock(kShapeCode, int32_t(cbPattShapeType->ItemIndex()));
  else if (sender == EditShapeSets)
    item = SSerialBlock(kShapeSets, int32_t(std::trunc(std::clamp(EditShapeSets->GetValue(), 0.0, 2147483647.0))));
  else if (sender == ePatternFile)
    item = SSerialBlock(kShapeFile, ePatternFile->Text());
  else
    return;
  Send(PatternEdit(mCurrentCommand->GetName(), mCurrentPattern->GetName(), {item}));
}

void TFormPulseConfig::btnSelectPatternFileClick(TObject *) {
  std::string name;
  if (!BrowseFile("Select experiment template", kPatternFiles, false, name))
    return;
  // The guard stops a change event from SetText sending the name as well, so the explicit call
  // below sends it once. That call must come after the counter is lowered, or PatternShapeChange
  // would return at once.
  ++mFilling;
  ePatternFile->SetText(name);
  --mFilling;
  PatternShapeChange(ePatternFile);
}

void TFormPulseConfig::btnPhysChannelClick(TObject *) {
  TNewVariable dialog(this);
  dialog.SetVariableName(true, "");
  dialog.PropertyName.clear();
  dialog.FilterMask = 4; // channels only
  dialog.FillItems(SpecImage, PulseConfig);
  if (dialog.Execute() != mrOk)
    return;
  // Same pattern as the file button: set the text quietly, then report the change once through the
  // shared channel handler. Cancelling the dialog has already returned, leaving the text alone.
  ++mFilling;
  ePattShapePhysChannel->SetText(dialog.GetVariableName());
  --mFilling;
  Channel_OptionsChange(ePattShapePhysChannel);
}

void TFormPulseConfig::ShowShapeParameters(const SPattern &pattern) {
  SShapePreview preview;
  ComputeShapePreview(pattern, preview);
  for (auto [trace, values] : {std::pair{ShapeTraceI.get(), &preview.I}, std::pair{ShapeTraceQ.get(), &preview.Q}}) {
    // The x and y buffers are filled only after Allocate has succeeded for kPoints values. On
    // failure the method leaves before SetData and the redraw.
    if (!trace->Allocate(SShapePreview::kPoints))
      return;
    std::copy(preview.X.begin(), preview.X.end(), trace->x);
    std::copy(values->begin(), values->end(), trace->y);
    // Needs the copied samples, so it must follow both copies.
    FindDataBoundBox(*trace);
  }
  ShapePlot->SetData(*ShapeTraceI, 0);
  ShapePlot->SetData(*ShapeTraceQ, 1);
  ShapePlot->Invalidate();
}

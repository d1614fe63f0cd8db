// The configuration window's acquisition-scheme page: the list of schemes by ID, one scheme's
// type, description, inputs and outputs, and a scheme built from the fields that replaces the
// scheme of its ID or joins the list. Every change of the list goes out whole.
#include "gui/config/ConfigPageControls.h"
#include "gui/config/SpectrometerConfigurationForm.h"

#include "model/SpecImage.h"

using namespace cfgpage;

// Lays out the page and ties its controls to the handlers below. No scheme is shown yet;
// FillSchemeList does that from the image.
void TSpectrometerConfiguration::BuildSchemePage() {
  TTabSheet *page = Pages[pgAcqScheme];
  lbAcqScheme = MakeList(this, page, "lbAcqScheme", 4, 4, 200, 80, [this](TObject *s) { lbAcqSchemeClick(s); });
  sbAcqSchAdd = MakeSpeed(this, page, "sbAcqSchAdd", "Add", "Add new scheme", 4, 88, 60,
                      [this](TObject *s) { sbAcqSchAddClick(s); });
  SpeedButton1 = MakeSpeed(this, page, "SpeedButton1", "Remove", "Remove scheme", 66, 88, 64,
                       [this](TObject *s) { SpeedButton1Click(s); });
  sbAcqSchRemoveAll = MakeSpeed(this, page, "sbAcqSchRemoveAll", "Remove all", "Remove all", 132, 88, 72,
                            [this](TObject *s) { sbAcqSchRemoveAllClick(s); });
  MakeLabel(this, page, "Scheme ID", 4, 120, 66);
  eAcqSchID = MakeEdit(this, page, "eAcqSchID", 70, 116, 134);
  MakeLabel(this, page, "Type", 4, 146);
  // Made without entries. The index of the entry is used directly as the scheme's type number, so
  // the entries must stand in the order of the types.
  cbAcqSchemeType = MakeChoices(this, page, "cbAcqSchemeType", {}, 70, 142, 134);
  cbAcqSchemeType->OnChange = [this](TObject *s) { cbAcqSchemeTypeChange(s); };
  MakeLabel(this, page, "Desc.", 4, 172);
  eAcqSchDesc = MakeEdit(this, page, "eAcqSchDesc", 70, 168, 134);
  // Four rows, 26 apart, with tops at 194, 220, 246 and 272; the control names count from 1 while
  // the arrays count from 0. All four buttons share one handler, which has to tell them apart by
  // the sender.
  for (int k = 0; k < 4; ++k) {
    const int top = 194 + 26 * k;
    const std::string label = "In " + std::to_string(k + 1), edit = "eAcqSchChannel" + std::to_string(k + 1),
                      button = "btnAcqSchemePhysChannel" + std::to_string(k + 1);
    MakeLabel(this, page, label.c_str(), 4, top + 4);
    eAcqSchChannel[k] = MakeEdit(this, page, edit.c_str(), 70, top, 106);
    btnAcqSchemePhysChannel[k] = MakeButton(this, page, button.c_str(), "...", "Choose the input's property", 178,
                                        top - 1, 26, [this](TObject *s) { btnAcqSchemePhysChannel1Click(s); });
  }
  MakeLabel(this, page, "Output list:", 4, 300, 100);
  eAcqSchemeOut = MakeEdit(this, page, "eAcqSchemeOut", 4, 316, 200);
  memAcqScheme = Place<TMemo>(this, page, "memAcqScheme", 4, 342, 200, 68);
  memAcqScheme->SetReadOnly(true);
  // Nothing to add until a type is chosen.
  sbAcqSchAdd->SetEnabled(false);
}

// Rebuilds the list from the image and keeps the selection by name, since a row number may point
// to another scheme after a removal. Without an image the list stays empty.
void TSpectrometerConfiguration::FillSchemeList() {
  const int i = lbAcqScheme->ItemIndex();
  const std::string chosen = i >= 0 ? lbAcqScheme->Items()[i] : std::string();
  lbAcqScheme->Items().Clear();
  if (!image_)
    return;
  // Stays -1 if the chosen scheme is gone: nothing is selected then and the fields keep their
  // contents. If a name occurs twice, the later row wins.
  int again = -1;
  for (const SAcquisitionScheme &scheme : image_->AcquisitionSchemes.Schemes)
    if (lbAcqScheme->Items().Add(scheme.Name) >= 0 && scheme.Name == chosen)
      again = lbAcqScheme->Items().Count() - 1;
  lbAcqScheme->SetItemIndex(again);
  // Called directly so that the fields follow the refreshed scheme, just as after a click by the
  // user.
  lbAcqSchemeClick(lbAcqScheme);
}

// A temporary scheme is given the type only to ask for its description and number of inputs; the
// image is not touched.
void TSpectrometerConfiguration::cbAcqSchemeTypeChange(TObject *) {
  const int type = cbAcqSchemeType->ItemIndex();
  SAcquisitionScheme scheme;
  scheme.SetType(type);
  memAcqScheme->Lines().Clear();
  memAcqScheme->Lines().Add(scheme.GetDescription());
  memAcqScheme->Lines().Add("In1-4: <channel_name>, <channel>");
  memAcqScheme->Lines().Add("Out: comma-separated list");
  for (int k = 0; k < 4; ++k) {
    // With two inputs, rows 0 and 1 are open and rows 2 and 3 are greyed. A greyed row keeps its
    // text, but adding a scheme does not read it.
    const bool used = scheme.InputCount() > k;
    eAcqSchChannel[k]->SetEnabled(used);
    eAcqSchChannel[k]->SetColor(used ? clWindow : clSilver);
  }
  // A scheme without a type is never built.
  sbAcqSchAdd->SetEnabled(type >= 0);
}

// Shows the selected scheme in the fields. Row i is taken as scheme i, which holds because
// FillSchemeList adds them in order; the bounds check covers a list box that is out of step with
// the image.
void TSpectrometerConfiguration::lbAcqSchemeClick(TObject *) {
  const int i = lbAcqScheme->ItemIndex();
  if (!image_ || i < 0 || std::size_t(i) >= image_->AcquisitionSchemes.size())
    return;
  const SAcquisitionScheme &scheme = image_->AcquisitionSchemes[std::size_t(i)];
  eAcqSchID->SetText(lbAcqScheme->Items()[i]);
  cbAcqSchemeType->SetItemIndex(scheme.Type);
  // Called directly to set up the input rows, the help text and the Add button for this type.
  cbAcqSchemeTypeChange(cbAcqSchemeType);
  eAcqSchemeOut->SetText(scheme.GetOutputsText());
  for (int k = 0; k < 4; ++k)
    eAcqSchChannel[k]->SetText(scheme.GetInputText(std::size_t(k)));
  eAcqSchDesc->SetText(scheme.GetDescription());
  eAcqSchDesc->SetSelStart(0); // a long description shows from its start
}

// Builds a scheme from the fields and stores it in the local image before sending. A scheme with
// the same ID is overwritten in place and keeps its position; a new ID goes to the end.
void TSpectrometerConfiguration::sbAcqSchAddClick(TObject *) {
  const int type = cbAcqSchemeType->ItemIndex();
  if (!image_ || type < 0)
    return;
  SAcquisitionScheme scheme;
  scheme.Name = eAcqSchID->Text();
  // The type comes before the inputs, because the loop below takes the number of inputs from it.
  scheme.SetType(type);
  scheme.SetOutputsText(eAcqSchemeOut->Text());
  scheme.Description = eAcqSchDesc->Text();
  // Bounded twice: by the inputs the type has and by the four edits on the page.
  for (int k = 0; k < scheme.InputCount() && k < 4; ++k)
    scheme.SetInputText(std::size_t(k), eAcqSchChannel[k]->Text());
  // The pointer leads into the list itself, so it must not be used after the list grows; the
  // append happens only when it is null.
  SAcquisitionScheme *same = image_->AcquisitionSchemes.Find(scheme.Name);
  if (!same) {
    image_->AcquisitionSchemes.Schemes.push_back(std::move(scheme));
  } else {
    // The page does not show the input size, the option or the box-car window: a replaced
    // scheme keeps them (each parameter by its name) rather than falling back to the defaults.
    scheme.Option = same->Option;
    scheme.SetInputSize(same->InputSize);
    // Matching by name also works when the type has changed: a parameter the old scheme did not
    // have keeps the value set by the new type.
    for (SPropImage &p : scheme.Parameters)
      if (const SPropImage *old = same->FindParameter(p.Name))
        p.Value = old->Value;
    *same = std::move(scheme);
  }
  SendImagePart(SSpecImage::siAcquisitionSchemes);
}

// Empties the list without asking and sends it, even if it was already empty.
void TSpectrometerConfiguration::sbAcqSchRemoveAllClick(TObject *) {
  if (!image_)
    return;
  image_->AcquisitionSchemes.clear();
  SendImagePart(SSpecImage::siAcquisitionSchemes);
}

// The index is checked before erasing, as erasing past the end is undefined. The rows of the list
// box are not changed here; FillSchemeList rebuilds them.
void TSpectrometerConfiguration::SpeedButton1Click(TObject *) {
  const int i = lbAcqScheme->ItemIndex();
  if (!image_ || i < 0 || std::size_t(i) >= image_->AcquisitionSchemes.size())
    return;
  auto &schemes = image_->AcquisitionSchemes.Schemes;
  schemes.erase(schemes.begin() + i);
  SendImagePart(SSpecImage::siAcquisitionSchemes);
}

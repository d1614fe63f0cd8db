// The configuration window as a whole: its layout, the tree and its in-place refresh, what
// selecting a node shows, the information request, loading and saving the configuration,
// deleting a device, and closing.
#include "gui/config/SpectrometerConfigurationForm.h"

#include "components/SpinEdit.h"
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "core/TextHelpers.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/FTPBrowser.h"
#include "model/SpecImage.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Messages.h"

#include <cstdio>

namespace {

constexpr const char *kCaption = "Device configuration";
constexpr const char *kModesInfo = "List of spectrometer operational modes. Each mode has a name, permission to "
                                   "run experiment and script that will be executed to activate the mode.";

// Kind and Data together identify a fixed node: the two template entries share nkInfoTemplate, and
// Data alone tells them apart (0 sample, 1 experiment). Text is what the tree shows and is not
// used to find the node again.
struct SFixedNode {
  int Kind;
  intptr_t Data;
  const char *Text;
};
// The fixed nodes under "Miscelaneous parameters", in their order.
constexpr SFixedNode kFixedNodes[] = {
    {TSpectrometerConfiguration::nkAliases, 0, "Aliases"},
    {TSpectrometerConfiguration::nkInfoTemplate, 1, "Experiment info template"},
    {TSpectrometerConfiguration::nkMonitoring, 0, "Monitoring"},
    {TSpectrometerConfiguration::nkModes, 0, "Operational modes"},
    {TSpectrometerConfiguration::nkOptions, 0, "Options"},
    {TSpectrometerConfiguration::nkPlugins, 0, "Plugins"},
    {TSpectrometerConfiguration::nkSchemes, 0, "Schemes"},
    {TSpectrometerConfiguration::nkInfoTemplate, 0, "Sample info template"},
};

std::string OutputNodeText(const SOutputImage &output) {
  // The output's "not given" flag marks an AWG output; otherwise its number (size) is shown.
  if (output.SizeNotGiven)
    return output.Name + " (AWG)";
  // The longest result, " (-2147483648)", takes 15 bytes with its terminator, so 32 cannot cut a
  // number short. An output named "RF" with size 2 becomes "RF (2)".
  char text[32];
  std::snprintf(text, sizeof text, " (%i)", int(output.Size));
  return output.Name + text;
}

// TColor holds blue in the high byte and red in the low one, so 0x2020E0 is a red and 0x20A0F0 an
// orange. The kinds from nkMiscellaneous on share the default colour.
TColor KindColor(int kind) {
  switch (kind) {
  case TSpectrometerConfiguration::nkConfiguration: return TColor(0x806040);
  case TSpectrometerConfiguration::nkSystemDevice: return TColor(0x20A0F0);
  case TSpectrometerConfiguration::nkUnknownDevice: return TColor(0x808080);
  case TSpectrometerConfiguration::nkDeviceDisabled: return TColor(0xA0A0A0);
  case TSpectrometerConfiguration::nkDeviceError: return TColor(0x2020E0);
  case TSpectrometerConfiguration::nkDeviceSuspended: return TColor(0x00C0E0);
  case TSpectrometerConfiguration::nkDevice: return TColor(0x30B030);
  case TSpectrometerConfiguration::nkPropertyRead: return TColor(0xC08040);
  case TSpectrometerConfiguration::nkPropertyWrite: return TColor(0x4080C0);
  case TSpectrometerConfiguration::nkPropertyReadWrite: return TColor(0x808000);
  case TSpectrometerConfiguration::nkOutput: return TColor(0xA040A0);
  default: return TColor(0x60A0C0);
  }
}

} // namespace

// The range test relies on the four state kinds, 3 to 6, being consecutive in the enum.
// nkUnknownDevice (2) is left out on purpose of the lookup: GetSelectedDevice gives null for such
// a node.
bool TSpectrometerConfiguration::IsDeviceNodeKind(int kind) {
  return kind == nkSystemDevice || (kind >= nkDeviceDisabled && kind <= nkDevice);
}

// BuildForm has to run before the rest of the body, which works on the controls it makes. The
// image is still null here, and the tree stays empty until SetSpecImage is first called with an
// image.
TSpectrometerConfiguration::TSpectrometerConfiguration(TComponent *owner, SCommunicationInterface *client)
    : TCVNetForm(owner), client_(client) {
  SetName("SpectrometerConfiguration");
  BuildForm();
  SetAccessLevel(1);
  SetCaption(kCaption);
  ButtonOk->SetEnabled(true);
  // With the tabs hidden the user cannot turn pages by hand, so the page shown follows the node
  // chosen in the tree.
  for (TTabSheet *page : Pages)
    page->SetTabVisible(false);
  cbAcqSchemeType->Items().Clear();
  // The names come from SAcquisitionScheme itself, one per type number. Items are added in type
  // order, so the combo's item index equals the type, 0 to 7; sorting the list would break that.
  for (int32_t type = 0; type < 8; ++type) {
    SAcquisitionScheme scheme;
    scheme.SetType(type);
    cbAcqSchemeType->Items().Add(scheme.TypeName);
  }
  cbAcqSchemeType->SetItemIndex(-1); // no type until one is chosen
  OnShow = [this](TObject *s) { FormShow(s); };
}

TSpectrometerConfiguration::~TSpectrometerConfiguration() {
  // Nothing is shown from the image while the window goes.
  if (DeviceTreeView)
    DeviceTreeView->OnChange = nullptr;
}

// Draws both image lists. In ImagesDevice the picture index is the node kind, which is why a new
// kind must be added below nkKindCount to get a picture.
void TSpectrometerConfiguration::PaintPictures() {
  for (int kind = 0; kind < nkKindCount; ++kind) {
    const TColor color = KindColor(kind);
    // The painter copies kind and color instead of referring to them, so it can run after this
    // turn of the loop has ended.
    ImagesDevice->SetPicture(kind, [kind, color](TCanvas &c) {
      c.Pen = TPen{TColor(0x404040), 1, psSolid, pmCopy};
      c.Brush = TBrush{color, bsSolid};
      // The tests run from special to general: properties are round, outputs a narrow upright box,
      // the fixed nodes a flat box, and what is left, the configuration and the devices, a large
      // box. An output is below nkMiscellaneous, so without its own test it would fall into that
      // last group.
      if (IsPropertyNodeKind(kind))
        c.Ellipse(6, 6, 16, 16);
      else if (kind == nkOutput)
        c.Rectangle(7, 5, 15, 17);
      else if (kind >= nkMiscellaneous)
        c.Rectangle(4, 6, 18, 16);
      else
        c.Rectangle(3, 4, 19, 18);
      // A white cross over the box sets a device in error apart by shape as well as by colour.
      if (kind == nkDeviceError) {
        c.Pen = TPen{clWhite, 2, psSolid, pmCopy};
        c.MoveTo(7, 8), c.LineTo(15, 14);
        c.MoveTo(15, 8), c.LineTo(7, 14);
      }
    });
  }
  // Load, revert, save, save as.
  const TColor tool[] = {TColor(0x40A0E0), TColor(0x909090), TColor(0xC07030), TColor(0xC09050),
                         TColor(0x30B030), TColor(0x20C0E0), TColor(0x2020D0)};
  // The indexes are those given to the buttons in BuildForm: 0 to 3 are the file commands, drawn
  // square, and 4 to 6 the access levels, drawn round. The count must stay equal to the number of
  // entries in the colour table.
  for (int i = 0; i < 7; ++i) {
    const TColor color = tool[i];
    ImageListMainMenu->SetPicture(i, [color, i](TCanvas &c) {
      c.Pen = TPen{TColor(0x404040), 1, psSolid, pmCopy};
      c.Brush = TBrush{color, bsSolid};
      if (i >= 4)
        c.Ellipse(3, 3, 14, 14);
      else
        c.Rectangle(2, 3, 14, 14);
    });
  }
}

// Creates the controls from the outside in, each parent before its children. The image lists are
// filled first because the toolbar and the tree take them as soon as they are made, and the page
// array must be filled before anything is placed on a page.
void TSpectrometerConfiguration::BuildForm() {
  SetClientSize(517, 419);
  ImagesDevice = new TImageList(this, 22, 22);
  ImageListMainMenu = new TImageList(this, 16, 16);
  PaintPictures();

  Panel2 = new TPanel(this);
  Panel2->SetName("Panel2");
  Panel2->SetParent(this);
  Panel2->SetBounds(0, 0, 300, 419);
  Panel2->SetAlign(alLeft);
  Splitter2 = new TSplitter(this);
  Splitter2->SetParent(this);
  Splitter2->SetBounds(300, 0, 4, 419);
  Splitter2->SetAlign(alLeft);
  Splitter2->SetMinSize(300);

  GroupToolbar = new TGroupBox(this);
  GroupToolbar->SetParent(Panel2);
  GroupToolbar->SetCaption("Device configuration toolbar");
  GroupToolbar->SetBounds(0, 0, 300, 46);
  GroupToolbar->SetAlign(alTop);
  ToolBar1 = new TToolBar(this);
  ToolBar1->SetName("ToolBar1");
  ToolBar1->SetParent(GroupToolbar);
  ToolBar1->SetBounds(6, 16, 288, 24);
  ToolBar1->SetImages(ImageListMainMenu);
  auto tool = [this](const char *name, const char *hint, int image, TToolButtonStyle style) {
    auto *b = new TToolButton(this);
    b->SetName(name);
    b->SetParent(ToolBar1);
    b->SetStyle(style);
    b->SetImageIndex(image);
    b->SetHint(hint);
    b->SetShowHint(true);
    return b;
  };
  ButtonLoadConfig = tool("ButtonLoadConfig", "Load configuration", 0, tbsButton);
  ButtonReloadConfig = tool("ButtonReloadConfig", "Revert configuration", 1, tbsButton);
  ButtonReloadConfig->SetEnabled(false);
  ButtonSaveConfig = tool("ButtonSaveConfig", "Save configuration", 2, tbsButton);
  ButtonSaveAsConfig = tool("ButtonSaveAsConfig", "Save configuration as ...", 3, tbsButton);
  tool("ToolButtonSeparator", "", -1, tbsSeparator);
  ToolButtonBasic = tool("ToolButtonBasic", "Basic access", 4, tbsCheck);
  ToolButtonAdvanced = tool("ToolButtonAdvanced", "Advanced access", 5, tbsCheck);
  ToolButtonExpert = tool("ToolButtonExpert", "Expert access", 6, tbsCheck);
  // Grouped check buttons that stand side by side behave like radio buttons: pressing one releases
  // the others. All three share one handler.
  for (TToolButton *b : {ToolButtonBasic, ToolButtonAdvanced, ToolButtonExpert}) {
    b->SetGrouped(true);
    b->OnClick = [this](TObject *s) { RadioGroupAccessClick(s); };
  }
  // Matches the access level 1 that the constructor sets after this method.
  ToolButtonBasic->SetDown(true);
  ButtonLoadConfig->OnClick = [this](TObject *s) { ButtonLoadClick(s); };
  ButtonReloadConfig->OnClick = [this](TObject *s) { ButtonReloadConfigClick(s); };
  ButtonSaveConfig->OnClick = [this](TObject *s) { ButtonSaveClick(s); };
  ButtonSaveAsConfig->OnClick = [this](TObject *s) { ButtonSaveAsClick(s); };
  ToolBar1->Arrange();

  // The bottom-aligned controls get bounds that already stack: buttons from 385 to 419, memo from
  // 290 to 385, splitter from 286 to 290. The tree, aligned to the client area, takes what remains
  // under the toolbar.
  PanelButtons = new TPanel(this);
  PanelButtons->SetParent(Panel2);
  PanelButtons->SetBounds(0, 385, 300, 34);
  PanelButtons->SetAlign(alBottom);
  ButtonOk = new TButton(this);
  ButtonOk->SetName("ButtonOk");
  ButtonOk->SetParent(PanelButtons);
  ButtonOk->SetCaption("OK");
  ButtonOk->SetBounds(128, 5, 80, 25);
  ButtonOk->OnClick = [this](TObject *s) { ButtonOkClick(s); };
  ButtonCancel = new TButton(this);
  ButtonCancel->SetName("ButtonCancel");
  ButtonCancel->SetParent(PanelButtons);
  ButtonCancel->SetCaption("Cancel");
  // Escape clicks this button, so it closes the window too.
  ButtonCancel->SetCancel(true);
  ButtonCancel->SetBounds(214, 5, 80, 25);
  ButtonCancel->OnClick = [this](TObject *s) { ButtonCancelClick(s); };

  MemoInfo = new TMemo(this);
  MemoInfo->SetName("MemoInfo");
  MemoInfo->SetParent(Panel2);
  MemoInfo->SetBounds(0, 290, 300, 95);
  MemoInfo->SetAlign(alBottom);
  MemoInfo->SetReadOnly(true);
  MemoInfo->SetScrollBars(ssVertical);
  TFont mono;
  mono.Name = "Courier New";
  MemoInfo->SetFont(mono);
  MemoInfo->Lines().Add("Device Description");
  MemoInfo->Lines().Add("--------------------------------");
  Splitter1 = new TSplitter(this);
  Splitter1->SetParent(Panel2);
  Splitter1->SetBounds(0, 286, 300, 4);
  Splitter1->SetAlign(alBottom);

  DeviceTreeView = new TTreeView(this);
  DeviceTreeView->SetName("DeviceTreeView");
  DeviceTreeView->SetParent(Panel2);
  DeviceTreeView->SetAlign(alClient);
  DeviceTreeView->SetReadOnly(true);
  DeviceTreeView->SetShowRoot(false);
  DeviceTreeView->SetIndent(27);
  DeviceTreeView->SetImages(ImagesDevice);
  DeviceTreeView->OnChange = [this](TObject *s, TTreeNode *n) { DeviceTreeViewChange(s, n); };

  PageControl = new TPageControl(this);
  PageControl->SetName("PageControl");
  PageControl->SetParent(this);
  PageControl->SetAlign(alClient);
  // The names are indexed by the pg constants, so a page added to the enum needs its name at the
  // same position here; a shifted entry would name the wrong sheet.
  const char *names[pgCount] = {"tsNoOptions", "tsConfig",  "tsDevice",     "tsProperty",
                                "tsInfoField", "tsPlugins", "tsModes",      "tsAliases",
                                "tsMonitoring", "tsAcqScheme", "tsSpecOptions", "tsPropRead"};
  for (int i = 0; i < pgCount; ++i) {
    Pages[i] = new TTabSheet(this);
    Pages[i]->SetName(names[i]);
    // Skips the "ts" prefix: "tsConfig" gives the caption "Config".
    Pages[i]->SetCaption(names[i] + 2);
    Pages[i]->SetPageControl(PageControl);
  }
  auto *noOptions = new TLabel(this);
  noOptions->SetParent(Pages[pgNoOptions]);
  noOptions->SetCaption("No options");
  noOptions->SetBounds(80, 150, 100, 16);

  auto *valueLabel = new TLabel(this);
  valueLabel->SetParent(Pages[pgPropRead]);
  valueLabel->SetCaption("Value:");
  valueLabel->SetBounds(16, 20, 60, 16);
  eReadValue = new TEdit(this);
  eReadValue->SetName("eReadValue");
  eReadValue->SetParent(Pages[pgPropRead]);
  eReadValue->SetBounds(16, 40, 170, 24);
  eReadValue->SetReadOnly(true);
  eReadValue->SetColor(clBlack);
  TFont lime;
  lime.Color = clLime;
  lime.Style = fsBold;
  eReadValue->SetFont(lime);
  eReadValue->SetText("------");

  BuildConfigPage();
  BuildDevicePage();
  BuildPropertyPage();
  BuildInfoFieldPage();
  BuildPluginPage();
  BuildModePage();
  BuildAliasPage();
  BuildMonitoringPage();
  BuildSchemePage();
}

// Starts on the empty page whatever was open before. It may run before an image has been set, so
// both the name and the root node are tested first.
void TSpectrometerConfiguration::FormShow(TObject *) {
  PageControl->SetActivePageIndex(pgNoOptions);
  if (image_)
    EditName->SetText(image_->ConfigName);
  // The tree is built with ShowRoot off, which leaves the root without an expand button, so it is
  // opened here to bring the devices into view.
  const std::vector<TTreeNode *> roots = DeviceTreeView->Roots();
  if (!roots.empty() && !roots.front()->Expanded())
    roots.front()->Expand();
}

// A null parent makes a root node. The kind is stored as the picture index, where NodeKind reads
// it back, and also as the selected index so that the picture does not change when the node is
// selected.
TTreeNode *TSpectrometerConfiguration::AddChildNode(TTreeNode *parent, const std::string &text, int kind,
                                                    intptr_t data) {
  TTreeNode *node = parent ? DeviceTreeView->AddChild(parent, text, data) : DeviceTreeView->AddRoot(text, data);
  node->SetImageIndex(kind);
  node->SetSelectedIndex(kind);
  return node;
}

// Looks at direct children only and compares kind and data, never the text. A null parent gives
// null.
TTreeNode *TSpectrometerConfiguration::FindChildNode(TTreeNode *parent, int kind, intptr_t data) const {
  if (!parent)
    return nullptr;
  for (int i = 0; i < parent->Count(); ++i) {
    TTreeNode *child = parent->Item(i);
    if (NodeKind(child) == kind && child->Data() == data)
      return child;
  }
  return nullptr;
}

// Gives -1 when the property can be neither read nor written; FillDeviceNode takes that as "no
// node".
int TSpectrometerConfiguration::PropertyNodeKind(const SPropImage &prop) {
  const bool read = prop.AccessFlags & SPropImage::afRead, write = prop.AccessFlags & SPropImage::afWrite;
  if (read && write)
    return nkPropertyReadWrite;
  return read ? nkPropertyRead : write ? nkPropertyWrite : -1;
}

// Built in a fixed order. A property "Gain" with the read, many-read and write flags gives "Gain
// - READ (many points),WRITE"; adding the many-write flag appends " (many values)".
std::string TSpectrometerConfiguration::PropertyNodeText(const SPropImage &prop) {
  const int32_t a = prop.AccessFlags;
  if (!(a & (SPropImage::afRead | SPropImage::afWrite)))
    return {};
  std::string text = prop.Name + "  - ";
  if (a & SPropImage::afRead)
    text += "READ";
  if (a & SPropImage::afMultipleRead)
    text += " (many points)";
  if (a & SPropImage::afWrite) {
    if (a & SPropImage::afRead)
      text += ",";
    text += "WRITE";
  }
  if (a & SPropImage::afMultipleWrite)
    text += " (many values)";
  return text;
}

// The state comes before the role: the device at index 0 gets the system kind only when its status
// is none of 0 to 3. Disabled, in error or suspended, it looks like any other device in that
// state.
int TSpectrometerConfiguration::DeviceNodeKind(const SDeviceImage &device) {
  switch (device.GetStatus()) {
  case 0: return nkDeviceDisabled;
  case 1:
  case 2: return nkDeviceError;
  case 3: return nkDeviceSuspended;
  default: return device.Index == 0 ? nkSystemDevice : nkDevice;
  }
}

// The device's own name and status are not tested here, since SetSpecImage compares those with the
// node directly.
bool TSpectrometerConfiguration::DeviceNodesStale(const SDeviceImage &device) {
  if (device.Changed[SDeviceImage::diPropCount] || device.Changed[SDeviceImage::diOutputCount])
    return true;
  for (const auto &p : device.Properties)
    if (p->Changed[SPropImage::piAccessFlags] || p->Changed[SPropImage::piName])
      return true;
  for (const SOutputImage &o : device.Outputs)
    if (o.Changed[SOutputImage::oiName] || o.Changed[SOutputImage::oiSize])
      return true;
  return false;
}

// A property node carries the property's index in the device, not its position among the nodes. If
// property 1 of three has no access flags, the two nodes carry 0 and 2, and GetSelectedProperty
// still finds the right ones. Outputs count from 0 again, so the same data can occur twice under a
// device, under different kinds.
void TSpectrometerConfiguration::FillDeviceNode(TTreeNode *node, SDeviceImage &device) {
  for (int32_t i = 0; i < device.GetPropCount(); ++i) {
    const SPropImage *p = device.GetPropImage(i);
    const int kind = p ? PropertyNodeKind(*p) : -1;
    if (kind >= 0)
      AddChildNode(node, PropertyNodeText(*p), kind, i);
  }
  for (std::size_t k = 0; k < device.Outputs.size(); ++k)
    AddChildNode(node, OutputNodeText(device.Outputs[k]), nkOutput, intptr_t(k));
}

// Brings the tree in line with the image while leaving unchanged nodes alone, so that selection
// and expansion survive a refresh. A null image only drops the pointer: the nodes stay, and the
// lookups of the selected device or property then give null.
void TSpectrometerConfiguration::SetSpecImage(SSpecImage *image, int full) {
  image_ = image;
  if (!image)
    return;
  // What changed in the devices' lists, before a full refresh marks everything changed.
  std::vector<bool> stale(std::size_t(image->GetDeviceCount()));
  for (int32_t i = 0; i < image->GetDeviceCount(); ++i)
    stale[std::size_t(i)] = DeviceNodesStale(*image->GetDevice(i));
  // From here on the flags no longer tell what really changed, and only stale does. Were it worked
  // out after this point, a full refresh would rebuild the children of every device.
  if (full)
    image->MarkAllChanged();

  // The root.
  std::vector<TTreeNode *> roots = DeviceTreeView->Roots();
  TTreeNode *root = roots.empty() ? nullptr : roots.front();
  if (!root)
    root = AddChildNode(nullptr, image->ConfigName, nkConfiguration, 0);
  else if (image->Changed[SSpecImage::siConfigName] && root->Text() != image->ConfigName)
    root->SetText(image->ConfigName);

  // The devices, matched to the root's children by position.
  int at = 0;
  for (int32_t i = 0; i < image->GetDeviceCount(); ++i, ++at) {
    SDeviceImage &device = *image->GetDevice(i);
    const int kind = DeviceNodeKind(device);
    // A node past the end is made as an ordinary device and corrected just below if its kind
    // differs.
    TTreeNode *node = at < root->Count() ? root->Item(at) : AddChildNode(root, device.Name, nkDevice, 0);
    // Position decides which node is compared. With A, B, C and B removed, the second node is
    // rebuilt as C and the third is deleted further down. With a device added, the node at its
    // position is the miscellaneous group: its kind differs, so it is emptied and turned into the
    // device, and the group is made again at the end.
    if (NodeKind(node) != kind || node->Text() != device.Name || stale[std::size_t(i)]) {
      DeviceTreeView->DeleteChildren(node);
      node->SetImageIndex(kind);
      node->SetSelectedIndex(kind);
      node->SetText(device.Name);
      node->SetData(0);
    }
    // Covers a node just emptied as well as a new one whose kind and name already matched.
    if (!node->HasChildren())
      FillDeviceNode(node, device);
  }
  // Nodes after the last device go, the fixed group excepted.
  for (int k = root->Count() - 1; k >= at; --k)
    if (NodeKind(root->Item(k)) != nkMiscellaneous)
      DeviceTreeView->Delete(root->Item(k));

  // The fixed nodes.
  TTreeNode *misc = FindChildNode(root, nkMiscellaneous, 0);
  // The group is missing on the first refresh and after a new device has taken over its node.
  if (!misc)
    misc = AddChildNode(root, "Miscelaneous parameters", nkMiscellaneous, 0);
  for (const SFixedNode &f : kFixedNodes)
    if (!FindChildNode(misc, f.Kind, f.Data))
      AddChildNode(misc, f.Text, f.Kind, f.Data);

  // The empty list is tested too, so the first refresh fills the catalogue even when the image
  // does not flag its device types as changed.
  if (image->Changed[SSpecImage::siDeviceTypes] || ListBoxDevice->Items().Count() == 0)
    FillCatalogue(true);
  ReshowSelection();
  // The scheme list, whatever is selected.
  if (image->Changed[SSpecImage::siAcquisitionSchemes])
    FillSchemeList();
  // Has to come last: the steps above, ReshowSelection among them, decide by these flags what to
  // show again.
  if (full)
    image->ClearChanged();
}

// Updates the page of the selected node from the flagged parts only, so text being typed in other
// fields is kept. It uses image_ without a test; SetSpecImage calls it past its own null check.
void TSpectrometerConfiguration::ReshowSelection() {
  TTreeNode *node = DeviceTreeView->Selected();
  const int kind = NodeKind(node);
  if (kind == nkConfiguration) {
    DeviceTreeViewChange(DeviceTreeView, node);
  } else if (kind >= nkDeviceDisabled && kind <= nkDevice) {
    SDeviceImage *d = GetSelectedDevice(node);
    if (!d)
      return;
    if (d->Changed[SDeviceImage::diName])
      EditDeviceName->SetText(d->Name);
    if (d->Changed[SDeviceImage::diState])
      UpdateDeviceButtons(d);
    if (d->Changed[SDeviceImage::diInfoRequest])
      SetInfoText(d->InfoText);
    if (d->Changed[SDeviceImage::diKeyCount]) {
      FillKeyList(*d);
    } else {
      // With the set of keys unchanged, the rows stay and only changed values are written, which
      // spares the rest of the list a refill.
      for (const auto &[name, key] : d->Keys)
        if (key.Changed)
          ValueListEditor->SetValues(name, key.Value);
    }
  } else if (IsPropertyNodeKind(kind)) {
    SPropImage *p = GetSelectedProperty();
    if (!p)
      return;
    bool changed = false;
    // One nonzero flag anywhere in the property is enough. The editor is then updated with 0,
    // where selecting the node passes 1.
    for (int32_t f : p->Changed)
      changed = changed || f != 0;
    if (changed)
      ShowPropertyEditor(p, 0);
  } else if (kind == nkInfoTemplate) {
    // Only a changed template is shown again: a field being edited stays as typed while
    // other parts of the configuration come back.
    int32_t item = 0;
    // SelectedTemplate also returns, in item, the index of the image flag that belongs to the
    // chosen template, so a change to the other template does not touch this page.
    if (const SInfoFieldOptions *options = SelectedTemplate(&item); options && image_->Changed[item]) {
      FillInfoFieldList(*options);
      Info_ListFieldsClick(Info_ListFields);
    }
  } else if (kind == nkPlugins) {
    // The list shows what the engine took, as soon as it comes back.
    if (image_->Changed[SSpecImage::siPlugins])
      FillPluginList();
  } else if (kind == nkModes) {
    if (image_->Changed[SSpecImage::siOperationalModes]) {
      FillOpModeList(true);
      SetInfoText(kModesInfo);
    }
  } else if (kind == nkAliases) {
    if (image_->Changed[SSpecImage::siAlias])
      FillAliasList();
  } else if (kind == nkMonitoring) {
    if (image_->Changed[SSpecImage::siMonitoringClear] || image_->Changed[SSpecImage::siMonitor])
      FillMonitorList();
  }
}

// The lookup goes by the node's text, so a device node's text must be exactly the device's name,
// with nothing added; SetSpecImage keeps it so. Callers have to expect null.
SDeviceImage *TSpectrometerConfiguration::GetSelectedDevice(TTreeNode *node) const {
  if (!node)
    node = DeviceTreeView->Selected();
  if (!image_ || !node || !IsDeviceNodeKind(NodeKind(node)))
    return nullptr;
  return image_->FindDevice(node->Text());
}

// The device is cleared first, so an early return leaves it null. It can still be set when the
// result is null, if the device is found but the property is not, so callers test the pointer they
// need.
SPropImage *TSpectrometerConfiguration::GetSelectedProperty(SDeviceImage **device) const {
  if (device)
    *device = nullptr;
  TTreeNode *node = DeviceTreeView->Selected();
  if (!image_ || !node || !IsPropertyNodeKind(NodeKind(node)) || !node->Parent() ||
      !IsDeviceNodeKind(NodeKind(node->Parent())))
    return nullptr;
  // The index the node carries, not its text: a property name may hold " - " itself.
  SDeviceImage *d = image_->FindDevice(node->Parent()->Text());
  if (device)
    *device = d;
  return d ? d->GetPropImage(int32_t(node->Data())) : nullptr;
}

void TSpectrometerConfiguration::SetInfoText(const std::string &text) {
  MemoInfo->Lines().Clear();
  std::vector<std::string> lines;
  SplitLines(text, lines, true);
  for (const std::string &line : lines)
    MemoInfo->Lines().Add(line);
}

void TSpectrometerConfiguration::DeviceTreeViewChange(TObject *, TTreeNode *node) {
  if (!node)
    return;
  // Stays empty for device and property nodes. SetInfoText at the end then clears the memo, which
  // waits for the engine's answer to the request sent in those branches.
  std::string info;
  const int kind = NodeKind(node);
  auto deviceCaption = [this](const std::string &name) { SetCaption(std::string(kCaption) + " [" + name + "]"); };
  switch (kind) {
  case nkConfiguration:
    PageControl->SetActivePageIndex(pgConfig);
    SetCaption(kCaption);
    info = "Configuration name:\n" + node->Text();
    break;
  case nkSystemDevice:
  case nkDeviceDisabled:
  case nkDeviceError:
  case nkDeviceSuspended:
  case nkDevice:
    PageControl->SetActivePageIndex(pgDevice);
    if (SDeviceImage *d = GetSelectedDevice(node)) {
      deviceCaption(d->Name);
      ShowDevicePage(*d);
      SendInformationRequest(d->Name, nullptr);
    }
    break;
  case nkUnknownDevice:
    PageControl->SetActivePageIndex(pgDevice);
    SetCaption(std::string(kCaption) + " [???]");
    info = "Unknown device";
    break;
  case nkPropertyRead:
  case nkPropertyWrite:
  case nkPropertyReadWrite: {
    // The fallback page, kept when the device or the property is not found in the image.
    PageControl->SetActivePageIndex(pgNoOptions);
    SDeviceImage *d = nullptr;
    if (SPropImage *p = GetSelectedProperty(&d); p && d) {
      deviceCaption(d->Name);
      PageControl->SetActivePageIndex(p->IsWritable() ? pgProperty : pgPropRead);
      ShowPropertyEditor(p, 1);
      SendInformationRequest(d->Name, &p->Name);
    }
    break;
  }
  case nkOutput:
    PageControl->SetActivePageIndex(pgNoOptions);
    // An output has no page; its parent node supplies the device name for the caption.
    if (SDeviceImage *d = GetSelectedDevice(node->Parent()))
      deviceCaption(d->Name);
    break;
  case nkMiscellaneous:
    PageControl->SetActivePageIndex(pgNoOptions);
    break;
  case nkInfoTemplate:
    PageControl->SetActivePageIndex(pgInfoField);
    if (node->Data() == 0)
      info = "Sample information fields definitions.";
    else if (node->Data() == 1)
      info = "Experiment information fields definitions.";
    if (const SInfoFieldOptions *options = SelectedTemplate()) {
      FillInfoFieldList(*options);
      Info_ListFieldsClick(Info_ListFields);
    }
    break;
  case nkPlugins:
    PageControl->SetActivePageIndex(pgPlugins);
    info = "List of plugins installed in the system. \nNote that plugins are loaded with spectrometer "
           "configuration. The changes will occur on next configuration loading.\nPlugin's parameters are "
           "part of spectrometer configurationand thus are saved with this configuration file.";
    FillPluginList();
    break;
  case nkModes:
    PageControl->SetActivePageIndex(pgModes);
    info = kModesInfo;
    FillOpModeList(true);
    break;
  case nkAliases:
    PageControl->SetActivePageIndex(pgAliases);
    info = "List aliases for devices.";
    FillAliasList();
    eNewAliasName->SetText("");
    break;
  case nkMonitoring:
    PageControl->SetActivePageIndex(pgMonitoring);
    info = "Monitoring channels.";
    FillMonitorList();
    eNewMonitorName->SetText("");
    break;
  case nkSchemes:
    // Nothing is filled here because SetSpecImage refills the scheme list whichever node is
    // selected.
    PageControl->SetActivePageIndex(pgAcqScheme);
    break;
  case nkOptions:
    PageControl->SetActivePageIndex(pgSpecOptions);
    break;
  default:
    info = "???";
    break;
  }
  SetInfoText(info);
}

// The common way out for the messages built in this file. Without a client the items are dropped
// silently. The message is packed, then finalized, then handed to Send, and is not deleted here.
void TSpectrometerConfiguration::SendItems(int32_t type, std::vector<SSerialBlock> items) {
  if (!client_)
    return;
  auto *m = new STCPIPSerialBlock(type);
  m->Pack(items);
  m->Finalize();
  client_->Send(m);
}

// Wraps the items in a siDevice block and puts the device name in front of it, so the message
// itself says which device is meant, whatever is selected by the time it arrives.
void TSpectrometerConfiguration::SendDeviceItems(const SDeviceImage &device, std::vector<SSerialBlock> items) {
  SSerialBlock list(SSpecImage::siDevice);
  list.Pack(items);
  SendItems(tcpSetParsCFG, {SSerialBlock(SSpecImage::siDeviceName, device.Name), list});
}

// Adds one more level: inside the siDevice block go the property's index and a diProperty block
// with the single item. The property is addressed by index, the device by name.
void TSpectrometerConfiguration::SendPropertyItem(const SDeviceImage &device, const SPropImage &prop,
                                                  SSerialBlock item) {
  SSerialBlock property(SDeviceImage::diProperty);
  property.PackOne(item);
  SendDeviceItems(device, {SSerialBlock(SDeviceImage::diPropPosition, prop.Index), property});
}

// A null property asks about the device itself. The message holds item 0 with the number 2 and
// item 1 with a nested list: the device name, then a siDevice block with the request and, for a
// property, its name ahead of it.
void TSpectrometerConfiguration::SendInformationRequest(const std::string &device, const std::string *property) {
  SSerialBlock inner(SSpecImage::siDevice);
  if (property)
    inner.Pack({SSerialBlock(SDeviceImage::diPropName, *property), SSerialBlock(SDeviceImage::diInfoRequest, int32_t(12))});
  else
    inner.Pack({SSerialBlock(SDeviceImage::diInfoRequest, int32_t(22))});
  SSerialBlock nested(1);
  nested.Pack({SSerialBlock(SSpecImage::siDeviceName, device), inner});
  SendItems(tcpGeneralInfo, {SSerialBlock(0, int32_t(2)), nested});
}

bool TSpectrometerConfiguration::BrowseRemote(const std::string &caption, bool save, std::string &chosen) {
  return BrowseRemoteFile(this, TCPIPOptions, caption, 0 /* configurations */, save, chosen, client_, accessLevel_);
}

// Sends just the chosen name, and nothing when the browser returns false. The tree is not touched
// here.
void TSpectrometerConfiguration::ButtonLoadClick(TObject *) {
  std::string name;
  if (BrowseRemote("Select configuration file", false, name))
    SendItems(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, name)});
}

void TSpectrometerConfiguration::ButtonSaveClick(TObject *) {
  // An empty name: the configuration's own file.
  SendItems(tcpSaveCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, std::string())});
}

void TSpectrometerConfiguration::ButtonSaveAsClick(TObject *) {
  // The typed name goes out as typed; the engine keeps it inside the configuration folder.
  std::string name;
  if (BrowseRemote("Save Device Config as ...", true, name))
    SendItems(tcpSaveCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, name)});
}

void TSpectrometerConfiguration::ButtonDeviceCFGDeleteClick(TObject *) {
  SDeviceImage *d = GetSelectedDevice();
  if (!d)
    return;
  // The name is copied because messages are still handled while the box is open, and a refresh
  // could then change the image that d points into.
  const std::string name = d->Name;
  if (MessageBox("Do you want to delete device " + name + "?", "Confirmation", mtConfirmation, mbYes | mbNo) != mrYes)
    return;
  // The node is not removed here; it goes in the refresh, once the image no longer holds the
  // device.
  SendItems(tcpSetParsCFG, {SSerialBlock(SSpecImage::siRemoveDevice, name)});
}

void TSpectrometerConfiguration::ButtonOkClick(TObject *) {
  // Every edit went out when it was made; the main window (the owner) deletes the window.
  const TForm *main = OwnerForm(this);
  // Posted rather than sent, so this handler has returned before the main window acts on the
  // message and deletes the form.
  PostMessage(main ? main->Handle() : 0, WM_CHILDWINDOW, 0, cwcSpectrometerConfig);
}

// Edits have already been sent by now, so Cancel has nothing to hold back and closes the window
// just as OK does.
void TSpectrometerConfiguration::ButtonCancelClick(TObject *sender) { ButtonOkClick(sender); }

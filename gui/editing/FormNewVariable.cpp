#include "gui/editing/FormNewVariable.h"

#include "components/ControlSetup.h"
#include "core/TextHelpers.h"
#include "model/SpecImage.h"

#include <QTreeWidget>

#include <cstdio>

using namespace newvar;

namespace {
const char *const kPropertyHelp =
    "Select device or shape property from the list.\n"
    "Edit varaible name (any can be chosen).\n"
    "From the available options select the variable type.\n"
    "-- Read - read data\n"
    "-- Async read - read with defined period (not implemented)\n"
    "-- Get - use last value, no reading from device  (not\n"
    "implemented)\n"
    "-- Write - write values\n"
    "-- Decision - the value of variable controls acquisition\n";

template <class T> T *Place(TComponent *owner, TWinControl *parent, int left, int top, int width, int height) {
  auto *c = new T(owner);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

TRadioButton *Radio(TComponent *owner, TWinControl *parent, const char *caption, int left, int top, int width) {
  auto *r = Place<TRadioButton>(owner, parent, left, top, width, 17);
  r->SetCaption(caption);
  return r;
}

TCheckBox *Check(TComponent *owner, TWinControl *parent, const char *caption, int left, int top, int width) {
  auto *c = Place<TCheckBox>(owner, parent, left, top, width, 17);
  c->SetCaption(caption);
  c->SetChecked(true);
  return c;
}

TLabel *Label(TComponent *owner, TWinControl *parent, const char *caption, int left, int top) {
  auto *l = new TLabel(owner);
  l->SetParent(parent);
  l->SetCaption(caption);
  l->SetLeft(left);
  l->SetTop(top);
  return l;
}

// The pictures of the entry kinds: a small symbol each, coloured by what it does.
void PaintKind(TCanvas &c, int kind) {
  auto box = [&](TColor fill, TColor line) {
    c.Brush = TBrush{fill, bsSolid};
    c.Pen = TPen{line, 1, psSolid, pmCopy};
  };
  switch (kind) {
  case kGroup: // a device: a rack unit
    box(0xC8A070, 0x704020);
    c.Rectangle(1, 3, 15, 13);
    c.Pen = TPen{0xF0E0D0, 1, psSolid, pmCopy};
    c.MoveTo(3, 6);
    c.LineTo(13, 6);
    c.MoveTo(3, 9);
    c.LineTo(13, 9);
    break;
  case kCommandGroup: // a pulse command: a pulse
    c.Pen = TPen{0x800080, 2, psSolid, pmCopy};
    c.MoveTo(1, 13);
    c.LineTo(5, 13);
    c.LineTo(5, 3);
    c.LineTo(11, 3);
    c.LineTo(11, 13);
    c.LineTo(15, 13);
    break;
  case kReadOnly:
  case kAliasRead: // read: an arrow out of the box
  case kWriteOnly:
  case kAliasWrite: // write: an arrow into it
  case kReadWrite:
  case kAliasReadWrite: {
    const bool alias = kind >= kAliasRead;
    box(alias ? 0xE0F0FF : 0xFFFFFF, alias ? 0x2080C0 : 0x606060);
    c.Ellipse(1, 1, 15, 15);
    const bool r = kind == kReadOnly || kind == kAliasRead || kind == kReadWrite || kind == kAliasReadWrite;
    const bool w = kind == kWriteOnly || kind == kAliasWrite || kind == kReadWrite || kind == kAliasReadWrite;
    if (r) {
      box(0x20A020, 0x20A020);
      c.Rectangle(4, 4, 8, 12);
    }
    if (w) {
      box(0x2020D0, 0x2020D0);
      c.Rectangle(8, 4, 12, 12);
    }
    break;
  }
  case kOutput: // an output channel: a plug
    box(0x40C0F0, 0x206080);
    c.Rectangle(2, 5, 10, 11);
    c.MoveTo(10, 8);
    c.LineTo(15, 8);
    break;
  case kShapeParameter: // a shape parameter: a bell
    c.Pen = TPen{0x800080, 1, psSolid, pmCopy};
    c.MoveTo(1, 13);
    c.LineTo(5, 11);
    c.LineTo(7, 4);
    c.LineTo(9, 4);
    c.LineTo(11, 11);
    c.LineTo(15, 13);
    break;
  default:
    break;
  }
}
} // namespace

TNewVariable::TNewVariable(TComponent *owner) : TForm(owner) {
  SetCaption("Edit variable");
  SetClientSize(400, 470);
  SetDialogBorder(true);

  GroupBoxProperty = Place<TGroupBox>(this, this, 8, 4, 384, 132);
  GroupBoxProperty->SetCaption("Variable name");
  EditVariable = Place<TEdit>(this, GroupBoxProperty, 10, 20, 180, 21);
  LabelProperty = Label(this, GroupBoxProperty, "Device property", 10, 48);
  EditProperty = Place<TEdit>(this, GroupBoxProperty, 10, 64, 362, 21);
  EditProperty->SetReadOnly(true);
  EditProperty->SetColor(clBtnFace);
  lShape = Label(this, GroupBoxProperty, "Shape number", 204, 23);
  EditShapeNumber = CreateIntSpinEdit(GroupBoxProperty, 292, 20, 80, 21, 1, 1, 100, 1, 1);
  EditShapeNumber->OnValueModified = [this](TObject *s) { ShapeNumberModified(s); };
  lShape->Hide();
  EditShapeNumber->Hide();
  LabelType = Label(this, GroupBoxProperty, "Type", 10, 96);
  RadioButtonRead = Radio(this, GroupBoxProperty, "Read", 50, 96, 56);
  RadioButtonARead = Radio(this, GroupBoxProperty, "Async read", 106, 96, 84);
  RadioButtonGet = Radio(this, GroupBoxProperty, "Get", 190, 96, 48);
  RadioButtonWrite = Radio(this, GroupBoxProperty, "Write", 238, 96, 58);
  RadioButtonDecision = Radio(this, GroupBoxProperty, "Decision", 296, 96, 80);
  RadioButtonRead->SetChecked(true);
  RadioButtonGet->SetEnabled(false);

  GroupBox1 = Place<TGroupBox>(this, this, 8, 140, 384, 44);
  GroupBox1->SetCaption("Filter: device properties, channels and shapes");
  cbShowExtended = Check(this, GroupBox1, "Device view", 10, 20, 96);
  cbShowRead = Check(this, GroupBox1, "Read", 110, 20, 56);
  cbShowWrite = Check(this, GroupBox1, "Write", 170, 20, 60);
  cbShowChannel = Check(this, GroupBox1, "Channel", 234, 20, 72);
  cbShowShape = Check(this, GroupBox1, "Shape", 310, 20, 66);
  for (TCheckBox *cb : {cbShowExtended, cbShowRead, cbShowWrite, cbShowChannel, cbShowShape})
    cb->OnClick = [this](TObject *s) { ShowFilterClick(s); };

  ImagesDevice = new TImageList(this, 16, 16);
  for (int kind = 0; kind <= kAliasReadWrite; ++kind)
    ImagesDevice->SetPicture(kind, [kind](TCanvas &c) { PaintKind(c, kind); });
  DeviceTreeView = Place<TTreeView>(this, this, 8, 190, 384, 170);
  DeviceTreeView->SetReadOnly(true);
  DeviceTreeView->SetShowRoot(false);
  DeviceTreeView->SetImages(ImagesDevice);
  DeviceTreeView->OnChange = [this](TObject *s, TTreeNode *n) { DeviceTreeViewChange(s, n); };

  GroupBox2 = Place<TGroupBox>(this, this, 8, 364, 384, 66);
  GroupBox2->SetCaption("Help");
  Memo1 = Place<TMemo>(this, GroupBox2, 8, 16, 368, 44);
  Memo1->SetReadOnly(true);

  ButtonOk = Place<TButton>(this, this, 232, 438, 75, 25);
  ButtonOk->SetCaption("OK");
  ButtonOk->SetModalResult(mrOk);
  ButtonOk->SetDefault(true);
  ButtonCancel = Place<TButton>(this, this, 316, 438, 75, 25);
  ButtonCancel->SetCaption("Cancel");
  ButtonCancel->SetModalResult(mrCancel);
  ButtonCancel->SetCancel(true);
}

void TNewVariable::SetVariableName(bool editable, const std::string &name) {
  VariableName = name;
  NameEditable = editable;
  EditVariable->SetReadOnly(!editable);
}

TModalResult TNewVariable::Execute() {
  const TModalResult r = ShowModal();
  FormClose();
  return r;
}

void TNewVariable::FillItems(const SSpecImage *spec, SPulseConfig *pulse) {
  filling_ = true;
  Items = BuildVarItems(spec, pulse);
  cbShowRead->SetChecked(FilterMask & kShowRead);
  cbShowWrite->SetChecked(FilterMask & kShowWrite);
  cbShowChannel->SetChecked(FilterMask & kShowChannel);
  cbShowShape->SetChecked(FilterMask & kShowShape);
  const bool noAliases = !spec || spec->Aliases.empty();
  cbShowExtended->SetChecked(noAliases || (FilterMask & kStartInDeviceView));
  filling_ = false;
  ShowFilterClick(nullptr);
  EditVariable->SetText(VariableName);
  EditProperty->SetText(PropertyName);
  if (Kind & 1)
    RadioButtonWrite->SetChecked(true);
  if (Kind & 2)
    RadioButtonDecision->SetChecked(true);
  if (PropertyName.find('@') != std::string::npos) {
    std::string device, property;
    SplitAtSign(PropertyName, device, property);
    SelectItem(device, property);
  }
}

void TNewVariable::ShowFilterClick(TObject *) {
  if (filling_)
    return;
  SVarFilter f;
  f.deviceView = cbShowExtended->Checked();
  f.read = cbShowRead->Checked();
  f.write = cbShowWrite->Checked();
  f.channel = cbShowChannel->Checked();
  f.shape = cbShowShape->Checked();
  const std::vector<SVarNode> nodes = BuildVarTree(Items, f);
  DeviceTreeView->Tree()->setUpdatesEnabled(false); // one repaint for the whole tree
  DeviceTreeView->Clear();
  std::vector<TTreeNode *> made;
  made.reserve(nodes.size());
  for (const SVarNode &n : nodes) {
    TTreeNode *parent = n.parent >= 0 ? made[static_cast<size_t>(n.parent)] : nullptr;
    TTreeNode *node = parent ? DeviceTreeView->AddChild(parent, n.text, n.item) : DeviceTreeView->AddRoot(n.text, n.item);
    const int kind = Items[static_cast<size_t>(n.item)].kind;
    node->SetImageIndex(kind);
    node->SetSelectedIndex(kind);
    made.push_back(node);
  }
  DeviceTreeView->FullExpand();
  DeviceTreeView->Tree()->setUpdatesEnabled(true);
}

const SVarItem *TNewVariable::ItemOf(const TTreeNode *node) const {
  if (!node || node->Data() < 0 || node->Data() >= static_cast<intptr_t>(Items.size()))
    return nullptr;
  return &Items[static_cast<size_t>(node->Data())];
}

int32_t TNewVariable::KindOfButtons() const {
  if (RadioButtonRead->Checked())
    return 0;
  if (RadioButtonWrite->Checked())
    return 1;
  if (RadioButtonDecision->Checked())
    return 2;
  return 0;
}

void TNewVariable::TakeName(const std::string &name) {
  if (!NameEditable)
    return;
  VariableName = name;
  EditVariable->SetText(name);
}

void TNewVariable::OfferAccess(bool readable, bool writable) {
  RadioButtonRead->SetEnabled(readable);
  RadioButtonDecision->SetEnabled(readable);
  RadioButtonWrite->SetEnabled(writable);
  RadioButtonARead->SetEnabled(false);
  if (writable)
    RadioButtonWrite->SetChecked(true);
  else if (readable)
    RadioButtonRead->SetChecked(true);
  RadioButtonDecision->SetChecked(false);
  Kind = KindOfButtons();
}

void TNewVariable::OfferWriteOnly() {
  RadioButtonRead->SetEnabled(false);
  RadioButtonRead->SetChecked(false);
  RadioButtonDecision->SetEnabled(false);
  RadioButtonDecision->SetChecked(false);
  RadioButtonWrite->SetEnabled(true);
  RadioButtonWrite->SetChecked(true);
  Kind = KindOfButtons();
}

void TNewVariable::DeviceTreeViewChange(TObject *, TTreeNode *node) {
  const SVarItem *e = ItemOf(node);
  if (!e)
    return;
  const bool shape = e->kind == kShapeParameter;
  EditShapeNumber->SetVisible(shape);
  lShape->SetVisible(shape);
  switch (e->kind) {
  case kReadOnly:
  case kWriteOnly:
  case kReadWrite:
    Memo1->SetText(kPropertyHelp);
    TakeName(e->item);
    PropertyName = e->item + "@" + e->owner;
    EditProperty->SetText(PropertyName);
    OfferAccess(e->kind != kWriteOnly, e->kind != kReadOnly);
    break;
  case kAliasRead:
  case kAliasWrite:
  case kAliasReadWrite:
    Memo1->SetText(e->description);
    TakeName(e->item);
    PropertyName = e->item;
    EditProperty->SetText(PropertyName);
    OfferAccess(e->kind != kAliasWrite, e->kind != kAliasRead);
    break;
  case kOutput:
    TakeName(e->item);
    PropertyName = e->item + "@" + e->owner;
    EditProperty->SetText(PropertyName);
    OfferWriteOnly();
    break;
  case kShapeParameter:
    ShapeNumberModified(nullptr);
    OfferWriteOnly();
    break;
  default:
    break;
  }
}

void TNewVariable::ShapeNumberModified(TObject *) {
  const SVarItem *e = ItemOf(DeviceTreeView->Selected());
  if (!e || e->kind != kShapeParameter)
    return;
  char number[16];
  std::snprintf(number, sizeof number, "%d", EditShapeNumber->GetAsInteger());
  const std::string pattern = e->owner.substr(0, e->owner.find('@'));
  TakeName(pattern + e->item + number);
  PropertyName = std::string(number) + "@" + e->item + "@" + e->owner;
  EditProperty->SetText(PropertyName);
}

void TNewVariable::SelectItem(const std::string &device, const std::string &property) {
  if (device.empty() || property.empty())
    return;
  int group = -1, entry = -1;
  for (int i = 0; i < static_cast<int>(Items.size()); ++i) {
    const SVarItem &e = Items[static_cast<size_t>(i)];
    if (group < 0 && e.owner == device && e.item.empty())
      group = i;
    if (entry < 0 && e.owner == device && e.item == property)
      entry = i;
  }
  if (group < 0 || entry < 0)
    return;
  for (TTreeNode *root : DeviceTreeView->Roots()) {
    if (root->Data() != group)
      continue;
    for (int k = 0; k < root->Count(); ++k)
      if (root->Item(k)->Data() == entry) {
        DeviceTreeView->SetSelected(root->Item(k));
        return;
      }
  }
}

void TNewVariable::FormClose() {
  VariableName = EditVariable->Text();
  PropertyName = EditProperty->Text();
  Kind = KindOfButtons();
}

void TNewVariable::DoClose(TCloseAction &action) {
  FormClose();
  TForm::DoClose(action);
}

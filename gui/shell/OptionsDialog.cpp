// The options dialog's behaviour: opening on the edited copy, the page of the chosen option
// filled and read back, Default, the browse, colour and font buttons, and OK.
#include "components/SpinEdit.h"
#include "gui/shell/OptionsForm.h"
#include "options/OptionsFile.h"
#include "platform/vcl/CommonDialogs.h"
#include "platform/vcl/OpenDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kOptConfigDir = 1, kOptConfigHistory = 11;
constexpr int32_t kAutoSaveTargets = 256 | 512 | 1024;

int32_t Truncated(double v) {
  if (!(v == v))
    return 0;
  return int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

} // namespace

bool TFormOptionsNew::SBit::On() const { return Box ? Box->Checked() : Button && Button->Down(); }

void TFormOptionsNew::SBit::Set(bool on) const {
  if (Box)
    Box->SetChecked(on);
  else if (Button)
    Button->SetDown(on);
}

TModalResult TFormOptionsNew::Execute() {
  FormShow(this);
  const TModalResult result = ShowModal();
  // A test hook answers without closing: commit as the close would.
  if (result == mrOk && ModalResult() != mrOk) {
    SetModalResult(mrOk);
    TCloseAction action = caHide;
    FormClose(this, action);
  }
  return result;
}

void TFormOptionsNew::FormShow(TObject *) {
  EditItems = Items;
  ShowOptionItem(CurrentIndex);
}

void TFormOptionsNew::FormClose(TObject *, TCloseAction &) {
  if (ModalResult() != mrOk)
    return;
  EditorToItem(CurrentIndex);
  // The history names its files relative to the configuration folder; entries outside it go.
  SOptionItem &history = EditItems[kOptConfigHistory];
  const std::string base = ResolveOptionsDirectory(EditItems[kOptConfigDir].StringValue, IniFileName);
  std::vector<std::string> kept;
  for (const std::string &entry : history.ListValue)
    if (std::string rel = MakeRelativePath(base, entry); !rel.empty())
      kept.push_back(std::move(rel));
  history.ListValue = std::move(kept);
  Items = EditItems;
}

std::string TFormOptionsNew::MakeRelativePath(const std::string &base, const std::string &path) {
  if (base.empty() || path.empty() || path.front() != '/')
    return path;
  std::string b = base;
  while (!b.empty() && b.back() == '/')
    b.pop_back();
  // base must end at a separator of the path: "/cfg" is not a prefix of "/cfg2/a.cfg".
  if (path.size() <= b.size() || path.compare(0, b.size(), b) != 0 || path[b.size()] != '/')
    return {};
  const std::size_t rest = path.find_first_not_of('/', b.size());
  return rest == std::string::npos ? std::string() : path.substr(rest);
}

void TFormOptionsNew::FillComboBox(const std::vector<std::string> &list, TComboBox *box) {
  box->Items().Clear();
  for (const std::string &s : list)
    box->Items().Add(s);
}

void TFormOptionsNew::FillListBox(const std::vector<std::string> &list, TListBox *box) {
  const int selected = box->ItemIndex();
  box->Items().Clear();
  for (const std::string &s : list)
    box->Items().Add(s);
  if (selected >= 0 && selected < int(list.size()))
    box->SetItemIndex(selected);
}

bool TFormOptionsNew::EditList(TObject *sender, TButton *del, TButton *delAll, TButton *up, TButton *down,
                               TListBox *box) {
  if (sender != del && sender != delAll && sender != up && sender != down)
    return false;
  std::vector<std::string> &list = EditItems[std::size_t(CurrentIndex)].ListValue;
  const int i = box->ItemIndex(), n = int(list.size());
  if (sender == delAll) {
    list.clear();
  } else if (i >= 0 && i < n) {
    if (sender == del) {
      list.erase(list.begin() + i);
    } else if (sender == up && i >= 1) {
      std::swap(list[std::size_t(i)], list[std::size_t(i - 1)]);
      box->SetItemIndex(i - 1);
    } else if (sender == down && i < n - 1) {
      std::swap(list[std::size_t(i)], list[std::size_t(i + 1)]);
      box->SetItemIndex(i + 1);
    }
  }
  FillListBox(list, box);
  return true;
}

void TFormOptionsNew::FileListAction(TObject *sender) {
  if (EditItems.size() != Items.size())
    return;
  SOptionItem &item = EditItems[std::size_t(CurrentIndex)];
  if (sender == btnFileListAdd) {
    TOpenDialog open(this);
    open.Filter = "Default extension (" + item.SecondString + ")|" + item.SecondString;
    if (open.Execute())
      item.ListValue.push_back(open.FileName);
    SetFocus();
    FillListBox(item.ListValue, lbFileList);
    return;
  }
  EditList(sender, btnFileListDel, btnFileListDelAll, btnFileListMoveUp, btnFileListMoveDn, lbFileList);
}

void TFormOptionsNew::ItemListAction(TObject *sender) {
  if (EditItems.size() != Items.size())
    return;
  SOptionItem &item = EditItems[std::size_t(CurrentIndex)];
  if (sender == btnItemListAdd) {
    const std::string name = cbExceptionList->Text();
    if (!name.empty())
      item.ListValue.push_back(name);
    FillListBox(item.ListValue, lbItemsList);
    return;
  }
  EditList(sender, btnItemListDel, btnItemListDelAll, btnItemListMoveUp, btnItemListMoveDn, lbItemsList);
}

std::string TFormOptionsNew::HelpText(const SOptionItem &item) const {
  std::string text = item.Help;
  if ((item.Type == 1 || item.Type == 2 || item.Type == 22) && !item.StringDefault.empty())
    text += "\nDefault: \"" + item.StringDefault + "\".";
  return text;
}

void TFormOptionsNew::TreeViewChange(TObject *, TTreeNode *node) {
  if (!node || EditItems.size() != Items.size())
    return;
  const int index = int(node->Data());
  if (index < 0 || index >= OptionCount)
    return;
  EditorToItem(CurrentIndex);
  ShowOptionItem(index);
  CurrentIndex = index;
}

void TFormOptionsNew::ShowOptionItem(int index) {
  if (index < 0 || index >= OptionCount || EditItems.size() != Items.size())
    return;
  const SOptionItem &item = EditItems[std::size_t(index)];
  lOption->SetCaption(item.Caption);
  // The help and at most one line with the default, however often the option is shown.
  MemoHelp->SetText(HelpText(item));
  PageControl1->SetActivePage(Page(item.Type));
  ShowValues(item);
}

void TFormOptionsNew::ShowFont(const SOptionItem &item) {
  TFont f = *lblFont->Font();
  f.Name = item.StringValue;
  f.Size = std::max(1, Truncated(item.DoubleValue));
  f.Color = item.ColorValue;
  f.Style = item.IntValue & 0xFF;
  lblFont->SetFont(f);
  lblFont->SetCaption("Lorem ipsum");
}

void TFormOptionsNew::ShowValues(const SOptionItem &item) {
  const int32_t v = item.IntValue;
  for (const SBit &b : bits_[item.Type])
    b.Set((v & b.Value) != 0);
  if (TComboBox *c = combos_[item.Type])
    c->SetItemIndex(v);
  switch (item.Type) {
  case 1:
    eDir->SetText(item.StringValue);
    break;
  case 2:
    eMemo->SetText(item.StringValue);
    break;
  case 3:
    cbBool->SetChecked(item.BoolValue);
    break;
  case 4:
    shpColor->SetBrushColor(item.ColorValue);
    break;
  case 6:
    IntEdit->SetMinValue(item.IntMin);
    IntEdit->SetMaxValue(item.IntMax);
    IntEdit->SetValue(v);
    break;
  case 7:
    DoubleEdit->SetUnit(std::wstring(item.Unit.begin(), item.Unit.end()));
    DoubleEdit->SetMinValue(item.DoubleMin);
    DoubleEdit->SetMaxValue(item.DoubleMax);
    if (item.DoubleStep > 0) {
      DoubleEdit->SetMinIncrement(item.DoubleStep);
      DoubleEdit->SetIncrement(item.DoubleStep);
    }
    DoubleEdit->SetValue(item.DoubleValue);
    break;
  case 17:
    cbHorizRes->SetChecked(v & 1);
    PointsEdit->SetValue(std::clamp(v >> 8, 100, 2000));
    cbCompressionPrecision->SetItemIndex((v & 4) ? 1 : (v & 2) ? 2 : 0);
    break;
  case 19:
    ShowFont(item);
    break;
  case 22:
    eFile->SetText(item.StringValue);
    break;
  case 14:
    FillListBox(item.ListValue, lbFileList);
    break;
  case 25: {
    FillListBox(item.ListValue, lbItemsList);
    std::vector<std::string> names = item.Choices;
    std::sort(names.begin(), names.end());
    FillComboBox(names, cbExceptionList);
    break;
  }
  case 27:
    cbAutoSave->SetChecked((v & kAutoSaveTargets) != 0);
    cbAutoSaveClick(cbAutoSave);
    btnFile->SetDown(cbAutoSave->Checked() && (v & 256));
    btnTCPIP->SetDown(cbAutoSave->Checked() && (v & 512));
    btnMATLAB->SetDown(cbAutoSave->Checked() && (v & 1024));
    cbAutoSaveFormat->SetItemIndex((v & 8) ? 0 : (v & 4) ? 3 : (v & 16) ? 2 : 1);
    break;
  default:
    break;
  }
}

void TFormOptionsNew::EditorToItem(int index) {
  if (index < 0 || index >= OptionCount || EditItems.size() != Items.size())
    return;
  SOptionItem &item = EditItems[std::size_t(index)];
  if (TComboBox *c = combos_[item.Type]) {
    SetEditIntValue(index, c->ItemIndex());
    return;
  }
  if (!bits_[item.Type].empty()) {
    int32_t sum = 0;
    for (const SBit &b : bits_[item.Type])
      if (b.On())
        sum += b.Value;
    SetEditIntValue(index, sum);
    return;
  }
  switch (item.Type) {
  case 1:
    SetEditStringValue(index, eDir->Text());
    break;
  case 2:
    SetEditStringValue(index, eMemo->Text());
    break;
  case 3:
    SetEditBoolValue(index, cbBool->Checked());
    break;
  case 4:
    SetEditColorValue(index, shpColor->Brush().Color);
    break;
  case 6:
    SetEditIntValue(index, Truncated(IntEdit->GetValue()));
    break;
  case 7:
    SetEditDoubleValue(index, DoubleEdit->GetValue());
    break;
  case 17: {
    const int p = cbCompressionPrecision->ItemIndex();
    SetEditIntValue(index, (cbHorizRes->Checked() ? 1 : 0) + (Truncated(PointsEdit->GetValue()) << 8) +
                               (p == 0 ? 8 : p == 2 ? 2 : 4));
    break;
  }
  case 22:
    SetEditStringValue(index, eFile->Text());
    break;
  case 27: {
    static constexpr int32_t kFormat[] = {8, 3, 19, 5};
    const int f = cbAutoSaveFormat->ItemIndex();
    int32_t value = f >= 0 && f < 4 ? kFormat[f] : 0;
    if (cbAutoSave->Checked())
      value += (btnFile->Down() ? 256 : 0) + (btnTCPIP->Down() ? 512 : 0) + (btnMATLAB->Down() ? 1024 : 0);
    SetEditIntValue(index, value);
    break;
  }
  default:
    break; // 0, 14, 19, 25: their buttons change the edited item directly
  }
}

void TFormOptionsNew::btnDefaultClick(TObject *) {
  if (EditItems.size() != Items.size())
    return;
  SOptionItem &item = EditItems[std::size_t(CurrentIndex)];
  switch (item.Type) {
  case 0:
  case 14:
  case 25:
    return;
  case 19:
    // A font's default goes straight into the edited item, as loading reads it.
    item.SetFontText(item.StringDefault);
    item.IntValue = 0;
    ShowFont(item);
    return;
  default: {
    SOptionItem defaults = item;
    defaults.SetDefaultValue();
    ShowValues(defaults);
    return;
  }
  }
}

void TFormOptionsNew::cbAutoSaveClick(TObject *) {
  const bool on = cbAutoSave->Checked();
  for (TSpeedButton *b : {btnFile, btnTCPIP, btnMATLAB}) {
    b->SetEnabled(on);
    if (!on)
      b->SetDown(false);
  }
}

void TFormOptionsNew::btnDirBrowseClick(TObject *) {
  TDirDialog dialog(nullptr);
  dialog.Title = "Select directory";
  dialog.Directory = eDir->Text();
  if (dialog.Execute())
    eDir->SetText(dialog.Directory);
}

void TFormOptionsNew::btnFileBrowseClick(TObject *) {
  if (EditItems.size() != Items.size())
    return;
  const std::string &ext = EditItems[std::size_t(CurrentIndex)].SecondString;
  TOpenDialog dialog(nullptr);
  dialog.Title = "Select file";
  dialog.FileName = eFile->Text();
  dialog.Filter = "File extension (" + ext + ")|" + ext;
  if (dialog.Execute())
    eFile->SetText(dialog.FileName);
}

void TFormOptionsNew::btnColorClick(TObject *) {
  TColorDialog dialog(nullptr);
  dialog.FullOpen = true;
  dialog.Color = shpColor->Brush().Color;
  if (dialog.Execute())
    shpColor->SetBrushColor(dialog.Color);
}

void TFormOptionsNew::btnChangeFontClick(TObject *) {
  if (EditItems.size() != Items.size())
    return;
  SOptionItem &item = EditItems[std::size_t(CurrentIndex)];
  TFontDialog dialog(nullptr);
  dialog.Font.Name = item.StringValue;
  dialog.Font.Size = Truncated(item.DoubleValue);
  dialog.Font.Color = item.ColorValue;
  dialog.Font.Style = item.IntValue & 0xFF;
  if (!dialog.Execute())
    return;
  item.StringValue = dialog.Font.Name;
  item.DoubleValue = dialog.Font.Size; // as chosen, not clamped
  item.ColorValue = dialog.Font.Color;
  item.IntValue = 0; // the style is not kept
  ShowFont(item);
}

// The common part of the two drawn combo boxes: the item's background and blue pen and font;
// item 0 is the text. Returns the canvas to draw item n on, or null when item 0 was drawn.
static TCanvas *StartDrawnItem(TWinControl *control, int index, const TRect &rect, const char *none) {
  TCanvas *c = static_cast<TComboBox *>(control)->Canvas();
  c->Brush = TBrush{control->Color() == clBtnFace ? clWindow : control->Color(), bsSolid};
  c->FillRect(rect);
  c->Pen = TPen{clBlue, 1, psSolid, pmCopy};
  c->Font.Color = clBlue;
  if (index != 0)
    return c;
  c->Brush.Style = bsClear;
  c->TextOut(rect.Left + 4, rect.Top + 2, none);
  return nullptr;
}

void TFormOptionsNew::cbLWDrawItem(TWinControl *control, int index, const TRect &rect, TOwnerDrawState) {
  TCanvas *c = StartDrawnItem(control, index, rect, "No line");
  if (!c)
    return;
  c->Pen.Width = index;
  const int y = rect.Top + rect.Height() / 2;
  c->MoveTo(rect.Left + 4, y);
  c->LineTo(rect.Right - 5, y);
}

void TFormOptionsNew::cbSymbolSizeDrawItem(TWinControl *control, int index, const TRect &rect, TOwnerDrawState) {
  TCanvas *c = StartDrawnItem(control, index, rect, "No symbol");
  if (!c)
    return;
  const int d = 3 * index;
  const int cx = rect.Left + rect.Width() / 2, cy = rect.Top + rect.Height() / 2;
  c->Brush.Color = clBlue;
  c->Ellipse(cx - d / 2, cy - d / 2, cx - d / 2 + d, cy - d / 2 + d);
}

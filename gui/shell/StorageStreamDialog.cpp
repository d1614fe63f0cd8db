// The automatic-saving dialog and the MATLAB script chooser.
#include "gui/shell/StorageStreamDialog.h"

#include "gui/shell/CustomDialogForm.h"
#include "platform/vcl/Memo.h"

#include <memory>

#include <cstddef>

namespace {
const char *const kPeriods[] = {"1 min", "5 min", "10 min", "20 min", "30 min", "1 h", "2 h"};
// Milliseconds for the captions above, index by index: "5 min" is 5 * 60 * 1000 = 300000. The
// values must stay ascending for PeriodItem, and both arrays must have kPeriodCount entries.
constexpr int32_t kPeriodMs[] = {60000, 300000, 600000, 1200000, 1800000, 3600000, 7200000};
constexpr int kPeriodCount = 7;

// Allowing all buttons of a group to be up makes a button that is alone in its group an
// independent on/off switch. The form owns the button, so callers need not delete it.
TSpeedButton *NewToggle(TForm *form, int group, const char *caption, const char *hint, int left, int top) {
  auto *b = new TSpeedButton(form);
  b->SetParent(form);
  b->SetGroupIndex(group);
  b->SetAllowAllUp(true);
  b->SetCaption(caption);
  b->SetHint(hint);
  b->SetShowHint(true);
  b->SetBounds(left, top, 40, 24);
  return b;
}

TLabel *NewLabel(TForm *form, const char *caption, int left, int top) {
  auto *l = new TLabel(form);
  l->SetParent(form);
  l->SetCaption(caption);
  l->SetLeft(left);
  l->SetTop(top);
  return l;
}

// A `result` other than mrNone ends the modal dialog on a click; mrNone leaves that to the
// button's own handler.
TButton *NewButton(TForm *form, const char *caption, int left, int top, int width, TModalResult result) {
  auto *b = new TButton(form);
  b->SetParent(form);
  b->SetCaption(caption);
  b->SetBounds(left, top, width, 25);
  b->SetModalResult(result);
  return b;
}
} // namespace

// Picks the shortest listed period that is not below the given one: 400000 ms gives item 2, "10
// min". Zero and negative values give item 0, and anything above one hour gives the last item,
// which is why the loop stops before it.
int TStorageStreamForm::PeriodItem(int32_t periodMs) {
  for (int i = 0; i < kPeriodCount - 1; ++i)
    if (periodMs <= kPeriodMs[i])
      return i;
  return kPeriodCount - 1;
}

// Undoes PeriodItem exactly only for listed values. A period of 400000 shows as "10 min" and is
// stored as 600000 on OK, even if the operator did not touch the list.
int32_t TStorageStreamForm::ItemPeriod(int item) {
  // "1 min", no selection and anything unknown give one minute.
  return item >= 0 && item < kPeriodCount ? kPeriodMs[item] : kPeriodMs[0];
}

// Works on its own copy of the options, so the caller's record is unchanged whatever the operator
// does. The controls are created first and then set from that copy.
TStorageStreamForm::TStorageStreamForm(TComponent *owner, const SAutoSaveOptions &options)
    : TForm(owner), options_(options) {
  SetName("StorageStreamForm");
  SetCaption("Automatic data saving");
  SetClientSize(330, 190);
  SetDialogBorder(true);
  Label1 = NewLabel(this, "Save during scan", 10, 16);
  Label2 = NewLabel(this, "Save at the end of scan", 10, 52);
  Label3 = NewLabel(this, "with the period of", 10, 80);
  Label4 = NewLabel(this, "Save at the end of experiment", 10, 116);
  const char *hints[3] = {"Save to file", "Transfer to Remote Server", "Transfer to MATLAB"};
  const char *captions[3] = {"File", "TCP", "MAT"};
  // Holds the addresses of the member pointers, which are still null here, so that the loop can
  // create the buttons and store them in the members.
  TSpeedButton **rows[3][3] = {{&btnFileIS, &btnTCPIPIS, &btnMATLABIS},
                               {&btnFileTP, &btnTCPIPTP, &btnMATLABTP},
                               {&btnFileAE, &btnTCPIPAE, &btnMATLABAE}};
  const int tops[3] = {10, 46, 110};
  // Each button gets a group of its own, 1 to 9, so no toggle releases another. Row 1, column 2
  // has group 1 + 3 + 2 = 6 and left edge 190 + 88 = 278.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      *rows[r][c] = NewToggle(this, 1 + 3 * r + c, captions[c], hints[c], 190 + 44 * c, tops[r]);
      (*rows[r][c])->SetEnabled(c == 0); // the server and MATLAB buttons are enabled below
    }
  btnFileIS->SetName("btnFileIS");
  btnTCPIPIS->SetName("btnTCPIPIS");
  btnMATLABIS->SetName("btnMATLABIS");
  btnFileTP->SetName("btnFileTP");
  btnTCPIPTP->SetName("btnTCPIPTP");
  btnMATLABTP->SetName("btnMATLABTP");
  btnFileAE->SetName("btnFileAE");
  btnTCPIPAE->SetName("btnTCPIPAE");
  btnMATLABAE->SetName("btnMATLABAE");
  cmbAutoSaveInterval = new TComboBox(this);
  cmbAutoSaveInterval->SetName("cmbAutoSaveInterval");
  cmbAutoSaveInterval->SetParent(this);
  cmbAutoSaveInterval->SetStyle(csDropDownList);
  cmbAutoSaveInterval->SetBounds(190, 76, 128, 21);
  for (const char *p : kPeriods)
    cmbAutoSaveInterval->Items().Add(p);
  SpeedButton4 = new TSpeedButton(this);
  SpeedButton4->SetName("SpeedButton4");
  SpeedButton4->SetParent(this);
  SpeedButton4->SetCaption("MATLAB...");
  SpeedButton4->SetHint("MATLAB options");
  SpeedButton4->SetShowHint(true);
  SpeedButton4->SetBounds(10, 152, 90, 25);
  SpeedButton4->OnClick = [this](TObject *s) { SpeedButton4Click(s); };
  BitBtn2 = NewButton(this, "OK", 160, 152, 75, mrOk);
  BitBtn2->SetName("BitBtn2");
  BitBtn2->SetDefault(true);
  // The handler copies the controls into options_, so Result is up to date once the caller sees
  // mrOk.
  BitBtn2->OnClick = [this](TObject *s) { BitBtn2Click(s); };
  BitBtn1 = NewButton(this, "Cancel", 243, 152, 75, mrCancel);
  BitBtn1->SetName("BitBtn1");
  BitBtn1->SetCancel(true);

  cmbAutoSaveInterval->SetItemIndex(PeriodItem(options_.interval));
  // The order of the words must match Row: scan, timed, final. A word with 0x500 set in its
  // destination bits presses File and MATLAB and leaves the server button up.
  const int32_t words[3] = {options_.scanStage, options_.timedStage, options_.finalStage};
  for (int r = 0; r < 3; ++r) {
    const SRow row = Row(r);
    row.File->SetDown((words[r] & kToFile) != 0);
    row.Server->SetDown((words[r] & kToServer) != 0);
    row.Matlab->SetDown((words[r] & kToMatlab) != 0);
    row.Server->SetEnabled(true);
    row.Matlab->SetEnabled(true);
  }
}

// Ties a row number to its three buttons for both reading and writing the words; any index other
// than 0 and 1 gives the end-of-experiment row.
TStorageStreamForm::SRow TStorageStreamForm::Row(int i) const {
  switch (i) {
  case 0:
    return {btnFileIS, btnTCPIPIS, btnMATLABIS};
  case 1:
    return {btnFileTP, btnTCPIPTP, btnMATLABTP};
  default:
    return {btnFileAE, btnTCPIPAE, btnMATLABAE};
  }
}

int32_t TStorageStreamForm::RowWord(const SRow &row, int32_t word) {
  // Only the destination bits are the dialog's; the format and stage bits of the word stay.
  int32_t d = 0;
  if (row.File->Down())
    d |= kToFile;
  if (row.Server->Down())
    d |= kToServer;
  if (row.Matlab->Down())
    d |= kToMatlab;
  // Clears the three destination bits, then sets those of the pressed buttons. With only the
  // server button down, 0x103 becomes 0x003 | 0x200 = 0x203.
  return (word & ~kDestinations) | d;
}

// Leaves the MATLAB texts alone, as SpeedButton4Click has already stored any accepted ones.
void TStorageStreamForm::BitBtn2Click(TObject *) {
  options_.interval = ItemPeriod(cmbAutoSaveInterval->ItemIndex());
  options_.scanStage = RowWord(Row(0), options_.scanStage);
  options_.timedStage = RowWord(Row(1), options_.timedStage);
  options_.finalStage = RowWord(Row(2), options_.finalStage);
}

void TStorageStreamForm::SpeedButton4Click(TObject *) {
  // Caption and default of each text, in the record's order; an empty default keeps the value.
  static const char *const rows[SAutoSaveOptions::kMatlabTextCount][2] = {
      {"MATLAB initialization string", ""},       {"Transfer variable", "y"},
      {"Timed save: Before experiment", "p = {};"}, {"Timed save: Each save", ""},
      {"During scan: Before experiment", "p = {};"}, {"During scan: Each transfer", "p{end+1} = y;"},
      {"During scan: After experiment", ""},        {"Final save", ""},
      {"MATLAB closing", ""}};
  auto dialog = std::make_unique<TCustomDialogForm>(this);
  // The loop index links caption, stored text and default, so the table must follow the order of
  // matlabTexts; the loop after OK reads the fields back by the same index.
  for (int i = 0; i < SAutoSaveOptions::kMatlabTextCount; ++i)
    dialog->Fields.emplace_back(rows[i][0], options_.matlabTexts[std::size_t(i)], rows[i][1]);
  dialog->SetCaptions("MATLAB options", "Ok", "Cancel");
  if (dialog->ShowModal() != mrOk)
    return;
  // Accepted texts enter options_ at once, before this dialog's own OK, and count only if the
  // caller then reads Result.
  for (int i = 0; i < SAutoSaveOptions::kMatlabTextCount; ++i)
    options_.matlabTexts[std::size_t(i)] = dialog->Fields[std::size_t(i)].Value;
}

TfMATLABscript::TfMATLABscript(TComponent *owner) : TForm(owner) {
  SetName("fMATLABscript");
  SetCaption("MATLAB data processing");
  SetClientSize(330, 230);
  SetDialogBorder(true);
  // Lays the buttons out in two rows of three: i = 4 is column 1, row 1, at left 114 and top 38.
  // The tag is the index ButtonClick uses to find the script.
  for (int i = 0; i < 6; ++i) {
    auto *b = new TSpeedButton(this);
    b->SetName("btn" + std::to_string(i + 1));
    b->SetParent(this);
    b->SetTag(i);
    b->SetCaption("Not used");
    b->SetHint("MATLAB script");
    b->SetShowHint(true);
    b->SetBounds(8 + 106 * (i % 3), 8 + 30 * (i / 3), 102, 26);
    b->OnClick = [this](TObject *s) { ButtonClick(s); };
    Buttons[std::size_t(i)] = b;
  }
  Memo1 = new TMemo(this);
  Memo1->SetName("Memo1");
  Memo1->SetParent(this);
  Memo1->SetScrollBars(ssVertical);
  Memo1->SetBounds(8, 72, 314, 110);
  // mrNone keeps the dialog open on the click itself; btnExecuteClick sets mrOk after it has taken
  // the text.
  btnExecute = NewButton(this, "Execute", 8, 194, 75, mrNone);
  btnExecute->SetName("btnExecute");
  btnExecute->OnClick = [this](TObject *s) { btnExecuteClick(s); };
  Button1 = NewButton(this, "load", 90, 194, 50, mrNone);
  Button1->SetName("Button1");
  Button1->OnClick = [this](TObject *s) { Button1Click(s); };
  Button2 = NewButton(this, "plot", 146, 194, 50, mrNone);
  Button2->SetName("Button2");
  Button2->OnClick = [this](TObject *s) { Button2Click(s); };
  BitBtn1 = NewButton(this, "Cancel", 247, 194, 75, mrCancel);
  BitBtn1->SetName("BitBtn1");
  BitBtn1->SetCancel(true);
}

// An index outside 0 to 5 is ignored. A named button shows its script as the hint, while an empty
// caption leaves the hint as it was.
void TfMATLABscript::SetButton(int index, const std::string &caption, const std::string &script) {
  if (index < 0 || index >= 6)
    return;
  TSpeedButton *b = Buttons[std::size_t(index)];
  if (caption.empty()) {
    b->SetCaption("Not used");
  } else {
    b->SetCaption(caption);
    b->SetHint(script);
  }
  scripts_[std::size_t(index)] = script;
}

// The sender must be a component, since the cast is not checked. A button that was never
// configured yields an empty script and still closes with mrOk.
void TfMATLABscript::ButtonClick(TObject *sender) {
  const int tag = static_cast<TComponent *>(sender)->Tag();
  if (tag < 0 || tag >= 6)
    return;
  script_ = scripts_[std::size_t(tag)];
  SetModalResult(mrOk);
}

// Takes the memo as it stands, including text added by "load" and "plot", and ends the dialog the
// same way as a script button.
void TfMATLABscript::btnExecuteClick(TObject *) {
  script_ = Memo1->Text();
  SetModalResult(mrOk);
}

// The transferred variable X holds the experiment's TDMS image; the reader is a function on
// the user's Octave path that returns the axes and the data.
void TfMATLABscript::Button1Click(TObject *) { Memo1->SetText(Memo1->Text() + "[ax, y] = read_tdms_image(X); "); }

// Appends to the memo, so "load" followed by "plot" forms one runnable line; the `y` drawn here is
// the one the "load" text assigns. The trailing space keeps further text apart.
void TfMATLABscript::Button2Click(TObject *) { Memo1->SetText(Memo1->Text() + "imagesc(y); colorbar; "); }

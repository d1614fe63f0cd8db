/*
 * Turns a list of field descriptions into rows of label, editor and default button, and writes the
 * edited values back on OK. The caller fills Fields before the form is shown; FormShow then builds
 * one entry of Rows for each field, at the same index. That shared index ties the buttons, the
 * layout and the final copy together, so Fields must not be reordered once the rows exist. Editing
 * and restoring defaults touch the controls alone, and OkButtonClick is the step that changes
 * Fields.
 */
#include "gui/shell/CustomDialogForm.h"

TCustomDialogForm::SField::SField(const std::string &caption, const std::string &value,
                                  const std::string &defaultValue)
    : Caption(caption), Value(value), DefaultValue(defaultValue.empty() ? value : defaultValue) {}

TCustomDialogForm::TCustomDialogForm(TComponent *owner) : TForm(owner) {
  SetName("CustomDialogForm");
  SetCaption("CustomDialogForm");
  SetClientSize(306, 136);
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetHeight(44);
  Panel1->SetAlign(alBottom);
  Panel1->SetBevelOuter(bvNone);
  Panel2 = new TPanel(this);
  Panel2->SetName("Panel2");
  Panel2->SetParent(Panel1);
  Panel2->SetWidth(180);
  Panel2->SetAlign(alRight);
  Panel2->SetBevelOuter(bvNone);
  OkButton = new TBitBtn(this);
  OkButton->SetName("OkButton");
  OkButton->SetParent(Panel2);
  OkButton->SetKind(bkOK);
  OkButton->SetBounds(8, 10, 75, 25);
  OkButton->OnClick = [this](TObject *s) { OkButtonClick(s); };
  CancelButton = new TBitBtn(this);
  CancelButton->SetName("CancelButton");
  CancelButton->SetParent(Panel2);
  CancelButton->SetKind(bkCancel);
  CancelButton->SetBounds(92, 10, 75, 25);
  OnShow = [this](TObject *s) { FormShow(s); };
}

void TCustomDialogForm::SetCaptions(const std::string &caption, const std::string &ok, const std::string &cancel) {
  SetCaption(caption);
  OkButton->SetCaption(ok);
  CancelButton->SetCaption(cancel);
}

void TCustomDialogForm::FormShow(TObject *) {
  // A second show keeps the existing rows and their edited content, so fields changed after the
  // first show are not picked up.
  if (!Rows.empty())
    return; // built once
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    const SField &f = Fields[i];
    SFieldCtrl row;
    row.Field.Kind = f.Kind;
    row.Field.Caption = f.Caption;
    if (f.Kind == 0) {
      row.Field.Value = f.Value;
      row.Field.DefaultValue = f.DefaultValue;
    } else if (f.Kind == 1) {
      row.Field.Index = f.Index;
      row.Field.DefaultIndex = f.DefaultIndex;
      row.Field.Options = f.Options;
    }
    row.Label = new TLabel(this);
    row.Label->SetParent(this);
    row.Label->SetAutoSize(false);
    row.Label->SetHeight(17);
    row.Label->SetCaption(f.Caption);
    std::string hint;
    if (f.Kind == 0) {
      auto *e = new TEdit(this);
      e->SetParent(this);
      e->SetText(f.Value);
      row.Editor = e;
      hint = "Default: " + f.DefaultValue;
    } else if (f.Kind == 1) {
      auto *c = new TComboBox(this);
      c->SetParent(this);
      for (const std::string &o : f.Options)
        c->Items().Add(o);
      // An index outside the options selects nothing: with three options, 3 and -1 both end as -1.
      c->SetItemIndex(f.Index >= 0 && std::size_t(f.Index) < f.Options.size() ? f.Index : -1);
      row.Editor = c;
      hint = "Default: " +
             (f.DefaultIndex >= 0 && std::size_t(f.DefaultIndex) < f.Options.size() ? f.Options[std::size_t(f.DefaultIndex)]
                                                                                     : std::string());
    }
    row.DefaultButton = new TButton(this);
    row.DefaultButton->SetParent(this);
    row.DefaultButton->SetCaption("<-");
    row.DefaultButton->SetBounds(0, 0, kButtonWidth, kButtonHeight);
    // The tag carries the row number, which is how the click handler finds its row.
    row.DefaultButton->SetTag(int(i));
    row.DefaultButton->SetShowHint(true);
    row.DefaultButton->SetHint(hint);
    row.DefaultButton->OnClick = [this](TObject *s) { DefaultClick(static_cast<TButton *>(s)->Tag()); };
    Rows.push_back(row);
  }
  // A field takes two lines of 24 pixels, and 80 are added for the button panel and the frame:
  // three fields give 3 * 48 + 80 = 224.
  const int height = int(Fields.size()) * 2 * (kRowHeight + kGap) + 80;
  // The layout normally follows from the size change through Resize. When the height is already
  // right there may be no such change, so the rows are placed directly.
  if (height == Height())
    FormResize();
  else
    SetHeight(height);
}

void TCustomDialogForm::Resize() {
  TForm::Resize();
  FormResize();
}

// Before FormShow there are no rows, so an early resize moves nothing. Row 1 has its label at 48 +
// 3 + 2 = 53 and its editor one line lower, at 72 + 3 - 2 = 73.
void TCustomDialogForm::FormResize() {
  const int w = Width();
  const int line = kRowHeight + kGap;
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    const int n = int(i);
    SFieldCtrl &r = Rows[i];
    r.Label->SetBounds(kMargin, n * 2 * line + kGap + 2, w - 2 * kMargin - 10, r.Label->Height());
    if (r.Editor)
      r.Editor->SetBounds(2 * kMargin, (2 * n + 1) * line + kGap - 2, w - 3 * kMargin - 10, r.Editor->Height());
    r.DefaultButton->SetBounds(w - 2 * kMargin - kButtonWidth, n * 2 * line + kGap + 2, kButtonWidth, kButtonHeight);
  }
}

void TCustomDialogForm::DefaultClick(int row) {
  if (row < 0 || std::size_t(row) >= Fields.size() || std::size_t(row) >= Rows.size())
    return;
  SFieldCtrl &r = Rows[std::size_t(row)];
  // The kind comes from the row's own copy, taken when the control was built, so the cast matches
  // the control even if the caller's field has changed since.
  if (r.Field.Kind == 0)
    static_cast<TEdit *>(r.Editor)->SetText(r.Field.DefaultValue);
  else if (r.Field.Kind == 1)
    static_cast<TComboBox *>(r.Editor)->SetItemIndex(r.Field.DefaultIndex);
}

// Rows of another kind have no editor and leave their field as it was. A choice with nothing
// selected is written back as -1.
void TCustomDialogForm::OkButtonClick(TObject *) {
  for (std::size_t i = 0; i < Fields.size() && i < Rows.size(); ++i) {
    if (Rows[i].Field.Kind == 0 && Rows[i].Editor)
      Fields[i].Value = static_cast<TEdit *>(Rows[i].Editor)->Text();
    else if (Rows[i].Field.Kind == 1 && Rows[i].Editor)
      Fields[i].Index = static_cast<TComboBox *>(Rows[i].Editor)->ItemIndex();
  }
}

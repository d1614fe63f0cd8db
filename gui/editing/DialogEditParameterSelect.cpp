/*
 * Edits a list of entry indexes, one per point, through a drop-down placed over the value strip.
 * SetParameter loads the entry texts and parses the variable's text into indexes_; a pick in the
 * drop-down replaces the index at the current position. Both paths end in SendIndexes, which
 * rewrites the memo and sends the joined indexes once sending_ is set.
 */
#include "gui/editing/DialogEditParameterSelect.h"
#include "gui/editing/EditSend.h"
#include "gui/editing/ExperimentEditMessage.h"

#include "components/ControlSetup.h"
#include "core/ValueWithUnit.h"
#include "experiment/Variable.h"
#include "model/PropImage.h"

#include <algorithm>
#include <cmath>
#include <sstream>

TEditParameterSelectDialog::TEditParameterSelectDialog(TComponent *owner) : TValueStripDialog(owner) {
  SetCaption("Parameter");
  SetClientSize(350, 224);
  // The strip row lies on a panel of its own so that it follows the dialog's width.
  Panel2 = new TPanel(this);
  Panel2->SetParent(this);
  Panel2->SetBevelOuter(bvNone);
  Panel2->SetBounds(0, 158, 350, 32);
  for (TControl *c : std::initializer_list<TControl *>{SpeedButtonDecrease, ArrayImage, SpeedButtonIncrease}) {
    // Positions now count from the panel, so the top is set anew while left and size are kept.
    c->SetParent(Panel2);
    c->SetBounds(c->Left(), 4, c->Width(), c->Height());
  }
  EditArray = new TComboBox(this);
  EditArray->SetParent(Panel2);
  EditArray->SetStyle(csDropDownList);
  EditArray->OnChange = [this](TObject *s) { EditArrayChange(s); };
  Panel2->OnResize = [this](TObject *s) { Panel2Resize(s); };
  // There is no file form of a list of entries.
  ButtonLoadFromFile->SetEnabled(false);
  ButtonCancel->SetModalResult(mrCancel);
  // Called directly because the drop-down has no bounds until this layout has run.
  Panel2Resize(Panel2);
}

// Lays the row out from the panel's width. At 350 the right button starts at 316, the strip is 278
// wide and the drop-down fills its middle third, 91 wide. The strip never gets narrower than 30.
void TEditParameterSelectDialog::Panel2Resize(TObject *) {
  const int pw = Panel2->Width();
  SpeedButtonIncrease->SetBounds(pw - 34, SpeedButtonIncrease->Top(), SpeedButtonIncrease->Width(),
                                 SpeedButtonIncrease->Height());
  ArrayImage->SetBounds(ArrayImage->Left(), ArrayImage->Top(), std::max(pw - 72, 30), ArrayImage->Height());
  const int w = ArrayImage->Width();
  EditArray->SetBounds(ArrayImage->Left() + w / 3 + 1, ArrayImage->Top() + 1, w / 3 - 1, ArrayImage->Height() - 2);
  DrawArray();
}

// An index beyond the entries is kept in the list but drawn as an empty cell.
std::string TEditParameterSelectDialog::StripText(int index) const {
  const uint32_t entry = indexes_[static_cast<std::size_t>(index)];
  return entry < texts_.size() ? texts_[entry] : std::string();
}

void TEditParameterSelectDialog::ShowCurrent() {
  if (indexes_.empty())
    return;
  const uint32_t entry = indexes_[static_cast<std::size_t>(CurrentIndex())];
  // An index outside the list selects nothing.
  EditArray->SetItemIndex(entry < texts_.size() ? static_cast<int>(entry) : -1);
}

void TEditParameterSelectDialog::SetParameter(SVariable *variable, const SPropImage *prop) {
  if (!variable || !prop || !prop->IsList() || prop->ListTexts.empty())
    return;
  TakeVariable(variable);
  SetCaption("Variable: " + name_ + " (" + copy_.GetDeviceText() + ")");
  // The texts and the drop-down must be filled before ParseIndexes, which draws the strip and
  // selects the current entry.
  texts_ = prop->ListTexts;
  FillComboFromProp(EditArray, prop);
  openingText_ = copy_.GetText(0);
  ParseIndexes(openingText_);
  sending_ = true;
}

// Fractions are cut off and negative numbers become 0; reading stops at the first unreadable value
// and leaves the rest 0. For four points "2.9,-1,7" gives 2,0,7,0.
void TEditParameterSelectDialog::ParseIndexes(const std::string &text) {
  indexes_.assign(static_cast<std::size_t>(std::max(points_, 1)), 0u);
  SetIndex(0);
  std::istringstream in(text);
  for (auto &entry : indexes_) {
    try {
      const long double v = std::trunc(ParseStreamValue(in, ""));
      // The bounds are tested before the cast, since converting a floating value outside the range
      // of uint32_t is undefined.
      entry = v < 0 ? 0u : v > 4294967295.0L ? 4294967295u : static_cast<uint32_t>(v);
    } catch (const std::exception &) {
      break;
    }
    SkipSeparator(in);
  }
  ShowCurrent();
  DrawArray();
  SendIndexes();
}

void TEditParameterSelectDialog::SendIndexes() {
  std::string text;
  for (std::size_t i = 0; i < indexes_.size(); ++i) {
    if (i)
      text += ',';
    text += std::to_string(indexes_[i]);
  }
  MemoArray->SetText(text);
  if (sending_)
    SendValues(Tag(), axisType_, name_, text);
}

void TEditParameterSelectDialog::EditArrayChange(TObject *) {
  if (indexes_.empty() || texts_.empty())
    return;
  // No selection (-1) counts as entry 0. The check for empty texts above is needed because clamp
  // requires its upper bound not to be below the lower one.
  const int i = std::clamp(EditArray->ItemIndex(), 0, static_cast<int>(texts_.size()) - 1);
  indexes_[static_cast<std::size_t>(CurrentIndex())] = static_cast<uint32_t>(i);
  DrawArray();
  SendIndexes();
}


// The main window's quick-set page: named values the operator applies to the engine's current
// experiment again and again (after loading a new experiment, for instance). The list lives in
// this window only; applying an entry is one experiment edit of the variable's value text.
#include "gui/shell/CorvaneForm.h"

#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/editing/ExperimentEditMessage.h"
#include "gui/shell/CustomDialogForm.h"
#include "gui/shell/GUIClient.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/ToolBar.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps a table of variable names and values, shows it in an owner-drawn list and sends entries to
// the engine on request. ActiveVariables is the data; the list box holds just its keys, and
// selecting, deleting and drawing all find the entry by the row's text. Handlers that change the
// table therefore call RebuildActiveVariableList afterwards. Applying sends an edit and leaves the
// local experiment alone, while fetching a value reads it from Experiments[0].
constexpr int32_t kParameterAxis = 0x100;
constexpr TColor kSelectedRow = 0xF5F5F5; // RGB (245, 245, 245)
constexpr TColor kActiveText = 0x008000;  // green

// The two-field dialog of a quick-set entry; true after its OK, with the fields edited in place.
bool EditActiveVariable(TComponent *owner, const std::string &caption, std::string &variable, std::string &value) {
  TCustomDialogForm dialog(owner);
  dialog.Fields.emplace_back("Variable", variable);
  dialog.Fields.emplace_back("Value", value);
  dialog.SetCaptions(caption, "Create", "Cancel");
  // The caller's strings are written only after OK, so a cancelled dialog leaves an entry as it
  // was.
  if (dialog.ShowModal() != mrOk)
    return false;
  variable = dialog.Fields[0].Value;
  value = dialog.Fields[1].Value;
  return true;
}

} // namespace

void TFormCorvane::BuildQuickSetPage() {
  // The hint comes before the caption here, the reverse of the helper in BuildQueuePage, and
  // swapped texts would still compile. The caption is handed back to fill the captions array
  // instead of being set on the action.
  auto action = [this](TAction *&a, const std::string &name, const std::string &hint, const char *caption,
                       std::function<void()> run) {
    a = NewAction(name, "", hint);
    a->SetCategory("ActiveVariables");
    a->OnExecute = [run = std::move(run)](TObject *) { run(); };
    return caption;
  };
  const char *captions[] = {
      action(actActVarAdd, "actActVarAdd", "Create new variable", "New", [this] { NewActiveVariableDialog("", ""); }),
      action(actActVarEdit, "actActVarEdit", "Edit variable", "Edit",
             [this] {
               SActiveVariable *e = SelectedActiveVariable();
               if (e && EditActiveVariable(this, "New active Variable", e->variable, e->value))
                 RebuildActiveVariableList();
             }),
      action(actActVarDelete, "actActVarDelete", "Delete variable", "Delete",
             [this] {
               if (lbActVar->ItemIndex() < 0)
                 return;
               // The row's text is the key, so this erases exactly the entry shown in that row.
               ActiveVariables.erase(lbActVar->Items()[lbActVar->ItemIndex()]);
               RebuildActiveVariableList();
             }),
      action(actActVarActive, "actActVarActive", "State of variable", "Active",
             [this] {
               SActiveVariable *e = SelectedActiveVariable();
               if (!e)
                 return;
               e->active = !e->active;
               // Setting the action's check also presses or releases the tool button, through the
               // listener added by NewToolButton.
               actActVarActive->SetChecked(e->active);
               RebuildActiveVariableList();
             }),
      action(actActVarPush, "actActVarPush", "Apply variable", "Apply",
             [this] {
               if (const SActiveVariable *e = SelectedActiveVariable())
                 PushActiveVariable(*e);
             }),
      action(actActVarPushAll, "actActVarPushAll", "Apply all variables", "Apply all",
             [this] { actActVarPushAllExecute(nullptr); }),
      action(actActVarPull, "actActVarPull", "Get value", "Get",
             [this] {
               SActiveVariable *e = SelectedActiveVariable();
               int32_t type = 0;
               std::string text;
               // The text is read into a local first, so an unknown variable or a missing
               // experiment leaves the stored value alone.
               if (!e || Experiments.empty() || !Experiments[0] ||
                   !Experiments[0]->sweepAxes.GetVariableText(e->variable, type, text))
                 return;
               e->value = text;
               RebuildActiveVariableList();
             }),
  };

  auto *bar = new TToolBar(this);
  bar->SetName("ToolBarActVar");
  bar->SetParent(TabGlobalVar);
  bar->SetAlign(alTop);
  bar->SetHeight(26);
  bar->SetButtonSize(52, 22);
  // The order must match that of captions, since both are read with the same index: entry 3 is
  // "Active" in one and actActVarActive in the other.
  TAction *const actions[] = {actActVarAdd,   actActVarEdit,     actActVarDelete, actActVarActive,
                                    actActVarPush, actActVarPushAll, actActVarPull};
  for (std::size_t i = 0; i < std::size(actions); ++i)
    NewToolButton(bar, actions[i], captions[i], actions[i] == actActVarActive);

  lbActVar = new TListBox(this);
  lbActVar->SetName("lbActVar");
  lbActVar->SetParent(TabGlobalVar);
  lbActVar->SetAlign(alClient);
  lbActVar->SetStyle(lbOwnerDrawFixed);
  lbActVar->SetItemHeight(17);
  // The list may sort its rows differently from the map, because no lookup relies on a row's
  // position in the map.
  lbActVar->SetSorted(true);
  // Selecting another row brings the Active button in line with that entry.
  lbActVar->OnClick = [this](TObject *) {
    if (const SActiveVariable *e = SelectedActiveVariable())
      actActVarActive->SetChecked(e->active);
  };
  lbActVar->OnDblClick = [this](TObject *) { actActVarEdit->Execute(); };
  lbActVar->OnDrawItem = [this](TWinControl *, int index, const TRect &rect, TOwnerDrawState state) {
    if (index < 0 || index >= lbActVar->Items().Count())
      return;
    // find is used instead of the subscript operator so that painting cannot add an entry to the
    // map.
    const auto it = ActiveVariables.find(lbActVar->Items()[index]);
    if (it == ActiveVariables.end())
      return;
    const SActiveVariable &e = it->second;
    TCanvas &c = *lbActVar->Canvas();
    c.Brush.Color = (state & odSelected) ? kSelectedRow : clWhite;
    c.Brush.Style = bsSolid;
    c.FillRect(rect);
    // The row is already filled, so the brush is cleared to draw the texts without a background of
    // their own.
    c.Brush.Style = bsClear;
    c.Font.Color = e.active ? kActiveText : clBlack;
    c.Font.Style = fsBold;
    c.TextOut(rect.Left + 1, rect.Top, e.variable);
    TRect value = rect;
    value.Left += ActiveVariableValueOffset(rect.Right - rect.Left);
    c.Font.Style = 0;
    c.TextRect(value, value.Left + 1, value.Top, e.value);
  };
}

// The value column starts at 35 percent of the row width, held between 90 and 180 pixels: a width
// of 200 gives 90, 400 gives 140 and 600 gives 180.
int TFormCorvane::ActiveVariableValueOffset(int rowWidth) {
  return int(std::min(std::max(90.0, 0.35 * rowWidth), 180.0));
}

TFormCorvane::SActiveVariable *TFormCorvane::SelectedActiveVariable() {
  if (!lbActVar || lbActVar->ItemIndex() < 0)
    return nullptr;
  // The pointer leads into the map itself, so callers edit the stored entry. Adding other entries
  // does not invalidate it, but erasing this one does.
  return &ActiveVariables[lbActVar->Items()[lbActVar->ItemIndex()]];
}

void TFormCorvane::NewActiveVariableDialog(const std::string &variable, const std::string &value) {
  std::string name = variable, text = value;
  if (!EditActiveVariable(this, "New QuickSet Variable", name, text))
    return;
  AddActiveVariable(name, text);
  RebuildActiveVariableList();
}

void TFormCorvane::AddActiveVariable(const std::string &variable, const std::string &value) {
  // Assigning by key means a name that already exists is overwritten and made active again, with
  // no second row.
  ActiveVariables[variable] = SActiveVariable{variable, value, true};
}

// The active flag is not looked at here: applying a single selected entry sends it even when
// inactive, while applying all skips inactive ones.
void TFormCorvane::PushActiveVariable(const SActiveVariable &entry) {
  Client->Send(expedit::VariableEdit(expedit::kPanelSweep, kParameterAxis, entry.variable,
                                     {SSerialBlock(expedit::kVarValueText, entry.value)})
                   .release());
}

void TFormCorvane::actActVarPushAllExecute(TObject *) {
  for (const auto &[key, entry] : ActiveVariables)
    if (entry.active)
      PushActiveVariable(entry);
}

void TFormCorvane::RebuildActiveVariableList() {
  if (!lbActVar)
    return;
  // The index is read before Clear drops the selection. It is a row number, not a key: deleting
  // row 1 of three selects the entry that moved up into row 1, and deleting the last row falls
  // back to row 0.
  const int selected = lbActVar->ItemIndex();
  lbActVar->Items().Clear();
  for (const auto &[key, entry] : ActiveVariables)
    lbActVar->Items().Add(key);
  const int count = lbActVar->Items().Count();
  if (selected >= 0 && selected < count)
    lbActVar->SetItemIndex(selected);
  else if (count > 0)
    lbActVar->SetItemIndex(0);
  // Values and colours are drawn from the map and not from the row texts, so a repaint is
  // requested even if the keys are unchanged.
  lbActVar->Invalidate();
}

// The experiment page's two small groups: the external scope trigger (the pulse it is aligned
// to, at its start or end) and the movable patterns (a pattern's trail or offset moved live).
// Each user change is one message at once; nothing is sent while the window fills them itself.
#include "gui/shell/CorvaneForm.h"

#include "components/ControlSetup.h"
#include "components/SpinEdit.h"
#include "core/MessageIds.h"
#include "core/TextHelpers.h"
#include "platform/vcl/RadioGroup.h"
#include "ppl/Pattern.h"
#include "ppl/PulseCommand.h"

#include <cmath>

namespace {

enum : int32_t {
  kItemScopePulse = 11,
  kItemScopeOnStart = 12,
  // The pulse configuration edit: command, its pattern list, the pattern's name and items.
  kItemCommandName = 81,
  kItemCommandPatterns = 82,
  kItemPatternName = 4,
  kItemPatternItems = 5,
  kItemPatternTrail = 13,
  kItemPatternOffset = 17,
};

// The three pieces "command:pattern:Offset|Trail" of an entry.
std::vector<std::string> EntryPieces(const std::string &entry) {
  std::vector<std::string> pieces;
  SplitString(entry, pieces, 3, ":", "");
  return pieces;
}

} // namespace

void TFormCorvane::BuildScopeTrigger() {
  GroupBox1->SetCaption("External scope trigger");
  GroupBox1->SetHint("Scope trigger options (active only if scope pattern is defined)");
  GroupBox1->SetShowHint(true);
  RadioBScopeStart = new TRadioButton(this);
  RadioBScopeStart->SetName("RadioBScopeStart");
  RadioBScopeStart->SetParent(GroupBox1);
  RadioBScopeStart->SetCaption("Start");
  RadioBScopeStart->SetBounds(140, 18, 60, 22);
  RadioBScopeStart->SetChecked(true);
  RadioBScopeStart->OnClick = [this](TObject *s) { RadioBScopeStartClick(s); };
  RadioBScopeEnd = new TRadioButton(this);
  RadioBScopeEnd->SetName("RadioBScopeEnd");
  RadioBScopeEnd->SetParent(GroupBox1);
  RadioBScopeEnd->SetCaption("End");
  RadioBScopeEnd->SetBounds(204, 18, 60, 22);
  RadioBScopeEnd->OnClick = [this](TObject *s) { RadioBScopeEndClick(s); };
  EditTrigger->OnValueModified = [this](TObject *s) { EditTriggerChange(s); };

  GroupMovablePattern->SetCaption("Movable patterns");
  ComboVarPatterns = new TComboBox(this);
  ComboVarPatterns->SetName("ComboVarPatterns");
  ComboVarPatterns->SetParent(GroupMovablePattern);
  ComboVarPatterns->SetStyle(csDropDownList);
  ComboVarPatterns->OnChange = [this](TObject *s) { ComboVarPatternsChange(s); };
  ComboVarPatterns->SetBounds(8, 18, 200, 22);
  eMovablePatternTime->SetBounds(214, 18, 120, 22);
  eMovablePatternTime->SetEnabled(false);
  eMovablePatternTime->OnValueModified = [this](TObject *s) { eMovablePatternTimeChange(s); };
}

void TFormCorvane::RadioBScopeStartClick(TObject *) {
  if (!ControlUpdateGuard)
    SendItems(tcpEditTPLEXPfile, {SSerialBlock(kItemScopeOnStart, int32_t(1))});
}

void TFormCorvane::RadioBScopeEndClick(TObject *) {
  if (!ControlUpdateGuard)
    SendItems(tcpEditTPLEXPfile, {SSerialBlock(kItemScopeOnStart, int32_t(0))});
}

void TFormCorvane::EditTriggerChange(TObject *) {
  if (!ControlUpdateGuard)
    SendItems(tcpEditTPLEXPfile, {SSerialBlock(kItemScopePulse, int32_t(std::lround(EditTrigger->GetValue())))});
}

SPulseCommand *TFormCorvane::FindMovablePatternCommand() {
  if (ComboVarPatterns->ItemIndex() < 0)
    return nullptr;
  return PulseConfig.FindCommand(EntryPieces(ComboVarPatterns->Text())[0]);
}

SPattern *TFormCorvane::FindMovablePattern(bool &isTrail) {
  isTrail = false;
  if (ComboVarPatterns->ItemIndex() < 0)
    return nullptr;
  const std::vector<std::string> pieces = EntryPieces(ComboVarPatterns->Text());
  SPulseCommand *command = PulseConfig.FindCommand(pieces[0]);
  if (!command)
    return nullptr;
  isTrail = pieces[2] == "Trail";
  return command->FindPattern(pieces[1]);
}

void TFormCorvane::ComboVarPatternsChange(TObject *) {
  // Setting the edit up may report a modified value: the guard keeps it from reaching the
  // engine, whichever way this ends.
  const bool guard = ControlUpdateGuard;
  ControlUpdateGuard = true;
  eMovablePatternTime->SetEnabled(false);
  bool isTrail = false;
  if (const SPattern *p = FindMovablePattern(isTrail)) {
    eMovablePatternTime->SetEnabled(true);
    const double step = double(PulseConfig.DwellTime);
    SetupSpinEdit(eMovablePatternTime, isTrail ? p->Tail : p->Offset, L"s", -9, isTrail ? p->TailMin : p->OffsetMin,
                  isTrail ? p->TailMax : p->OffsetMax, step, step);
  }
  ControlUpdateGuard = guard;
}

void TFormCorvane::eMovablePatternTimeChange(TObject *) {
  if (ControlUpdateGuard)
    return;
  bool isTrail = false;
  const SPattern *p = FindMovablePattern(isTrail);
  SPulseCommand *command = FindMovablePatternCommand();
  if (!p || !command)
    return;
  SSerialBlock inner(kItemPatternItems);
  inner.PackOne(SSerialBlock(isTrail ? kItemPatternTrail : kItemPatternOffset, eMovablePatternTime->GetValue()));
  SSerialBlock middle(kItemCommandPatterns);
  middle.Pack({SSerialBlock(kItemPatternName, p->GetName()), inner});
  SendItems(tcpSetParsCFP, {SSerialBlock(kItemCommandName, command->GetName()), middle});
}

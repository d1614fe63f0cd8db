// The pulse configuration window's command list (general page) and command page: adding,
// renaming and deleting commands and patterns, the command's syntax and shadow, and the settings
// of the pattern chosen in the command's pattern list.
#include "gui/editing/PulseConfigForm.h"

#include "components/ControlSetup.h"
#include "components/SpinEdit.h"
#include "core/MailBox.h"
#include "gui/editing/DialogParts.h"
#include "gui/editing/PulseConfigEditMessage.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/StdCtrls.h"
#include "ppl/PulseConfig.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

using namespace cfpedit;

namespace {

// Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. NaN, the one value unequal to
// itself, gives 0. The clamp comes before the cast because converting a double outside the int32
// range is undefined: 3e9 gives 2147483647.
int32_t Truncated(double v) {
  if (!(v == v))
    return 0;
  return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

// Builds the page's three groups. The setting controls all share Pattern_OptionsChange and the
// three pattern buttons share Comm_ChangePatterns; each handler tells them apart by the sender, so
// a new control needs a branch there as well.
void TFormPulseConfig::BuildCommandPage() {
  GroupBoxCommandInfo = new TGroupBox(this);
  GroupBoxCommandInfo->SetParent(tsPattern);
  GroupBoxCommandInfo->SetCaption("Command info");
  GroupBoxCommandInfo->SetBounds(6, 4, 300, 200);
  AddLabel(GroupBoxCommandInfo, "Syntax", 10, 20);
  MemoCommandSyntax = new TMemo(this);
  MemoCommandSyntax->SetParent(GroupBoxCommandInfo);
  MemoCommandSyntax->SetBounds(10, 36, 160, 120);
  AddLabel(GroupBoxCommandInfo, "Legend", 178, 20);
  Memo1 = new TMemo(this);
  Memo1->SetParent(GroupBoxCommandInfo);
  Memo1->SetBounds(178, 36, 112, 120);
  Memo1->SetReadOnly(true);
  Memo1->SetText("<> - could be ommited\n..   - range of values");
  AddLabel(GroupBoxCommandInfo, "Shadow", 10, 168);
  eCommShadow = new TEdit(this);
  eCommShadow->SetParent(GroupBoxCommandInfo);
  eCommShadow->SetBounds(60, 164, 160, 22);
  // Stays until ShowCommandPage puts in the command's own shadow.
  eCommShadow->SetText("-");
  eCommShadow->SetHint("An additional command to be executed when this command is called");
  eCommShadow->SetShowHint(true);
  btnCommSetShadow = AddButton(GroupBoxCommandInfo, "Set", 226, 162, 64, 26);
  btnCommSetShadow->OnClick = [this](TObject *s) { btnCommSetShadowClick(s); };

  GroupBoxPatterns = new TGroupBox(this);
  GroupBoxPatterns->SetParent(tsPattern);
  GroupBoxPatterns->SetCaption("Patterns");
  GroupBoxPatterns->SetBounds(6, 208, 300, 136);
  Comm_ListBoxPattern = new TListBox(this);
  Comm_ListBoxPattern->SetName("Comm_ListBoxPattern");
  Comm_ListBoxPattern->SetParent(GroupBoxPatterns);
  Comm_ListBoxPattern->SetBounds(10, 20, 130, 106);
  Comm_ListBoxPattern->OnClick = [this](TObject *s) { Comm_ListBoxPatternClick(s); };
  Comm_EditPatternName = new TEdit(this);
  Comm_EditPatternName->SetParent(GroupBoxPatterns);
  Comm_EditPatternName->SetBounds(148, 20, 142, 22);
  Comm_EditPatternName->SetText("- edit -");
  // The caption plays no part in what a button does: Comm_ChangePatterns compares the sender with
  // the members assigned below.
  auto button = [this](const char *caption, int left, int top) {
    TButton *b = AddButton(GroupBoxPatterns, caption, left, top, 68, 24);
    b->OnClick = [this](TObject *s) { Comm_ChangePatterns(s); };
    return b;
  };
  Comm_ButtonAddPattern = button("Add", 148, 46);
  Comm_ButtonRenamePattern = button("Rename", 222, 46);
  Comm_ButtonDeletePattern = button("Delete", 148, 74);
  ePattDescription = new TEdit(this);
  ePattDescription->SetParent(GroupBoxPatterns);
  ePattDescription->SetBounds(148, 104, 142, 22);
  ePattDescription->SetReadOnly(true);

  gbPatternSet = new TGroupBox(this);
  gbPatternSet->SetParent(tsPattern);
  gbPatternSet->SetCaption("Pattern settings");
  gbPatternSet->SetBounds(312, 4, 476, 340);
  TWinControl *g = gbPatternSet;
  auto check = [this, g](const char *caption, int left, int top) {
    auto *c = new TCheckBox(this);
    c->SetParent(g);
    c->SetCaption(caption);
    c->SetBounds(left, top, 200, 20);
    c->OnClick = [this](TObject *s) { Pattern_OptionsChange(s); };
    return c;
  };
  cbPattBit = check("Bitwise channel selection", 10, 20);
  cbPattShape = check("Shape", 220, 20);
  cbPattDisable = check("Disabled", 320, 20);
  AddLabel(g, "Channels", 10, 50);
  AddLabel(g, "States", 160, 50);
  AddLabel(g, "Default", 310, 50);
  EditPatternChannels = CreateIntSpinEdit(g, 10, 66, 140, 22, 1, 1, 2147483647, 1, 1);
  EditPatternStates = CreateIntSpinEdit(g, 160, 66, 140, 22, 1, 1, 2147483647, 1, 1);
  // The wide upper limit is provisional; FillPatternSettings lowers it to the last state of the
  // chosen pattern.
  EditDefaultStatePattern = CreateIntSpinEdit(g, 310, 66, 140, 22, 0, 0, 2147483647, 1, 1);
  Patt_CheckMovable = check("Movable", 10, 100);
  AddLabel(g, "Offset", 100, 126);
  AddLabel(g, "Tail", 280, 126);
  const char *rows[] = {"Value", "Min", "Max", "Default"};
  // Rows are 28 pixels apart, with labels at 148, 176, 204 and 232; the edits beside them start 4
  // pixels higher.
  for (int r = 0; r < 4; ++r)
    AddLabel(g, rows[r], 10, 148 + 28 * r);
  auto time = [g](int left, int top) { return CreateFloatSpinEdit(g, left, top, 170, 22, L"s", 0, 0, 1, 1e-10, 1e-9); };
  // Addresses of the members, so the loop can create the edits and store them in one go. The order
  // must follow the row labels: value, minimum, maximum, default.
  SSpinEdit **offsets[] = {&EditOffsetValue, &EditOffsetMin, &EditOffsetMax, &EditOffsetDefault};
  SSpinEdit **tails[] = {&EditTailValue, &EditTailMin, &EditTailMax, &EditTailDefault};
  for (int r = 0; r < 4; ++r) {
    *offsets[r] = time(100, 144 + 28 * r);
    *tails[r] = time(280, 144 + 28 * r);
  }
  auto changed = [this](TObject *s) { Pattern_OptionsChange(s); };
  // The spin edits get their handler only after all of them exist, so setting their initial values
  // cannot reach Pattern_OptionsChange.
  for (SSpinEdit *e : {EditPatternChannels, EditPatternStates, EditDefaultStatePattern, EditOffsetValue, EditOffsetMin,
                       EditOffsetMax, EditTailValue, EditTailMin, EditTailMax})
    SetEventAndHint(e, changed, "");
  SetEventAndHint(EditOffsetDefault, changed, "Default value for offset");
  SetEventAndHint(EditTailDefault, changed, "Default value for trail");
}

// ---- the command list ------------------------------------------------------------------------

void TFormPulseConfig::lbRootCommandsClick(TObject *) {
  // The index is negative when nothing is selected. Otherwise the name is copied to the name box,
  // as a starting point for a rename.
  const int i = lbRootCommands->ItemIndex();
  if (i < 0 || !PulseConfig)
    return;
  const std::string name = lbRootCommands->Items()[i];
  Root_ComboCommandName->SetText(name);
  // The configuration keeps no comment of a command: the box stays empty.
  if (PulseConfig->FindCommand(name))
    eRootCommandComment->SetText("");
}

// Add takes the typed name, delete the selected entry, and rename needs both. The list is not
// touched here; it changes when the configuration comes back from the engine.
void TFormPulseConfig::Root_ButtonCommandsClick(TObject *sender) {
  const bool add = sender == Root_ButtonAddCommand, rename = sender == Root_ButtonRenameCommand;
  const std::string name = Root_ComboCommandName->Text();
  // Delete skips this check because it never uses the typed name.
  if ((add || rename) && !IsUsableName(name)) {
    LogError("The command has the wrong name.");
    return;
  }
  std::string old;
  // Adding needs no selection, so it also works on an empty list.
  if (!add) {
    const int i = lbRootCommands->ItemIndex();
    if (i < 0) {
      LogError("No commands are selected.");
      return;
    }
    old = lbRootCommands->Items()[i];
  }
  // Adding and deleting are edits of the configuration with the name as the value. A rename is an
  // edit of the command, addressed by its old name and carrying the new one.
  if (add)
    Send(ConfigEdit({SSerialBlock(kAddCommand, name)}));
  else if (rename)
    Send(CommandEdit(old, {SSerialBlock(kCommandName, name)}));
  else
    Send(ConfigEdit({SSerialBlock(kDeleteCommand, old)}));
}

// ---- the command page ------------------------------------------------------------------------

std::string TFormPulseConfig::CommandSyntax(const SPulseCommand &command) {
  // Compared by exact name; its patterns are not looked at.
  if (command.GetName() == "detect")
    return "detect '+a'\n";
  // A command "p" whose patterns have 4 states and 1 state gives "p 40ns", "<, 0..3", "<, 0", ">"
  // and ">", each on its own line.
  std::string text = command.GetName() + " 40ns \n";
  for (const SPattern &p : command.Patterns) {
    // The highest state number, since states count from 0. With one state or none there is no
    // range, and the line shows a plain 0.
    const int n = int(p.StateCount) - 1;
    if (n >= 1) {
      char line[64];
      std::snprintf(line, sizeof line, "<, 0..%d\n", n);
      text += line;
    } else {
      text += "<, 0\n";
    }
  }
  // The closing brackets come after all the opening ones, one for each pattern, so the optional
  // parts are nested and not side by side.
  for (std::size_t i = 0; i < command.Patterns.size(); ++i)
    text += ">\n";
  return text;
}

// Makes the command current and fills the page from it. Null is stored too, which stops the page's
// handlers from sending, but the controls then keep what they showed.
void TFormPulseConfig::ShowCommandPage(SPulseCommand *command) {
  mCurrentCommand = command;
  if (!command)
    return;
  // Held over the whole filling, including the click handler called below, which raises it again
  // for itself.
  ++mFilling;
  eCommShadow->SetText(command->Shadow);
  MemoCommandSyntax->SetText(CommandSyntax(*command));
  Comm_ListBoxPattern->Items().Clear();
  for (const SPattern &p : command->Patterns)
    Comm_ListBoxPattern->Items().Add(p.GetName());
  if (Comm_ListBoxPattern->Items().Count() > 0) {
    Comm_ListBoxPattern->SetItemIndex(0);
    // Called directly, so the first pattern's settings are filled in without relying on
    // SetItemIndex to raise a click.
    Comm_ListBoxPatternClick(Comm_ListBoxPattern);
  } else {
    // A null pattern switches off the offset and tail edits and the movable box.
    UpdatePatternControls(mAccessLevel, nullptr);
  }
  --mFilling;
}

void TFormPulseConfig::btnCommSetShadowClick(TObject *) {
  if (!mCurrentCommand)
    return;
  // The text goes out as typed, without the name check that commands and patterns get, so an empty
  // box sends an empty shadow.
  Send(CommandEdit(mCurrentCommand->GetName(), {SSerialBlock(kCommandShadow, eCommShadow->Text())}));
}

// Follows the scheme of Root_ButtonCommandsClick one level down, inside the current command.
void TFormPulseConfig::Comm_ChangePatterns(TObject *sender) {
  if (!mCurrentCommand)
    return;
  const bool add = sender == Comm_ButtonAddPattern, rename = sender == Comm_ButtonRenamePattern;
  const std::string name = Comm_EditPatternName->Text();
  if ((add || rename) && !IsUsableName(name)) {
    LogError("Pattern has the wrong name.");
    return;
  }
  std::string old;
  if (!add) {
    const int i = Comm_ListBoxPattern->ItemIndex();
    if (i < 0) {
      LogError("No patterns are selected.");
      return;
    }
    old = Comm_ListBoxPattern->Items()[i];
  }
  // The command's name goes with all three messages, because a pattern is addressed by command and
  // pattern name together.
  const std::string &command = mCurrentCommand->GetName();
  if (add)
    Send(CommandEdit(command, {SSerialBlock(kAddPattern, name)}));
  else if (rename)
    Send(PatternEdit(command, old, {SSerialBlock(kPatternName, name)}));
  else
    Send(CommandEdit(command, {SSerialBlock(kDeletePattern, old)}));
}

int32_t TFormPulseConfig::DefaultStateMaximum(const SPattern &pattern, int32_t shownStates) {
  // The count is converted before 1 is taken off, so 0 records give -1 and then 0, never a wrapped
  // value; 5 records give 4. shownStates is not used for a shaped pattern.
  if (pattern.PatternType == ptShape)
    return std::max<int32_t>(int32_t(pattern.ShapeStateCount) - 1, 0);
  return std::max<int32_t>(shownStates - 1, 0);
}

// Does nothing without a command or a selected entry, so the settings of the pattern shown before
// stay.
void TFormPulseConfig::Comm_ListBoxPatternClick(TObject *) {
  if (!mCurrentCommand || Comm_ListBoxPattern->ItemIndex() < 0)
    return;
  ++mFilling;
  FillPatternSettings();
  --mFilling;
}

void TFormPulseConfig::FillPatternSettings() {
  const int i = Comm_ListBoxPattern->ItemIndex();
  if (!mCurrentCommand || i < 0)
    return;
  const std::string name = Comm_ListBoxPattern->Items()[i];
  // Looked up by name, not by list position, so a list that lags behind the copy cannot pick the
  // wrong pattern; a name that is gone leaves the controls as they are.
  SPattern *p = mCurrentCommand->FindPattern(name);
  if (!p)
    return;
  ++mFilling;
  Comm_EditPatternName->SetText(name);
  Patt_CheckMovable->SetChecked(p->Movable);
  // Three boxes show one type, so at most one is ticked here; with none ticked the pattern is of
  // the remaining, plain type.
  cbPattBit->SetChecked(p->PatternType == ptBitwise);
  cbPattShape->SetChecked(p->PatternType == ptShape);
  cbPattDisable->SetChecked(p->PatternType == ptDisabled);
  EditPatternChannels->SetValue(double(p->Channels.size()));
  // A pattern without channels counts as having one state, the same rule Pattern_OptionsChange
  // uses for its limit.
  const int32_t states = p->Channels.empty() ? 1 : int32_t(p->Channels.front().States.size());
  EditPatternStates->SetValue(states);
  // The default state is a state number: a call without a state uses it, so it stays below
  // the pattern's state count (its shape records for a shaped pattern).
  EditDefaultStatePattern->SetMaxValue(DefaultStateMaximum(*p, states));
  EditDefaultStatePattern->SetValue(p->DefaultState);
  // State count and default state are open from access level 3, and never for a bitwise pattern.
  const bool stated = mAccessLevel >= 3 && p->PatternType != ptBitwise;
  EditPatternStates->SetEnabled(stated);
  EditDefaultStatePattern->SetEnabled(stated);
  // Fills one column, offset or tail. The limits go in before the value, so the new value does not
  // meet the limits of the pattern shown before. The minimum and maximum edits show the limits but
  // are not limited themselves.
  auto range = [](SSpinEdit *value, SSpinEdit *min, SSpinEdit *max, SSpinEdit *def, double lo, double hi,
                  double v, double d) {
    value->SetMinValue(lo);
    value->SetMaxValue(hi);
    value->SetValue(v);
    min->SetValue(lo);
    max->SetValue(hi);
    def->SetMinValue(lo);
    def->SetMaxValue(hi);
    def->SetValue(d);
  };
  // Value shows the offset in use and Default the configured one; the two are separate fields with
  // separate tags.
  range(EditOffsetValue, EditOffsetMin, EditOffsetMax, EditOffsetDefault, p->OffsetMin, p->OffsetMax, p->Offset,
        p->ConfiguredOffset);
  range(EditTailValue, EditTailMin, EditTailMax, EditTailDefault, p->TailMin, p->TailMax, p->Tail, p->ConfiguredTail);
  UpdatePatternControls(mAccessLevel, p);
  // The configuration keeps no description of a pattern.
  ePattDescription->SetText("");
  --mFilling;
}

// Sends one changed setting of the pattern selected in the list. The copy is only read, to check
// that the pattern exists and to limit the default state.
void TFormPulseConfig::Pattern_OptionsChange(TObject *sender) {
  // The fill routines change these same controls with the counter raised; without this test,
  // showing a pattern would send its settings back as edits.
  if (mFilling || !mCurrentCommand)
    return;
  const int i = Comm_ListBoxPattern->ItemIndex();
  if (i < 0)
    return;
  const std::string name = Comm_ListBoxPattern->Items()[i];
  SPattern *p = mCurrentCommand->FindPattern(name);
  if (!p)
    return;
  SSerialBlock item;
  auto spin = [](TObject *s) { return static_cast<SSpinEdit *>(s); };
  if (sender == EditPatternChannels) {
    item = SSerialBlock(kPatternChannels, Truncated(EditPatternChannels->GetValue()));
  } else if (sender == EditPatternStates) {
    item = SSerialBlock(kPatternStates, Truncated(EditPatternStates->GetValue()));
  } else if (sender == EditDefaultStatePattern) {
    // Never past the last state the run accepts, even where the edit itself has no limit.
    const int32_t states = p->Channels.empty() ? 1 : int32_t(p->Channels.front().States.size());
    // With 4 states an entry of 9 is sent as 3, and a negative one as 0.
    item = SSerialBlock(kPatternDefault, std::clamp(Truncated(EditDefaultStatePattern->GetValue()), 0,
                                                    DefaultStateMaximum(*p, states)));
  } else if (sender == Patt_CheckMovable) {
    item = SSerialBlock(kPatternMovable, int32_t(Patt_CheckMovable->Checked() ? 1 : 0));
  } else if (sender == cbPattBit || sender == cbPattShape || sender == cbPattDisable) {
    // The type is read from all three boxes, not just from the sender. The first ticked one in
    // this order decides, and unticking the last one sends 0.
    const int32_t type = cbPattBit->Checked() ? 1 : cbPattShape->Checked() ? 2 : cbPattDisable->Checked() ? 3 : 0;
    item = SSerialBlock(kPatternType, type);
  } else {
    // Pairs each offset and tail edit with its message tag. Their values go out as doubles,
    // without the truncation the counts get.
    const std::pair<SSpinEdit *, int32_t> doubles[] = {
        {EditOffsetValue, kOffsetValue}, {EditOffsetDefault, kOffsetDefault}, {EditOffsetMin, kOffsetMin},
        {EditOffsetMax, kOffsetMax},     {EditTailValue, kTailValue},         {EditTailDefault, kTailDefault},
        {EditTailMin, kTailMin},         {EditTailMax, kTailMax}};
    bool found = false;
    for (const auto &[edit, tag] : doubles)
      if (sender == edit) {
        item = SSerialBlock(tag, spin(sender)->GetValue());
        found = true;
      }
    // An unknown sender ends here, so no message with an empty item leaves.
    if (!found)
      return;
  }
  Send(PatternEdit(mCurrentCommand->GetName(), name, {item}));
}

// Sets what may be edited from the access level and the movable flag. For a movable pattern, level
// 1 opens the two values, level 2 adds limits and defaults, and level 3 adds the movable box. A
// fixed pattern keeps all eight edits closed at every level.
void TFormPulseConfig::UpdatePatternControls(int32_t level, const SPattern *pattern) {
  // The pointer is tested first, so a null pattern counts as not movable.
  const bool movable = pattern && pattern->Movable;
  EditOffsetValue->SetEnabled(movable);
  EditTailValue->SetEnabled(movable);
  for (SSpinEdit *e : {EditOffsetMin, EditOffsetMax, EditOffsetDefault, EditTailMin, EditTailMax, EditTailDefault})
    e->SetEnabled(movable && level != 1);
  Patt_CheckMovable->SetEnabled(pattern && level == 3);
}

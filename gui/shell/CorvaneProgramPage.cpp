// The main window's "ppl" page: the editor experiment's pulse program with its caret line,
// compiled by the engine as an edit of the experiment, the phase-cycle generator beside it; and
// the log pages' clean actions.
#include "gui/shell/CorvaneForm.h"

#include "components/SpinEdit.h"
#include "core/MessageIds.h"
#include "core/PathHelpers.h"
#include "experiment/Experiment.h"
#include "gui/editing/FormPhaseCycle.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/PaneFileDialog.h"
#include "platform/vcl/RichEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

// Puts the pulse program editor on its page and sends its text to the engine. The text box holds
// the working copy: compiling and converting both read the lines out of it, reset the status line
// and send the lines with the trigger count in a single edit. Saving a template instead puts the
// same lines into a copy of the editor experiment and writes that copy to disk. Cleaning and
// saving a log both work on the memo between clearing and setting the client's display flag.
enum : int32_t { kItemProgram = 7, kItemTriggers = 19, kOptTemplateDir = 2 };

} // namespace

// Panel3, EditTriggers and TabPpl are used here but not created, so they must exist before this
// call. The log actions look up their memos when they run, not now, so the memos may be created
// later.
void TFormCorvane::BuildProgramPage() {
  Panel3->SetHeight(32);
  auto *trig = new TLabel(this);
  trig->SetParent(Panel3);
  trig->SetCaption("N trig.");
  trig->SetBounds(4, 8, 40, 16);
  EditTriggers->SetBounds(46, 4, 80, 22);
  ButtonCompile = new TButton(this);
  ButtonCompile->SetName("ButtonCompile");
  ButtonCompile->SetParent(Panel3);
  ButtonCompile->SetCaption("Compile");
  ButtonCompile->SetHint("Compile PPL program");
  ButtonCompile->SetShowHint(true);
  ButtonCompile->SetBounds(132, 4, 70, 23);
  ButtonCompile->OnClick = [this](TObject *s) { ButtonCompileClick(s); };
  btnPLL2p6 = new TButton(this);
  btnPLL2p6->SetName("btnPLL2p6");
  btnPLL2p6->SetParent(Panel3);
  btnPLL2p6->SetCaption("2.5");
  btnPLL2p6->SetHint("Convert v2.5 script");
  btnPLL2p6->SetShowHint(true);
  btnPLL2p6->SetBounds(206, 4, 34, 23);
  btnPLL2p6->OnClick = [this](TObject *s) { btnPLL2p6Click(s); };
  ppl_PhaseCycleBtn = new TButton(this);
  ppl_PhaseCycleBtn->SetName("ppl_PhaseCycleBtn");
  ppl_PhaseCycleBtn->SetParent(Panel3);
  ppl_PhaseCycleBtn->SetCaption("Phases");
  ppl_PhaseCycleBtn->SetHint("Phase cycling generator");
  ppl_PhaseCycleBtn->SetShowHint(true);
  ppl_PhaseCycleBtn->SetBounds(244, 4, 54, 23);
  ppl_PhaseCycleBtn->OnClick = [this](TObject *s) { ppl_PhaseCycleBtnClick(s); };
  LabelPPLline = new TLabel(this);
  LabelPPLline->SetName("LabelPPLline");
  LabelPPLline->SetParent(Panel3);
  LabelPPLline->SetBounds(304, 8, 90, 16);

  RichEditPPL = new TRichEdit(this);
  RichEditPPL->SetName("RichEditPPL");
  RichEditPPL->SetParent(TabPpl);
  RichEditPPL->SetAlign(alClient);
  RichEditPPL->SetScrollBars(ssBoth);
  // With wrapping off a long program line stays on one row, so the caret row shown in LabelPPLline
  // is the program's own line number.
  RichEditPPL->SetWordWrap(false);
  TFont mono;
  mono.Name = "Courier New";
  mono.Size = 10;
  RichEditPPL->SetFont(mono);
  RichEditPPL->OnSelectionChange = [this](TObject *s) { RichEditPPLSelectionChange(s); };

  ErrorLogClean1 = NewAction("ErrorLogClean1", "Clean Log");
  ErrorLogClean1->OnExecute = [this](TObject *) { CleanLogMemo(LogList); };
  LogCleanSaveFiles = NewAction("LogCleanSaveFiles", "Clean", "Clear saved files history");
  LogCleanSaveFiles->OnExecute = [this](TObject *) { CleanLogMemo(mSaveFileList); };
  LogCleanScriptHistory = NewAction("LogCleanScriptHistory", "Clean", "Clear command history");
  LogCleanScriptHistory->OnExecute = [this](TObject *) { CleanLogMemo(mScriptList); };
  FileSaveProgram = NewAction("FileSaveProgram", "Save Template");
  FileSaveProgram->OnExecute = [this](TObject *s) { FileSaveProgramExecute(s); };
  FileSaveLog = NewAction("FileSaveLog", "Save Log");
  FileSaveLog->OnExecute = [this](TObject *s) { FileSaveLogExecute(s); };
}

void TFormCorvane::ppl_PhaseCycleBtnClick(TObject *) {
  TPhaseCycleForm generator(this);
  generator.ShowModal();
}

void TFormCorvane::RichEditPPLSelectionChange(TObject *) {
  const TPoint caret = RichEditPPL->CaretPos();
  char text[48];
  std::snprintf(text, sizeof text, "line %2i:%i", caret.y + 1, caret.x + 1);
  LabelPPLline->SetCaption(text);
}

void TFormCorvane::SendProgram(const std::vector<std::string> &lines) {
  SSerialBlock program(kItemProgram);
  SerializeStringList(program, lines);
  // Program and trigger count travel in one message, so the engine gets them together. The count
  // is rounded to the nearest whole number, 15.6 going out as 16.
  SendItems(tcpEditTPLEXPfile,
            {program, SSerialBlock(kItemTriggers, int32_t(std::lround(EditTriggers->GetValue())))});
  // The text counts as unmodified from the moment it is sent, before the engine has answered.
  RichEditPPL->SetModified(false);
}

std::vector<std::string> TFormCorvane::ProgramLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < RichEditPPL->Lines().Count(); ++i)
    lines.push_back(RichEditPPL->Lines()[i]);
  return lines;
}

// ProcessMessages leaves a red status line standing when its countdown ends; this reset ignores
// the colour, so it also takes an old error away.
void TFormCorvane::ClearErrorStatusBar() {
  eErrStBar->SetText("");
  eErrStBar->SetColor(clBtnFace);
}

void TFormCorvane::ButtonCompileClick(TObject *) {
  ClearErrorStatusBar();
  SendProgram(ProgramLines());
}

void TFormCorvane::btnPLL2p6Click(TObject *) {
  ClearErrorStatusBar();
  std::vector<std::string> lines = ProgramLines();
  // std::remove moves the kept characters forward and erase cuts off the leftover tail, so a'b'c
  // becomes abc. The lines are a copy, and the text box keeps its apostrophes for now.
  for (std::string &l : lines)
    l.erase(std::remove(l.begin(), l.end(), '\''), l.end());
  // The edit shows the converted program when the engine's answer comes back.
  SendProgram(lines);
}

void TFormCorvane::CleanLogMemo(TMemo *memo) {
  // The null check comes before the flag is cleared, so an early return cannot leave the display
  // flag off.
  if (!memo)
    return;
  Client->ClearDisplayFlag();
  memo->Lines().Clear();
  Client->SetDisplayFlag();
}

bool TFormCorvane::AskSaveName(TPaneFileDialog &dialog) {
  dialog.SaveMode = true;
  // Refusing to replace an existing file opens the dialog again instead of giving up; cancelling
  // the dialog itself is the way out with false.
  for (;;) {
    if (!dialog.Execute())
      return false;
    if (!FileExists(dialog.FileName))
      return true;
    if (MessageDlg(dialog.FileName + " already exists.\nDo you want to replace it?", mtConfirmation, mbYes | mbNo) ==
        mrYes)
      return true;
  }
}

void TFormCorvane::FileSaveProgramExecute(TObject *) {
  if (Experiments.empty() || !Experiments[0])
    return;
  // The template is written from a copy: the editor experiment keeps the engine's program
  // until the operator compiles, so a later queue entry holds what the engine has.
  SExperiment copy;
  {
    // The copy is made by writing the experiment into a block and reading it back, so setting
    // programText below does not touch Experiments[0].
    SSerialBlock items(0);
    Experiments[0]->Write(items, 0);
    copy.Read(items);
  }
  copy.programText = ProgramLines();
  TPaneFileDialog dialog(nullptr);
  dialog.Title = "Save template";
  dialog.Filter = "Template files (*.tpl)|*.tpl|All files (*.*)|*.*";
  dialog.DefaultExt = "tpl";
  dialog.InitialDir = Options->GetDirectoryValue(kOptTemplateDir);
  dialog.FileName = copy.headerFileName;
  if (!AskSaveName(dialog))
    return;
  SSaveFormat format = GetSaveFormat();
  format.flags = 1;
  const std::string name = ChangeExtension(dialog.FileName, format.templateExtension);
  if (!copy.SaveAll2File(name, format, true))
    Log(mlError, "The template is not saved as '" + name + "'.");
}

void TFormCorvane::FileSaveLogExecute(TObject *) {
  TPaneFileDialog dialog(nullptr);
  dialog.Title = "Save error log";
  dialog.Filter = "Log files (*.log)|*.log|All files (*.*)|*.*";
  dialog.DefaultExt = "log";
  dialog.InitialDir = DataFolderForSave();
  if (!AskSaveName(dialog))
    return;
  Client->ClearDisplayFlag();
  std::ofstream out(dialog.FileName, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < LogList->Lines().Count(); ++i)
    out << LogList->Lines()[i] << '\n';
  // The stream is closed before it is tested because closing flushes the last buffered text and
  // can itself fail. A failed open or write also leaves the stream in error, so the one test
  // covers all three. The error is logged after the loop over LogList has ended and the display
  // flag is set again.
  out.close();
  Client->SetDisplayFlag();
  if (!out)
    Log(mlError, "The log is not saved as '" + dialog.FileName + "'.");
}

/*
 * Builds a tabbed text editor whose toolbar buttons and shortcut keys go through shared action
 * objects, so disabling an action shuts both routes. New and Open create a tab with NewTab and
 * then its memo with NewMemo; the memo is later found again by a name derived from the tab's name,
 * so tab names must stay unique. The shared state is modified_: the document's change signal sets
 * a tab's flag, SaveTab clears it, and ConfirmDiscard reads it before a tab or the window goes.
 * While code fills a memo, loading_ must be true, or the fill would count as an edit.
 */
#include "gui/shell/ScriptEditorForm.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/MemoKeys.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtBridge.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

constexpr int32_t kExpert = 3;

// Cuts after the last colon, backslash or slash: "C:\runs\a.txt" and "C:a.txt" both give "a.txt".
// A path without any of them comes back whole.
std::string FilePart(const std::string &path) {
  const std::size_t at = path.find_last_of(":\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// "ts" + the caption with every blank or punctuation character as "A".
std::string Identifier(const std::string &caption) {
  std::string name = "ts" + caption;
  // Starts at 2 to skip the prefix. "a b.txt" and "a-b.txt" both become "tsaAbAtxt", so different
  // captions can share a name.
  for (std::size_t i = 2; i < name.size(); ++i) {
    // The cast is needed because isspace and ispunct are undefined for the negative values that a
    // signed char holds for non-ASCII bytes.
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (std::isspace(c) || std::ispunct(c))
      name[i] = 'A';
  }
  return name;
}

// Returns false, with `text` untouched, when the file cannot be opened. Binary mode leaves the
// line ends to the loop below on every platform.
bool ReadText(const std::string &file, std::string &text) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  // Lines are kept with LF; a CR of a CR LF pair goes.
  std::string out;
  out.reserve(text.size());
  // Only a CR directly before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc".
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      out += text[i];
  text = std::move(out);
  // Removes a single final LF so the memo shows no empty last line for it; SaveTab writes one when
  // the text lacks it.
  if (!text.empty() && text.back() == '\n')
    text.pop_back();
  return true;
}

} // namespace

TFormScriptEditor::TFormScriptEditor(TComponent *owner) : TForm(owner) {
  SetName("FormScriptEditor");
  SetCaption("FormScriptEditor");
  SetClientSize(640, 480);
  OnCloseQuery = [this](TObject *s, bool &canClose) { FormCloseQuery(s, canClose); };

  Actions = new TActionList(this);
  // Creates an action owned by the form and binds it to a member function. `run` is captured by
  // value because OnExecute is called long after this lambda has returned.
  auto action = [this](const char *name, const char *caption, const char *hint, void (TFormScriptEditor::*run)(TObject *)) {
    auto *a = new TAction(this);
    a->SetName(name);
    a->SetCaption(caption);
    a->SetHint(hint);
    a->SetActionList(Actions);
    a->OnExecute = [this, run](TObject *s) { (this->*run)(s); };
    return a;
  };
  FileNewAction = action("FileNewAction", "New", "New script", &TFormScriptEditor::FileNewActionExecute);
  OpenFileAction = action("OpenFileAction", "Open", "Open script", &TFormScriptEditor::OpenFileActionExecute);
  FileSaveAsAction = action("FileSaveAsAction", "Save as", "Save script as", &TFormScriptEditor::FileSaveAsActionExecute);
  FileCloseAction = action("FileCloseAction", "Close", "Close script", &TFormScriptEditor::FileCloseActionExecute);
  ScriptSelectionExecuteAction = action("ScriptSelectionExecuteAction", "Run selection", "Execute selection",
                                        &TFormScriptEditor::ScriptSelectionExecuteActionExecute);
  ScriptSelectionExecuteAction->SetShortCut("F9");
  ScriptExecuteAction =
      action("ScriptExecuteAction", "Run", "Execute script", &TFormScriptEditor::ScriptExecuteActionExecute);
  ScriptExecuteAction->SetShortCut("F5");

  ToolBar1 = new TToolBar(this);
  ToolBar1->SetName("ToolBar1");
  ToolBar1->SetParent(this);
  ToolBar1->SetAlign(alTop);
  ToolBar1->SetHeight(26);
  ToolBar1->SetButtonSize(84, 22);
  // A null entry stands for a separator, which gets a style but no name, caption or handler.
  for (TAction *a : {FileNewAction, OpenFileAction, FileSaveAsAction, static_cast<TAction *>(nullptr), FileCloseAction,
                     static_cast<TAction *>(nullptr), ScriptSelectionExecuteAction, ScriptExecuteAction}) {
    auto *b = new TToolButton(this);
    b->SetParent(ToolBar1);
    if (!a) {
      b->SetStyle(tbsSeparator);
      continue;
    }
    b->SetName("btn" + a->Name());
    b->SetCaption(a->Caption());
    b->SetHint(a->Hint() + (a->ShortCut().empty() ? "" : " (" + a->ShortCut() + ")"));
    b->SetShowHint(true);
    b->OnClick = [a](TObject *) { a->Execute(); };
    // Copies the action's enabled state to its button on a change, which is how SetAccessLevel
    // reaches the toolbar.
    a->AddChangeListener([a, b] { b->SetEnabled(a->Enabled()); });
  }

  StatusBar = new TStatusBar(this);
  StatusBar->SetName("StatusBar");
  StatusBar->SetParent(this);
  StatusBar->AddPanel(110, taCenter);
  StatusBar->AddPanel(100, taRightJustify, "0,0");

  PageControl = new TPageControl(this);
  PageControl->SetName("PageControl");
  PageControl->SetParent(this);
  PageControl->SetAlign(alClient);

  OpenDialog1 = new TOpenDialog(this);
  SaveDialog1 = new TSaveDialog(this);
  // Opens the first tab, so it has to come after PageControl is created.
  FileNewActionExecute(this);
}

// Tries numbered copies until no open tab has the name. With "NewScript.txt" open, the next one
// becomes "NewScript copy1.txt", named "tsNewScriptAcopy1Atxt", and the one after that gets
// "copy2".
void TFormScriptEditor::UniqueTabName(const std::string &fileName, std::string &caption, std::string &name) const {
  caption = FilePart(fileName);
  name = Identifier(caption);
  const std::size_t dot = caption.rfind('.');
  const std::string base = dot == std::string::npos ? caption : caption.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : caption.substr(dot + 1);
  // Compares component names rather than captions, since different captions can map to one name.
  auto taken = [this](const std::string &n) {
    for (int i = 0; i < PageControl->PageCount(); ++i)
      if (PageControl->Pages(i)->Name() == n)
        return true;
    return false;
  };
  for (int n = 1; taken(name); ++n) {
    caption = base + " copy" + std::to_string(n) + "." + ext;
    name = Identifier(caption);
  }
}

// The name is settled before the tab joins PageControl, so the search for duplicates cannot meet
// the new tab itself.
TTabSheet *TFormScriptEditor::NewTab(const std::string &fileName) {
  std::string caption, name;
  UniqueTabName(fileName, caption, name);
  auto *tab = new TTabSheet(this);
  tab->SetName(name);
  tab->SetCaption(caption);
  tab->SetPageControl(PageControl);
  modified_[tab] = false;
  return tab;
}

// The tab owns the memo, so deleting the tab deletes the memo too. The "m" prefix on the name is
// what ActiveMemo and SaveTab search for.
TMemo *TFormScriptEditor::NewMemo(TTabSheet *tab, bool caretHandlers) {
  auto *memo = new TMemo(tab);
  memo->SetName("m" + tab->Name());
  memo->SetParent(tab);
  memo->SetAlign(alClient);
  memo->SetScrollBars(ssBoth);
  TFont mono = *memo->Font();
  mono.Name = "Courier New";
  mono.Size = 10;
  memo->SetFont(mono);
  // Should the signal come while the tab is going away, the Alive check keeps a dead tab from
  // getting an entry in modified_ again.
  const TComponentRef<TTabSheet> ref(tab);
  // The text edit is the context object, so Qt drops this connection when the edit is destroyed.
  QObject::connect(memo->TextEdit()->document(), &QTextDocument::contentsChanged, memo->TextEdit(), [this, ref] {
    if (!loading_ && ref.Alive())
      modified_[ref.Get()] = true;
  });
  SMemoKeys::Attach(memo, [this, memo, caretHandlers](QEvent &e) {
    if (e.type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent &>(e).key();
      TAction *a = key == Qt::Key_F5 ? ScriptExecuteAction : key == Qt::Key_F9 ? ScriptSelectionExecuteAction : nullptr;
      if (a) {
        a->Execute(); // a disabled action does nothing
        return true;
      }
      return false;
    }
    // Reached by events other than key presses, which have already returned above.
    if (caretHandlers)
      ShowCaret(memo);
    return false;
  });
  return memo;
}

// Both numbers count from zero: the caret after three characters of the second line shows "line:
// 1, pos: 3". A block is a paragraph, so a wrapped line counts once.
void TFormScriptEditor::ShowCaret(TMemo *memo) {
  const QTextCursor c = memo->TextEdit()->textCursor();
  StatusBar->SetPanelText(0, "line: " + std::to_string(c.blockNumber()) + ", pos: " + std::to_string(c.positionInBlock()));
}

void TFormScriptEditor::FileNewActionExecute(TObject *) {
  TTabSheet *tab = NewTab("NewScript.txt");
  tab->SetHint("New script, not saved yet");
  TMemo *memo = NewMemo(tab, true);
  // The change signal arrives during SetText, so the flag must surround exactly that call. The
  // sample text then counts as unmodified and closing the untouched tab asks nothing.
  loading_ = true;
  memo->SetText("help();\n.spec.dev.list;\n.spec.System.prop.list");
  loading_ = false;
  PageControl->SetActivePage(tab);
}

void TFormScriptEditor::OpenFileActionExecute(TObject *) {
  OpenDialog1->DefaultExt = "*.txt";
  OpenDialog1->Filter = "Script files (*.txt)|*.txt|All files (*.*)|*.*";
  OpenDialog1->FileName = "*.txt";
  if (!OpenDialog1->Execute())
    return;
  // The file is read before a tab is made, so a failed read leaves the open tabs as they were.
  std::string text;
  if (!ReadText(OpenDialog1->FileName, text)) {
    MessageDlg("Cannot read the script file '" + OpenDialog1->FileName + "'.", mtError, mbOK);
    return;
  }
  TTabSheet *tab = NewTab(OpenDialog1->FileName);
  // The hint keeps the full path, as the caption holds only the file part.
  tab->SetHint(OpenDialog1->FileName);
  TMemo *memo = NewMemo(tab, false);
  loading_ = true;
  memo->SetText(text);
  loading_ = false;
  PageControl->SetActivePage(tab);
}

// Searches the tab's direct children. The null result when no tab is open makes "Save as" and both
// run actions do nothing.
TMemo *TFormScriptEditor::ActiveMemo() const {
  TTabSheet *tab = PageControl->ActivePage();
  if (!tab)
    return nullptr;
  const std::string name = "m" + tab->Name();
  for (int i = 0; i < tab->ControlCount(); ++i)
    if (auto *m = dynamic_cast<TMemo *>(tab->Controls(i)); m && m->Name() == name)
      return m;
  return nullptr;
}

bool TFormScriptEditor::Modified(const TTabSheet *tab) const {
  // Uses find so that a lookup adds no entry; a tab without one counts as unmodified.
  const auto it = modified_.find(tab);
  return it != modified_.end() && it->second;
}

// Finds the memo of the given tab instead of using ActiveMemo, because ConfirmDiscard also saves
// tabs that are not in front.
bool TFormScriptEditor::SaveTab(TTabSheet *tab) {
  const std::string name = "m" + tab->Name();
  TMemo *memo = nullptr;
  for (int i = 0; i < tab->ControlCount() && !memo; ++i)
    if (auto *m = dynamic_cast<TMemo *>(tab->Controls(i)); m && m->Name() == name)
      memo = m;
  if (!memo)
    return false;
  SaveDialog1->DefaultExt = "*.txt";
  SaveDialog1->Filter = "Script files (*.txt)|*.txt|All files (*.*)|*.*";
  SaveDialog1->FileName = tab->Caption();
  if (!SaveDialog1->Execute())
    return false;
  std::ofstream out(SaveDialog1->FileName, std::ios::binary | std::ios::trunc);
  const std::string text = memo->Text();
  out << text;
  // Ends the file with a line feed, but leaves an empty script as an empty file.
  if (!text.empty() && text.back() != '\n')
    out << '\n';
  // Closing before the test flushes the buffer, so a late failure such as a full disk is seen. The
  // same test catches a failed open.
  out.close();
  if (!out) {
    MessageDlg("Cannot write the script file '" + SaveDialog1->FileName + "'.", mtError, mbOK);
    return false;
  }
  modified_[tab] = false;
  return true;
}

void TFormScriptEditor::FileSaveAsActionExecute(TObject *) {
  if (ActiveMemo())
    SaveTab(PageControl->ActivePage());
}

bool TFormScriptEditor::ConfirmDiscard(const std::vector<TTabSheet *> &tabs) {
  std::vector<TTabSheet *> changed;
  for (TTabSheet *t : tabs)
    if (Modified(t))
      changed.push_back(t);
  if (changed.empty())
    return true;
  std::string names;
  // Builds the inner quotes only: two tabs give "Save changes to 'a.txt', 'b.txt'?".
  for (TTabSheet *t : changed)
    names += (names.empty() ? "" : "', '") + t->Caption();
  switch (MessageDlg("Save changes to '" + names + "'?", mtConfirmation, mbYes | mbNo | mbCancel)) {
  case mrYes:
    // The first cancelled or failed save stops the loop. Tabs saved before it have clear flags, so
    // the next question names only the rest.
    for (TTabSheet *t : changed)
      if (!SaveTab(t))
        return false;
    return true;
  case mrNo:
    return true;
  default:
    return false;
  }
}

void TFormScriptEditor::FileCloseActionExecute(TObject *) {
  TTabSheet *tab = PageControl->ActivePage();
  if (!tab || !ConfirmDiscard({tab}))
    return;
  // Erased while the pointer is still valid, so the map keeps no key to a deleted tab.
  modified_.erase(tab);
  delete tab;
}

void TFormScriptEditor::Run(bool selectionOnly) {
  TMemo *memo = ActiveMemo();
  if (!memo || !GUIClient)
    return;
  std::string text;
  if (selectionOnly) {
    // The selection marks its line ends as paragraph separators.
    QString s = memo->TextEdit()->textCursor().selectedText();
    s.replace(QChar(0x2029), QChar('\n'));
    text = FromQString(s);
  } else {
    text = memo->Text();
  }
  // The text travels as item 0 of the block; Pack and Finalize must both run before Send.
  auto *b = new STCPIPSerialBlock(tcpConsoleCommand);
  b->Pack({SSerialBlock(0, text)});
  b->Finalize();
  GUIClient->Send(b);
}

void TFormScriptEditor::ScriptExecuteActionExecute(TObject *) { Run(false); }
void TFormScriptEditor::ScriptSelectionExecuteActionExecute(TObject *) { Run(true); }

// Level 3 and above enables running. F5 and F9 inside a memo obey this too, because they go
// through the same actions.
void TFormScriptEditor::SetAccessLevel(int32_t level) {
  ScriptExecuteAction->SetEnabled(level >= kExpert);
  ScriptSelectionExecuteAction->SetEnabled(level >= kExpert);
}

void TFormScriptEditor::FormCloseQuery(TObject *, bool &canClose) {
  // The main window deletes the editor; it never closes itself.
  canClose = false;
  std::vector<TTabSheet *> tabs;
  for (int i = 0; i < PageControl->PageCount(); ++i)
    tabs.push_back(PageControl->Pages(i));
  if (!ConfirmDiscard(tabs))
    return;
  // After a "No" the flags are still set; clearing them keeps a second close request from asking
  // again before the form is deleted.
  for (TTabSheet *t : tabs)
    modified_[t] = false;
  const TForm *main = OwnerForm(this);
  // Posted rather than called directly, so the main window acts after this handler has returned
  // and the form is not deleted under its own running code.
  PostMessage(main ? main->Handle() : 0, WM_CHILDWINDOW, 0, cwcScriptEditor);
}

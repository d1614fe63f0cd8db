// The script editor: one tab per console script (plain text, "*.txt"). Running sends the whole
// script or the selected text to the engine's console as one tcpConsoleCommand; the window
// evaluates nothing itself. Each tab keeps a modified flag (cleared by opening and saving), so
// closing a changed tab or the window asks before script text is lost.
#pragma once
#include "platform/vcl/ActnList.h"
#include "platform/vcl/CommonDialogs.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/OpenDialog.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/StatusBar.h"
#include "platform/vcl/ToolBar.h"

#include <map>
#include <string>
#include <vector>

class TFormScriptEditor : public TForm {
public:
  explicit TFormScriptEditor(TComponent *owner);

  void FileNewActionExecute(TObject *sender);
  void OpenFileActionExecute(TObject *sender);
  void FileSaveAsActionExecute(TObject *sender);
  void FileCloseActionExecute(TObject *sender);
  void ScriptExecuteActionExecute(TObject *sender);
  void ScriptSelectionExecuteActionExecute(TObject *sender);
  // Asks about unsaved tabs once for all, then asks the main window (code 100) to delete it.
  void FormCloseQuery(TObject *sender, bool &canClose);
  // Console text runs at Expert on the engine: the two run actions are off below it.
  void SetAccessLevel(int32_t level);

  // The memo of the active tab (the child named "m" + the tab's name), or null.
  TMemo *ActiveMemo() const;
  bool Modified(const TTabSheet *tab) const;
  // The caption a tab for fileName gets and its component name, unique among the open tabs.
  void UniqueTabName(const std::string &fileName, std::string &caption, std::string &name) const;

  TToolBar *ToolBar1 = nullptr;
  TPageControl *PageControl = nullptr;
  TStatusBar *StatusBar = nullptr;
  TActionList *Actions = nullptr;
  TAction *FileNewAction = nullptr, *OpenFileAction = nullptr, *FileSaveAsAction = nullptr,
          *FileCloseAction = nullptr, *ScriptSelectionExecuteAction = nullptr, *ScriptExecuteAction = nullptr;
  TOpenDialog *OpenDialog1 = nullptr;
  TSaveDialog *SaveDialog1 = nullptr;

private:
  TTabSheet *NewTab(const std::string &fileName);
  TMemo *NewMemo(TTabSheet *tab, bool caretHandlers);
  void Run(bool selectionOnly);
  void ShowCaret(TMemo *memo);
  // Saves the tab through the save dialog; false when the user cancelled or it failed.
  bool SaveTab(TTabSheet *tab);
  // Yes saves, No drops, Cancel keeps: false when the text must stay.
  bool ConfirmDiscard(const std::vector<TTabSheet *> &tabs);

  std::map<const TTabSheet *, bool> modified_;
  bool loading_ = false;
};

// The chat window: the operators of the GUI clients that watch one engine write to each other.
// Enter in the send box sends the nickname and the whole text to the engine, which relays it to
// every client; a line is shown when it comes back (AddMessage), as plain text.
#pragma once
#include "platform/vcl/CommonDialogs.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/Splitter.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/ToolBar.h"

#include <string>

class TFormChat : public TForm {
public:
  explicit TFormChat(TComponent *owner);

  // Enter: sends and empties the send box; the key goes no further.
  void MemoSendKeyPress(TObject *sender, wchar_t &key);
  // One received line, "nickname: text".
  void AddMessage(const std::string &nickname, const std::string &text);
  void ButtonSaveClick(TObject *sender);
  void ButtonClearClick(TObject *sender);
  void FormClose(TObject *sender, TCloseAction &action);

  TMemo *MemoReceive = nullptr, *MemoSend = nullptr;
  TSplitter *Splitter1 = nullptr;
  TToolBar *ToolBar1 = nullptr;
  TToolButton *ButtonSave = nullptr, *ButtonClear = nullptr;
  TEdit *EditNickname = nullptr;
  TSaveDialog *SaveDialog = nullptr;
};

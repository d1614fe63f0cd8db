#include "gui/shell/ChatForm.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/MemoKeys.h"
#include "platform/vcl/Dialogs.h"

#include <QKeyEvent>

#include <fstream>

TFormChat::TFormChat(TComponent *owner) : TForm(owner) {
  SetName("FormChat");
  SetCaption("Corvane Chat");
  SetClientSize(420, 360);
  OnClose = [this](TObject *s, TCloseAction &a) { FormClose(s, a); };

  // From the bottom up: the send box, the tool bar above it, the splitter, the received lines.
  MemoSend = new TMemo(this);
  MemoSend->SetName("MemoSend");
  MemoSend->SetParent(this);
  MemoSend->SetHeight(70);
  MemoSend->SetAlign(alBottom);
  ToolBar1 = new TToolBar(this);
  ToolBar1->SetName("ToolBar1");
  ToolBar1->SetParent(this);
  ToolBar1->SetHeight(26);
  ToolBar1->SetAlign(alBottom);
  ToolBar1->SetButtonSize(48, 22);
  ButtonSave = new TToolButton(this);
  ButtonSave->SetName("ButtonSave");
  ButtonSave->SetParent(ToolBar1);
  ButtonSave->SetCaption("Save");
  ButtonSave->SetImageIndex(0);
  ButtonSave->SetHint("Save messages to a file");
  ButtonSave->OnClick = [this](TObject *s) { ButtonSaveClick(s); };
  ButtonClear = new TToolButton(this);
  ButtonClear->SetName("ButtonClear");
  ButtonClear->SetParent(ToolBar1);
  ButtonClear->SetCaption("Clear");
  ButtonClear->SetImageIndex(1);
  ButtonClear->SetHint("Clear the messages");
  ButtonClear->OnClick = [this](TObject *s) { ButtonClearClick(s); };
  EditNickname = new TEdit(this);
  EditNickname->SetName("EditNickname");
  EditNickname->SetParent(ToolBar1);
  EditNickname->SetBounds(104, 2, 150, 22);
  EditNickname->SetText("Nickname");
  Splitter1 = new TSplitter(this);
  Splitter1->SetName("Splitter1");
  Splitter1->SetParent(this);
  Splitter1->SetAlign(alBottom);
  MemoReceive = new TMemo(this);
  MemoReceive->SetName("MemoReceive");
  MemoReceive->SetParent(this);
  MemoReceive->SetAlign(alClient);
  MemoReceive->SetReadOnly(true);
  MemoReceive->SetScrollBars(ssVertical);

  SMemoKeys::Attach(MemoSend, [this](QEvent &e) {
    if (e.type() != QEvent::KeyPress)
      return false;
    const auto &k = static_cast<QKeyEvent &>(e);
    if (k.key() != Qt::Key_Return && k.key() != Qt::Key_Enter)
      return false;
    wchar_t key = L'\r';
    MemoSendKeyPress(MemoSend, key);
    return key == 0;
  });
  SaveDialog = new TSaveDialog(this);
}

void TFormChat::MemoSendKeyPress(TObject *, wchar_t &key) {
  if (key != L'\r')
    return;
  key = 0;
  if (GUIClient) {
    auto *b = new STCPIPSerialBlock(tcpChatMessage);
    b->Pack({SSerialBlock(0, EditNickname->Text()), SSerialBlock(1, MemoSend->Text())});
    b->Finalize();
    GUIClient->Send(b);
  }
  MemoSend->SetText("");
}

void TFormChat::AddMessage(const std::string &nickname, const std::string &text) {
  MemoReceive->Lines().Add(nickname + ": " + text);
}

void TFormChat::ButtonSaveClick(TObject *) {
  SaveDialog->Title = "Save messages to ...";
  SaveDialog->Filter = "Log files (*.log)|*.log|All files (*.*)|*.*";
  SaveDialog->DefaultExt = "log";
  if (!SaveDialog->Execute())
    return;
  std::ofstream out(SaveDialog->FileName, std::ios::binary | std::ios::trunc);
  const std::string text = MemoReceive->Text();
  out << text;
  if (!text.empty())
    out << '\n';
  out.close();
  if (!out)
    MessageDlg("Cannot write the messages to '" + SaveDialog->FileName + "'.", mtError, mbOK);
}

void TFormChat::ButtonClearClick(TObject *) { MemoReceive->Lines().Clear(); }

void TFormChat::FormClose(TObject *, TCloseAction &action) {
  // The main window deletes the window when it hears of the close.
  action = caHide;
  const TForm *main = OwnerForm(this);
  PostMessage(main ? main->Handle() : 0, WM_CHILDWINDOW, 0, cwcChat);
}

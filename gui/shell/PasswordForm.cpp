#include "gui/shell/PasswordForm.h"

#include "gui/shell/CorvaneForm.h"
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/StdCtrls.h"

void WipeText(std::string &text) {
  volatile char *p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i)
    p[i] = 0;
  text.clear();
}

TFormPassword::TFormPassword(TComponent *owner, int32_t level) : TForm(owner), requestedLevel_(level) {
  SetName("FormPassword");
  SetCaption("Password");
  SetClientSize(217, 92);
  SetDialogBorder(true);
  SetStayOnTop(true);
  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->SetCaption("Enter password");
  Label1->SetBounds(16, 12, 120, 16);
  Edit1 = new TEdit(this);
  Edit1->SetName("Edit1");
  Edit1->SetParent(this);
  Edit1->SetBounds(16, 30, 185, 22);
  Edit1->SetPasswordChar('*');
  BitBtn1 = new TBitBtn(this);
  BitBtn1->SetName("BitBtn1");
  BitBtn1->SetParent(this);
  BitBtn1->SetKind(bkOK);
  BitBtn1->SetBounds(126, 60, 75, 25);
  BitBtn1->OnClick = [this](TObject *sender) { BitBtn1Click(sender); };
  // The title bar's close button only hides the dialog; a later request shows it again.
  OnClose = [](TObject *, TCloseAction &action) { action = caHide; };
  CenterOver(nullptr);
}

TFormPassword::~TFormPassword() { WipeText(typedText_); }

std::string TFormPassword::TakeTypedText() {
  std::string text = typedText_;
  WipeText(typedText_);
  return text;
}

void TFormPassword::BitBtn1Click(TObject *) {
  WipeText(typedText_);
  typedText_ = Edit1->Text();
  // Setting the text also drops the edit's undo history.
  Edit1->SetText("");
  okPressed_ = true;
  // The main window (the owner, else the application's main form) decides the level.
  TForm *main = dynamic_cast<TForm *>(Owner());
  if (!main && Application)
    main = Application->MainForm();
  if (main)
    PostMessage(main, WM_CHILDWINDOW, 0, cwcPassword);
}

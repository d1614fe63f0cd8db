// The about box: the program's picture and version, the user's name and the credits.
#pragma once
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Image.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"

#include <string>

class TAboutBox : public TForm {
public:
  explicit TAboutBox(TComponent *owner);
  void ButtonOkClick(TObject *sender);

  TPanel *Panel1 = nullptr;
  TImage *ProgramIcon = nullptr;
  TLabel *Version = nullptr, *User = nullptr;
  TMemo *Credits = nullptr;
  TBitBtn *ButtonOk = nullptr;
};

// The login name of the user running the program ($USER when the system has none).
std::string CurrentUserName();

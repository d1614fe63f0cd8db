// Message boxes of the GUI toolkit layer: a plain-text message with a choice of buttons, shown
// modally. Tests answer them through a hook instead of a person, so that no test blocks.
#pragma once
#include "platform/vcl/Controls.h"

#include <functional>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : uint32_t {
  mbYes = 1,
  mbNo = 2,
  mbOK = 4,
  mbCancel = 8,
  mbAbort = 16,
  mbRetry = 32,
  mbIgnore = 64,
};
using TMsgDlgButtons = uint32_t;

// Shows the text with the buttons and returns the result of the one chosen (mrYes, mrOk, ...);
// closing the box counts as Cancel (or No, or OK when it is the only button).
TModalResult MessageDlg(const std::string &text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// The same with a caption of its own in the title bar (MessageDlg shows the program's name).
TModalResult MessageBox(const std::string &text, const std::string &caption, TMsgDlgType type, TMsgDlgButtons buttons);
// The caption of the last box shown or answered by the hook (empty for a MessageDlg).
const std::string &LastMessageBoxCaption();
// The text with an OK button.
void ShowMessage(const std::string &text);

// While set, message boxes are not shown: the hook gets what would be shown and answers.
using TMessageBoxHook = std::function<TModalResult(const std::string &text, TMsgDlgType type, TMsgDlgButtons buttons)>;
void SetMessageBoxHook(TMessageBoxHook hook);

// The small password dialog of the two higher access levels. It never waits: the main window
// shows it and goes on; OK keeps the typed text and tells the main window (child-window code 50),
// which hands the text to the engine in a login and destroys the dialog. The dialog compares
// nothing and keeps no password beyond that hand-over.
#pragma once
#include "platform/vcl/Form.h"

#include <cstdint>
#include <string>

// Overwrites the text's bytes, then empties it: a typed password leaves no copy behind.
void WipeText(std::string &text);

class TBitBtn;
class TEdit;
class TLabel;

class TFormPassword : public TForm {
public:
  // owner: the main window, which hears of OK; level: the requested level (2 or 3).
  TFormPassword(TComponent *owner, int32_t level);
  ~TFormPassword() override;

  int32_t RequestedLevel() const { return requestedLevel_; }
  // A later request turns the open dialog into a request for its level.
  void SetRequestedLevel(int32_t level) { requestedLevel_ = level; }
  // Whether OK was pressed since the dialog was made.
  bool OkPressed() const { return okPressed_; }
  // Hands over the typed text and wipes the dialog's copy.
  std::string TakeTypedText();

  // Stores the edit's text, empties the edit and posts code 50 (wParam 0) to the main window.
  void BitBtn1Click(TObject *sender);

  TLabel *Label1 = nullptr;
  TEdit *Edit1 = nullptr;
  TBitBtn *BitBtn1 = nullptr;

private:
  int32_t requestedLevel_;
  std::string typedText_;
  bool okPressed_ = false;
};

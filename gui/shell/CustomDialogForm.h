// A small modal dialog whose rows the caller describes at run time: each field a caption and a
// text edit or a choice, with a default button that restores the field's default. After OK the
// caller reads the edited values back from the same field list; after Cancel it holds the
// caller's values. The dialog knows nothing of what the fields mean and sends nothing.
#pragma once
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/StdCtrls.h"

#include <cstdint>
#include <string>
#include <vector>

class TCustomDialogForm : public TForm {
public:
  struct SField {
    // A text field; an empty default value takes the value.
    SField(const std::string &caption = "", const std::string &value = "", const std::string &defaultValue = "");
    uint32_t Kind = 0; // 0 text, 1 choice
    std::string Caption;
    std::string Value;
    std::string DefaultValue;
    int32_t Index = -1;
    int32_t DefaultIndex = -1;
    std::vector<std::string> Options;
  };
  // One built row: a copy of its field and the three controls (owned by the form).
  struct SFieldCtrl {
    SField Field;
    TLabel *Label = nullptr;
    TWinControl *Editor = nullptr; // a TEdit (kind 0), a TComboBox (kind 1), else none
    TButton *DefaultButton = nullptr;
  };

  explicit TCustomDialogForm(TComponent *owner);

  void SetCaptions(const std::string &caption, const std::string &ok, const std::string &cancel);
  // Builds the rows (the dialog's show handler; a test answering the modal hook calls it).
  void FormShow(TObject *sender);
  void FormResize();
  void OkButtonClick(TObject *sender);

  std::vector<SField> Fields;
  std::vector<SFieldCtrl> Rows;
  TPanel *Panel1 = nullptr, *Panel2 = nullptr;
  TBitBtn *OkButton = nullptr, *CancelButton = nullptr;

  static constexpr int kRowHeight = 21, kGap = 3, kMargin = 12, kButtonWidth = 30, kButtonHeight = 16;

protected:
  void Resize() override;

private:
  void DefaultClick(int row);
};

// The common part of the two dialogs that edit one swept parameter point by point: the order
// choice, the memo with the value text, the value strip (previous value | editor | next value)
// with its stepping buttons, the position field, OK and Cancel, the private copy of the
// variable and the sending of its value text.
#pragma once
#include "experiment/Parameter.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Image.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/StdCtrls.h"

#include <cstdint>
#include <istream>
#include <string>

class TValueStripDialog : public TForm {
public:
  explicit TValueStripDialog(TComponent *owner);

  // Sends `text` as the value text (item 58) of the variable `name` of the axis `axisType`,
  // under the panel item of `tag` (9 when it is neither 9 nor 10).
  static void SendValues(int tag, int32_t axisType, const std::string &name, const std::string &text);

  // The order buttons: checks the one clicked and sends the variable's order flag (item 57).
  void SequenceButtonClick(TObject *sender);

  // Adds count to the current index, kept in 0 .. points - 1, and shows that point.
  void MoveArrayIndex(int count);
  void DrawArray();
  void ArrayImageMouseDown(TObject *sender, TMouseButton button, TShiftState shift, int x, int y);
  void ArrayButtonMouseDown(TObject *sender, TMouseButton button, TShiftState shift, int x, int y);

  int CurrentIndex() const { return index_; }
  bool SendingEnabled() const { return sending_; }
  const std::string &OpeningText() const { return openingText_; }
  const std::string &VariableName() const { return name_; }
  int32_t AxisType() const { return axisType_; }

  TLabel *Label1 = nullptr;
  TRadioButton *SequenceButtonBefore = nullptr, *SequenceButtonAfter = nullptr;
  TMemo *MemoArray = nullptr;
  TEdit *EditSize = nullptr;
  TButton *ButtonLoadFromFile = nullptr;
  TSpeedButton *SpeedButtonDecrease = nullptr, *SpeedButtonIncrease = nullptr;
  TImage *ArrayImage = nullptr;
  TButton *ButtonOk = nullptr, *ButtonCancel = nullptr;

protected:
  // Number of points of the strip and the text of one of them.
  virtual int StripCount() const = 0;
  virtual std::string StripText(int index) const = 0;
  // The current point changed by stepping: show it in the middle editor.
  virtual void ShowCurrent() = 0;
  // The middle third of the strip, in the form's coordinates, where the editor lies.
  TRect MiddleCell() const;
  // Copies the variable into the private copy and takes name, axis type, points and the order.
  void TakeVariable(SVariable *variable);
  void SetIndex(int i) { index_ = i; }

  SParameter copy_;
  std::string name_;
  int32_t axisType_ = 0;
  int32_t points_ = 0;
  std::string openingText_;
  bool sending_ = false;

private:
  int index_ = 0;
};

// 1, 10 with Ctrl, 100 with Ctrl and Shift.
int StepMultiplier(TShiftState shift);
// Behind a value of a list: blanks and line breaks, then one separator character unless a
// number begins there (so "1,2", "1 mT, 2 mT" and one value per line all read).
void SkipSeparator(std::istream &in);
// UTF-8 to the wide text the spin edits take.
std::wstring ToWide(const std::string &text);

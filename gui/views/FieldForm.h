// The direct-control window of a magnetic field controller (a device whose direct control is
// "FIELDFSWEEP"): the field value and the controller's state from the state blocks the device
// posts to the window's handle, and the operator's commands (set the field, centre, move up or
// down, polarity, charge rate, units, monitoring, heater) as configuration messages that name
// the device by the name it had when the window was made.
#pragma once
#include "components/CVNetForm.h"
#include "components/SpinEdit.h"
#include "core/SerialBlock.h"
#include "gui/views/frameview.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Image.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/Shape.h"
#include "platform/vcl/StdCtrls.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace SFieldController {
// The controller's state as its blocks carry it: seventeen items, each with a presence flag (1
// read, 2 too short); a read item also sets bit 0x10000 of the flag word.
struct SFieldFormOptions {
  static constexpr int kItems = 17;
  std::string Caption;           // 0
  int32_t State = 0;             // 1: 0 .. 6
  int32_t Status = 0;            // 2: 1 monitoring, 4 lamp blink, 0x10 moving down, 0x20 moving up
  int32_t Capabilities = 0;      // 3: 1 polarity, 2 heater, 4 monitoring, 8 field movement
  double Field = 0;              // 4
  int32_t Units = 0;             // 5: 0 T, 1 G, 2 A
  int32_t ControlEnabled = 0;    // 6
  int32_t Polarity = 0;          // 7: +1, -1, 0 none
  double Minimum = 0, Maximum = 0; // 8, 9
  std::vector<int32_t> Reserved;   // 10
  std::vector<double> IncrementsA, IncrementsB; // 11, 12: by units index
  double ChargeRate = 0;         // 13
  int32_t RateUnits = 0;         // 14: 0 T, 1 G, 2 A
  std::vector<double> Rates;     // 15
  int32_t Heater = 0;            // 16
  int32_t Flags = 0;
  std::array<int32_t, kItems> Present{};

  // Reads each item by its number; unknown numbers are ignored.
  void Read(const std::vector<SSerialBlock> &items);
  bool Has(int item) const { return Present[std::size_t(item)] == 1; }
  void ClearPresence();
};
} // namespace SFieldController

class TFormField : public TCVNetForm {
public:
  // Capability and status bits.
  enum : int32_t { capPolarity = 1, capHeater = 2, capMonitor = 4, capMove = 8 };
  enum : int32_t { stMonitor = 1, stBlink = 4, stDown = 0x10, stUp = 0x20 };

  // `deviceName` is the device's name in the main window's image now; commands name it.
  TFormField(TComponent *owner, int32_t remoteId, int32_t deviceIndex, const std::string &deviceName);
  ~TFormField() override;

  // One state block addressed to the window.
  void ProcessBlock(SDataBlock &block) override;
  // The image registration looks the device's current index up in.
  void SetSpecImage(SSpecImage *image, int opened) override;
  void SendBlock(STCPIPSerialBlock *block) override;
  void ShowState(int32_t state);
  void SendProperty(const SSerialBlock &command);
  void SendFormOptions(const std::vector<SSerialBlock> &commands);
  // Observers (0) may look but send no command.
  void SetAccessLevel(int32_t level);
  bool CanSend() const { return access_ > 0; }

  // ---- handlers ----
  void ButtonMoveClick(TObject *sender);
  void ButtonMoveMouseDown(TObject *sender);
  void ButtonMoveMouseUp(TObject *sender);
  void ButtonSetFieldClick(TObject *sender);
  void ButtonCenterClick(TObject *sender);
  void SpButMonitorClick(TObject *sender);
  void SpeedButtonUnitsClick(TObject *sender);
  void ButtonHeaterClick(TObject *sender);
  void RadioGroupPolarityClick(TObject *sender);
  void ComboBoxChargeRateChange(TObject *sender);
  void TimerPolarityTimer(TObject *sender);
  void FormClose(TObject *sender, TCloseAction &action);

  // Where the window's messages go; by default the program's GUI client.
  SFrameSender Sender;
  // The window that hears the closing code (70); by default the owner.
  TWinControl *MainWindow = nullptr;

  // ---- state ----
  const SFieldController::SFieldFormOptions &Options() const { return options_; }
  const std::string &DeviceName() const { return deviceName_; }
  int32_t DeviceIndex() const { return deviceIndex_; }
  bool Registered() const { return registered_; }
  int32_t LastDirection() const { return lastDirection_; }
  bool Blink() const { return blink_; }
  // The picture each image shows now.
  int Picture(const TImage *image) const;

  // ---- controls ----
  TSpeedButton *ButtonLeft = nullptr, *ButtonRight = nullptr, *ButtonSetField = nullptr, *ButtonCenter = nullptr,
               *SpButMonitor = nullptr, *SpeedButtonUnits = nullptr, *ButtonHeater = nullptr;
  TRadioGroup *RadioGroupPolarity = nullptr;
  TEdit *EditFieldIndicator = nullptr;
  TComboBox *ComboBoxChargeRate = nullptr;
  TLabel *Label1 = nullptr;
  TGroupBox *GroupBox1 = nullptr;
  TImage *ImageLeft = nullptr, *ImageRight = nullptr, *ImageZero = nullptr, *ImageRun = nullptr;
  TShape *ShapeBlink = nullptr;
  TCheckBox *CheckBoxLock = nullptr;
  TImageList *ImageList1 = nullptr;
  TTimer *TimerPolarity = nullptr;
  SSpinEdit *EditField = nullptr;

private:
  void BuildControls();
  void BuildPictures();
  void SetPicture(TImage *image, int index);
  // Registers the window with the device (items 14 and 15), names the connection and asks for
  // the device's state (command 18).
  void Register();
  bool MoveAllowed() const;
  void ApplyCapabilities();
  // The editor's increments for the units index, as a units change (A then B) or a limits
  // change (B then A) takes them; an index with no entry leaves them.
  void SetIncrements(bool unitsChange);
  void ApplyAccess();
  std::string RateUnit() const;

  SFieldController::SFieldFormOptions options_;
  int32_t deviceIndex_;
  std::string deviceName_;
  SSpecImage *spec_ = nullptr;
  bool registered_ = false;
  bool closing_ = false;
  int32_t access_ = 1;
  // Kept per window: two controllers' windows never show each other's direction or blink.
  int32_t lastDirection_ = 0;
  bool blink_ = true;
  bool lampOn_ = false;
  std::array<std::pair<const TImage *, int>, 4> pictures_{};
  std::unique_ptr<QObject> showFilter_;
};

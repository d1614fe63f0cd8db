// The "Automatic data saving" dialog: where data go during the scan, at the end of a scan
// with a period, and at the end of the experiment (file, remote data server, MATLAB), the
// period, and the nine MATLAB texts of the data stream. It edits a copy; the caller reads the
// result after OK and sends it to the engine.
#pragma once
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/StdCtrls.h"
#include "storage/AutoSaveOptions.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TStorageStreamForm : public TForm {
public:
  // Destination bits of a stage word.
  static constexpr int32_t kToFile = 0x100, kToServer = 0x200, kToMatlab = 0x400;
  static constexpr int32_t kDestinations = kToFile | kToServer | kToMatlab;

  TStorageStreamForm(TComponent *owner, const SAutoSaveOptions &options);

  // OK: the period and the three stage words from the controls.
  void BitBtn2Click(TObject *sender);
  // "MATLAB options": the nine texts in the input dialog; OK takes them, Cancel keeps them.
  void SpeedButton4Click(TObject *sender);
  // The MATLAB texts are edited at the Expert level only.
  void SetMatlabTextsEnabled(bool on) { SpeedButton4->SetEnabled(on); }

  // The result, read after OK: the whole record with the edited fields in place.
  const SAutoSaveOptions &Result() const { return options_; }
  int32_t Period() const { return options_.interval; }
  int32_t ScanWord() const { return options_.scanStage; }
  int32_t TimedWord() const { return options_.timedStage; }
  int32_t FinalWord() const { return options_.finalStage; }
  const std::array<std::string, SAutoSaveOptions::kMatlabTextCount> &MatlabTexts() const {
    return options_.matlabTexts;
  }

  // The period item for a period in ms, and the period an item stands for.
  static int PeriodItem(int32_t periodMs);
  static int32_t ItemPeriod(int item);

  TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
  TSpeedButton *btnFileIS = nullptr, *btnTCPIPIS = nullptr, *btnMATLABIS = nullptr;
  TSpeedButton *btnFileTP = nullptr, *btnTCPIPTP = nullptr, *btnMATLABTP = nullptr;
  TSpeedButton *btnFileAE = nullptr, *btnTCPIPAE = nullptr, *btnMATLABAE = nullptr;
  TComboBox *cmbAutoSaveInterval = nullptr;
  TSpeedButton *SpeedButton4 = nullptr;
  TButton *BitBtn2 = nullptr, *BitBtn1 = nullptr;

private:
  struct SRow {
    TSpeedButton *File, *Server, *Matlab;
  };
  SRow Row(int i) const;
  static int32_t RowWord(const SRow &row, int32_t word);

  SAutoSaveOptions options_;
};

// "MATLAB data processing": six configured scripts, or one typed into the memo, to run on data
// handed to MATLAB.
class TMemo;

class TfMATLABscript : public TForm {
public:
  explicit TfMATLABscript(TComponent *owner);

  // An empty caption shows "Not used" (the button still runs its script).
  void SetButton(int index, const std::string &caption, const std::string &script);
  void ButtonClick(TObject *sender);
  void btnExecuteClick(TObject *sender);
  void Button1Click(TObject *sender);
  void Button2Click(TObject *sender);

  // The chosen script, read after OK.
  const std::string &Script() const { return script_; }

  // btn1 to btn6, tags 0 to 5.
  std::array<TSpeedButton *, 6> Buttons{};
  TMemo *Memo1 = nullptr;
  TButton *btnExecute = nullptr, *Button1 = nullptr, *Button2 = nullptr, *BitBtn1 = nullptr;

private:
  std::array<std::string, 6> scripts_;
  std::string script_;
};

// The calibrations window end to end: the main window with its in-process engine on a copy of
// examples/xband.cfg. A class aimed at the source's attenuation and frequency is made in the
// class editor, a table of it in the window; its active row sets the properties on the engine
// and clears every other table's active row; a cell of console code reaches its own target as
// one text and runs nowhere; Save writes the sections Python's configparser reads.
#include "gui/config/CalibrationForm.h"
#include "gui/config/CalibrationSetupForm.h"
#include "gui/shell/CustomDialogForm.h"
#include "net/Server.h"
#include "net/ServerContext.h"
#include "tests/devices/ConfigFixtures.h"
#include "tests/gui/shell/MainWindowHarness.h"
#include "tests/gui/shell/ShellInput.h"

#include <cmath>
#include <filesystem>

namespace {

class CalibrationEndToEndThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("corvane-calibration-" + std::to_string(::getpid()));
    h = HarnessOnExampleCopy(folder);
    ASSERT_TRUE(h->WaitConfiguration());
    h->Window->Engine->LocalContext->AccessLevel = 3;
    ASSERT_TRUE(h->Window->OptionCalibration->Enabled());
    h->Window->OptionCalibration->Execute();
    window = dynamic_cast<TFormCalibrations *>(h->Window->Children[TFormCorvane::chCalibrations]);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    h.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  SSpecImage &Image() { return h->Window->SpecImage; }
  double Value(const char *property) {
    const SPropImage *p = Image().FindPropImage("Source", property);
    return p ? p->Value : NAN;
  }
  TControl *ToolButton(const std::string &action) {
    for (int i = 0; i < window->ToolBar1->ButtonCount(); ++i)
      if (window->ToolBar1->Buttons(i)->Name() == "ToolButton" + action)
        return window->ToolBar1->Buttons(i);
    return nullptr;
  }
  // The input dialog answered with these values.
  static std::function<TModalResult(TForm &)> Answer(std::vector<std::string> values) {
    return [values](TForm &f) {
      auto *d = dynamic_cast<TCustomDialogForm *>(&f);
      if (!d)
        return mrCancel;
      for (std::size_t i = 0; i < values.size() && i < d->Fields.size(); ++i)
        d->Fields[i].Value = values[i];
      return mrOk;
    };
  }
  // A cell as the grid's editor writes it (edit mode on).
  void SetCell(int c, int r, const std::string &text) {
    if (!window->ActionEditTable->Checked())
      window->ActionEditTable->Execute();
    window->SettingsGrid->SetCells(c, r, text);
    window->SettingsGridSetEditText(window->SettingsGrid, c, r, text);
  }
  // A class "Src" with the fields Att (Attenuation@Source) and Freq (Frequency@Source), made in
  // the class editor; then its tables, each of one row "att|freq", saved.
  void MakeClassAndTables(const std::vector<std::pair<std::string, std::string>> &tables) {
    h->ModalAnswer = [](TForm &f) {
      if (dynamic_cast<TCustomDialogForm *>(&f))
        return Answer({"Src", "source settings"})(f);
      auto *setup = dynamic_cast<TFormCalibrationSetup *>(&f);
      if (!setup)
        return mrCancel;
      shelltest::Click(setup->Class_AddButton);
      for (const char *field : {"Att", "Freq"}) {
        shelltest::Click(setup->Table_AddFieldButton);
        setup->TableListBox->SetItemIndex(setup->TableListBox->Items().Count() - 1);
        setup->SettingNameEdit->SetText(field);
        setup->PropertyEdit->SetText(std::string(field) == "Att" ? "Attenuation@Source" : "Frequency@Source");
        shelltest::Click(setup->SetSettingsButton);
      }
      return mrOk;
    };
    shelltest::Click(ToolButton("EditClass"));
    ASSERT_TRUE(h->PumpUntil([&] { return Image().CalibrationClasses.count("Src") == 1; }, 20000));
    ASSERT_TRUE(h->PumpUntil([&] { return window->ClassCombo->Items().Count() == 1; }, 5000));
    for (const auto &[name, row] : tables) {
      h->ModalAnswer = Answer({name, ""});
      shelltest::Click(ToolButton("NewTable"));
      Select(name);
      SetCell(1, 1, row.substr(0, row.find('|')));
      SetCell(2, 1, row.substr(row.find('|') + 1));
    }
    h->ModalAnswer = nullptr;
    shelltest::Click(ToolButton("SaveTable"));
    ASSERT_TRUE(h->PumpUntil([&] { return Image().CalibrationTables.size() == tables.size(); }, 20000));
  }
  void Select(const std::string &table) {
    for (int i = 0; i < window->TableCombo->Items().Count(); ++i)
      if (window->TableCombo->Items().Strings(i) == table)
        window->TableCombo->SetItemIndex(i);
    window->TableComboChange(nullptr);
  }
  void Activate(const std::string &table, int row) {
    Select(table);
    window->SettingsGrid->SetRow(row + 1);
    shelltest::Click(ToolButton("SetAsDefault"));
  }

  std::filesystem::path folder;
  std::unique_ptr<SMainWindowHarness> h;
  TFormCalibrations *window = nullptr;
};

} // namespace

TEST_F(CalibrationEndToEndThreaded, ActiveRowReachesTheDevicesAndSaveWritesTheSections) {
  EXPECT_TRUE(h->Window->OptionCalibration->Checked());
  MakeClassAndTables({{"Low", "33|9.1"}, {"High", "5|9.9"}});
  EXPECT_EQ(Image().CalibrationTables.at("Low").ClassName, "Src");

  Activate("Low", 0);
  ASSERT_TRUE(h->PumpUntil([&] { return std::abs(Value("Attenuation") - 33) < 1e-9; }, 20000));
  EXPECT_NEAR(Value("Frequency"), 9.1, 1e-9);
  EXPECT_EQ(Image().CalibrationClasses.at("Src").ActiveTable, "Low");

  // Another table's row: the first loses its mark on the engine.
  Activate("High", 0);
  ASSERT_TRUE(h->PumpUntil([&] { return std::abs(Value("Attenuation") - 5) < 1e-9; }, 20000));
  ASSERT_TRUE(h->PumpUntil([&] { return Image().CalibrationTables.at("Low").ActiveRow == -1; }, 20000));
  EXPECT_EQ(Image().CalibrationTables.at("High").ActiveRow, 0);
  EXPECT_EQ(window->SettingsGrid->Cells(0, 1), " Active ");

  // A cell of console code: a datum for its own target only; the row's other value lands.
  Activate("Low", 0);
  ASSERT_TRUE(h->PumpUntil([&] { return std::abs(Value("Attenuation") - 33) < 1e-9; }, 20000));
  SetCell(1, 1, "1; .spec.Source.Frequency = 2");
  SetCell(2, 1, "9.4");
  window->SettingsGrid->SetRow(1);
  shelltest::Click(ToolButton("SetAsDefault"));
  ASSERT_TRUE(h->PumpUntil([&] { return std::abs(Value("Frequency") - 9.4) < 1e-9; }, 20000));
  // The code went as one text literal into its column's target, and ran nowhere else.
  ASSERT_TRUE(h->PumpUntil([&] { return h->LogHas("arg = '1; .spec.Source.Frequency = 2';.spec.Source.Attenuation = arg;"); },
                           20000));
  EXPECT_NEAR(Value("Attenuation"), 33, 1e-9);
  EXPECT_EQ(Image().CalibrationTables.at("Low").Rows[0][0].Value, "1; .spec.Source.Frequency = 2");

  // Save: the configuration file carries the class and its tables.
  h->Window->SendItems(tcpSaveCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, std::string())});
  const std::string file = (folder / "xband.cfg").string();
  ASSERT_TRUE(h->PumpUntil([&] { return ConfigparserKeys(file, "CLB_Src:name") == "CLB_Src:name=Src\n"; }, 20000));
  EXPECT_EQ(ConfigparserKeys(file, "spectrometer:calibrations spectrometer:cal_tables CLB_Src:settings "
                                   "CTBL_Low:class CTBL_Low:nset CTBL_Low:set0 CTBL_High:set0"),
            "spectrometer:calibrations=Src\n"
            "spectrometer:cal_tables=High,Low\n"
            "CLB_Src:settings=Att,Attenuation@Source,Freq,Frequency@Source\n"
            "CTBL_Low:class=Src\n"
            "CTBL_Low:nset=1\n"
            "CTBL_Low:set0=1; .spec.Source.Frequency = 2,9.4\n"
            "CTBL_High:set0=5,9.9\n");

  // Opening it again only brings it forward; closing goes through the main window (code 90).
  h->Window->OptionCalibration->SetChecked(false);
  h->Window->OptionCalibration->Execute();
  EXPECT_EQ(h->Window->Children[TFormCorvane::chCalibrations], window);
  h->Window->OptionCalibration->SetChecked(true);
  window->Close();
  ASSERT_TRUE(h->PumpUntil([&] { return h->Window->Children[TFormCorvane::chCalibrations] == nullptr; }, 5000));
  EXPECT_FALSE(h->Window->OptionCalibration->Checked());
}

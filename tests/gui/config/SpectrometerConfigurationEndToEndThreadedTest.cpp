// The configuration window end to end: the main window with its in-process engine on a copy of
// examples/xband.cfg. The window opens from its action on the engine's tree; a device switched
// off and on, a rename, a property value and a key come back through the broadcast; the engine
// refuses a rename outside the device-name rule; Save writes the file Python's configparser
// reads; Cancel closes the window without a message. The list pages' edits (a mode applied and
// one added, an alias, a scheme replaced and one added) come back too and are saved.
#include "devices/Spectrometer.h"
#include "gui/config/SpectrometerConfigurationForm.h"
#include "net/Server.h"
#include "net/ServerContext.h"
#include "tests/devices/ConfigFixtures.h"
#include "tests/gui/config/ListPageFixture.h"
#include "tests/gui/shell/MainWindowHarness.h"

#include <QLineEdit>

#include <filesystem>

using cfgtest::ClickLine;
using cfgtest::TypeText;

namespace {

class SpectrometerConfigurationEndToEndThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("corvane-cfgwindow-" + std::to_string(::getpid()));
    h = HarnessOnExampleCopy(folder);
    ASSERT_TRUE(h->WaitConfiguration());
    // The engine takes the Expert edits of the window's link.
    h->Window->Engine->LocalContext->AccessLevel = 3;
    h->Window->DeviceConfigExecute(nullptr);
    window = dynamic_cast<TSpectrometerConfiguration *>(h->Window->Children[TFormCorvane::chSpectrometerConfig]);
    ASSERT_NE(window, nullptr);
    window->SetAccessLevel(3);
  }
  void TearDown() override {
    h.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  TTreeNode *Node(const std::string &text) {
    for (int i = 0; i < window->DeviceTreeView->Count(); ++i)
      if (window->DeviceTreeView->Node(i)->Text().rfind(text, 0) == 0)
        return window->DeviceTreeView->Node(i);
    return nullptr;
  }
  void Select(const std::string &text) {
    TTreeNode *n = Node(text);
    ASSERT_NE(n, nullptr) << text;
    window->DeviceTreeView->SetSelected(n);
    QApplication::processEvents();
  }
  SDeviceImage *Device(const std::string &name) { return h->Window->SpecImage.FindDevice(name); }

  std::filesystem::path folder;
  std::unique_ptr<SMainWindowHarness> h;
  TSpectrometerConfiguration *window = nullptr;
};

} // namespace

TEST_F(SpectrometerConfigurationEndToEndThreaded, EditsComeBackThroughTheBroadcast) {
  EXPECT_TRUE(h->Window->DeviceConfig->Checked());
  TTreeNode *root = window->DeviceTreeView->Roots().front();
  EXPECT_EQ(root->Text(), "Simulated X-band");
  ASSERT_EQ(root->Count(), 5);
  EXPECT_EQ(root->Item(0)->Text(), "System");
  EXPECT_EQ(root->Item(0)->ImageIndex(), TSpectrometerConfiguration::nkSystemDevice);
  EXPECT_EQ(root->Item(2)->Text(), "Source");
  EXPECT_NE(Node("Frequency  - WRITE"), nullptr);

  // Off, then on again.
  Select("Source");
  shelltest::Click(window->btnDeviceDisable);
  ASSERT_TRUE(h->PumpUntil([&] { return Node("Source") && Node("Source")->ImageIndex() == 3; }, 20000));
  Select("Source");
  shelltest::Click(window->ButtonDeviceActivate);
  ASSERT_TRUE(h->PumpUntil([&] { return Node("Source") && Node("Source")->ImageIndex() == 6; }, 20000));

  // A property value, in input units.
  Select("Frequency  - WRITE");
  ASSERT_EQ(window->PageControl->ActivePageIndex(), TSpectrometerConfiguration::pgProperty);
  auto *value = dynamic_cast<SSpinEdit *>(window->EditPropValue);
  ASSERT_NE(value, nullptr);
  shelltest::TypeInto(value, "9.6 GHz");
  ASSERT_TRUE(h->PumpUntil([&] {
    const SPropImage *p = h->Window->SpecImage.FindPropImage("Source", "Frequency");
    return p && std::abs(p->Value - 9.6) < 1e-9;
  }, 20000));
  EXPECT_NEAR(static_cast<SSpinEdit *>(window->EditPropValue)->GetValue(), 9.6, 1e-9);

  // A key, sent as soon as it is edited; the device's handler spells it its way.
  Select("Field");
  window->ValueListEditorValidate(window->ValueListEditor, 1, 1, "DataStyle", "sinus");
  ASSERT_TRUE(h->PumpUntil([&] { return window->ValueListEditor->Values("DataStyle") == "Sinus"; }, 20000));

  // A rename.
  Select("Digitizer");
  window->EditDeviceName->SetText("Scope_1");
  shelltest::Click(window->ButonDeviceName);
  ASSERT_TRUE(h->PumpUntil([&] { return Node("Scope_1") != nullptr; }, 20000));
  EXPECT_EQ(Node("Digitizer"), nullptr);

  // A raw client's rename outside the rule: the engine refuses it with one line.
  SSerialBlock device(SSpecImage::siDevice);
  device.PackOne(SSerialBlock(SDeviceImage::diName, std::string("a.b")));
  h->Window->SendItems(tcpSetParsCFG, {SSerialBlock(SSpecImage::siDeviceName, std::string("Field")), device});
  ASSERT_TRUE(h->PumpUntil([&] { return h->LogHas("Device name 'a.b' is refused"); }, 20000));
  h->PumpUntil([] { return false; }, 600); // a broadcast would have come by now
  EXPECT_NE(Device("Field"), nullptr);
  EXPECT_EQ(Device("a.b"), nullptr);

  // Save writes the configuration's own file with the new values.
  shelltest::Click(window->ButtonSaveConfig);
  const std::string file = (folder / "xband.cfg").string();
  ASSERT_TRUE(h->PumpUntil([&] { return ConfigparserKeys(file, "Field:DataStyle") == "Field:DataStyle=Sinus\n"; },
                           20000));
  const std::string keys = ConfigparserKeys(file, "spectrometer:devices Scope_1:DeviceDLL");
  EXPECT_EQ(keys, "spectrometer:devices=Field Source Scope_1\nScope_1:DeviceDLL=DUMMYSC\n");

  // Cancel sends nothing; the main window deletes the window (code 10).
  h->ClearSent();
  shelltest::Click(window->ButtonCancel);
  ASSERT_TRUE(h->PumpUntil([&] { return h->Window->Children[TFormCorvane::chSpectrometerConfig] == nullptr; }, 5000));
  window = nullptr;
  EXPECT_FALSE(h->Window->DeviceConfig->Checked());
  for (const SDecodedFrame &f : h->Decoded())
    EXPECT_NE(f.Type, tcpSetParsCFG);
}

TEST_F(SpectrometerConfigurationEndToEndThreaded, ListPageEditsComeBackAndAreSaved) {
  SSpecImage &image = h->Window->SpecImage;
  // A mode applied, and one added.
  Select("Operational modes");
  ASSERT_EQ(window->lbOpModes->Items().Count(), 2);
  ClickLine(window->lbOpModes, 1);
  TypeText(window->eOpModeName, "Pulsed");
  shelltest::Click(window->btnOpModeChange);
  ASSERT_TRUE(h->PumpUntil([&] { return image.OperationalModes.size() == 2 && image.OperationalModes[1].Name == "Pulsed"; },
                           20000));
  TypeText(window->eNewOpMode, "Tune");
  shelltest::Click(window->btnModeAdd);
  ASSERT_TRUE(h->PumpUntil([&] { return window->lbOpModes->Items().Count() == 3; }, 20000));

  // An alias added, then defined; an add of its name again changes nothing.
  Select("Aliases");
  TypeText(window->eNewAliasName, "Att");
  shelltest::Click(window->btnAliasNew);
  ASSERT_TRUE(h->PumpUntil([&] { return window->lbAliases->Items().Count() == 2; }, 20000));
  ClickLine(window->lbAliases, 0);
  ASSERT_EQ(window->eAliasName->Text(), "Att");
  TypeText(window->eAliasDefinition, "Attenuation@Source");
  TypeText(window->eAliasHelp, "source attenuation");
  shelltest::Click(window->btnAliasApply);
  ASSERT_TRUE(h->PumpUntil([&] { return image.Aliases.count("Att") && image.Aliases["Att"].Value == "Attenuation@Source"; },
                           20000));
  h->ClearSent();
  TypeText(window->eNewAliasName, "Att");
  shelltest::Click(window->btnAliasNew);
  EXPECT_TRUE(h->SentOf(tcpSetParsCFG).empty());

  // The scheme's description replaced in place, and a second scheme.
  Select("Schemes");
  ClickLine(window->lbAcqScheme, 0);
  ASSERT_EQ(window->eAcqSchID->Text(), "Echo");
  TypeText(window->eAcqSchDesc, "echo window");
  shelltest::Click(window->sbAcqSchAdd);
  ASSERT_TRUE(h->PumpUntil([&] { return image.AcquisitionSchemes.size() == 1 &&
                                        image.AcquisitionSchemes[0].Description == "echo window"; }, 20000));
  TypeText(window->eAcqSchID, "Quad");
  cfgtest::Choose(window->cbAcqSchemeType, 3);
  TypeText(window->eAcqSchChannel[0], "I, In_Det");
  TypeText(window->eAcqSchChannel[1], "Q, In_Det");
  TypeText(window->eAcqSchemeOut, "Re,Im");
  shelltest::Click(window->sbAcqSchAdd);
  ASSERT_TRUE(h->PumpUntil([&] { return window->lbAcqScheme->Items().Count() == 2; }, 20000));

  shelltest::Click(window->ButtonSaveConfig);
  const std::string file = (folder / "xband.cfg").string();
  const std::string keys = "spectrometer:opmodes OPMODEPulse:Name OPMODETune:Name OPMODETune:DemonExecuteAllowed "
                           "aliases:number aliases:alias0 aliases:alias1 spectrometer:acqschemes "
                           "ACQSCHEMEEcho:Description ACQSCHEMEEcho:InputSize ACQSCHEMEEcho:PARstart-point "
                           "ACQSCHEMEQuad:Type ACQSCHEMEQuad:Input1 ACQSCHEMEQuad:Outputs";
  ASSERT_TRUE(h->PumpUntil([&] { return ConfigparserKeys(file, "OPMODETune:Name") == "OPMODETune:Name=\n"; }, 20000))
      << ConfigparserKeys(file, keys);
  EXPECT_EQ(ConfigparserKeys(file, keys), "spectrometer:opmodes=CW,Pulse,Tune\n"
                                          "OPMODEPulse:Name=Pulsed\n"
                                          "OPMODETune:Name=\n"
                                          "OPMODETune:DemonExecuteAllowed=1\n"
                                          "aliases:number=2\n"
                                          "aliases:alias0=Att,Attenuation@Source,source attenuation\n"
                                          "aliases:alias1=B0,Field@Field,Centre field of a sweep, in G\n"
                                          "spectrometer:acqschemes=Echo,Quad\n"
                                          "ACQSCHEMEEcho:Description=echo window\n"
                                          "ACQSCHEMEEcho:InputSize=2000\n"
                                          "ACQSCHEMEEcho:PARstart-point=900\n"
                                          "ACQSCHEMEQuad:Type=3\n"
                                          "ACQSCHEMEQuad:Input1=Q, In_Det\n"
                                          "ACQSCHEMEQuad:Outputs=Re,Im\n");
}

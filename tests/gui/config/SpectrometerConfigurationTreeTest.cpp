// The configuration window's tree: node kinds and texts, the in-place refresh (what it keeps,
// what it rebuilds), what selecting each kind of node shows, the information request.
#include "tests/gui/config/ConfigFixture.h"

using cfgtest::ConfigWindow;
using cfgtest::TreeDump;

namespace {

const char *kOpeningTree = R"(0 0 Bench
  1 0 System
    9 0 Shots  - READ,WRITE
  5 0 Bridge
    9 0 Freq  - READ (many points),WRITE (many values)
    8 1 Power  - WRITE
    9 3 Freq-Offset  - READ,WRITE
    9 4 Mode  - READ,WRITE
    7 5 Signal  - READ
    10 0 trace (2048)
    10 1 pulse (AWG)
  11 0 Miscelaneous parameters
    15 0 Aliases
    12 1 Experiment info template
    16 0 Monitoring
    14 0 Operational modes
    18 0 Options
    13 0 Plugins
    17 0 Schemes
    12 0 Sample info template
)";

} // namespace

using SpectrometerConfiguration = ConfigWindow;

TEST_F(SpectrometerConfiguration, OpensOnTheWholeTree) {
  EXPECT_EQ(TreeDump(Tree()), kOpeningTree);
  EXPECT_EQ(window->Caption(), "Device configuration");
  // A full refresh leaves the image's flags cleared.
  EXPECT_EQ(spec.Changed[SSpecImage::siConfigName], 0);
}

TEST_F(SpectrometerConfiguration, DeviceKindsFollowState) {
  struct Case {
    int device;
    int32_t state;
    int kind;
  };
  for (const Case &c : {Case{0, 0, 3}, Case{0, 5, 1}, Case{1, 1, 4}, Case{1, 2, 4}, Case{1, 3, 5}, Case{1, 6, 6},
                        Case{1, 7, 6}, Case{1, 0, 3}}) {
    spec.Devices[std::size_t(c.device)]->State = c.state;
    Refresh();
    EXPECT_EQ(DeviceNode(c.device)->ImageIndex(), c.kind) << c.device << " in state " << c.state;
    EXPECT_EQ(DeviceNode(c.device)->SelectedIndex(), c.kind);
  }
}

TEST_F(SpectrometerConfiguration, RefreshRebuildsOnlyTheDevicesThatChanged) {
  // Marks the nodes: a rebuilt node comes back with its own text.
  auto mark = [&](int device) { DeviceNode(device)->Item(0)->SetText("marked"); };
  auto marked = [&](int device) { return DeviceNode(device)->Item(0)->Text() == "marked"; };
  TTreeNode *misc = Root()->Item(2);

  // A value changes: nothing is rebuilt.
  mark(0), mark(1);
  BridgeProp(0).Value = 7;
  BridgeProp(0).Changed[SPropImage::piValue] = 1;
  Refresh();
  EXPECT_TRUE(marked(0) && marked(1));
  // A state change (5 to 6) rebuilds that device's nodes.
  spec.Devices[1]->State = 6;
  Refresh();
  EXPECT_TRUE(marked(0));
  EXPECT_FALSE(marked(1));
  // So does a rename.
  mark(1);
  spec.Devices[1]->Name = "Bridge2";
  Refresh();
  EXPECT_EQ(DeviceNode(1)->Text(), "Bridge2");
  EXPECT_FALSE(marked(1));
  // A property list rebuilt by the engine: that device's nodes follow, the others stay.
  mark(0), mark(1);
  cfgtest::AddProp(*spec.Devices[1], cfgtest::Prop("Phase", SPropImage::afWrite, "deg"));
  spec.Devices[1]->Changed[SDeviceImage::diPropCount] = 1;
  Refresh();
  EXPECT_TRUE(marked(0));
  EXPECT_FALSE(marked(1));
  EXPECT_NE(Child(DeviceNode(1), "Phase  - WRITE"), nullptr);
  // A property's access changed: its node would show another kind.
  mark(1);
  BridgeProp(1).AccessFlags |= SPropImage::afRead;
  BridgeProp(1).Changed[SPropImage::piAccessFlags] = 1;
  Refresh();
  EXPECT_FALSE(marked(1));
  EXPECT_EQ(Child(DeviceNode(1), "Power")->ImageIndex(), 9);
  EXPECT_EQ(Root()->Item(2), misc); // the fixed group is the same node throughout
}

TEST_F(SpectrometerConfiguration, AddingADeviceReusesTheFixedGroupsNode) {
  TTreeNode *misc = Root()->Item(2);
  cfgtest::AddDevice(spec, "Magnet", 4);
  spec.Changed[SSpecImage::siDeviceCount] = 1;
  Refresh();
  ASSERT_EQ(Root()->Count(), 4);
  EXPECT_EQ(Root()->Item(2), misc); // now the new device's node, its fixed children gone
  EXPECT_EQ(misc->Text(), "Magnet");
  EXPECT_EQ(misc->ImageIndex(), 6);
  EXPECT_EQ(misc->Count(), 0);
  EXPECT_EQ(Root()->Item(3)->ImageIndex(), 11);
  EXPECT_EQ(Root()->Item(3)->Count(), 8);
  // Removing the last device removes its node and keeps the fixed group.
  spec.Devices.pop_back();
  Refresh();
  ASSERT_EQ(Root()->Count(), 3);
  EXPECT_EQ(Root()->Item(2)->ImageIndex(), 11);
  spec.Devices.pop_back();
  Refresh();
  ASSERT_EQ(Root()->Count(), 2);
  EXPECT_EQ(Root()->Item(1)->ImageIndex(), 11);
}

TEST_F(SpectrometerConfiguration, SelectionAndExpansionSurviveABroadcastOfValues) {
  TTreeNode *bridge = DeviceNode(1);
  bridge->Expand();
  TTreeNode *offset = Child(bridge, "Freq-Offset");
  Select(offset);
  ASSERT_EQ(window->PageControl->ActivePageIndex(), TSpectrometerConfiguration::pgProperty);
  client.sent.clear();
  BridgeProp(3).Value = 42;
  BridgeProp(3).Changed[SPropImage::piValue] = 1;
  Refresh();
  EXPECT_EQ(Tree().Selected(), offset);
  EXPECT_TRUE(bridge->Expanded());
  auto *value = dynamic_cast<SSpinEdit *>(window->EditPropValue);
  ASSERT_NE(value, nullptr);
  EXPECT_DOUBLE_EQ(value->GetValue(), 42);
  EXPECT_TRUE(client.sent.empty()); // showing a value sends nothing back
}

TEST_F(SpectrometerConfiguration, SelectionShowsThePageCaptionAndInformationOfEachKind) {
  struct Case {
    TTreeNode *node;
    int page;
    std::string caption, memo;
  };
  TTreeNode *misc = Root()->Item(2);
  const std::string bridge = "Device configuration [Bridge]";
  const std::vector<Case> cases = {
      {Root(), 1, "Device configuration", "Configuration name:\nBench"},
      {DeviceNode(1), 2, bridge, ""},
      {Child(DeviceNode(1), "Signal"), 11, bridge, ""},
      {Child(DeviceNode(1), "Freq "), 3, bridge, ""},
      {Child(DeviceNode(1), "trace"), 0, bridge, ""},
      {misc, 0, bridge, ""},
      {misc->Item(0), 7, bridge, "List aliases for devices."},
      {misc->Item(1), 4, bridge, "Experiment information fields definitions."},
      {misc->Item(2), 8, bridge, "Monitoring channels."},
      {misc->Item(3), 6, bridge,
       "List of spectrometer operational modes. Each mode has a name, permission to run experiment and script that "
       "will be executed to activate the mode."},
      {misc->Item(4), 10, bridge, ""},
      {misc->Item(6), 9, bridge, ""},
      {misc->Item(7), 4, bridge, "Sample information fields definitions."},
  };
  for (const Case &c : cases) {
    ASSERT_NE(c.node, nullptr);
    Select(c.node);
    EXPECT_EQ(window->PageControl->ActivePageIndex(), c.page) << c.node->Text();
    EXPECT_EQ(window->Caption(), c.caption) << c.node->Text();
    EXPECT_EQ(window->MemoInfo->Text(), c.memo) << c.node->Text();
  }
  Select(misc->Item(5));
  EXPECT_EQ(window->PageControl->ActivePageIndex(), 5);
  EXPECT_EQ(window->MemoInfo->Lines()[0], "List of plugins installed in the system. ");
  // A kind the tree does not know: "???", page and caption stay.
  TTreeNode *odd = window->AddChildNode(misc, "odd", 19, 0);
  Select(odd);
  EXPECT_EQ(window->PageControl->ActivePageIndex(), 5);
  EXPECT_EQ(window->MemoInfo->Text(), "???");
}

TEST_F(SpectrometerConfiguration, PropertiesAreFoundByTheirIndexNotTheirText) {
  // "Freq-Offset" read up to its first "-" would be "Freq", another property.
  TTreeNode *offset = Child(DeviceNode(1), "Freq-Offset");
  Select(offset);
  SDeviceImage *device = nullptr;
  EXPECT_EQ(window->GetSelectedProperty(&device), &BridgeProp(3));
  EXPECT_EQ(device, spec.Devices[1].get());
  // A node whose device the image no longer has finds nothing.
  DeviceNode(1)->SetText("Gone");
  EXPECT_EQ(window->GetSelectedProperty(&device), nullptr);
  EXPECT_EQ(device, nullptr);
}

TEST_F(SpectrometerConfiguration, InformationRequestsAndTheirAnswer) {
  client.sent.clear();
  Select(Child(DeviceNode(1), "Freq-Offset"));
  Select(DeviceNode(1));
  EXPECT_EQ(Sent(), R"(frame 37 err 0 handle 0 tag 0
  0 int 2
  1
    11 text 'Bridge'
    13
      11 text 'Freq-Offset'
      22 int 12
frame 37 err 0 handle 0 tag 0
  0 int 2
  1
    11 text 'Bridge'
    13
      22 int 22
)");
  EXPECT_EQ(window->MemoInfo->Text(), "");
  window->SetInfoText("Bridge  (DUMMY)\n\nState: idle");
  ASSERT_EQ(window->MemoInfo->Lines().Count(), 3);
  EXPECT_EQ(window->MemoInfo->Lines()[1], "");
  EXPECT_EQ(window->MemoInfo->Lines()[2], "State: idle");
}

TEST_F(SpectrometerConfiguration, LoadSaveSaveAsDeleteAndClose) {
  std::vector<std::string> captions;
  modal = [&](TForm &f) {
    auto *b = dynamic_cast<TSimpleFTPBrowser *>(&f);
    if (!b)
      return mrCancel;
    captions.push_back(b->Caption() + (b->SaveMode() ? " save" : " open"));
    b->MemoFileName->SetText("lab.cfg");
    b->Accept();
    return b->ModalResult();
  };
  window->ButtonSaveClick(nullptr);
  window->ButtonSaveAsClick(nullptr);
  EXPECT_EQ(Sent(), R"(frame 6 err 0 handle 0 tag 0
  0 int 0
  1 text ''
frame 6 err 0 handle 0 tag 0
  0 int 0
  1 text 'lab.cfg'
)");
  EXPECT_EQ(captions, (std::vector<std::string>{"Save Device Config as ... save"}));
  // Load picks from the listing; cancelled, nothing goes.
  modal = [&](TForm &f) {
    captions.push_back(f.Caption());
    return mrCancel;
  };
  window->ButtonLoadClick(nullptr);
  EXPECT_EQ(captions.back(), "Select configuration file");
  EXPECT_EQ(Sent(), "");

  // Delete asks; No sends nothing, Yes item 15.
  Select(DeviceNode(1));
  client.sent.clear();
  boxAnswer = mrNo;
  window->ButtonDeviceCFGDeleteClick(nullptr);
  EXPECT_EQ(Sent(), "");
  boxAnswer = mrYes;
  window->ButtonDeviceCFGDeleteClick(nullptr);
  EXPECT_EQ(Sent(), "frame 8 err 0 handle 0 tag 0\n  15 text 'Bridge'\n");
  EXPECT_EQ(boxes.back(), "Confirmation: Do you want to delete device Bridge?");
  // Without a device node nothing is asked.
  Select(Root());
  boxes.clear();
  window->ButtonDeviceCFGDeleteClick(nullptr);
  EXPECT_TRUE(boxes.empty());
}

// The interpreter's image copies and the windows that show them: a whole configuration and the
// movable patterns it offers, pulse-configuration updates of those patterns, the queue lines,
// the plug-in images, the configuration texts, the folder listing and the device information
// text. Messages go through the GUI client's incoming queue as the engine sends them.
#include "tests/gui/shell/MainWindowHarness.h"

#include "components/SpinEdit.h"
#include "core/FTPDir.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "engine/Daemon.h"
#include "experiment/Experiment.h"
#include "experiment/Job.h"
#include "gui/shell/ConfigWindows.h"
#include "platform/vcl/ListBox.h"
#include "ppl/Pattern.h"
#include "ppl/PulseCommand.h"
#include "ppl/PulseConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Pushes the block as the engine would and pumps until a marker behind it has been logged.
void Deliver(SMainWindowHarness &h, SDataBlock *block) {
  // The counter is static, so each call waits for a marker text of its own ("delivered 1.", then
  // "delivered 2."). With one fixed text, a second call in the same test would be satisfied at
  // once by the marker already in the log.
  static int serial = 0;
  const std::string marker = "delivered " + std::to_string(++serial) + ".";
  h.Window->Client->PushIncoming(block);
  h.Window->Client->Post("Test", mlNotice, "%s", marker.c_str());
  // ASSERT_TRUE needs a function returning void, and on failure it leaves just this function, so
  // the calling test carries on with its own checks.
  ASSERT_TRUE(h.PumpUntil([&] { return h.LogHas(marker); }, 5000));
}

// Returned by value, so a test can change its patterns without touching what another test loads.
SPulseConfig ExampleConfig() {
  SPulseConfig pc;
  pc.Load(CORVANE_SOURCE_DIR "/examples", CORVANE_SOURCE_DIR "/examples", "xband.cfp");
  return pc;
}

// Finalize comes after Pack, once the items are in. The caller gets a raw pointer and hands it on
// through Deliver; nothing here deletes it afterwards.
STCPIPSerialBlock *Message(int32_t type, std::vector<SSerialBlock> items) {
  auto *b = new STCPIPSerialBlock(type);
  b->Pack(items);
  b->Finalize();
  return b;
}

// A whole configuration named `name` carrying the pulse configuration.
STCPIPSerialBlock *WholeConfiguration(const std::string &name, const SPulseConfig &pc) {
  SSerialBlock pulse;
  pc.WriteSerialBlock(pulse, false);
  std::vector<SSerialBlock> items;
  // The pulse block is taken apart so that its items stand at the top level of the message, with
  // the name in front of them under id 0, instead of nested one level down.
  pulse.Unpack(items);
  items.insert(items.begin(), SSerialBlock(0, name));
  return Message(tcpInfoCFGCFPfile, std::move(items));
}

// Copies the entries into a plain vector, so one comparison covers their text, number and order.
std::vector<std::string> Entries(TComboBox *box) {
  std::vector<std::string> out;
  for (int i = 0; i < box->Items().Count(); ++i)
    out.push_back(box->Items()[i]);
  return out;
}

// The pattern edit of the pulse configuration: command, pattern, one value item.
STCPIPSerialBlock *PatternEdit(const std::string &command, const std::string &pattern, int32_t item, double value) {
  // The value sits two levels down. PatternEdit("mw", "pulse", 17, 2e-7) becomes 81: "mw" and 82:
  // {4: "pulse", 5: {17: 2e-7}}.
  SSerialBlock inner(5);
  inner.PackOne(SSerialBlock(item, value));
  SSerialBlock middle(82);
  middle.Pack({SSerialBlock(4, pattern), inner});
  return Message(tcpSetParsCFP, {SSerialBlock(81, command), middle});
}

// Records what the interpreter tells a window instead of drawing it. It implements both view
// interfaces, so the same class can stand in the spectrometer slot and in the pulse slot. Each
// call appends one entry, which lets the tests check how often a window was told as well as what
// it was told.
class STestConfigWindow : public TCVNetForm, public SSpectrometerConfigView, public SPulseConfigView {
public:
  explicit STestConfigWindow(TComponent *owner) : TCVNetForm(owner) {}
  void SetInfoText(const std::string &text) override { Texts.push_back(text); }
  void SetSpecImage(SSpecImage *, int opened) override { Images.push_back(opened); }
  void UpdateFromConfig(SSpecImage *, int32_t full) override { Refreshes.push_back(full); }
  std::vector<std::string> Texts;
  std::vector<int> Images;
  std::vector<int32_t> Refreshes;
};

} // namespace

TEST(CommandInterpreter, AWholeConfigurationOffersOnlyMovableSidesWithRoomToMove) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  SPulseConfig pc = ExampleConfig();
  // These pointers refer into pc, so the edits below reach the configuration that
  // WholeConfiguration writes.
  SPattern *pulse = pc.FindCommand("mw")->FindPattern("pulse");
  SPattern *signal = pc.FindCommand("echo")->FindPattern("signal");
  SPattern *trigger = pc.FindCommand("detect")->FindPattern("trigger");
  ASSERT_TRUE(pulse && signal && trigger);
  // The two sides of a pattern are judged separately. The offset of "pulse" may travel 5e-7 and is
  // offered, while its tail has just 5e-10 between its limits and is not, so this pattern
  // contributes one entry instead of two.
  pulse->Movable = true;
  pulse->OffsetMin = 0;
  pulse->OffsetMax = 5e-7;
  pulse->Offset = 1e-7;
  pulse->TailMin = 1e-7;
  pulse->TailMax = 1e-7 + 5e-10; // too little room
  // The Tail fields appear in the list under the word "Trail", so this range of 2e-6 is expected
  // as "echo:signal:Trail".
  signal->Movable = true;
  signal->TailMin = 0;
  signal->TailMax = 2e-6;
  signal->Tail = 4e-7;
  trigger->Movable = false; // room, but not movable
  trigger->OffsetMax = 1e-6;
  pulse->ChangedMask = signal->ChangedMask = trigger->ChangedMask = cmChanged;

  Deliver(h, WholeConfiguration("Test rig", pc));
  EXPECT_EQ(w.Caption(), "Corvane Server [Test rig] " + std::string(w.Experiments[0]->GetName()));
  EXPECT_EQ(Entries(w.ComboVarPatterns), (std::vector<std::string>{"mw:pulse:Offset", "echo:signal:Trail"}));
  // The first entry is chosen without any click, and the edit takes its value: the Offset of 1e-7
  // set above, not the signal's Tail of 4e-7.
  EXPECT_EQ(w.ComboVarPatterns->ItemIndex(), 0);
  EXPECT_TRUE(w.PanelVarPatterns->Visible());
  EXPECT_TRUE(w.eMovablePatternTime->Enabled());
  EXPECT_NEAR(w.eMovablePatternTime->GetValue(), 1e-7, 1e-15);
  // The flag has to be down again once the message has been interpreted; the update test below
  // checks the same after its edits.
  EXPECT_FALSE(w.ControlUpdateGuard);

  // Nothing movable left: the list empties and its panel goes.
  pulse->Movable = signal->Movable = false;
  // The same pc goes out again, so the two cleared flags are the difference from the first
  // delivery. The new list must replace the old one, not extend it.
  Deliver(h, WholeConfiguration("Test rig", pc));
  EXPECT_TRUE(Entries(w.ComboVarPatterns).empty());
  EXPECT_FALSE(w.PanelVarPatterns->Visible());
}

// An update can touch the chosen side in three ways: a new value, a new limit, or the loss of its
// movable flag. The first two change the edit in place, the third changes the list itself.
TEST(CommandInterpreter, PulseUpdatesMoveTheValueOrResetTheRangeOfTheChosenSide) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  SPulseConfig pc = ExampleConfig();
  SPattern *pulse = pc.FindCommand("mw")->FindPattern("pulse");
  pulse->Movable = true;
  pulse->OffsetMin = 0;
  pulse->OffsetMax = 5e-7;
  pulse->Offset = 1e-7;
  // With one movable side the list has one entry, which is also the chosen one, so the edits below
  // concern the side that the time edit shows.
  Deliver(h, WholeConfiguration("Test rig", pc));
  ASSERT_EQ(Entries(w.ComboVarPatterns), std::vector<std::string>{"mw:pulse:Offset"});
  // Drops what was sent up to here, so the echo check further down sees just the frames that
  // follow the two value edits.
  h.ClearSent();

  // The offset moved (item 17): the edit shows it and sends nothing back.
  Deliver(h, PatternEdit("mw", "pulse", 17, 2e-7));
  // The tolerance has to suit times this small: 1e-15 absorbs rounding, while a missed update
  // would leave 1e-7 in the edit and be off by 1e-7.
  EXPECT_NEAR(w.eMovablePatternTime->GetValue(), 2e-7, 1e-15);
  // Its maximum changed (item 16): the edit takes the new range.
  Deliver(h, PatternEdit("mw", "pulse", 16, 1e-6));
  EXPECT_NEAR(w.eMovablePatternTime->MaxValue(), 1e-6, 1e-15);
  for (const SDecodedFrame &f : h.Decoded())
    EXPECT_NE(f.Type, tcpSetParsCFP) << "an update from the engine is not echoed";
  EXPECT_FALSE(w.ControlUpdateGuard);

  // The pattern stops being movable (item 10): the list is rebuilt without it.
  SSerialBlock inner(5);
  // Built by hand because PatternEdit packs its value as a double, and this item carries an int32.
  inner.PackOne(SSerialBlock(10, int32_t(0)));
  SSerialBlock middle(82);
  middle.Pack({SSerialBlock(4, std::string("pulse")), inner});
  Deliver(h, Message(tcpSetParsCFP, {SSerialBlock(81, std::string("mw")), middle}));
  EXPECT_TRUE(Entries(w.ComboVarPatterns).empty());
  EXPECT_FALSE(w.PanelVarPatterns->Visible());
}

TEST(CommandInterpreter, ConfigurationWindowsFollowTheirImages) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  auto *config = new STestConfigWindow(&w);
  auto *pulse = new STestConfigWindow(&w);
  // The interpreter finds the open windows through these slots, so filling them is all it takes to
  // have the recorders called.
  w.Children[TFormCorvane::chSpectrometerConfig] = config;
  w.Children[TFormCorvane::chPulseConfig] = pulse;
  // The condition is never true, so this pumps for the whole time given. Whatever the link itself
  // brings is recorded now and cleared below, so the exact comparisons that follow start from
  // empty lists.
  h.PumpUntil([] { return false; }, 200); // the engine's own configuration at the link
  pulse->Refreshes.clear();
  config->Images.clear();

  // The arguments after the type are pairs of id and value: 2 under id 0 and the text under id 1.
  // The text must reach the window whole, line break included.
  Deliver(h, new STCPIPSerialBlock(tcpGeneralInfo, 0, int32_t(2), 1, std::string("Device: simulated\nline 2")));
  EXPECT_EQ(config->Texts, std::vector<std::string>{"Device: simulated\nline 2"});
  // A whole configuration (a load) refreshes the configuration window's tree too.
  Deliver(h, WholeConfiguration("Test rig", ExampleConfig()));
  // One load reaches both windows: a refresh with full = 1 for the pulse window and a new image
  // with opened = 0 for the spectrometer window.
  EXPECT_EQ(pulse->Refreshes, std::vector<int32_t>{1});
  EXPECT_EQ(config->Images, std::vector<int>{0});
  Deliver(h, Message(tcpSetParsCFG, {SSerialBlock(0, std::string("Renamed rig"))}));
  EXPECT_EQ(config->Images, (std::vector<int>{0, 0}));
  Deliver(h, PatternEdit("mw", "pulse", 17, 1e-7));
  // Two messages have arrived since the last look at this list, the rename and the pattern edit,
  // and together they add one refresh.
  EXPECT_EQ(pulse->Refreshes, (std::vector<int32_t>{1, 1}));

  // Closed windows are skipped.
  w.Children[TFormCorvane::chSpectrometerConfig] = nullptr;
  w.Children[TFormCorvane::chPulseConfig] = nullptr;
  Deliver(h, new STCPIPSerialBlock(tcpGeneralInfo, 0, int32_t(2), 1, std::string("again")));
  // The recorder still exists though its slot is empty, so its list can show that the second text
  // did not arrive.
  EXPECT_EQ(config->Texts.size(), 1u);
  // Deleted after the slots were set to null, so Children holds no pointer to a window that is
  // gone.
  delete config;
  delete pulse;
}

// QueueJobLine is called without a window, so one job can be run through the table by changing its
// three numbers.
TEST(CommandInterpreter, QueueLinesByRepeatCountAndStartRule) {
  const char *oldTz = std::getenv("TZ");
  // The value is copied because setenv may invalidate the text getenv returned. The old pointer
  // then serves just to tell whether TZ was set at all.
  const std::string savedTz = oldTz ? oldTz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  SJob job;
  auto experiment = std::make_unique<SExperiment>();
  experiment->name = "echo";
  job.experiment = std::move(experiment);
  // Counts of 0 and -1 both read as continuous. Rules 1 and 2 print Time as seconds, rule 3 takes
  // it as a Unix time, and the unknown rule 7 adds nothing, like rule 0. The line break before the
  // last parenthesis belongs to the expected text: it is the one that ctime-style formatting puts
  // at its end. The date is in local time, hence the switch to UTC above.
  const struct {
    int32_t Repeat, Rule, Time;
    const char *Line;
  } cases[] = {
      {0, 0, 0, "3. echo (continuous)"},
      {-1, 0, 0, "3. echo (continuous)"},
      {1, 0, 0, "3. echo (1 time(s))"},
      {4, 1, 30, "3. echo (4 time(s) delay from start 30sec)"},
      {2, 2, 5, "3. echo (2 time(s) delay from end 5sec)"},
      // 2001-09-09 01:46:40 UTC, a Sunday.
      {1, 3, 1000000000, "3. echo (1 time(s) wait for Sun Sep  9 01:46:40 2001\n)"},
      {1, 7, 0, "3. echo (1 time(s))"},
  };
  for (const auto &c : cases) {
    job.repeatCount = c.Repeat;
    job.startRule = c.Rule;
    job.startTime = c.Time;
    EXPECT_EQ(TFormCorvane::QueueJobLine(job, 3), c.Line);
  }
  // An unset TZ is not the same as an empty one, so a variable that was absent is removed again.
  // The checks in the loop are EXPECT and do not leave the function, so a mismatch still reaches
  // this restore.
  if (oldTz)
    ::setenv("TZ", savedTz.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(CommandInterpreter, AQueueUpdateFillsTheListAndTheQueueActionNeedsBasicAccess) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  h.PumpUntil([] { return false; }, 100);
  SJobList jobs;
  for (const char *name : {"first", "second"}) {
    auto job = std::make_unique<SJob>();
    job->experiment = std::make_unique<SExperiment>();
    job->experiment->name = name;
    job->repeatCount = 2;
    jobs.Add(std::move(job));
  }
  // Builds a new block on each call, because the one delivered before has been handed over to the
  // client's queue.
  const auto queueMessage = [&jobs] {
    auto *b = new STCPIPSerialBlock(tcpEditBatch);
    jobs.Write(*b, false);
    b->Finalize();
    return b;
  };
  // Level 1 comes first, so the second pass shows the action being switched off again. The list
  // must fill at both levels.
  for (int32_t level : {1, 0}) {
    SCOPED_TRACE(level);
    w.SetAccessLevel(level);
    Deliver(h, queueMessage());
    // The count is still 2 in the second pass, so an update replaces the lines of the one before.
    // It is an ASSERT because the next lines index into the list.
    ASSERT_EQ(w.ListBoxQueue->Items().Count(), 2);
    EXPECT_EQ(w.ListBoxQueue->Items()[0], "1. first (2 time(s))");
    EXPECT_EQ(w.ListBoxQueue->Items()[1], "2. second (2 time(s))");
    EXPECT_EQ(w.ActionQueue->Enabled(), level >= 1);
    EXPECT_EQ(w.ButtonBatch->Enabled(), level >= 1);
  }
}

TEST(CommandInterpreter, APluginListLeavesExactlyTheImagesItNames) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  // The outer id is the plug-in's index; inside, 0 is the name, 1 the type and 3 the caption.
  const auto plugin = [](int32_t index, const std::string &name, const std::string &type, const std::string &caption) {
    SSerialBlock item(index);
    item.Pack({SSerialBlock(0, name), SSerialBlock(1, type), SSerialBlock(3, caption)});
    return item;
  };
  w.PluginImages.push_back(std::make_unique<SDaemon>()); // an old image the count item drops
  Deliver(h, Message(tcpInfoPlugins, {SSerialBlock(-1, std::string()), plugin(0, "dip", "sweep_plugin", "Cavity dip"),
                                      plugin(1, "null", "varonull_plugin", "Null bridge"),
                                      plugin(2, "odd", "other_plugin", "Odd")}));
  // Three plug-ins are named but two images remain: "other_plugin" is not a type the window makes
  // an image for.
  ASSERT_EQ(w.PluginImages.size(), 2u);
  EXPECT_EQ(w.PluginImages[0]->GetName(), "dip");
  EXPECT_EQ(w.PluginImages[1]->typeName, "varonull_plugin");
  EXPECT_EQ(w.PluginImages[1]->caption, "Null bridge");
  ASSERT_EQ(w.PluginsMenu->Count(), 2);
  // The menu text is the caption with " plugin" added, so "Cavity dip" becomes "Cavity dip
  // plugin".
  EXPECT_EQ(w.PluginsMenu->Items(0)->Caption, "Cavity dip plugin");
  ASSERT_EQ(w.PluginControls.size(), 2u);

  // A later update without the count item updates the image it names and keeps the menu.
  TMenuItem *entry = w.PluginsMenu->Items(0);
  // Both addresses are kept so that the checks below can tell an image and a menu entry changed in
  // place from ones that were deleted and built again.
  SDaemon *dip = w.PluginImages[0].get();
  Deliver(h, Message(tcpPlugins, {plugin(0, "dip", "sweep_plugin", "Dip")}));
  ASSERT_EQ(w.PluginImages.size(), 2u);
  EXPECT_EQ(w.PluginImages[0].get(), dip);
  EXPECT_EQ(dip->caption, "Dip");
  EXPECT_EQ(w.PluginsMenu->Items(0), entry);
  EXPECT_EQ(w.FindPluginImage("dip", "", false), dip);
  // The name decides here: "sweep_plugin" is the type of an existing image, yet the unknown name
  // finds nothing. Passing true as the last argument, as the next check does, brings no image
  // either for a type like "misc", and the count stays at 2.
  EXPECT_EQ(w.FindPluginImage("none", "sweep_plugin", false), nullptr);
  EXPECT_EQ(w.FindPluginImage("x", "misc", true), nullptr);
  EXPECT_EQ(w.PluginImages.size(), 2u);
}

TEST(CommandInterpreter, ConfigurationTextsEndAtTheirFirstNulAndOtherTagsChangeNothing) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  // RequestTag says which text the payload is: tag 1 lands in IniTexts[1] and tag 0 in
  // IniTexts[0].
  const auto text = [](int32_t tag, const std::string &payload) {
    auto *b = new SDataBlock(tcpFTPfile);
    b->RequestTag = tag;
    b->Payload = payload;
    return b;
  };
  // The length is given because a string built from the bare literal would stop at the first NUL.
  // 27 is 19 characters of text, three NULs, "junk" and the literal's own closing NUL.
  Deliver(h, text(1, std::string("[general]\nName = x\n\0\0\0junk", 27)));
  EXPECT_EQ(w.IniTexts[1], "[general]\nName = x\n");
  Deliver(h, text(0, "device text"));
  // There is no slot for tag 3, so the three checked below must hold what tags 0 and 1 brought and
  // nothing else.
  Deliver(h, text(3, "ignored"));
  EXPECT_EQ(w.IniTexts[0], "device text");
  EXPECT_EQ(w.IniTexts[1], "[general]\nName = x\n");
  EXPECT_EQ(w.IniTexts[2], "");
}

TEST(CommandInterpreter, AFolderListingGoesToTheLog) {
  SMainWindowHarness h({}, false);
  SFTPDir listing;
  SFTPData folder;
  folder.Name = "runs";
  // This attribute is what makes the log line read "[runs]" in brackets, while the plain file is
  // listed as "echo.exp".
  folder.Attributes = faDirectory;
  SFTPData file;
  file.Name = "echo.exp";
  listing.push_back(folder);
  listing.push_back(file);
  auto *b = new STCPIPSerialBlock(tcpFTPdir);
  SerializeDirListing(listing, *b);
  b->Finalize();
  Deliver(h, b);
  // Lines the window posts while it interprets arrive through the log sink a tick later.
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("LIST: echo.exp"); }, 3000));
  EXPECT_TRUE(h.LogHas("LIST: [runs]"));
  // A finalized block of the right type whose content is a lone number, not what
  // SerializeDirListing writes. It must end in a log line, not in entries.
  Deliver(h, Message(tcpFTPdir, {SSerialBlock(0, int32_t(5))}));
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("A folder listing that cannot be read is dropped."); }, 3000));
}

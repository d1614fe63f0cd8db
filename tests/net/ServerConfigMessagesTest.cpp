// The configuration messages and the small console messages of the in-process engine: load
// modes and who hears of a load, saves, the edit masks, calibration rows as console lines,
// operational modes, console commands, a device's information text.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "net/CalibrationLine.h"
#include "ppl/Compiler.h"
#include "ppl/VirtChannel.h"
#include "tests/net/ServerMessagesFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using servermessages::Got;
using servermessages::ServerMessages;

namespace {

namespace fs = std::filesystem;

// The log lines that reached the window, "sender: text".
std::vector<std::string> LogLines(const std::vector<Got> &got) {
  std::vector<std::string> lines;
  for (const auto &g : got) {
    if (g.type != tcpLogMessage)
      continue;
    // Items are matched by tag, so their order in the message does not matter. Both strings start
    // empty: a log message lacking one of the items still gives a line, with that half blank.
    std::string sender, text;
    for (const auto &it : g.items) {
      if (it.Tag == 2)
        sender = it.Data;
      else if (it.Tag == 1)
        text = it.Data;
    }
    lines.push_back(sender + ": " + text);
  }
  return lines;
}

// The console lines the engine ran (their echo).
std::vector<std::string> ConsoleEcho(const std::vector<Got> &got) {
  // An echoed command is a log line whose sender is ">", so LogLines renders it as ">: arg = 5;"
  // and cutting the first three characters leaves "arg = 5;". Only a prefix at position 0 counts;
  // a ">: " further along in a line is ordinary text.
  std::vector<std::string> lines;
  for (const auto &l : LogLines(got))
    if (l.rfind(">: ", 0) == 0)
      lines.push_back(l.substr(3));
  return lines;
}

// Searches the joined "sender: text" form, so `part` may begin with the sender, as in "Server:
// Calibration table".
bool HasLine(const std::vector<Got> &got, const std::string &part) {
  for (const auto &l : LogLines(got))
    if (l.find(part) != std::string::npos)
      return true;
  return false;
}

// Gives the first message of that type, or null if there is none. The pointer leads into `got` and
// is dead once that vector is reassigned or destroyed, so look it up again after each new drain.
const Got *FindType(const std::vector<Got> &got, int32_t type) {
  for (const auto &g : got)
    if (g.type == type)
      return &g;
  return nullptr;
}

// A configuration edit carrying these calibration classes and tables, with table `active`'s row
// 0 made the one to apply.
STCPIPSerialBlock CalibrationEdit(const std::vector<std::pair<std::string, std::string>> &columns,
                                  const std::vector<std::string> &values) {
  // The image is a scratch carrier: it is filled with one class and one table, serialised, and
  // dropped. values[k] goes into column k of row 0, so there must be no more values than columns.
  SSpecImage image;
  SCalibrationClass cls("Cal", "test class");
  for (const auto &[name, target] : columns) {
    SCalibrationEntry e;
    e.Name = name;
    e.Target = target;
    cls.Fields.push_back(e);
  }
  SCalibrationTable table("T", "Cal", "");
  table.SetClass(cls);
  for (std::size_t k = 0; k < values.size(); ++k)
    table.Rows[0][k].Value = values[k];
  image.CalibrationClasses["Cal"] = cls;
  image.CalibrationTables["T"] = table;
  // Clearing first and then setting two entries leaves the calibration tables and classes as the
  // only items marked changed when the image is written.
  image.ClearChanged();
  image.Changed[SSpecImage::siCalibrationTables] = image.Changed[SSpecImage::siCalibrationClasses] = 1;
  STCPIPSerialBlock m(tcpSetParsCFG);
  image.WriteToBlock(m, true);
  // The written items are unpacked and packed again to append one more. The active-row item names
  // table "T" in its item 0 and row 0 in its item 1, and it stands after the class and table it
  // refers to.
  std::vector<SSerialBlock> items;
  m.Unpack(items);
  SSerialBlock active(SSpecImage::siActiveCalibration);
  active.Pack({SSerialBlock(0, "T"), SSerialBlock(1, int32_t(0))});
  items.push_back(active);
  m.Pack(items);
  // The block is not finalised yet; each caller does that before handing it to ProcessBlock.
  return m;
}

// A value that reads as a finite number is written in its shortest form (" 5.0 " gives 5, "+3"
// gives 3); other text becomes one quoted literal, and a value already in quotes keeps them. An
// inner quote or a line break cannot be held in one literal and is refused. "Power@Source" turns
// round into .spec.Source.Power, and each side of the "@" must be a plain identifier.
TEST(CalibrationLine, ValuesBecomeOneLiteralAndTargetsNameProperties) {
  struct {
    const char *value;
    const char *target;
    bool ok;
    const char *line;
  } cases[] = {
      {"5", "Power@Source", true, "arg = 5;.spec.Source.Power = arg;"},
      {"2.5", "Gain@Receiver", true, "arg = 2.5;.spec.Receiver.Gain = arg;"},
      {" 5.0 ", "Power@Source", true, "arg = 5;.spec.Source.Power = arg;"},
      {"1e-7", "P@D", true, "arg = 1e-07;.spec.D.P = arg;"},
      {"-0.125", "P@D", true, "arg = -0.125;.spec.D.P = arg;"},
      {"+3", "P@D", true, "arg = 3;.spec.D.P = arg;"},
      {"abc", "P@D", true, "arg = 'abc';.spec.D.P = arg;"},
      {"'x'", "P@D", true, "arg = 'x';.spec.D.P = arg;"},
      {"5; .spec.X.Y = 999", "P@D", true, "arg = '5; .spec.X.Y = 999';.spec.D.P = arg;"},
      {"inf", "P@D", true, "arg = 'inf';.spec.D.P = arg;"},
      {"", "P@D", true, "arg = '';.spec.D.P = arg;"},
      {"it's", "P@D", false, ""},
      {"'a'b'", "P@D", false, ""},
      {"1\n.spec.X.Y = 2", "P@D", false, ""},
      {"x\r", "P@D", false, ""},
      {"5", "Bad Name@dev", false, ""},
      {"5", "P@D.X", false, ""},
      {"5", "P@", false, ""},
      {"5", "1P@D", false, ""},
      {"5", "P@D;x=1", false, ""},
      // A target without "@" is the configuration author's statement.
      {"7", ".spec.Field.Field = arg*2", true, "arg = 7;.spec.Field.Field = arg*2;"},
  };
  for (const auto &c : cases) {
    std::string line = "unchanged", why;
    EXPECT_EQ(CalibrationLine(c.value, c.target, line, why), c.ok) << c.value << " " << c.target;
    // The line is compared only on success. On a refusal the reason is checked instead: some
    // refused values contain a line break themselves, and the reason must not carry it into the
    // log.
    if (c.ok)
      EXPECT_EQ(line, c.line);
    else
      EXPECT_EQ(why.find('\n'), std::string::npos) << "the reason fits one log line";
  }
}

// Item 0 of a load message holds the mode in its second byte, so 0x100 is mode 1 and 0x300 is mode
// 3; item 1 is the file name. The steps build on each other: the reload without a name needs the
// file loaded before it.
TEST_F(ServerMessages, LoadModesAndWhoHearsOfThem) {
  SServerContext a;
  a.ClientId = 4;
  a.AccessLevel = 3;
  // Bypasses the window's connection and hands the message to the engine with A's context, so a
  // reply meant for the requester carries client id 4, while -1 marks a broadcast. Draining after
  // each message keeps the replies of one step out of the next.
  auto sendFrom = [&](int32_t type, std::vector<SSerialBlock> items) {
    STCPIPSerialBlock m(type);
    m.Pack(items);
    m.Finalize();
    server->ProcessBlock(m, &a);
    return Drain();
  };
  // Mode 0 with no name and nothing loaded yet: nothing happens, nothing is sent.
  EXPECT_TRUE(Types(sendFrom(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0))})).empty());

  auto got = sendFrom(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "xband.cfg")});
  // Types leaves the log messages out, and the comparison is ordered: the experiment must come
  // before the configuration.
  ASSERT_EQ(Types(got), (std::vector<int32_t>{tcpInfoTPLEXPfile, tcpInfoCFGCFPfile})) << Logs(got);
  EXPECT_EQ(FindType(got, tcpInfoTPLEXPfile)->targetClientId, 4) << "the experiment to A alone";
  EXPECT_EQ(FindType(got, tcpInfoCFGCFPfile)->targetClientId, -1) << "the configuration to all";
  EXPECT_EQ(server->PluginsResendAll, 1);
  // Three is the number of pulse commands this configuration registers. The later steps clear the
  // compiler and look for the same count again.
  EXPECT_EQ(server->Compiler->PulseCommandCount(), 3);

  // A's request for the configuration reaches A alone.
  got = sendFrom(tcpInfoCFGCFPfile, {});
  ASSERT_NE(FindType(got, tcpInfoCFGCFPfile), nullptr);
  EXPECT_EQ(FindType(got, tcpInfoCFGCFPfile)->targetClientId, 4);

  // Mode 0 with no name reloads the current file.
  got = sendFrom(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0))});
  EXPECT_EQ(Types(got), (std::vector<int32_t>{tcpInfoTPLEXPfile, tcpInfoCFGCFPfile})) << Logs(got);
  EXPECT_TRUE(HasLine(got, "xband.cfg is being loaded.")) << Logs(got);

  // Mode 1: the pulse configuration alone; mode 3 loads nothing. Both still answer.
  fs::copy_file(std::string(CORVANE_SOURCE_DIR) + "/examples/xband.cfp", dir.File("other.cfp"));
  // The copied pulse file lies in the test's own folder, so the bare name "other.cfp" is found
  // only after the configuration folder is moved there.
  server->ConfigFolder = dir.Path();
  const std::string cfgBefore = server->Spectrometer->ConfigurationFileName();
  // Emptied so that a count of 3 afterwards can only come from this load and not from the one
  // before.
  server->Compiler->Clear();
  got = sendFrom(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0x100)), SSerialBlock(1, "other.cfp")});
  EXPECT_EQ(Types(got), (std::vector<int32_t>{tcpInfoTPLEXPfile, tcpInfoCFGCFPfile})) << Logs(got);
  // The spectrometer keeps two file names. Mode 1 must replace the pulse configuration's name and
  // leave the main configuration's name alone.
  EXPECT_EQ(server->Spectrometer->ConfigurationFileName(), cfgBefore);
  EXPECT_EQ(server->Spectrometer->GetFileName(), "other.cfp");
  EXPECT_EQ(server->Compiler->PulseCommandCount(), 3);
  server->Compiler->Clear();
  got = sendFrom(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0x300)), SSerialBlock(1, "nothing.cfg")});
  EXPECT_EQ(Types(got), (std::vector<int32_t>{tcpInfoTPLEXPfile, tcpInfoCFGCFPfile})) << Logs(got);
  // No such file exists. That the name does not turn up in the log shows mode 3 never tried to
  // open it.
  EXPECT_FALSE(HasLine(got, "nothing.cfg"));
  EXPECT_EQ(server->Compiler->PulseCommandCount(), 3) << "the pulse commands are registered anew";
}

TEST_F(ServerMessages, SaveModeTwoWritesBothFilesUnderOneBaseName) {
  LoadExample();
  Drain();
  // Saves go to the configuration folder, so it is pointed at the temporary directory before the
  // first one.
  server->ConfigFolder = dir.Path();
  // 0x200 is mode 2. The name "X" has no extension; the engine adds .cfg for one file and .cfp for
  // the other.
  Send(tcpSaveCFGCFPfile, {SSerialBlock(0, int32_t(0x200)), SSerialBlock(1, "X")});
  const auto got = Drain();
  EXPECT_TRUE(Types(got).empty()) << "nothing is sent";
  EXPECT_NE(TempDir::Read(dir.File("X.cfg")).find("configname=Simulated X-band"), std::string::npos);
  EXPECT_NE(TempDir::Read(dir.File("X.cfp")).find("[general]"), std::string::npos);
  // Mode 1 writes the pulse configuration by the name given; mode 0 the configuration alone.
  Send(tcpSaveCFGCFPfile, {SSerialBlock(0, int32_t(0x100)), SSerialBlock(1, "P.cfp")});
  // Mode 0 adds the extension to a bare name, so "Q" becomes Q.cfg. The checks below also make
  // sure that neither mode writes the other's file.
  Send(tcpSaveCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "Q")});
  Drain();
  EXPECT_TRUE(fs::exists(dir.File("P.cfp")));
  EXPECT_FALSE(fs::exists(dir.File("P.cfg")));
  EXPECT_TRUE(fs::exists(dir.File("Q.cfg")));
  EXPECT_FALSE(fs::exists(dir.File("Q.cfp")));
}

TEST_F(ServerMessages, ConfigurationEditMasks) {
  LoadExample();
  Drain();
  struct {
    const char *what;
    std::vector<SSerialBlock> items;
    // Expected state of the lowest bit of the spectrometer's Status after the edit.
    bool imageMarked;
    // Expected state of ChangedMask, non-zero or not. The two marks are independent: adding a
    // device sets this one only, and the sequence report mode sets neither.
    bool pulseMarked;
  } cases[] = {
      {"a new device", {SSerialBlock(SSpecImage::siAddDevice, "Extra@@@DUMMY")}, false, true},
      {"operational modes", {SSerialBlock(SSpecImage::siOperationalModes, std::string())}, true, false},
      {"plug-in list", {SSerialBlock(SSpecImage::siPlugins, std::string())}, true, false},
      {"sequence report mode", {SSerialBlock(SSpecImage::siSequenceReportMode, int32_t(1))}, false, false},
  };
  for (auto &c : cases) {
    // The marks add up over edits. Without this reset, the mark left by "a new device" would fail
    // the cases after it that expect none.
    server->Spectrometer->ClearChanged();
    Send(tcpSetParsCFG, c.items);
    const auto got = Drain();
    EXPECT_TRUE(Types(got).empty()) << c.what << ": the service tick sends the changes";
    EXPECT_EQ((server->Spectrometer->Status & 1) != 0, c.imageMarked) << c.what;
    EXPECT_EQ(server->Spectrometer->ChangedMask != 0, c.pulseMarked) << c.what;
  }
  // The part before the first "@" in "Extra@@@DUMMY" is the device's name. ClearChanged removes
  // marks only, so the device from the first case is still there.
  EXPECT_NE(server->Spectrometer->FindDevice("Extra"), nullptr);
  // Calibration tables and classes mark the image; the active row applies them.
  server->Spectrometer->ClearChanged();
  // CalibrationEdit returns a complete block and not an item list, so it is finalised here and
  // given to the engine directly, with no client context.
  STCPIPSerialBlock edit = CalibrationEdit({{"P", "Attenuation@Source"}}, {"12"});
  edit.Finalize();
  server->ProcessBlock(edit, nullptr);
  const auto got = Drain();
  EXPECT_NE(server->Spectrometer->Status & 1, 0);
  EXPECT_EQ(ConsoleEcho(got), std::vector<std::string>{"arg = 12;.spec.Source.Attenuation = arg;"}) << Logs(got);
}

TEST_F(ServerMessages, PulseConfigurationEditMasks) {
  LoadExample();
  Drain();
  struct {
    const char *what;
    std::vector<SSerialBlock> items;
    // Expected state of the server's flag 512 after the edit.
    bool flag512;
    // Whether the edit registers the pulse commands again, seen by their count going back to 3.
    bool commandsAnew;
    bool imageMarked;
  } cases[] = {
      {"soft synchronisation (timing)", {SSerialBlock(72, int32_t(1))}, true, false, false},
      {"structure", {SSerialBlock(85, int32_t(0))}, false, true, false},
      {"keep the dwell time (time base)", {SSerialBlock(67, int32_t(1))}, false, false, true},
  };
  for (auto &c : cases) {
    // All three indicators are reset before each edit, so what is read afterwards belongs to this
    // case alone. With the compiler emptied, a count of 3 proves a new registration.
    server->Spectrometer->ClearChanged();
    server->ClearFlags(512);
    server->Compiler->Clear();
    Send(tcpSetParsCFP, c.items);
    EXPECT_TRUE(Types(Drain()).empty()) << c.what;
    EXPECT_EQ(server->TestFlags(512), c.flag512) << c.what;
    EXPECT_EQ(server->Compiler->PulseCommandCount() == 3, c.commandsAnew) << c.what;
    EXPECT_EQ((server->Spectrometer->Status & 1) != 0, c.imageMarked) << c.what;
  }
}

TEST_F(ServerMessages, CalibrationRowRunsOneLinePerColumn) {
  LoadExample();
  Drain();
  // Two columns in one row: each gets its own assignment to `arg` followed by its own target, and
  // they run in column order, so the second value does not disturb the first target.
  STCPIPSerialBlock two = CalibrationEdit({{"P", "Power@Source"}, {"G", "Gain@Receiver"}}, {"5", "2.5"});
  two.Finalize();
  server->ProcessBlock(two, nullptr);
  EXPECT_EQ(ConsoleEcho(Drain()), (std::vector<std::string>{"arg = 5;.spec.Source.Power = arg;",
                                                            "arg = 2.5;.spec.Receiver.Gain = arg;"}));
  // Values that are not data never become statements of their own; a bad one skips its column.
  STCPIPSerialBlock hostile = CalibrationEdit(
      {{"a", "P@D"}, {"b", "P@D"}, {"c", "P@D"}, {"d", "P@D"}, {"e", "P@D"}, {"f", "Bad Name@dev"}},
      {"1e-7", "abc", "'x'", "5; .spec.X.Y = 999", "it's", "3"});
  hostile.Finalize();
  server->ProcessBlock(hostile, nullptr);
  const auto got = Drain();
  // Columns a to d run and e and f do not. The text with a semicolon stays inside its quotes, so
  // it is echoed as one value and X.Y is never assigned.
  EXPECT_EQ(ConsoleEcho(got), (std::vector<std::string>{"arg = 1e-07;.spec.D.P = arg;", "arg = 'abc';.spec.D.P = arg;",
                                                        "arg = 'x';.spec.D.P = arg;",
                                                        "arg = '5; .spec.X.Y = 999';.spec.D.P = arg;"}));
  // Columns are counted from 0 in the message, so 'e', the fifth, is column 4. The line names
  // table, row, column and value, which lets a user find the cell.
  EXPECT_TRUE(HasLine(got, "Server: Calibration table 'T', row 0, column 4 ('e'): the value 'it's' is not a "
                           "single literal; the column is skipped."))
      << Logs(got);
  EXPECT_TRUE(HasLine(got, "Server: Calibration table 'T', row 0, column 5 ('f'): the target 'Bad Name@dev' is "
                           "not a property@device name; the column is skipped."))
      << Logs(got);
}

TEST_F(ServerMessages, DeviceDeletionWaitsForTheActiveDaemon) {
  LoadExample();
  Drain();
  server->Daemon->state = SDaemon::dsRun; // as a run would
  Send(tcpSetParsCFG, {SSerialBlock(SSpecImage::siRemoveDevice, "Source"),
                       SSerialBlock(SSpecImage::siSequenceReportMode, int32_t(2))});
  const auto got = Drain();
  // Set back to idle by hand, as no run exists that would do it. The same deletion is sent again
  // below and has to succeed this time.
  server->Daemon->state = SDaemon::dsIdle;
  EXPECT_NE(server->Spectrometer->FindDevice("Source"), nullptr);
  EXPECT_TRUE(HasLine(got, "Device deletion is refused while experiment is active.")) << Logs(got);
  // A refused item does not abandon the message: the report mode stands after the deletion in the
  // same edit and still takes effect.
  EXPECT_EQ(server->Spectrometer->SequenceReportMode, 2) << "the rest of the edit applies";
  Send(tcpSetParsCFG, {SSerialBlock(SSpecImage::siRemoveDevice, "Source")});
  Drain();
  EXPECT_EQ(server->Spectrometer->FindDevice("Source"), nullptr);
}

TEST_F(ServerMessages, OperationalModesAreFoundByTheirExactKey) {
  LoadExample();
  Drain();
  // Item 0 carries the key that is looked up. The check is on the whole drain, so an unknown key
  // must not even leave a log line.
  Send(tcpOpMode, {SSerialBlock(0, "cw"), SSerialBlock(1, "CW mode")});
  EXPECT_TRUE(Drain().empty()) << "a name that differs in case does nothing";
  Send(tcpOpMode, {SSerialBlock(0, "Pulse"), SSerialBlock(1, "Pulse mode")});
  const auto got = Drain();
  const auto echo = ConsoleEcho(got);
  ASSERT_FALSE(echo.empty()) << Logs(got);
  EXPECT_NE(echo[0].find("spec.Source.Attenuation = 0;"), std::string::npos) << Logs(got);
  // The state report must be the last line, after the echo of the commands the mode runs.
  EXPECT_EQ(LogLines(got).back(), "Server: Spectrometer state is changed to Pulse mode.");
}

TEST_F(ServerMessages, ConsoleCommandsRunAnEmptyTextToo) {
  // The closing expression "x" makes the engine report its value, 6*7 = 42, as log text. There is
  // no reply of another type.
  Send(tcpConsoleCommand, {SSerialBlock(0, "x = 6*7; x")});
  auto got = Drain();
  EXPECT_TRUE(Types(got).empty());
  EXPECT_NE(Logs(got).find("42"), std::string::npos) << Logs(got);
  // This message has no item 0 at all, which must be handled like an empty command and not produce
  // a reply.
  Send(tcpConsoleCommand, {});
  got = Drain();
  EXPECT_TRUE(Types(got).empty());
}

TEST_F(ServerMessages, GeneralInformationKindTwoAnswersTheDeviceText) {
  LoadExample();
  Drain();
  // The window's request for a device's own information text.
  SSerialBlock device(SSpecImage::siDevice);
  device.Pack({SSerialBlock(22, int32_t(22))});
  // The request nests three levels: kind 2 in item 0, and in item 1 the device's name beside a
  // device block whose item 22 asks for the text.
  SSerialBlock nested(1);
  nested.Pack({SSerialBlock(SSpecImage::siDeviceName, "Source"), device});
  Send(tcpGeneralInfo, {SSerialBlock(0, int32_t(2)), nested});
  auto got = Drain();
  const Got *info = FindType(got, tcpGeneralInfo);
  ASSERT_NE(info, nullptr) << Logs(got);
  // Starts at a value no reply is expected to hold, so an answer without item 0 fails the check on
  // the kind.
  int32_t kind = -1;
  std::string text;
  for (const auto &it : info->items)
    if (it.Tag == 0)
      it.GetValue(kind);
    else if (it.Tag == 1)
      text = it.Data;
  EXPECT_EQ(kind, 2);
  EXPECT_FALSE(text.empty());
  // A request that asks for no text is not answered; kind 5 neither.
  SSerialBlock none(1);
  none.Pack({SSerialBlock(SSpecImage::siDeviceName, "Source")});
  Send(tcpGeneralInfo, {SSerialBlock(0, int32_t(2)), none});
  Send(tcpGeneralInfo, {SSerialBlock(0, int32_t(5)), none});
  EXPECT_TRUE(Types(Drain()).empty());
}

} // namespace

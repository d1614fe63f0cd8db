// The remote file browser's requests and the storage paths: names from a TCP client stay under
// their kind's folder (each refusal one line naming client and name), listings decoded by an
// outside reader of the item layout, whole-file reads, deletions.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "core/FTPDir.h"
#include "devices/Spectrometer.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One message taken from the window's queue, in two forms: the whole frame for the outside reader,
// and the decoded fields for direct comparison. The text stays empty unless the message is a log
// line.
struct Reply {
  int32_t type;
  int32_t requestTag;
  int32_t errorCode;
  int32_t target;
  std::string frame; // header and payload as they would travel
  std::string payload;
  std::string text; // a log line: "sender: text"
};

// Runs the server on a temporary folder with one root per kind of file. The window is the server's
// in-process peer, so its queue also receives the answers meant for the TCP client; the target
// field tells them apart.
class ServerPaths : public ::testing::Test {
protected:
  void SetUp() override {
    // The nested folders serve the tests: cfg/old stays empty and stands for something that is not
    // a regular file, cfg/sub is opened as a sub-folder, and ptn/shapes must show up in the
    // pattern listing.
    for (const char *f : {"cfg", "tpl", "data", "ptn", "ptn/shapes", "cfg/old", "cfg/sub"})
      fs::create_directories(dir.File(f));
    // Sits beside the roots, so "../secret.txt" from any of them would reach it. A refused request
    // must leave its content as written here.
    TempDir::Write(dir.File("secret.txt"), "outside every root");
    server = std::make_unique<SServer>(nullptr, dir.Path(), 1);
    server->ConfigFolder = dir.File("cfg");
    server->TemplateFolder = dir.File("tpl");
    server->DataFolder = dir.File("data");
    server->PatternFolder = dir.File("ptn");
    server->SetPeer(&gui);
    gui.SetPeer(server.get());
    // Answers to this client carry 7 as their target, which the listing and file-read tests check.
    client.ClientId = 7;
    client.SetClientName("browser");
    client.AccessLevel = 3; // deletions and saves too
    server->LocalContext->AccessLevel = 3;
  }
  // The server was given the address of the window, so it is destroyed while the window still
  // exists.
  void TearDown() override { server.reset(); }

  // One request, from the TCP client or (tcp false) from the local window.
  std::vector<Reply> Request(int32_t type, int32_t kind, const std::string &name, int32_t tag = 0,
                             bool tcp = true) {
    STCPIPSerialBlock m(type);
    m.Pack({SSerialBlock(0, kind), SSerialBlock(1, name)});
    m.RequestTag = tag;
    m.Finalize();
    // The block is processed on the test's own thread and the queue is emptied straight after, so
    // the answers returned belong to this request. A null context marks the request as the local
    // window's.
    server->ProcessBlock(m, tcp ? &client : nullptr);
    return Drain();
  }
  // Empties the window's queue in order of arrival until it yields null. Each popped block belongs
  // to the caller, and the unique_ptr frees it once its fields are copied.
  std::vector<Reply> Drain() {
    std::vector<Reply> out;
    while (SDataBlock *raw = gui.PopIncoming()) {
      std::unique_ptr<SDataBlock> b(raw);
      // The header has to be built before it is copied into the frame below. The copy takes an
      // explicit length because a binary header may contain zero bytes.
      b->BuildHeader();
      Reply r{b->MessageType, b->RequestTag, b->ErrorCode, b->TargetClientId,
              std::string(b->Header, DATABLOCK_HEADER_SIZE) + b->Payload, b->Payload, ""};
      if (b->MessageType == tcpLogMessage) {
        STCPIPSerialBlock m(*b);
        std::string sender, text;
        // In a log message item 2 is the sender and item 1 the text, so a deletion reads "Server:
        // File ... is deleted."
        FindTwoStringItems(m, 2, sender, 1, text);
        r.text = sender + ": " + text;
      }
      out.push_back(std::move(r));
    }
    return out;
  }
  static std::vector<std::string> Lines(const std::vector<Reply> &got) {
    std::vector<std::string> lines;
    for (const auto &r : got)
      if (r.type == tcpLogMessage)
        lines.push_back(r.text);
    return lines;
  }
  // Returns the first message of the type, or null if there is none. The pointer leads into the
  // vector passed in, so it is valid only as long as that vector lives and is not reassigned.
  static const Reply *Find(const std::vector<Reply> &got, int32_t type) {
    for (const auto &r : got)
      if (r.type == type)
        return &r;
    return nullptr;
  }
  // The listing as the outside reader decodes it: "tag=N" then "name|description|attributes".
  std::string Decode(const Reply &r) {
    // Both scratch files lie beside the roots, not in them, so they never appear in a later
    // listing. Each call overwrites them.
    const std::string file = dir.File("listing.bin");
    TempDir::Write(file, r.frame);
    const std::string out = dir.File("listing.txt");
    const std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
                            "/tests/net/read_dir_listing.py '" + file + "' > '" + out + "'";
    // A failing reader is recorded but does not stop the test here: the fatal assertions need a
    // function that returns void.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return TempDir::Read(out);
  }

  TempDir dir;
  SCommunicationInterface gui;
  SServerContext client;
  std::unique_ptr<SServer> server;
};

TEST_F(ServerPaths, MakePathByFolderKind) {
  // The reference hides the fixture's pointer of the same name, hence the explicit this. The
  // folders set below need not exist, as only the resulting strings are compared.
  SServer &server = *this->server;
  server.DataFolder.clear();
  server.ConfigFolder = "/lab/cfg";
  server.TemplateFolder = "/lab/tpl";
  server.PatternFolder = "/lab/pattern";
  // The expected paths show the joining rule: a slash is put in only when the name does not begin
  // with a slash or a backslash, and a leading backslash is kept as it is. An empty name gives the
  // folder without a trailing slash, and a kind without a folder gives the bare name.
  const struct {
    int32_t kind;
    const char *name, *path;
  } cases[] = {
      {0, "", "/lab/cfg"},
      {0, "xband.cfg", "/lab/cfg/xband.cfg"},
      {1, "xband.cfp", "/lab/cfg/xband.cfp"},
      {0x100, "xband.cfg", "/lab/cfg/xband.cfg"}, // only the low byte names the folder
      {2, "\\echo.tpl", "/lab/tpl\\echo.tpl"},
      {2, "/echo.tpl", "/lab/tpl/echo.tpl"},
      {3, "run.exp", "run.exp"}, // no data folder is set
      {4, "a.ptn", "/lab/pattern/a.ptn"},
      {5, "a.ptn", "/lab/pattern/a.ptn"},
      {9, "a.ptn", "a.ptn"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(server.MakePath(c.kind, c.name), c.path) << c.kind << " " << c.name;
  // The same kind 3 name now gets a folder in front, so the folder is looked up at the time of the
  // call.
  server.DataFolder = "/lab/data";
  EXPECT_EQ(server.MakePath(3, "run.exp"), "/lab/data/run.exp");
}

TEST_F(ServerPaths, TcpNamesOutsideTheirRootAreRefusedAndLogged) {
  TempDir::Write(dir.File("cfg/keep.cfg"), "[spectrometer]\n");
  // The names try parent steps with both separators, absolute paths and kinds without a folder. In
  // 0x100 and 0x109 the higher bits ask for a deletion and the low byte picks the folder: 0x109
  // gives kind 9, which has none, so keep.cfg is refused although it exists under cfg.
  struct {
    int32_t type, kind;
    std::string name;
  } cases[] = {
      {tcpFTPdir_request, 0, "../../x"},
      {tcpFTPdir_request, 3, "..\\.."},
      {tcpFTPfile_request, 0, "/etc/passwd"},
      {tcpFTPfile_request, 2, "..\\secret.txt"},
      {tcpFTPfile_request, 9, "secret.txt"}, // a kind without a folder
      {tcpFTPdir_request, 0x100, "../secret.txt"},
      {tcpFTPdir_request, 0x100, dir.File("secret.txt")},
      {tcpFTPdir_request, 0x109, "keep.cfg"},
      {tcpSaveCFGCFPfile, 0, "../escape"},
      {tcpLoadCFGCFPfile, 0, "../../etc/passwd"},
  };
  for (const auto &c : cases) {
    const auto got = Request(c.type, c.kind, c.name, 5);
    const auto lines = Lines(got);
    // Exactly one line per refusal. It quotes the name as the client sent it, backslashes
    // included.
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_NE(lines[0].find("Server: Client 'browser' ("), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Path '" + c.name + "' refused"), std::string::npos) << lines[0];
    EXPECT_EQ(Find(got, tcpFTPdir), nullptr) << c.name;
    if (c.type == tcpFTPfile_request) {
      // The browser is not left waiting: an empty reply that says it failed.
      const Reply *r = Find(got, tcpFTPfile);
      ASSERT_NE(r, nullptr) << c.name;
      EXPECT_TRUE(r->payload.empty());
      EXPECT_NE(r->errorCode, 0);
      EXPECT_EQ(r->requestTag, 5);
    }
  }
  // After all the refusals, neither deletion target has been touched and the save has made no file
  // beside the roots.
  EXPECT_EQ(TempDir::Read(dir.File("secret.txt")), "outside every root");
  EXPECT_TRUE(fs::exists(dir.File("cfg/keep.cfg")));
  EXPECT_FALSE(fs::exists(dir.File("escape.cfg")));
}

TEST_F(ServerPaths, ListingsDecodeInOrderWithTheirDescriptionsAndTag) {
  // A .cfg takes its description from configname under [spectrometer], a .cfp from name under
  // [general]. The next file, a.cfg, has only the latter key, so its own file name is shown
  // instead.
  TempDir::Write(dir.File("cfg/b.cfg"), "[spectrometer]\nconfigname = Beta rig\n");
  TempDir::Write(dir.File("cfg/a.cfg"), "[general]\nname = not the key of a configuration\n");
  TempDir::Write(dir.File("cfg/b.cfp"), "[general]\nname = Beta pulses\n");
  // Has neither extension, so no listing below may contain it.
  TempDir::Write(dir.File("cfg/notes.txt"), "x");
  TempDir::Write(dir.File("ptn/x.ptn"), "[general]\nname = X\n");
  TempDir::Write(dir.File("cfg/sub/c.cfg"), "[spectrometer]\nconfigname = Gamma\n");

  auto got = Request(tcpFTPdir_request, 0, "", 41);
  const Reply *r = Find(got, tcpFTPdir);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->target, 7);
  // Folders come first, with "." and ".." at the head and no description, then the files, each
  // group sorted by name. Folders carry 16 and files 32. b.cfp is left out because kind 0 lists
  // only .cfg files.
  EXPECT_EQ(Decode(*r), "tag=41\n"
                        ".||16\n"
                        "..||16\n"
                        "old||16\n"
                        "sub||16\n"
                        "a.cfg|a.cfg|32\n"
                        "b.cfg|Beta rig|32\n");
  struct {
    int32_t kind;
    const char *name;
    int32_t tag;
    const char *decoded;
  } cases[] = {
      {1, "", 42, "tag=42\n.||16\n..||16\nold||16\nsub||16\nb.cfp|Beta pulses|32\n"},
      // A sub-folder the browser opened, in the local window's own form.
      {0, "\\sub", 43, "tag=43\n.||16\n..||16\nc.cfg|Gamma|32\n"},
      // Kind 4 lists the pattern folder's folders only.
      {4, "", 44, "tag=44\n.||16\n..||16\nshapes||16\n"},
      // A folder that is not there lists nothing.
      {2, "missing", 45, "tag=45\n"},
  };
  // A missing folder still gets a listing message, holding just the tag, so the browser is always
  // answered.
  for (const auto &c : cases) {
    got = Request(tcpFTPdir_request, c.kind, c.name, c.tag);
    ASSERT_NE(Find(got, tcpFTPdir), nullptr) << c.name;
    EXPECT_EQ(Decode(*Find(got, tcpFTPdir)), c.decoded);
  }
}

TEST_F(ServerPaths, FileReadsSendTheExactBytesWithTheirTag) {
  // Mixed line ends and a last line without one would show up any text conversion or added newline
  // on the way.
  const std::string crlf = "[spectrometer]\r\nconfigname = CRLF\r\n\r\nlast line without end";
  TempDir::Write(dir.File("cfg/win.cfg"), crlf);
  auto got = Request(tcpFTPfile_request, 0, "win.cfg", 9);
  const Reply *r = Find(got, tcpFTPfile);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->payload, crlf);
  EXPECT_EQ(r->requestTag, 9);
  EXPECT_EQ(r->errorCode, 0);
  EXPECT_EQ(r->target, 7);
  EXPECT_TRUE(Lines(got).empty());

  // The "Server" entry of the configuration texts: the options file, or nothing.
  got = Request(tcpFTPfile_request, 4, "", 2);
  // No options file is set yet. The empty answer has error code 0, unlike the failures further
  // down, which are empty with a non-zero code.
  ASSERT_NE(Find(got, tcpFTPfile), nullptr);
  EXPECT_TRUE(Find(got, tcpFTPfile)->payload.empty());
  EXPECT_EQ(Find(got, tcpFTPfile)->errorCode, 0);
  // The options file lies outside the four roots. It is found through the server's OptionsFile
  // setting, since the request's name is empty.
  TempDir::Write(dir.File("corvane.ini"), "[general]\r\nrole = 0\r\n");
  server->OptionsFile = dir.File("corvane.ini");
  got = Request(tcpFTPfile_request, 4, "", 2);
  ASSERT_NE(Find(got, tcpFTPfile), nullptr);
  EXPECT_EQ(Find(got, tcpFTPfile)->payload, "[general]\r\nrole = 0\r\n");
  EXPECT_EQ(Find(got, tcpFTPfile)->requestTag, 2);

  // A file that cannot be read is logged with its reason and answered empty.
  struct {
    int32_t kind;
    const char *name;
    const char *why;
  } failures[] = {{0, "missing.cfg", "No such file or directory"}, {0, "old", "not a regular file"}};
  for (const auto &f : failures) {
    got = Request(tcpFTPfile_request, f.kind, f.name, 3);
    ASSERT_NE(Find(got, tcpFTPfile), nullptr);
    EXPECT_NE(Find(got, tcpFTPfile)->errorCode, 0);
    const auto lines = Lines(got);
    ASSERT_EQ(lines.size(), 1u);
    // Position 0 means the line begins with this text, full path included; the reason follows it.
    EXPECT_EQ(lines[0].find("Server: File " + dir.File("cfg/") + f.name + " is not sent: "), 0u) << lines[0];
    EXPECT_NE(lines[0].find(f.why), std::string::npos) << lines[0];
  }
  // Larger than a message may be.
  server->MaxPayloadLength = 16;
  // The same file that was sent whole above has 58 bytes, so a limit of 16 turns it into an empty
  // answer and one log line.
  got = Request(tcpFTPfile_request, 0, "win.cfg", 3);
  ASSERT_NE(Find(got, tcpFTPfile), nullptr);
  EXPECT_TRUE(Find(got, tcpFTPfile)->payload.empty());
  ASSERT_EQ(Lines(got).size(), 1u);
  EXPECT_NE(Lines(got)[0].find("exceed the largest message (16 bytes)"), std::string::npos);
}

TEST_F(ServerPaths, DeletionsRemoveRegularFilesAndSaySo) {
  TempDir::Write(dir.File("cfg/gone.cfg"), "x");
  // Kind 0x100 is a deletion in the configuration folder. Comparing the whole vector also proves
  // that nothing else was logged.
  auto lines = Lines(Request(tcpFTPdir_request, 0x100, "gone.cfg"));
  EXPECT_FALSE(fs::exists(dir.File("cfg/gone.cfg")));
  EXPECT_EQ(lines, std::vector<std::string>{"Server: File " + dir.File("cfg/gone.cfg") + " is deleted."});
  // A folder, or a file that is not there, is not deleted, and the line says why.
  lines = Lines(Request(tcpFTPdir_request, 0x100, "old"));
  EXPECT_TRUE(fs::exists(dir.File("cfg/old")));
  EXPECT_EQ(lines, std::vector<std::string>{"Server: File " + dir.File("cfg/old") +
                                            " is not deleted: it is not a regular file."});
  lines = Lines(Request(tcpFTPdir_request, 0x100, "gone.cfg"));
  EXPECT_EQ(lines, std::vector<std::string>{"Server: File " + dir.File("cfg/gone.cfg") +
                                            " is not deleted: No such file or directory."});
  // A link is removed as a link, never what it points to.
  fs::create_symlink(dir.File("secret.txt"), dir.File("cfg/link.cfg"));
  lines = Lines(Request(tcpFTPdir_request, 0x100, "link.cfg"));
  EXPECT_TRUE(fs::exists(dir.File("secret.txt")));
  ASSERT_EQ(lines.size(), 1u);
  // The link gets the same refusal as a folder although it points to a regular file, so the check
  // looks at the link itself.
  EXPECT_NE(lines[0].find("is not deleted: it is not a regular file."), std::string::npos);
}

TEST_F(ServerPaths, WindowsFormsOfANameLoadAndSaveTheSameFile) {
  const std::string examples = std::string(CORVANE_SOURCE_DIR) + "/examples";
  fs::copy_file(examples + "/xband.cfg", dir.File("cfg/sub/a.cfg"));
  fs::copy_file(examples + "/xband.cfp", dir.File("cfg/sub/a.cfp"));
  // Both forms lead to cfg/sub/a.cfg: the drive letter is dropped and the backslashes act as
  // separators below the root.
  for (const char *name : {"\\sub\\a.cfg", "C:\\sub\\a.cfg"}) {
    const auto got = Request(tcpLoadCFGCFPfile, 0, name);
    EXPECT_NE(Find(got, tcpInfoCFGCFPfile), nullptr) << name;
    EXPECT_EQ(server->Spectrometer->ConfigName, "Simulated X-band") << name;
    EXPECT_EQ(server->Spectrometer->ConfigurationFileName(), dir.File("cfg/sub/a.cfg")) << name;
  }
  // Saves the configuration loaded by the loop above. The names have no extension, and each save
  // writes a .cfg and a .cfp.
  for (const char *name : {"\\sub\\b", "C:\\sub\\c"}) {
    Request(tcpSaveCFGCFPfile, 0x200, name);
  }
  EXPECT_TRUE(fs::exists(dir.File("cfg/sub/b.cfg")));
  EXPECT_TRUE(fs::exists(dir.File("cfg/sub/b.cfp")));
  EXPECT_TRUE(fs::exists(dir.File("cfg/sub/c.cfg")));
  EXPECT_TRUE(fs::exists(dir.File("cfg/sub/c.cfp")));
  // The browser reads them back by the same names.
  EXPECT_EQ(Find(Request(tcpFTPfile_request, 0, "\\sub\\b.cfg"), tcpFTPfile)->payload,
            TempDir::Read(dir.File("cfg/sub/b.cfg")));
  // Reads b.cfg with a drive letter although it was saved without one, so both forms name one
  // file.
  EXPECT_EQ(Find(Request(tcpFTPfile_request, 0, "C:\\sub\\b.cfg"), tcpFTPfile)->payload,
            TempDir::Read(dir.File("cfg/sub/b.cfg")));
}

TEST_F(ServerPaths, TheLocalWindowKeepsItsOwnChoice) {
  // In-process the name is the window's: a path outside the folders is taken as it is.
  TempDir::Write(dir.File("own.txt"), "chosen locally");
  // Kind 9 has no folder and is refused to a TCP client; with a null context the absolute path is
  // used unchanged.
  const auto got = Request(tcpFTPfile_request, 9, dir.File("own.txt"), 4, false);
  ASSERT_NE(Find(got, tcpFTPfile), nullptr);
  EXPECT_EQ(Find(got, tcpFTPfile)->payload, "chosen locally");
}

} // namespace

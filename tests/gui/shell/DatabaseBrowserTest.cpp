// The laboratory catalogue read by the database browser, on a fixture the sqlite3 program
// builds: the three filter cases against the program's own query output, inclusive dates, bound
// parameters, and damaged or missing files; then the database page's frame driven by clicks and
// keys over the same catalogue.
#include "gui/shell/DatabaseCatalogue.h"

#include "gui/shell/DataBaseFrame.h"
#include "platform/vcl/Form.h"
#include "tests/gui/shell/ShellInput.h"
#include "tests/ppl/LogCapture.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QComboBox>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// User 1: project 10 "EPR" with samples 100 (files), 101 and 102 (none); project 11 "NMR" with
// sample 110 (files). User 2: project 20 with sample 200 (files).
const char *const kFixture = R"(
CREATE TABLE project (id INTEGER PRIMARY KEY, name TEXT, user_id INTEGER);
CREATE TABLE sample (id INTEGER PRIMARY KEY, description TEXT, project_id INTEGER);
CREATE TABLE session (id INTEGER PRIMARY KEY, sample_id INTEGER);
CREATE TABLE image (file TEXT, date TEXT, session_id INTEGER);
INSERT INTO project VALUES (10, 'EPR', 1), (11, 'NMR', 1), (20, 'Other', 2);
INSERT INTO sample VALUES (100, 'TEMPO', 10), (101, 'DPPH', 10), (102, 'Empty', 10), (110, 'Water', 11),
  (200, 'Foreign', 20);
INSERT INTO session VALUES (1, 100), (2, 100), (3, 110), (4, 200), (5, 101);
INSERT INTO image VALUES ('t1.exp', '2018-04-15', 1), ('t2.exp', '2018-05-01', 2), ('t3.exp', '2018-05-02', 2),
  ('w1.exp', '2018-04-01', 3), ('f1.exp', '2018-04-20', 4);
)";

class DatabaseBrowser : public ::testing::Test {
protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("corvane-db-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    db = (folder / "sqldb.db").string();
    std::filesystem::remove(db);
    const std::string sql = (folder / "fixture.sql").string();
    std::ofstream(sql) << kFixture;
    ASSERT_EQ(std::system(("sqlite3 '" + db + "' < '" + sql + "'").c_str()), 0);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The sqlite3 program's answer to a query, one file per line.
  std::vector<std::string> Cli(const std::string &query) const {
    const std::string out = (folder / "cli.txt").string();
    EXPECT_EQ(std::system(("sqlite3 -readonly '" + db + "' \"" + query + "\" > '" + out + "'").c_str()), 0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
      lines.push_back(l);
    return lines;
  }
  static std::vector<std::string> Flat(const std::vector<SDatabaseCatalogue::SSampleFiles> &tree) {
    std::vector<std::string> out;
    for (const auto &r : tree)
      for (const std::string &f : r.Files)
        out.push_back(f);
    return out;
  }

  std::filesystem::path folder;
  std::string db;
};

} // namespace

TEST_F(DatabaseBrowser, TheThreeFilterCasesMatchTheProgramsOwnQueries) {
  SDatabaseCatalogue c(db);
  ASSERT_TRUE(c.IsOpen()) << c.Error();
  std::vector<SDatabaseCatalogue::SEntry> projects, samples;
  ASSERT_TRUE(c.Projects("1", projects));
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].Id, 10);
  EXPECT_EQ(projects[0].Text, "EPR");
  ASSERT_TRUE(c.Samples(10, samples));
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[1].Text, "DPPH");

  const std::string join = "SELECT image.file FROM image JOIN session ON image.session_id = session.id JOIN sample "
                           "ON session.sample_id = sample.id JOIN project ON sample.project_id = project.id WHERE ";
  std::vector<SDatabaseCatalogue::SSampleFiles> tree;
  SDatabaseCatalogue::SFilter f;
  f.UserId = "1";
  // Neither box: every sample of the user that has files.
  ASSERT_TRUE(c.FileTree(f, tree)) << c.Error();
  EXPECT_EQ(Flat(tree), Cli(join + "project.user_id = 1;"));
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].Sample, "TEMPO");
  EXPECT_EQ(tree[1].Sample, "Water");
  // "Project": three samples, one with files, one root.
  f.ByProject = true;
  f.Project = 10;
  ASSERT_TRUE(c.FileTree(f, tree));
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(Flat(tree), Cli(join + "project.id = 10 AND project.user_id = 1;"));
  // "Sample" alone changes nothing.
  f.ByProject = false;
  f.BySample = true;
  std::vector<SDatabaseCatalogue::SSampleFiles> again;
  ASSERT_TRUE(c.FileTree(f, again));
  EXPECT_EQ(again.size(), 2u);
  // Both: the one sample, its root kept even without files.
  f.ByProject = true;
  f.Sample = 102;
  f.SampleText = "Empty";
  ASSERT_TRUE(c.FileTree(f, tree));
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].Sample, "Empty");
  EXPECT_TRUE(tree[0].Files.empty());
  f.Sample = 100;
  ASSERT_TRUE(c.FileTree(f, tree));
  EXPECT_EQ(Flat(tree), Cli(join + "sample.id = 100 AND project.id = 10 AND project.user_id = 1;"));
}

TEST_F(DatabaseBrowser, DatesAreInclusiveTextRanges) {
  SDatabaseCatalogue c(db);
  SDatabaseCatalogue::SFilter f;
  f.UserId = "1";
  f.ByDate = true;
  f.From = "2018-04-02";
  f.To = "2018-05-01";
  std::vector<SDatabaseCatalogue::SSampleFiles> tree;
  ASSERT_TRUE(c.FileTree(f, tree));
  EXPECT_EQ(Flat(tree), (std::vector<std::string>{"t1.exp", "t2.exp"})); // 05-01 in, 05-02 and 04-01 out
}

TEST_F(DatabaseBrowser, ValuesAreBoundNeverSpliced) {
  SDatabaseCatalogue c(db);
  std::vector<SDatabaseCatalogue::SEntry> projects;
  for (const char *user : {"1' OR '1'='1", "1 OR 1=1", "1; DROP TABLE image;--"}) {
    SCOPED_TRACE(user);
    ASSERT_TRUE(c.Projects(user, projects));
    EXPECT_TRUE(projects.empty());
    SDatabaseCatalogue::SFilter f;
    f.UserId = user;
    std::vector<SDatabaseCatalogue::SSampleFiles> tree;
    ASSERT_TRUE(c.FileTree(f, tree));
    EXPECT_TRUE(tree.empty());
  }
  EXPECT_EQ(Cli("SELECT count(*) FROM image;"), (std::vector<std::string>{"5"}));
}

TEST_F(DatabaseBrowser, MissingOrDamagedFilesGiveOneErrorAndChangeNothing) {
  const auto hash = [](const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return std::hash<std::string>{}(std::string(std::istreambuf_iterator<char>(in), {}));
  };
  const std::size_t before = hash(db);
  {
    SDatabaseCatalogue c(db);
    std::vector<SDatabaseCatalogue::SSampleFiles> tree;
    SDatabaseCatalogue::SFilter f;
    f.UserId = "1";
    ASSERT_TRUE(c.FileTree(f, tree));
  }
  EXPECT_EQ(hash(db), before);
  // A missing file is not created.
  const std::string missing = (folder / "none" / "sqldb.db").string();
  SDatabaseCatalogue none(missing);
  EXPECT_FALSE(none.IsOpen());
  EXPECT_FALSE(none.Error().empty());
  std::vector<SDatabaseCatalogue::SEntry> projects;
  EXPECT_FALSE(none.Projects("1", projects));
  EXPECT_FALSE(std::filesystem::exists(missing));
  // Random bytes: the first statement fails, with SQLite's message.
  const std::string junk = (folder / "junk.db").string();
  std::mt19937 random(7);
  std::ofstream out(junk, std::ios::binary);
  for (int i = 0; i < 4096; ++i)
    out.put(char(random()));
  out.close();
  SDatabaseCatalogue bad(junk);
  std::vector<SDatabaseCatalogue::SSampleFiles> tree;
  SDatabaseCatalogue::SFilter f;
  f.UserId = "1";
  EXPECT_FALSE(bad.FileTree(f, tree));
  EXPECT_TRUE(tree.empty());
  EXPECT_NE(bad.Error().find("not a database"), std::string::npos) << bad.Error();
}

namespace {

// Lines the GUI side posts while it is installed.
class GuiLog : public LogCapture {
public:
  GuiLog() { SetGUIMailBox(this); }
  ~GuiLog() override { SetGUIMailBox(nullptr); }
};

// The frame on the database page, driven by clicks and keys on the fixture's catalogue.
class DatabaseFrame : public DatabaseBrowser {
protected:
  void SetUp() override {
    DatabaseBrowser::SetUp();
    host.SetClientSize(420, 360);
    frame = new TSDataBaseFrame(&host);
    frame->SetParent(&host);
    frame->SetAlign(alClient);
    host.Show();
    QApplication::processEvents();
  }
  // The tree as "root" and "root/file" lines, in order.
  std::vector<std::string> Tree() const {
    std::vector<std::string> out;
    for (TTreeNode *r : frame->twList->Roots()) {
      out.push_back(r->Text());
      for (int i = 0; i < r->Count(); ++i)
        out.push_back(r->Text() + "/" + r->Item(i)->Text());
    }
    return out;
  }
  void Dates(int fromY, int fromM, int fromD, int toY, int toM, int toD) {
    std::tm from{}, to{};
    from.tm_year = fromY - 1900, from.tm_mon = fromM - 1, from.tm_mday = fromD, from.tm_hour = 12;
    to.tm_year = toY - 1900, to.tm_mon = toM - 1, to.tm_mday = toD, to.tm_hour = 12;
    frame->dtPicker1->SetDateTime(from);
    frame->dtPicker2->SetDateTime(to);
  }
  TForm host{nullptr};
  TSDataBaseFrame *frame = nullptr;
};

} // namespace

TEST_F(DatabaseFrame, TheCheckBoxesAndListsChooseTheTree) {
  frame->SetDatabase(folder.string(), "1");
  EXPECT_EQ(frame->DatabaseFile, db);
  ASSERT_EQ(frame->pmProjects->Items().Count(), 2);
  EXPECT_EQ(frame->pmProjects->Text(), "EPR");
  EXPECT_EQ(frame->pmSamples->Text(), "TEMPO");
  EXPECT_TRUE(frame->cbDateSelect->Checked());
  // The last 30 days hold none of the fixture's images.
  EXPECT_TRUE(Tree().empty());
  shelltest::Click(frame->cbDateSelect);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"TEMPO", "TEMPO/t1.exp", "TEMPO/t2.exp", "TEMPO/t3.exp", "Water",
                                              "Water/w1.exp"}));
  EXPECT_TRUE(frame->twList->Roots()[0]->Expanded());
  // "Sample" alone narrows nothing.
  shelltest::Click(frame->cbSamplesSelect);
  EXPECT_EQ(Tree().size(), 6u);
  shelltest::Click(frame->cbSamplesSelect);
  // "Project": the project's samples that have files.
  shelltest::Click(frame->cbProjectsSelect);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"TEMPO", "TEMPO/t1.exp", "TEMPO/t2.exp", "TEMPO/t3.exp"}));
  // Another project refills the samples, the first chosen, and the tree.
  QComboBox *projects = frame->pmProjects->ComboBox();
  projects->setFocus();
  Key(projects, Qt::Key_Down);
  QApplication::processEvents();
  EXPECT_EQ(frame->pmProjects->Text(), "NMR");
  ASSERT_EQ(frame->pmSamples->Items().Count(), 1);
  EXPECT_EQ(frame->pmSamples->Text(), "Water");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Water", "Water/w1.exp"}));
  Key(projects, Qt::Key_Up);
  QApplication::processEvents();
  // "Project" and "Sample": the chosen sample alone, its root even without files.
  shelltest::Click(frame->cbSamplesSelect);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"TEMPO", "TEMPO/t1.exp", "TEMPO/t2.exp", "TEMPO/t3.exp"}));
  QComboBox *samples = frame->pmSamples->ComboBox();
  samples->setFocus();
  Key(samples, Qt::Key_End);
  QApplication::processEvents();
  EXPECT_EQ(frame->pmSamples->Text(), "Empty");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Empty"}));
  // The dates, inclusive: with the range checked, 2018-05-01 is in and 2018-05-02 out.
  Key(samples, Qt::Key_Home);
  Dates(2018, 4, 1, 2018, 5, 1);
  shelltest::Click(frame->cbDateSelect);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"TEMPO", "TEMPO/t1.exp", "TEMPO/t2.exp"}));
  EXPECT_TRUE(MatchesReference(frame->Widget()->grab().toImage(), "database-frame", "tests/gui/shell/data"));
}

TEST_F(DatabaseFrame, AUserWithoutProjectsAndAProjectFilterWithNoneShowNothing) {
  frame->SetDatabase(folder.string(), "7");
  EXPECT_EQ(frame->pmProjects->Items().Count(), 0);
  EXPECT_EQ(frame->pmSamples->Items().Count(), 0);
  EXPECT_TRUE(Tree().empty());
  shelltest::Click(frame->cbDateSelect);
  EXPECT_TRUE(Tree().empty());
  shelltest::Click(frame->cbProjectsSelect);
  EXPECT_TRUE(Tree().empty());
  shelltest::Click(frame->cbSamplesSelect);
  EXPECT_TRUE(Tree().empty());
}

TEST_F(DatabaseFrame, AMissingOrDamagedCatalogueLogsOneLinePerRefreshAndShowsNothing) {
  GuiLog log;
  const std::filesystem::path none = folder / "none";
  frame->SetDatabase(none.string(), "1");
  EXPECT_FALSE(std::filesystem::exists(none / "sqldb.db"));
  EXPECT_EQ(frame->pmProjects->Items().Count(), 0);
  EXPECT_TRUE(Tree().empty());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].Sender, "TSDataBaseFrame");
  EXPECT_EQ(log.Lines()[0].Level, mlWarning); // no catalogue: a warning, not a failure
  // Random bytes where the catalogue should be.
  const std::filesystem::path junk = folder / "junk";
  std::filesystem::create_directories(junk);
  std::ofstream out(junk / "sqldb.db", std::ios::binary);
  std::mt19937 random(11);
  for (int i = 0; i < 4096; ++i)
    out.put(char(random()));
  out.close();
  log.Clear();
  frame->SetDatabase(junk.string(), "1");
  EXPECT_TRUE(Tree().empty());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].Level, mlError);
  EXPECT_NE(log.Lines()[0].Text.find("not a database"), std::string::npos) << log.Lines()[0].Text;
  log.Clear();
  shelltest::Click(frame->cbDateSelect);
  EXPECT_EQ(log.Lines().size(), 1u);
}

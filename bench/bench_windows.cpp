// links: corvane_gui
// Windows around the main window. The options dialog: built (tree and thirty pages) and opened
// on the edited copy, goal under 100 ms. The database browser's tree for 1000 samples of 20
// images each, goal under 1 s and x_bare (its time over the same queries in a bare SQLite loop,
// measured in the same run) within 2.
#include "SecondsPerCall.h"
#include "gui/shell/DatabaseCatalogue.h"
#include "gui/shell/OptionsForm.h"

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "OffscreenMain.h"

namespace {

void BM_OptionsDialogOpen(benchmark::State &state) {
  auto open = [] {
    TFormOptionsNew dialog(nullptr);
    dialog.FormShow(nullptr);
    dialog.ShowOptionItem(19);
    benchmark::DoNotOptimize(dialog.EditItems.data());
  };
  for (auto _ : state)
    open();
  state.counters["open_ms"] = SecondsPerCall(open) * 1e3;
}
BENCHMARK(BM_OptionsDialogOpen)->Unit(benchmark::kMillisecond);

// 1000 samples of one user, 20 images each, in one session per sample.
std::string Catalogue() {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(::getpid()) + ".db")).string();
  std::filesystem::remove(file);
  sqlite3 *db = nullptr;
  sqlite3_open(file.c_str(), &db);
  std::string sql = "BEGIN;"
                    "CREATE TABLE project (id INTEGER PRIMARY KEY, name TEXT, user_id INTEGER);"
                    "CREATE TABLE sample (id INTEGER PRIMARY KEY, description TEXT, project_id INTEGER);"
                    "CREATE TABLE session (id INTEGER PRIMARY KEY, sample_id INTEGER);"
                    "CREATE TABLE image (file TEXT, date TEXT, session_id INTEGER);"
                    "CREATE INDEX si ON session(sample_id); CREATE INDEX ii ON image(session_id);"
                    "INSERT INTO project VALUES (1, 'P', 1);";
  for (int s = 1; s <= 1000; ++s) {
    sql += "INSERT INTO sample VALUES (" + std::to_string(s) + ", 'S" + std::to_string(s) + "', 1);";
    sql += "INSERT INTO session VALUES (" + std::to_string(s) + ", " + std::to_string(s) + ");";
    for (int i = 0; i < 20; ++i)
      sql += "INSERT INTO image VALUES ('f" + std::to_string(s) + "_" + std::to_string(i) + ".exp', '2018-05-01', " +
             std::to_string(s) + ");";
  }
  sql += "COMMIT;";
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return file;
}

size_t Bare(const std::string &file) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *samples = nullptr, *files = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT sample.id, sample.description FROM sample JOIN project ON sample.project_id = project.id "
                     "WHERE project.user_id = 1;",
                     -1, &samples, nullptr);
  sqlite3_prepare_v2(db,
                     "SELECT image.file FROM image JOIN session ON image.session_id = session.id JOIN sample ON "
                     "session.sample_id = sample.id JOIN project ON sample.project_id = project.id WHERE sample.id = ?1 "
                     "AND project.user_id = 1;",
                     -1, &files, nullptr);
  std::vector<int64_t> ids;
  while (sqlite3_step(samples) == SQLITE_ROW)
    ids.push_back(sqlite3_column_int64(samples, 0));
  size_t n = 0;
  for (int64_t id : ids) {
    sqlite3_reset(files);
    sqlite3_bind_int64(files, 1, id);
    while (sqlite3_step(files) == SQLITE_ROW)
      n += size_t(sqlite3_column_bytes(files, 0));
  }
  sqlite3_finalize(samples);
  sqlite3_finalize(files);
  sqlite3_close(db);
  return n;
}

void BM_DatabaseTree(benchmark::State &state) {
  const std::string file = Catalogue();
  auto tree = [&] {
    SDatabaseCatalogue c(file);
    SDatabaseCatalogue::SFilter f;
    f.UserId = "1";
    std::vector<SDatabaseCatalogue::SSampleFiles> out;
    c.FileTree(f, out);
    benchmark::DoNotOptimize(out.data());
  };
  for (auto _ : state)
    tree();
  const double ours = SecondsPerCall(tree);
  const double bare = SecondsPerCall([&] { benchmark::DoNotOptimize(Bare(file)); });
  state.counters["tree_ms"] = ours * 1e3;
  state.counters["x_bare"] = ours / bare;
  std::filesystem::remove(file);
}
BENCHMARK(BM_DatabaseTree)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }

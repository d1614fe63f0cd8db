/*
 * Answers the browser's queries from one read-only SQLite connection. Each query fetches its
 * cached statement through Prepare, binds its values, steps through the rows and copies them into
 * the caller's vector, which it clears first. FileTree builds on the others: it collects samples,
 * then runs the file query once per sample. Failures come back as false through Fail, which keeps
 * the first message.
 */
#include "gui/shell/DatabaseCatalogue.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>

namespace {

const char *const kProjects = "SELECT id, name FROM project WHERE user_id = ?1;";
const char *const kSamples = "SELECT id, description FROM sample WHERE project_id = ?1;";
const char *const kUserSamples =
    "SELECT sample.id, sample.description FROM sample JOIN project ON sample.project_id = project.id "
    "WHERE project.user_id = ?1;";
// One statement for all four cases: a NULL project or date range drops that condition.
const char *const kFiles =
    "SELECT image.file FROM image JOIN session ON image.session_id = session.id "
    "JOIN sample ON session.sample_id = sample.id JOIN project ON sample.project_id = project.id "
    "WHERE sample.id = ?1 AND project.user_id = ?2 AND (?3 IS NULL OR project.id = ?3) "
    "AND (?4 IS NULL OR image.date BETWEEN ?4 AND ?5);";

// SQLite's text pointer lasts only until the next step, so the bytes are copied. The length is
// asked for after the text, because fetching the text may convert the value. NULL becomes an empty
// string.
std::string Column(sqlite3_stmt *s, int i) {
  const unsigned char *t = sqlite3_column_text(s, i);
  return t ? std::string(reinterpret_cast<const char *>(t), size_t(sqlite3_column_bytes(s, i))) : std::string();
}

// An id column read as an integer: text that is no number gives 0.
int64_t IdColumn(sqlite3_stmt *s, int i) {
  const std::string t = Column(s, i);
  char *end = nullptr;
  errno = 0;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  // "12ab" gives 12 and "abc" gives 0. A number beyond 64 bits sets errno and also gives 0, which
  // is why errno is cleared first.
  return end == t.c_str() || errno ? 0 : int64_t(v);
}

} // namespace

SDatabaseCatalogue::SDatabaseCatalogue(const std::string &file) {
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite normally hands out a handle even when opening fails; its message must be copied
    // before the handle is closed.
    error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

SDatabaseCatalogue::~SDatabaseCatalogue() {
  // Statements go before the connection, since sqlite3_close refuses while any are left. Slots
  // never prepared are null, which finalize ignores.
  for (sqlite3_stmt *s : {projects_, samples_, userSamples_, files_})
    sqlite3_finalize(s);
  sqlite3_close(db_);
}

bool SDatabaseCatalogue::Fail(const char *what) {
  if (error_.empty())
    error_ = std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "the catalogue is not open");
  return false;
}

sqlite3_stmt *SDatabaseCatalogue::Prepare(sqlite3_stmt *&slot, const char *sql) {
  if (!db_) {
    Fail("open");
    return nullptr;
  }
  if (!slot && sqlite3_prepare_v2(db_, sql, -1, &slot, nullptr) != SQLITE_OK) {
    sqlite3_finalize(slot);
    slot = nullptr;
    Fail("prepare");
    return nullptr;
  }
  // A reused statement may still stand on a row of its last run, and its old values would stay
  // bound. Clearing them makes each parameter NULL, which Files relies on to drop conditions.
  sqlite3_reset(slot);
  sqlite3_clear_bindings(slot);
  return slot;
}

void SDatabaseCatalogue::BindUser(sqlite3_stmt *s, int index, const std::string &userId) {
  // An id that is an integer compares with the integer column as one; any other text as text.
  char *end = nullptr;
  errno = 0;
  const long long v = std::strtoll(userId.c_str(), &end, 10);
  // "42" is bound as the integer 42; "42a", an empty id and a number too large for 64 bits are
  // bound as text.
  if (!userId.empty() && end && *end == '\0' && errno == 0)
    sqlite3_bind_int64(s, index, v);
  else
    sqlite3_bind_text(s, index, userId.c_str(), int(userId.size()), SQLITE_TRANSIENT);
}

bool SDatabaseCatalogue::Projects(const std::string &userId, std::vector<SEntry> &out) {
  out.clear();
  sqlite3_stmt *s = Prepare(projects_, kProjects);
  if (!s)
    return false;
  BindUser(s, 1, userId);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW)
    out.push_back({IdColumn(s, 0), Column(s, 1)});
  // Rows read before a failing step stay in out, so the caller must look at the result.
  return rc == SQLITE_DONE || Fail("step");
}

bool SDatabaseCatalogue::Samples(int64_t project, std::vector<SEntry> &out) {
  out.clear();
  sqlite3_stmt *s = Prepare(samples_, kSamples);
  if (!s)
    return false;
  sqlite3_bind_int64(s, 1, project);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW)
    out.push_back({IdColumn(s, 0), Column(s, 1)});
  return rc == SQLITE_DONE || Fail("step");
}

bool SDatabaseCatalogue::Files(const SFilter &f, int64_t sample, bool withProject, std::vector<std::string> &out) {
  out.clear();
  sqlite3_stmt *s = Prepare(files_, kFiles);
  if (!s)
    return false;
  sqlite3_bind_int64(s, 1, sample);
  BindUser(s, 2, f.UserId);
  if (withProject)
    sqlite3_bind_int64(s, 3, f.Project);
  // The two dates are bound as a pair, because the statement tests just ?4 for NULL.
  if (f.ByDate) {
    sqlite3_bind_text(s, 4, f.From.c_str(), int(f.From.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 5, f.To.c_str(), int(f.To.size()), SQLITE_TRANSIENT);
  }
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW)
    out.push_back(Column(s, 0));
  return rc == SQLITE_DONE || Fail("step");
}

bool SDatabaseCatalogue::FileTree(const SFilter &f, std::vector<SSampleFiles> &out) {
  out.clear();
  std::vector<std::string> files;
  if (f.ByProject && f.BySample) {
    if (!Files(f, f.Sample, true, files))
      return false;
    out.push_back({f.SampleText, std::move(files)});
    return true;
  }
  std::vector<SEntry> samples;
  // BySample without ByProject has no effect here. Samples does not check the user; Files does, so
  // another user's project yields no roots.
  if (f.ByProject) {
    if (!Samples(f.Project, samples))
      return false;
  } else {
    sqlite3_stmt *s = Prepare(userSamples_, kUserSamples);
    if (!s)
      return false;
    BindUser(s, 1, f.UserId);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
      samples.push_back({IdColumn(s, 0), Column(s, 1)});
    if (rc != SQLITE_DONE)
      return Fail("step");
  }
  for (const SEntry &e : samples) {
    // Files clears the vector first, so it can be used again after its contents were moved into a
    // root.
    if (!Files(f, e.Id, f.ByProject, files))
      return false;
    if (!files.empty())
      out.push_back({e.Text, std::move(files)});
  }
  return true;
}

// The laboratory catalogue as the database browser reads it: an SQLite 3 file of users'
// projects, their samples, measurement sessions and image files. Opened read-only (a missing
// file is never created); every value goes into its statement as a bound parameter, never as
// text, so no user id or date can change what a statement does.
//
// One refresh of the browser is one object: one connection and one set of prepared
// statements, the first failure kept in Error.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class SDatabaseCatalogue {
public:
  struct SEntry {
    int64_t Id = 0; // a text id that is no number reads as 0
    std::string Text;
  };
  struct SSampleFiles {
    std::string Sample;
    std::vector<std::string> Files;
  };
  // What the tree shows: the user's images by sample; with a project only its samples, with a
  // sample (and its project) only that one; with dates ("yyyy-mm-dd", inclusive) only images of
  // those days.
  struct SFilter {
    std::string UserId;
    bool ByProject = false, BySample = false, ByDate = false;
    int64_t Project = 0, Sample = 0;
    std::string SampleText; // the root's text when one sample is shown
    std::string From, To;
  };

  // Opens the file read-only; false (and Error) when it cannot be opened.
  explicit SDatabaseCatalogue(const std::string &file);
  ~SDatabaseCatalogue();
  SDatabaseCatalogue(const SDatabaseCatalogue &) = delete;
  SDatabaseCatalogue &operator=(const SDatabaseCatalogue &) = delete;

  bool IsOpen() const { return db_ != nullptr; }
  // The user's projects (id, name).
  bool Projects(const std::string &userId, std::vector<SEntry> &out);
  // The samples of a project (id, description).
  bool Samples(int64_t project, std::vector<SEntry> &out);
  // The roots of the tree: with project and sample one root even without files; otherwise one
  // root per sample that has files. Project chosen but none there: no roots.
  bool FileTree(const SFilter &filter, std::vector<SSampleFiles> &out);

  // The first failure (SQLite's message), empty while all went well.
  const std::string &Error() const { return error_; }

private:
  sqlite3_stmt *Prepare(sqlite3_stmt *&slot, const char *sql);
  bool Files(const SFilter &filter, int64_t sample, bool withProject, std::vector<std::string> &out);
  bool Fail(const char *what);
  void BindUser(sqlite3_stmt *s, int index, const std::string &userId);

  sqlite3 *db_ = nullptr;
  sqlite3_stmt *projects_ = nullptr, *samples_ = nullptr, *userSamples_ = nullptr, *files_ = nullptr;
  std::string error_;
};

/*
 * Shows the image files of a database catalogue as a tree of samples, narrowed by project, sample
 * and date. A refresh opens one SDatabaseCatalogue, passes it through the loading steps and ends
 * in Report, which posts a failure to the mail box. The steps depend on each other: the projects
 * decide which samples are loaded, and both selections feed the filter of the tree. The vectors
 * projects_ and samples_ run parallel to the two combo boxes, so a list index finds the id behind
 * a text.
 */
#include "gui/shell/DataBaseFrame.h"

#include "core/MailBox.h"
#include "core/PathHelpers.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <ctime>

namespace {

// Year first and padded with zeros, so that text order is date order: year 124, month 2 and day 5
// give 2024-03-05.
std::string DayText(const std::tm &t) {
  char text[40]; // room for any int the fields may hold
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return text;
}

std::tm LocalDay(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // Leaves it to mktime to work out daylight saving time for the date. Going back 30 days can
  // cross a clock change, and the old flag could then shift the result by an hour.
  local.tm_isdst = -1;
  return local;
}

} // namespace

TSDataBaseFrame::TSDataBaseFrame(TComponent *owner) : TFrame(owner) {
  SetBounds(0, 0, 420, 400);
  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetAlign(alTop);
  Panel1->SetHeight(84);
  Panel1->SetBevelOuter(bvNone);
  auto row = [this](TCheckBox *&box, const char *caption, int top) {
    box = new TCheckBox(this);
    box->SetParent(Panel1);
    box->SetCaption(caption);
    box->SetBounds(6, top + 2, 74, 18);
  };
  row(cbProjectsSelect, "Project", 4);
  row(cbSamplesSelect, "Sample", 30);
  row(cbDateSelect, "Date", 56);
  auto list = [this](TComboBox *&box, int top) {
    box = new TComboBox(this);
    box->SetParent(Panel1);
    box->SetStyle(csDropDownList);
    box->SetBounds(84, top, 220, 22);
  };
  list(pmProjects, 4);
  list(pmSamples, 30);
  auto picker = [this](TDateTimePicker *&p, int left) {
    p = new TDateTimePicker(this);
    p->SetParent(Panel1);
    p->SetKind(dtkDate);
    p->SetFormat("yyyy-MM-dd");
    p->SetBounds(left, 56, 106, 22);
  };
  picker(dtPicker1, 84);
  picker(dtPicker2, 198);
  const std::time_t now = std::time(nullptr);
  dtPicker2->SetDateTime(LocalDay(now));
  std::tm monthAgo = LocalDay(now);
  // 10 March becomes day -20, which mktime turns into 8 February in a common year; a January date
  // goes back into the year before.
  monthAgo.tm_mday -= 30;
  std::mktime(&monthAgo); // normalises the day into the month before
  dtPicker1->SetDateTime(monthAgo);
  cbDateSelect->SetChecked(true);

  twList = new TTreeView(this);
  twList->SetParent(this);
  twList->SetAlign(alClient);
  twList->SetReadOnly(true);

  // The handlers are attached after the initial dates and check mark are set, so building the
  // frame does not start a query before there is a database file.
  pmProjects->OnChange = [this](TObject *s) { pmProjectsChange(s); };
  for (TCheckBox *box : {cbProjectsSelect, cbSamplesSelect, cbDateSelect})
    box->OnClick = [this](TObject *s) { UpdateViewChange(s); };
  pmSamples->OnChange = [this](TObject *s) { UpdateViewChange(s); };
  dtPicker1->OnChange = [this](TObject *s) { UpdateViewChange(s); };
  dtPicker2->OnChange = [this](TObject *s) { UpdateViewChange(s); };
}

// The order matters: LoadSamples reads the project selected by LoadProjects, and the tree reads
// both selections.
void TSDataBaseFrame::SetDatabase(const std::string &folder, const std::string &userId) {
  DatabaseFile = JoinPath(folder, "sqldb.db");
  UserId = userId;
  SDatabaseCatalogue catalogue(DatabaseFile);
  LoadProjects(catalogue);
  LoadSamples(catalogue);
  UpdateFileTree(catalogue);
  Report(catalogue);
}

void TSDataBaseFrame::LoadProjects() {
  SDatabaseCatalogue catalogue(DatabaseFile);
  LoadProjects(catalogue);
  Report(catalogue);
}

void TSDataBaseFrame::LoadSamples() {
  SDatabaseCatalogue catalogue(DatabaseFile);
  LoadSamples(catalogue);
  Report(catalogue);
}

void TSDataBaseFrame::UpdateFileTree() {
  SDatabaseCatalogue catalogue(DatabaseFile);
  UpdateFileTree(catalogue);
  Report(catalogue);
}

void TSDataBaseFrame::pmProjectsChange(TObject *) {
  SDatabaseCatalogue catalogue(DatabaseFile);
  // The samples come first, since the tree would otherwise filter the new project by a sample of
  // the old one.
  LoadSamples(catalogue);
  UpdateFileTree(catalogue);
  Report(catalogue);
}

void TSDataBaseFrame::UpdateViewChange(TObject *) { UpdateFileTree(); }

void TSDataBaseFrame::LoadProjects(SDatabaseCatalogue &catalogue) {
  pmProjects->Items().Clear();
  // A failed query may leave part of a result; clearing it keeps the ids and the visible list the
  // same length.
  if (!catalogue.Projects(UserId, projects_))
    projects_.clear();
  for (const SDatabaseCatalogue::SEntry &p : projects_)
    pmProjects->Items().Add(p.Text);
  if (!projects_.empty())
    pmProjects->SetItemIndex(0);
}

void TSDataBaseFrame::LoadSamples(SDatabaseCatalogue &catalogue) {
  pmSamples->Items().Clear();
  samples_.clear();
  // No selection, as with an empty project list, leaves the sample list empty and runs no query.
  const int project = pmProjects->ItemIndex();
  if (project < 0 || project >= static_cast<int>(projects_.size()))
    return;
  if (!catalogue.Samples(projects_[static_cast<std::size_t>(project)].Id, samples_))
    samples_.clear();
  for (const SDatabaseCatalogue::SEntry &s : samples_)
    pmSamples->Items().Add(s.Text);
  if (!samples_.empty())
    pmSamples->SetItemIndex(0);
}

void TSDataBaseFrame::UpdateFileTree(SDatabaseCatalogue &catalogue) {
  // Cleared before the filters are examined, so an early return below shows an empty tree and not
  // the previous result.
  twList->Clear();
  SDatabaseCatalogue::SFilter f;
  f.UserId = UserId;
  f.ByProject = cbProjectsSelect->Checked();
  f.BySample = f.ByProject && cbSamplesSelect->Checked(); // "Sample" alone narrows nothing
  f.ByDate = cbDateSelect->Checked();
  // The days are filled in even when the date box is unchecked; ByDate tells whether they count.
  f.From = DayText(dtPicker1->DateTime());
  f.To = DayText(dtPicker2->DateTime());
  if (f.ByProject) {
    // A filter with nothing chosen in its list shows nothing.
    const int project = pmProjects->ItemIndex();
    if (project < 0 || project >= static_cast<int>(projects_.size()))
      return;
    f.Project = projects_[static_cast<std::size_t>(project)].Id;
    if (f.BySample) {
      const int sample = pmSamples->ItemIndex();
      if (sample < 0 || sample >= static_cast<int>(samples_.size()))
        return;
      f.Sample = samples_[static_cast<std::size_t>(sample)].Id;
      f.SampleText = samples_[static_cast<std::size_t>(sample)].Text;
    }
  }
  std::vector<SDatabaseCatalogue::SSampleFiles> roots;
  if (!catalogue.FileTree(f, roots))
    return;
  for (const SDatabaseCatalogue::SSampleFiles &r : roots) {
    TTreeNode *root = twList->AddRoot(r.Sample, 0);
    for (const std::string &file : r.Files)
      twList->AddChild(root, file, 0);
  }
  twList->FullExpand();
}

void TSDataBaseFrame::Report(const SDatabaseCatalogue &catalogue) {
  if (catalogue.Error().empty())
    return;
  // A laboratory without a catalogue is no failure; a catalogue that does not read is.
  std::error_code ec;
  // The error code overload keeps a failing file check from throwing out of the report.
  if (!std::filesystem::exists(DatabaseFile, ec))
    GetGUIMailBox()->Post("TSDataBaseFrame", mlWarning, "There is no catalogue %s: the database page stays empty.",
                          DatabaseFile.c_str());
  else
    GetGUIMailBox()->Post("TSDataBaseFrame", mlError, "The catalogue %s cannot be read: %s.", DatabaseFile.c_str(),
                          catalogue.Error().c_str());
}

// The database page of the main window: the image files of the laboratory catalogue for one
// user, grouped by sample, narrowed by the operator to one project, one sample of it and a range
// of days. It only reads the catalogue; choosing an entry in its tree does nothing further.
#pragma once
#include "gui/shell/DatabaseCatalogue.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/DateTimePicker.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TreeView.h"

#include <string>
#include <vector>

class TSDataBaseFrame : public TFrame {
public:
  // Dates from 30 days ago to today, "Date" checked; nothing read until SetDatabase.
  explicit TSDataBaseFrame(TComponent *owner);

  // The catalogue "sqldb.db" in `folder`, for the user `userId`; fills the lists and the tree.
  void SetDatabase(const std::string &folder, const std::string &userId);
  // The user's projects, the first selected.
  void LoadProjects();
  // The selected project's samples, the first selected.
  void LoadSamples();
  // The tree of the checked filters.
  void UpdateFileTree();

  void pmProjectsChange(TObject *sender);
  void UpdateViewChange(TObject *sender);

  TPanel *Panel1 = nullptr;
  TCheckBox *cbProjectsSelect = nullptr, *cbSamplesSelect = nullptr, *cbDateSelect = nullptr;
  TComboBox *pmProjects = nullptr, *pmSamples = nullptr;
  TDateTimePicker *dtPicker1 = nullptr, *dtPicker2 = nullptr;
  TTreeView *twList = nullptr;
  std::string DatabaseFile;
  std::string UserId;

private:
  // The steps of one refresh, on its one connection.
  void LoadProjects(SDatabaseCatalogue &catalogue);
  void LoadSamples(SDatabaseCatalogue &catalogue);
  void UpdateFileTree(SDatabaseCatalogue &catalogue);
  // Logs the refresh's first failure, once.
  void Report(const SDatabaseCatalogue &catalogue);

  std::vector<SDatabaseCatalogue::SEntry> projects_, samples_; // the ids behind the two lists
};

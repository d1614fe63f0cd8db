// The open dialog of the experiment loaders: the toolkit's own file dialog (not the desktop's,
// so that it can carry a side pane) with a title, a filter, an initial folder and one or many
// files, a preview of the header under the cursor in the data information frame, and a toggle
// at its side whose state the caller reads after it closed (Load to Buffer uses it to also send
// the last file loaded to the editor). Tests answer it through a hook.
#pragma once
#include "gui/shell/DataInfoFrame.h"
#include "platform/vcl/Classes.h"

#include <functional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

class SOpenFileDialog : public TComponent {
public:
  explicit SOpenFileDialog(TComponent *owner) : TComponent(owner) {}

  std::string Title;
  std::string Filter;     // "Caption (*.exp)|*.exp|All Files (*.*)|*.*"
  std::string InitialDir;
  bool AllowMultiSelect = false;
  // The preview's plot.
  SDataInfoPlotOptions PlotOptions;
  // After Execute: the files chosen, in the dialog's order, FileName the first of them; and
  // the copy toggle's state (up at every show).
  std::string FileName;
  std::vector<std::string> Files;
  bool CopyFlag = false;

  bool Execute();

  // The filter in the dialog's own form: "Caption (*.exp)" entries joined by ";;".
  static std::string NameFilters(const std::string &filter);

  // While set, Execute shows nothing: the hook gets the dialog, may set the files and the flag,
  // and answers.
  using THook = std::function<bool(SOpenFileDialog &dialog)>;
  static void SetHook(THook hook);
  // While set, the shown dialog is handed to it once it runs (tests look at the real dialog
  // and close it).
  using TShownHook = std::function<void(QFileDialog &dialog)>;
  static void SetShownHook(TShownHook hook);
};

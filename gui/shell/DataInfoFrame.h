// The experiment information frame and window: one experiment shown read-only (name, file,
// sample and experiment descriptions, pulse program, the whole header and a plot of its data).
// The window shows a data set of the buffer; the open-file dialog's preview shows the file
// under the cursor in the same frame, loading its data only when the "Plot" page is shown.
#pragma once
#include "components/PlotOptions.h"
#include "gui/views/frameview.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/StdCtrls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SExperiment;

// What the "Plot" page needs of a data view.
class SDataInfoView {
public:
  virtual ~SDataInfoView() = default;
  virtual TControl *Control() = 0;
  virtual void ClearData() = 0;
  // The experiment's data as the first trace source named after it, accumulated data, the
  // longest dimension chosen.
  virtual void ShowExperiment(SExperiment &experiment) = 0;
};

// The plot options: the main window's plot parameters and print options.
using SDataInfoPlotOptions = SViewPortOptions;

class TFrameDataInfo : public TFrame {
public:
  // The data view of the "Plot" page: a data view frame (no requests of its own, data-list and
  // scale buttons hidden) unless a factory is set (tests).
  using SViewFactory = std::function<std::unique_ptr<SDataInfoView>(TWinControl *page, const SDataInfoPlotOptions &)>;
  static void SetViewFactory(SViewFactory factory);

  TFrameDataInfo(TComponent *owner, const SDataInfoPlotOptions &plotOptions);
  ~TFrameDataInfo() override;

  // A borrowed experiment (it must outlive the frame or the next call).
  void SetExperiment(SExperiment *experiment);
  // The preview of a file that is not loaded; a missing file changes nothing.
  void SetFile(const std::string &fileName);
  // The "Text" page's memo takes the whole header, and the "Plot" page the data, when their
  // page is shown (a long header's text is laid out only when someone looks at it).
  void PageControlChange(TObject *sender);

  // The lines of a header section: after the first line equal to "[name]" (case ignored), the
  // non-blank lines up to the next line starting with "[", joined by line feeds.
  static std::string SectionText(const std::vector<std::string> &lines, const std::string &header);

  SExperiment *Experiment() const { return experiment_; }
  bool OwnsExperiment() const { return owned_; }
  SDataInfoView *View() const { return view_.get(); }

  TPanel *PanelName = nullptr;
  TEdit *EditName = nullptr;
  TPageControl *PageControl = nullptr;
  TTabSheet *TabSheetSummary = nullptr, *TabSheetText = nullptr, *TabSheetPlot = nullptr;
  TLabel *LabelFileName = nullptr, *LabelSample = nullptr, *LabelExp = nullptr, *LabelPPL = nullptr;
  TMemo *MemoSampleDescription = nullptr, *MemoExpDescription = nullptr, *MemoPPL = nullptr, *MemoFullText = nullptr;

private:
  void DropExperiment();
  void LayoutSummary();
  void ShowFullText(const std::string &text, std::vector<std::string> &lines);
  void SetFullText(std::string text);

  SExperiment *experiment_ = nullptr;
  std::string fullText_; // for the "Text" page, until it is shown
  bool fullTextDue_ = false;
  bool owned_ = false;
  std::string fileName_;
  std::unique_ptr<SDataInfoView> view_;
};

class TFormDataInfo : public TForm {
public:
  // The experiment stays the caller's and must outlive the window.
  TFormDataInfo(TComponent *owner, const SDataInfoPlotOptions &plotOptions, SExperiment *experiment);
  TFrameDataInfo *Frame = nullptr;
};

/*
 * Fills a read-only frame with the details of one experiment, taken either from a borrowed object
 * or from a header file on disk. SetExperiment and SetFile fill the summary at once but leave the
 * header text and the plot pending, and PageControlChange delivers each when its page is active.
 * The members owned_ and experiment_ together describe the plot: owned with a null pointer means
 * the data of fileName_ is still to be loaded. Given something to show, both calls end in
 * PageControlChange, so a page that is already open is refreshed too.
 */
#include "gui/shell/DataInfoFrame.h"

#include "core/TextHelpers.h"
#include "experiment/Experiment.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace {
// The function-local static is built on first use, so a factory can be set even during static
// initialisation.
TFrameDataInfo::SViewFactory &Factory() {
  static TFrameDataInfo::SViewFactory factory;
  return factory;
}

// The sizes are compared first because std::equal reads as many characters from b as a holds.
bool EqualNoCase(const std::string &a, const std::string &b) {
  // The casts matter where char is signed: tolower is undefined for negative values other than
  // EOF.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// For an all-blank string the first loop runs a up to b, the second has nothing left to do, and
// the result is empty.
std::string Trimmed(const std::string &s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
    ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
    --b;
  return s.substr(a, b - a);
}

// The whole file; false when it does not read.
bool ReadText(const std::string &file, std::string &text) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// The data view frame on the "Plot" page; it never asks the engine for anything.
class SFrameViewPlot : public SDataInfoView {
public:
  SFrameViewPlot(TWinControl *page, const SDataInfoPlotOptions &options) : view_(new TFrameView(page, -1)) {
    view_->SetPlotOptions(options);
    view_->SetDataListButtons(1);
  }
  ~SFrameViewPlot() override { delete view_; }
  TControl *Control() override { return view_; }
  void ClearData() override { view_->ClearData(); }
  void ShowExperiment(SExperiment &e) override {
    // The view is handed a pointer to the experiment's own streams, so the experiment has to stay
    // alive while they are shown.
    view_->SetTraceSource(e.GetName(), &e.GetStreams(), 0, false);
    view_->SetViewMode(TFrameView::vmBrowse, static_cast<SStreamList *>(nullptr));
    view_->SetBufferSelection(TFrameView::bkArray);
    view_->SelectLongestDimension();
  }

private:
  TFrameView *view_;
};

TMemo *NewMemo(TComponent *owner, TWinControl *parent, const char *name) {
  auto *m = new TMemo(owner);
  m->SetName(name);
  m->SetParent(parent);
  m->SetReadOnly(true);
  m->SetScrollBars(ssVertical);
  return m;
}

TLabel *NewLabel(TComponent *owner, TWinControl *parent, const char *caption, int top) {
  auto *l = new TLabel(owner);
  l->SetParent(parent);
  l->SetCaption(caption);
  l->SetLeft(5);
  l->SetTop(top);
  return l;
}
} // namespace

void TFrameDataInfo::SetViewFactory(SViewFactory factory) { Factory() = std::move(factory); }

// Lines "[Sweep]", "a=1\r", "", "b=2", "[x]" with the header "[sweep]" give "a=1\nb=2". A missing
// section and an empty one both give an empty string.
std::string TFrameDataInfo::SectionText(const std::vector<std::string> &lines, const std::string &header) {
  std::size_t i = 0;
  while (i < lines.size() && !EqualNoCase(Trimmed(lines[i]), header))
    ++i;
  if (i == lines.size())
    return std::string();
  std::string out;
  bool first = true;
  for (++i; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // This test also guards the front() call below, which needs a non-empty line.
    if (Trimmed(line).empty())
      continue;
    // The header line is matched after trimming, but the end is tested on the untrimmed line, so
    // an indented "[" counts as content.
    if (line.front() == '[')
      break;
    if (!first)
      out += '\n';
    out += line;
    first = false;
  }
  return out;
}

TFrameDataInfo::TFrameDataInfo(TComponent *owner, const SDataInfoPlotOptions &plotOptions) : TFrame(owner) {
  SetName("FrameDataInfo");
  SetBounds(0, 0, 340, 370);
  PanelName = new TPanel(this);
  PanelName->SetName("PanelName");
  PanelName->SetParent(this);
  PanelName->SetHeight(25);
  PanelName->SetAlign(alTop);
  PanelName->SetBevelOuter(bvNone);
  EditName = new TEdit(this);
  EditName->SetName("EditName");
  EditName->SetParent(PanelName);
  EditName->SetReadOnly(true);
  EditName->SetColor(clInfoBk);
  EditName->SetBounds(2, 2, 336, 21);
  // The edit keeps its left margin of 2 and gets an equal one on the right: a panel 340 wide gives
  // an edit of 336.
  PanelName->OnResize = [this](TObject *) { EditName->SetWidth(PanelName->Width() - 4); };
  PageControl = new TPageControl(this);
  PageControl->SetName("PageControl");
  PageControl->SetParent(this);
  PageControl->SetAlign(alClient);
  PageControl->SetStyle(tsFlatButtons);
  auto page = [this](const char *name, const char *caption) {
    auto *t = new TTabSheet(this);
    t->SetName(name);
    t->SetCaption(caption);
    t->SetPageControl(PageControl);
    return t;
  };
  TabSheetSummary = page("TabSheetSummary", "Summary");
  TabSheetText = page("TabSheetText", "Text");
  TabSheetPlot = page("TabSheetPlot", "Plot");
  LabelFileName = NewLabel(this, TabSheetSummary, "", 4);
  LabelFileName->SetName("LabelFileName");
  LabelSample = NewLabel(this, TabSheetSummary, "Sample description", 22);
  MemoSampleDescription = NewMemo(this, TabSheetSummary, "MemoSampleDescription");
  // The top of 0 is a placeholder, as for the next label; LayoutSummary places both.
  LabelExp = NewLabel(this, TabSheetSummary, "Experiment description", 0);
  MemoExpDescription = NewMemo(this, TabSheetSummary, "MemoExpDescription");
  LabelPPL = NewLabel(this, TabSheetSummary, "Pulse program", 0);
  MemoPPL = NewMemo(this, TabSheetSummary, "MemoPPL");
  for (TMemo *m : {MemoSampleDescription, MemoExpDescription, MemoPPL})
    m->SetColor(clInfoBk);
  MemoFullText = NewMemo(this, TabSheetText, "MemoFullText");
  MemoFullText->SetAlign(alClient);
  // The handlers are attached after the controls they touch have been created, since LayoutSummary
  // uses the labels and memos without null checks.
  TabSheetSummary->OnResize = [this](TObject *) { LayoutSummary(); };
  PageControl->OnChange = [this](TObject *sender) { PageControlChange(sender); };
  view_ = Factory() ? Factory()(TabSheetPlot, plotOptions) : std::make_unique<SFrameViewPlot>(TabSheetPlot, plotOptions);
  // A factory may return null or a view without a control; the "Plot" page then stays empty, and
  // later uses of view_ check for null.
  if (view_ && view_->Control()) {
    view_->Control()->SetParent(TabSheetPlot);
    view_->Control()->SetAlign(alClient);
  }
  PageControl->SetActivePage(TabSheetSummary);
  LayoutSummary();
}

TFrameDataInfo::~TFrameDataInfo() {
  // With the handler detached, a page change during teardown cannot call back into a
  // half-destroyed frame.
  PageControl->OnChange = nullptr;
  // The view goes before the experiment because it was given a pointer to that experiment's
  // streams.
  view_.reset();
  DropExperiment();
}

void TFrameDataInfo::LayoutSummary() {
  // Three memos in equal parts of the page below the file name, each under its label; the
  // memos 20 pixels and the file name 10 pixels narrower than the page.
  const int w = TabSheetSummary->Width(), h = TabSheetSummary->Height();
  LabelFileName->SetWidth(std::max(0, w - 10));
  // A page 322 high gives parts of 100: labels at 22, 122 and 222, memos 16 below them and 80
  // high. The lower limits keep a tiny or not yet sized page from producing negative heights.
  const int part = std::max(40, (h - 22) / 3);
  TLabel *labels[3] = {LabelSample, LabelExp, LabelPPL};
  TMemo *memos[3] = {MemoSampleDescription, MemoExpDescription, MemoPPL};
  for (int i = 0; i < 3; ++i) {
    const int top = 22 + i * part;
    labels[i]->SetTop(top);
    memos[i]->SetBounds(5, top + 16, std::max(0, w - 20), std::max(20, part - 20));
  }
}

// Deletes the experiment only if this frame loaded it; a borrowed one is just forgotten. Clearing
// owned_ also cancels a load that SetFile left pending.
void TFrameDataInfo::DropExperiment() {
  if (owned_)
    delete experiment_;
  experiment_ = nullptr;
  owned_ = false;
}

// Hands the split lines back to the caller, which cuts its sections from them, and queues the
// unsplit text for the "Text" page.
void TFrameDataInfo::ShowFullText(const std::string &text, std::vector<std::string> &lines) {
  lines.clear();
  SplitLines(text, lines, true);
  SetFullText(text);
}

void TFrameDataInfo::SetFullText(std::string text) {
  fullText_ = std::move(text);
  // A separate flag is needed because an empty text must also replace what the memo showed before.
  fullTextDue_ = true;
  if (PageControl->ActivePage() == TabSheetText)
    PageControlChange(this);
}

// Takes the pulse program from the object in memory, while the sweep section and the full text
// come from the saved header file, if it can be read.
void TFrameDataInfo::SetExperiment(SExperiment *experiment) {
  DropExperiment();
  experiment_ = experiment;
  if (view_)
    view_->ClearData();
  if (!experiment)
    return;
  EditName->SetText(experiment->GetName());
  LabelFileName->SetCaption(experiment->headerFileName);
  MemoSampleDescription->SetText("");
  std::string program;
  for (const std::string &line : experiment->programText)
    program += (program.empty() ? "" : "\n") + line;
  MemoPPL->SetText(program);
  std::string text;
  if (!experiment->headerFileName.empty() && FileExists(experiment->headerFileName) &&
      ReadText(experiment->headerFileName, text)) {
    std::vector<std::string> lines;
    ShowFullText(text, lines);
    MemoExpDescription->SetText(SectionText(lines, "[sweep]"));
  } else {
    SetFullText("This experiment is not saved.");
    MemoExpDescription->SetText("");
  }
  PageControlChange(this);
}

// Everything shown comes from the header file; the experiment's data is not loaded unless the
// "Plot" page is active.
void TFrameDataInfo::SetFile(const std::string &fileName) {
  if (fileName.empty() || !FileExists(fileName))
    return;
  fileName_ = fileName;
  LabelFileName->SetCaption(fileName);
  std::string text;
  // If the read fails, text stays empty and the sections below come out blank.
  ReadText(fileName, text);
  std::vector<std::string> lines;
  ShowFullText(text, lines);
  // The defaults are set before the try block, so they hold if the ini reader throws.
  std::string name = "unknown", sample;
  try {
    TIniFile ini(fileName);
    name = ini.ReadString("general", "name", "unknown");
    sample = ini.ReadString("sample_info", "sample_info", "");
  } catch (const std::exception &) {
    // A damaged header previews what could be read.
  }
  EditName->SetText(name);
  MemoSampleDescription->SetText(sample);
  MemoExpDescription->SetText(SectionText(lines, "[sweep]"));
  MemoPPL->SetText(SectionText(lines, "[program]"));
  // The plot is cleared before DropExperiment may delete the experiment whose streams it was
  // showing.
  if (view_)
    view_->ClearData();
  // DropExperiment resets owned_, so the flag has to be set after it. Owned with a null experiment
  // is the signal PageControlChange loads on.
  DropExperiment();
  owned_ = true; // the "Plot" page loads the file when it is shown
  PageControlChange(this);
}

// Also called directly after new content arrives, so it must cope with being run repeatedly for
// the same page.
void TFrameDataInfo::PageControlChange(TObject *) {
  if (PageControl->ActivePage() == TabSheetText && fullTextDue_) {
    // The text is delivered once; the frame's copy is then released and the memo holds the only
    // one needed.
    MemoFullText->SetText(fullText_);
    fullTextDue_ = false;
    fullText_.clear();
  }
  if (PageControl->ActivePage() != TabSheetPlot)
    return;
  // A loaded experiment is kept, so returning to the page does not read the file again. After a
  // failed load the pointer is still null and the next visit tries once more.
  if (!experiment_ && owned_ && !fileName_.empty()) {
    auto e = std::make_unique<SExperiment>();
    try {
      // Ownership passes to the frame only after a successful load; on failure or an exception the
      // unique_ptr frees the object.
      if (e->Load(fileName_, true))
        experiment_ = e.release();
    } catch (const std::exception &) {
      // An unreadable file leaves the plot empty.
    }
  }
  if (experiment_ && view_)
    view_->ShowExperiment(*experiment_);
}

TFormDataInfo::TFormDataInfo(TComponent *owner, const SDataInfoPlotOptions &plotOptions, SExperiment *experiment)
    : TForm(owner) {
  SetName("FormDataInfo");
  SetCaption("FormDataInfo");
  SetClientSize(344, 430);
  Frame = new TFrameDataInfo(this, plotOptions);
  Frame->SetParent(this);
  Frame->SetAlign(alClient);
  // The frame borrows the experiment here, so closing the window does not delete it.
  Frame->SetExperiment(experiment);
  if (experiment)
    SetCaption(experiment->headerFileName);
}

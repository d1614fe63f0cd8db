// The main window's plot side: live data routed to the view port, scope or plug-in window that
// owns the request id, the view ports switched when a run or tune starts, the view-port layout
// actions, the page tabs shown, and the size rules of two panels.
#include "components/MultyPanel.h"
#include "gui/config/DeviceControlFrame.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "core/PerformanceCounter.h"
#include "experiment/Experiment.h"
#include "gui/editing/DisplaySequenceForm.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "gui/shell/ViewPort.h"
#include "gui/views/FormScope.h"
#include "gui/views/frameview.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ListBox.h"
#include "streams/DataTransfer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Numbers of the options that tie the two view ports to a run. A value of 0 leaves that port alone
// when the run state changes; in state 6 the value itself becomes the port's buffer selection.
enum : int32_t { kOptMainViewPort = 91, kOptSecondViewPort = 92 };

// Request ids fall into blocks: 0 to 39 for the view ports, 40 to 49 for the scope, 100 and up for
// plug-in windows. Ids from 50 to 99 have no owner here, so RouteDataUpdate treats a block with
// such an id as not taken.
constexpr int32_t kScopeFirstId = 40, kScopeLastId = 49, kPluginFirstId = 100;

} // namespace

// Must run before BuildViewPorts, which enables WindowAddSecondView, and after the tab sheets and
// the two queue edits exist, because they are used here as parents and children.
void TFormCorvane::BuildViewActions() {
  // The action is stored in the member before its handler is set. That matters because the shared
  // handler tells the actions apart by comparing the sender with these member pointers.
  auto viewAction = [this](TAction *&a, const std::string &name, const std::string &caption, const std::string &hint) {
    a = NewAction(name, caption, hint);
    a->OnExecute = [this](TObject *sender) { ViewPortSelectionExecute(sender); };
  };
  viewAction(ActionViewport1, "ActionViewport1", "Viewport 1", "Viewport 1");
  ActionViewport1->SetChecked(true);
  viewAction(WindowAddSecondView, "WindowAddSecondView", "Second View", "Viewport 2");
  WindowAddSecondView->SetEnabled(false); // until a view frame can be made
  viewAction(actWindowLink, "actWindowLink", "Link Scale", "Link scales of first and second viewports");
  // Linking needs a second view port, so this stays disabled until WindowAddSecondView is switched
  // on.
  actWindowLink->SetEnabled(false);
  viewAction(ActionCustomDeviceView1, "ActionCustomDeviceView1", "Device panel 1", "Device panel 1");
  viewAction(ActionCustomDeviceView2, "ActionCustomDeviceView2", "Device panel 2", "Device panel 2");
  viewAction(ActionLogView, "ActionLogView", "Log", "View log window");
  viewAction(ActionWindow25, "ActionWindow25", "25%", "First viewport 30%");
  viewAction(ActionWindow50, "ActionWindow50", "50%", "First viewport 50%");
  viewAction(ActionWindow75, "ActionWindow75", "75%", "First viewport 70%");

  // The queue folder row: folder, sub-folder "\\" template, browse.
  Panel9 = new TPanel(this);
  Panel9->SetName("Panel9");
  Panel9->SetParent(TabQueue);
  Panel9->SetAlign(alTop);
  Panel9->SetHeight(56);
  Panel9->SetBevelOuter(bvNone);
  // The two edits already exist and are only moved onto this panel. The bounds given here are
  // starting values; Panel9Resize later replaces the widths and the horizontal positions that
  // depend on the panel width.
  eQueueDir->SetParent(Panel9);
  eQueueDir->SetBounds(4, 4, 280, 22);
  eQueueSubFolder->SetParent(Panel9);
  eQueueSubFolder->SetBounds(4, 30, 80, 22);
  Label5 = new TLabel(this);
  Label5->SetName("Label5");
  Label5->SetParent(Panel9);
  Label5->SetCaption("\\");
  Label5->SetTop(33);
  eQueueTemplate = new TEdit(this);
  eQueueTemplate->SetName("eQueueTemplate");
  eQueueTemplate->SetParent(Panel9);
  eQueueTemplate->SetBounds(140, 30, 200, 22);
  SpeedButtonQueueBrowse = new TSpeedButton(this);
  SpeedButtonQueueBrowse->SetName("SpeedButtonQueueBrowse");
  SpeedButtonQueueBrowse->SetParent(Panel9);
  SpeedButtonQueueBrowse->SetCaption("...");
  SpeedButtonQueueBrowse->SetBounds(340, 4, 24, 22);
  SpeedButtonQueueBrowse->SetEnabled(false); // the folder dialog comes with the queue page
  // Hooked up after the row is complete, because Panel9Resize dereferences the label, the template
  // edit and the browse button without a check.
  Panel9->OnResize = [this](TObject *sender) { Panel9Resize(sender); };
  ListBoxQueue = new TListBox(this);
  ListBoxQueue->SetName("ListBoxQueue");
  ListBoxQueue->SetParent(TabQueue);
  ListBoxQueue->SetAlign(alClient);

  // The console command history on the scripts page.
  mScriptList = new TMemo(this);
  mScriptList->SetName("mScriptList");
  mScriptList->SetParent(TabLog);
  mScriptList->SetAlign(alClient);
  mScriptList->SetReadOnly(true);

  Panel6 = new TPanel(this);
  Panel6->SetName("Panel6");
  Panel6->SetParent(TabSetup);
  Panel6->SetAlign(alTop);
  Panel6->SetHeight(28);
  Panel6->SetBevelOuter(bvNone);
  SampleInfoButton = new TSpeedButton(this);
  SampleInfoButton->SetName("SampleInfoButton");
  SampleInfoButton->SetParent(Panel6);
  SampleInfoButton->SetCaption("Sample information");
  SampleInfoButton->OnClick = [this](TObject *sender) { InformationButtonClick(sender); };
  // Set after SampleInfoButton is made, since the handler uses it unchecked.
  Panel6->OnResize = [this](TObject *sender) { Panel6Resize(sender); };
}

// Collects the options by number into one structure for the view ports. Without an Options form
// the print options are still filled in and the rest keeps the defaults of SViewPortOptions.
SViewPortOptions TFormCorvane::GetViewOptions() const {
  SViewPortOptions v;
  v.Print = GetPrintOptions();
  if (!Options)
    return v;
  const auto colour = [this](int option) { return TColor(Options->GetColorValue(option)); };
  v.ProgressMarkerColor = colour(34);
  v.RunBackground = colour(28);
  v.TuneBackground = colour(29);
  v.BrowseBackground = colour(30);
  v.Plot.gridColor = colour(31);
  v.Plot.labelColor = colour(32);
  v.Plot.hintColor = colour(33);
  v.Plot.zeroGridColor = colour(35);
  const int32_t width = Options->GetIntValue(36);
  const int32_t symbol = Options->GetIntValue(37);
  for (int i = 0; i < 8; ++i) {
    SPlot1DTrace &t = v.TraceStyles[i];
    // Four colours, options 24 to 27, serve eight traces: trace 5 takes option 25, the same as
    // trace 1.
    t.color = colour(24 + i % 4);
    t.penWidth = width;
    t.symbolSize = 2 * symbol;
    // The style is a sum of two flags, 2 for a pen width above zero and 1 for a symbol size above
    // zero. Width 0 with symbol 3 gives style 1 and a symbolSize of 6; width 2 with symbol 3 gives
    // style 3.
    t.style = (width > 0 ? 2 : 0) + (symbol > 0 ? 1 : 0);
  }
  v.Plot.unitScaleSize = Options->GetIntValue(46);
  v.Plot.showGrid = Options->GetIntValue(39);
  v.Plot.showGridZero = Options->GetIntValue(40);
  v.Plot.showLabel = Options->GetIntValue(41);
  v.Plot.hintPrecX = Options->GetIntValue(42);
  v.Plot.hintPrecY = Options->GetIntValue(43);
  v.Plot.scalePermission = Options->GetIntValue(44);
  v.ShowMarker = Options->GetBoolValue(45);
  v.Plot.autoScaleMargin = Options->GetDoubleValue(38);
  return v;
}

// Pushes changed options into views that already exist; a view port made later reads them itself
// in NewViewPort. The scope takes just the print options.
void TFormCorvane::ApplyViewOptions() {
  const SViewPortOptions options = GetViewOptions();
  // The list holds the SViewPort interface, while SetPlotOptions is called on the frame class,
  // hence the cast. An entry of another class is passed over.
  for (const std::unique_ptr<SViewPort> &view : ViewPorts)
    if (auto *frame = dynamic_cast<TFrameView *>(view.get())) {
      frame->SetPlotOptions(options);
      frame->UpdateView();
    }
  if (Scope)
    Scope->ApplyOptions(GetPrintOptions());
}

// Sets the factory for view ports, makes the first one with it and creates the scope. The factory
// is kept in a member so that ViewPortSelectionExecute can build the second port the same way,
// with base 20.
void TFormCorvane::BuildViewPorts() {
  // View port k is a data view frame on the split panel with the request ids from 20 k; the
  // window owns it and lets it go before the panel goes.
  NewViewPort = [](TFormCorvane &w, int32_t base) -> std::unique_ptr<SViewPort> {
    // The frame gets no component owner, since the unique_ptr already owns it; an owner as well
    // would lead to a second delete.
    auto view = std::make_unique<TFrameView>(nullptr, base);
    view->SetName(base == 0 ? "FrameViewPort1" : "FrameViewPort2");
    view->SetParent(w.MultyPanel);
    view->SetAlign(alCustom);
    view->SetTag(base / SViewPort::kIdsPerViewPort);
    view->SetPlotOptions(w.GetViewOptions());
    // Scale changes are reported by the first port alone. The second one follows and reports
    // nothing back, so the two cannot set each other off in a loop.
    if (base == 0)
      view->Plot()->OnScaleChange = [&w](TObject *, SFloatRect &box, int) { w.LinkViewScales(box); };
    // The button pointer is copied into the handler because the local view is moved out to the
    // caller. The handler is a member of that same button's frame, so the pointer lasts as long as
    // the handler does.
    view->ButtonDataList->OnClick = [&w, button = view->ButtonDataList](TObject *) { w.SelectViewData(button); };
    return view;
  };
  ViewPorts.push_back(NewViewPort(*this, 0));
  WindowAddSecondView->SetEnabled(true);

  // The scope: always there on the split panel, hidden and off until the operator switches it on.
  Scope = new TFormScope(MultyPanel, Options);
  Scope->SetName("FormScope");
  Scope->SetParent(MultyPanel);
  Scope->SetAlign(alCustom);
  Scope->SetTag(1000);
  Scope->SetVisible(false);
  Scope->MainWindow = this;
  Scope->SetTCPIPOptions(GetTCPIPOptions());
  // Both pointers mean the same object: RouteDataUpdate delivers through ScopeView, while the
  // window's own code uses Scope.
  ScopeView = Scope;
  ScopeWindow->OnExecute = [this](TObject *sender) { ViewPortSelectionExecute(sender); };
  ScopeWindow->SetEnabled(true);
}

// Reads the transfer header at the front of the payload, picks the receiver from the request id
// and passes on the whole payload with the offset where the data starts. A receiver answers
// whether it took the block.
void TFormCorvane::RouteDataUpdate(SDataBlock &block) {
  if (block.Payload.size() < SDataTransferRequest::kRecordSize) {
    Log(mlWarning, "A data update of " + std::to_string(block.Payload.size()) +
                       " bytes is shorter than its transfer header and is dropped.");
    return;
  }
  SDataTransferRequest header;
  // The length was checked above, so a failure here means that the header content itself did not
  // read; that raises an exception instead of a logged drop.
  if (!header.ReadRecord(block.Payload.data(), block.Payload.size()))
    throw std::runtime_error("unreadable transfer header");
  const int32_t id = header.RequestId;
  const std::size_t offset = SDataTransferRequest::kRecordSize;
  bool taken = false;
  if (id >= 0 && id < kScopeFirstId) {
    // Each view port owns the 20 ids from its base.
    const std::size_t k = std::size_t(id / SViewPort::kIdsPerViewPort);
    if (k < ViewPorts.size() && ViewPorts[k])
      taken = ViewPorts[k]->ProcessDataBlock(header, block.Payload, offset);
  } else if (id >= kScopeFirstId && id <= kScopeLastId) {
    if (header.Kind == SDataTransferRequest::kindChannel && ScopeView) {
      int64_t frequency = 0, start = 0;
      StartPerformanceCounter(frequency, start);
      taken = ScopeView->ProcessDataBlock(header, block.Payload, offset);
      // Ticks and calls grow together, so ScopeTicks divided by ScopeCalls is the mean time the
      // scope spends on a block. Blocks the scope refuses are counted too.
      ScopeTicks += ElapsedPerformanceTicks(start);
      ++ScopeCalls;
    }
  } else if (id >= kPluginFirstId && header.Kind == SDataTransferRequest::kindPlugin) {
    if (TCVNetForm *window = FindAttachedWindowById(id))
      taken = window->ProcessDataBlock(header, block.Payload, offset);
  }
  // Reached for an id without an owner, a kind that does not fit the id's range, and a receiver
  // that declined. The id goes out as item 7 of a data update request.
  if (!taken)
    SendItems(tcpDataUpdateRequest, {SSerialBlock(7, id)});
}

// State 5 gives a fixed 2, and state 6 gives the option of the port asked for, or 2 when there are
// no options. Other states give 16.
int32_t TFormCorvane::ViewBufferSelection(int32_t viewPort) const {
  switch (DaemonImage.GetState()) {
  case 5:
    return 2;
  case 6:
    return Options ? Options->GetIntValue(viewPort == 0 ? kOptMainViewPort : kOptSecondViewPort) : 2;
  default:
    return 16;
  }
}

void TFormCorvane::UpdateViewModes() {
  const int32_t state = DaemonImage.GetState();
  // States 6 and 8 map to mode 7, state 5 to mode 1, and the others to mode 4; state 0, for
  // instance, gives 4.
  const int32_t mode = state == 6 || state == 8 ? 7 : state == 5 ? 1 : 4;
  // May be null when no experiment is loaded; the view ports are then handed a null editor along
  // with the mode.
  SExperiment *editor = Experiments.empty() ? nullptr : Experiments[0].get();
  if (Options && Options->GetIntValue(kOptMainViewPort) != 0 && !ViewPorts.empty())
    ViewPorts[0]->SetViewMode(mode, editor);
  if (Options && Options->GetIntValue(kOptSecondViewPort) != 0 && ViewPorts.size() > 1)
    ViewPorts[1]->SetViewMode(mode, editor);
}

// Brings gauge, view ports and controls in line with the daemon's state and the first experiment's
// ready value. LastRunState and LastReady hold what was applied last, so a repeated notice does
// not start the display over.
void TFormCorvane::UpdateRunView() {
  const int32_t state = DaemonImage.GetState();
  if (Experiments.empty() || !Experiments[0]) {
    // Without an experiment the controls are set as for state 4, whatever the daemon reports.
    // LastReady becomes 0, so the shortcut below cannot apply on the first call after an
    // experiment appears.
    ApplyRunState(4, 0, AccessLevel);
    LastReady = 0;
    LastRunState = state;
    return;
  }
  SExperiment &editor = *Experiments[0];
  const int32_t ready = editor.GetReady();
  // A second notice of state 6 with ready 3 ends here, which keeps the gauge from falling back to
  // zero in the middle of a run. State 0 or ready 0 is never skipped.
  if (state == LastRunState && state != 0 && ready == LastReady && ready != 0)
    return;
  if (state == 5 || state == 6) {
    ProgressGauge->SetMinValue(0);
    ProgressGauge->SetProgress(0);
    if (Options && Options->GetIntValue(kOptMainViewPort) != 0 && !ViewPorts.empty()) {
      ViewPorts[0]->SetTraceSource(&editor, 0, true);
      ViewPorts[0]->SetBufferSelection(ViewBufferSelection(0));
    }
    if (Options && Options->GetIntValue(kOptSecondViewPort) != 0 && ViewPorts.size() > 1) {
      ViewPorts[1]->SetTraceSource(&editor, 0, true);
      ViewPorts[1]->SetBufferSelection(ViewBufferSelection(1));
    }
  }
  UpdateViewModes();
  ApplyRunState(state, ready, AccessLevel);
  LastReady = ready;
  LastRunState = state;
}

// Copies the first port's box to the ports after it. Port 0 is left out because the box comes from
// it.
void TFormCorvane::LinkViewScales(const SFloatRect &box) {
  if (!actWindowLink->Checked())
    return;
  for (std::size_t k = 1; k < ViewPorts.size(); ++k)
    ViewPorts[k]->SetScreenBoundBox(box);
}

// One handler for the window's layout actions. The actions do not toggle themselves here: a branch
// flips the check mark first and then makes the view follow it.
void TFormCorvane::ViewPortSelectionExecute(TObject *sender) {
  if (sender == ActionWindow25)
    SplitRatio = 0.33;
  else if (sender == ActionWindow50)
    SplitRatio = 0.5;
  else if (sender == ActionWindow75)
    SplitRatio = 0.66;
  else if (sender == SequenceWindow) {
    if (SequenceWindow->Checked())
      CloseSequenceDisplay();
    else
      OpenSequenceDisplay();
  } else if (sender == ActionLogView) {
    ActionLogView->SetChecked(!ActionLogView->Checked());
    LogList->SetVisible(ActionLogView->Checked());
  } else if (sender == ActionViewport1) {
    ActionViewport1->SetChecked(!ActionViewport1->Checked());
    if (!ViewPorts.empty())
      ViewPorts[0]->SetVisible(ActionViewport1->Checked());
  } else if (sender == ScopeWindow) {
    if (ScopeWindow->Checked()) {
      // The message is posted, so the window handles it from its queue after this handler has
      // returned, when the scope is already inactive and the action unchecked.
      PostMessage(this, WM_CHILDWINDOW, 0, LPARAM(cwcScope));
      if (Scope)
        Scope->SetActive(false);
      ScopeWindow->SetChecked(false);
    } else {
      if (Scope)
        Scope->SetActive(true);
      ScopeWindow->SetChecked(true);
    }
  } else if (sender == ActionCustomDeviceView1 || sender == ActionCustomDeviceView2) {
    auto *a = static_cast<TAction *>(sender);
    a->SetChecked(!a->Checked());
    // A device panel may not exist; the check mark then still changes and nothing is shown or
    // hidden.
    if (TFrameDeviceControl *panel = sender == ActionCustomDeviceView1 ? UserDevicePanel1 : UserDevicePanel2)
      panel->SetVisible(a->Checked());
  } else if (sender == WindowAddSecondView) {
    WindowAddSecondView->SetChecked(!WindowAddSecondView->Checked());
    if (WindowAddSecondView->Checked()) {
      actWindowLink->SetEnabled(true);
      if (ViewPorts.size() < 2 && NewViewPort) {
        if (std::unique_ptr<SViewPort> view = NewViewPort(*this, SViewPort::kIdsPerViewPort)) {
          // The new port gets the buffer for the current state at once, since the next
          // UpdateRunView may come much later or return early.
          view->SetBufferSelection(ViewBufferSelection(1));
          ViewPorts.push_back(std::move(view));
          // Has to follow the push_back: UpdateViewModes reaches the second port through ViewPorts
          // and tests its size. The local pointer is empty after the move, hence back() below.
          UpdateViewModes();
          ViewPorts.back()->UpdateView();
        }
      }
    } else {
      // Removing the entry destroys the view frame. The link is then unchecked and disabled, as
      // there is no second port left to follow.
      if (ViewPorts.size() == 2)
        ViewPorts.pop_back();
      actWindowLink->SetChecked(false);
      actWindowLink->SetEnabled(false);
    }
  } else if (sender == actWindowLink) {
    actWindowLink->SetChecked(!actWindowLink->Checked());
    // Followers take scale mode 3 while linked and 1 otherwise.
    for (std::size_t k = 1; k < ViewPorts.size(); ++k)
      ViewPorts[k]->SetScaleMode(actWindowLink->Checked() ? 3 : 1);
    // Aligns the ports immediately instead of at the next scale change. After unlinking this does
    // nothing, because LinkViewScales reads the check mark flipped above.
    if (!ViewPorts.empty())
      LinkViewScales(ViewPorts[0]->GetScreenBoundBox());
  }
  // Runs for the visibility actions too, with the ratio kept in SplitRatio from the last size
  // action.
  MultyPanel->SetSplitRatio(SplitRatio);
}

void TFormCorvane::OpenSequenceDisplay() {
  // An existing display is reused, but the thread configuration below is sent again in either
  // case.
  if (!SequenceDisplay) {
    SequenceDisplay = new TFormDisplaySequence(MultyPanel, PulseConfig.DwellTime, Client);
    SequenceDisplay->SetName("SequenceDisplay");
    SequenceDisplay->SetParent(MultyPanel);
    SequenceDisplay->SetAlign(alCustom);
    SequenceDisplay->SetTag(1050);
  }
  // Every kind of message, and the sequences (0x10000) too.
  SendItems(tcpPeerThreadConfig, {SSerialBlock(0, int32_t(0x1FFFF))});
  SendItems(tcpPeerThreadConfig, {SSerialBlock(2, std::string("Sequence form"))});
  SequenceWindow->SetChecked(true);
}

void TFormCorvane::CloseSequenceDisplay() {
  TFormDisplaySequence *display = SequenceDisplay;
  // The member is cleared before the delete, so code that runs during destruction finds no display
  // instead of a half-destroyed one.
  SequenceDisplay = nullptr;
  delete display;
  SequenceWindow->SetChecked(false);
  // Takes the sequence bit 0x10000 out of the mask again: 0x1FFFF becomes 0xFFFF.
  SendItems(tcpPeerThreadConfig, {SSerialBlock(0, int32_t(0xFFFF))});
  SendItems(tcpPeerThreadConfig, {SSerialBlock(2, std::string("Sequence Form"))});
}

void TFormCorvane::ShowControlPageTabs(TObject *sender) {
  auto *item = dynamic_cast<TMenuItem *>(sender);
  if (!item)
    return;
  // Indexed by the menu item's tag, so the order here must match the tags: tag 8 is TabIni. Tag 6
  // has no page and is ignored further down.
  TTabSheet *const byTag[] = {TabExp,  TabPpl, TabSetup, TabGlobalVar, TabQueue, TabDevPars, nullptr,
                              TabData, TabIni, TabLog,   tabMode,      tabDatabase};
  const int tag = item->Tag();
  if (tag == -1) {
    // Every optional page; the experiment, program and buffer pages keep their state.
    const std::pair<TMenuItem *, TTabSheet *> pages[] = {{mShowSetup, TabSetup}, {mShowVar, TabGlobalVar},
                                                         {mShowQUEUE, TabQueue}, {mShowDevice, TabDevPars},
                                                         {mShowINI, TabIni},     {mShowLOG, TabLog},
                                                         {mShowMode, tabMode},   {mShowDB, tabDatabase}};
    for (const auto &[m, tab] : pages) {
      m->Checked = true;
      tab->SetTabVisible(true);
    }
    return;
  }
  if (tag < 0 || tag >= int(std::size(byTag)) || !byTag[tag])
    return;
  // The check mark is flipped first and the page then takes its value, which keeps menu and tab in
  // step.
  item->Checked = !item->Checked;
  byTag[tag]->SetTabVisible(item->Checked);
}

// Fills the panel but for a one-pixel edge: a panel of 200 by 28 gives a button of 198 by 26.
void TFormCorvane::Panel6Resize(TObject *) {
  SampleInfoButton->SetBounds(1, 1, Panel6->Width() - 2, Panel6->Height() - 2);
}

void TFormCorvane::Panel9Resize(TObject *) {
  const int w = Panel9->Width();
  // The template starts at 35 percent of the width less 50, plus 30, but not left of 140. With w =
  // 460, 143.5 is cut to 143 and left is 173, so the template is 282 wide, the sub-folder 113 and
  // the label sits at 165. Up to a width of 367 the minimum of 140 holds.
  const int left = std::max(140, int(std::trunc((w - 50) * 0.35)) + 30);
  eQueueTemplate->SetLeft(left);
  eQueueTemplate->SetWidth(w - left - 5);
  eQueueSubFolder->SetWidth(left - 60);
  Label5->SetLeft(left - 8);
  SpeedButtonQueueBrowse->SetLeft(w - 36);
  eQueueDir->SetWidth(w - 90);
}

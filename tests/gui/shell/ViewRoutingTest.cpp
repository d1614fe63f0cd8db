// Live data routed by request id: view port k takes the 20 ids from 20 k, the scope 40 to 49 of
// kind 1, plug-in windows their ten ids from 100 on; the rest is withdrawn. Then the view ports
// switched by a run start, the layout actions and the size rules. A recording view port takes
// the place of the drawn view frame where a case looks at what reaches it.
#include "tests/gui/shell/MainWindowHarness.h"

#include "components/MultyPanel.h"
#include "components/SpinEdit.h"
#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/shell/ViewPort.h"
#include "gui/views/FormScope.h"
#include "gui/views/frameview.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/RadioGroup.h"
#include "streams/DataTransfer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Sends data updates and run states into a real main window and checks who gets them. Recording
// receivers note the request ids that reach them, and an id that nobody takes shows up as a
// withdrawal among the harness's sent frames. SViewWindow puts such recorders in place of the
// window's view ports, both the first one and those made later; the routing, run start, link and
// layout cases use it. The cases on real frames, viewer options, pages, panels and the scope work
// on the plain harness.
class STestViewPort : public SViewPort {
public:
  explicit STestViewPort(int32_t base, std::vector<std::string> *journal = nullptr) : base_(base), journal_(journal) {}
  // Leaves a trace of which view port went, by its base id. The journal must outlive the view
  // port; without one nothing is written.
  ~STestViewPort() override {
    if (journal_)
      journal_->push_back("destroyed " + std::to_string(base_));
  }
  // Notes the id before it answers, so a test can tell a view port that was asked and refused from
  // one that was not asked.
  bool ProcessDataBlock(const SDataTransferRequest &header, const std::string &, std::size_t) override {
    Ids.push_back(header.RequestId);
    return Takes;
  }
  int32_t RequestBase() const override { return base_; }
  bool Visible() const override { return visible_; }
  void SetVisible(bool on) override { visible_ = on; }
  void SetTraceSource(SExperiment *e, int32_t slot, bool editor) override {
    Source = e;
    ++SourceCalls;
    // The window is expected to pass slot 0 and the editor flag in each call, so both are checked
    // here and not stored.
    EXPECT_EQ(slot, 0);
    EXPECT_TRUE(editor);
  }
  // True only for the source set last, and false for null even while no source is set.
  bool ShowsExperiment(const SExperiment *e) const override { return e && e == Source; }
  void SetBufferSelection(int32_t bits) override { Selection = bits; }
  void SetViewMode(int32_t mode, SExperiment *) override { Mode = mode; }
  void SetScaleMode(int32_t mode) override { ScaleMode = mode; }
  SFloatRect GetScreenBoundBox() const override { return Box; }
  void SetScreenBoundBox(const SFloatRect &box) override { Box = box; }
  void SyncWithExperiment(SExperiment &) override { ++Syncs; }
  void UpdateView() override { ++Redraws; }

  std::vector<int32_t> Ids;
  bool Takes = true;
  SExperiment *Source = nullptr;
  int SourceCalls = 0, Syncs = 0, Redraws = 0;
  // -1 means not set yet, which lets a test tell an untouched view port from one that was given 0.
  int32_t Selection = -1, Mode = -1, ScaleMode = -1;
  SFloatRect Box;

private:
  int32_t base_;
  bool visible_ = true;
  std::vector<std::string> *journal_;
};

// Takes whatever it is given, so an id that fails to arrive was held back by the window's own
// check of range and kind.
class STestScope : public SLiveView {
public:
  bool ProcessDataBlock(const SDataTransferRequest &header, const std::string &, std::size_t) override {
    Ids.push_back(header.RequestId);
    return true;
  }
  std::vector<int32_t> Ids;
};

// A plug-in window that accepts every block; the range it serves follows from the WindowId the
// test sets.
class STestPluginWindow : public TCVNetForm {
public:
  explicit STestPluginWindow(TComponent *owner) : TCVNetForm(owner) {}
  bool ProcessDataBlock(const SDataTransferRequest &header, const std::string &, std::size_t) override {
    Ids.push_back(header.RequestId);
    return true;
  }
  std::vector<int32_t> Ids;
};

// Builds a 96-byte request header with 16 zero bytes of data behind it. The id stands at bytes 0
// to 3 and the kind at 8 to 11, lowest byte first: kind 256 puts a 1 into byte 9.
std::string UpdatePayload(int32_t id, int32_t kind) {
  std::string p(96 + 16, '\0');
  for (int k = 0; k < 4; ++k) {
    // The unsigned cast makes the shift plain for negative ids too; -1 becomes four bytes of 0xFF.
    p[std::size_t(k)] = char((uint32_t(id) >> (8 * k)) & 0xFF);
    p[std::size_t(8 + k)] = char((uint32_t(kind) >> (8 * k)) & 0xFF);
  }
  return p;
}

// The ids the window withdrew.
std::vector<int32_t> Withdrawn(const SMainWindowHarness &h) {
  std::vector<int32_t> ids;
  for (const SDecodedFrame &f : h.Decoded())
    if (f.Type == tcpDataUpdateRequest)
      if (const SDecodedItem *i = f.Find(7))
        ids.push_back(i->Int());
  return ids;
}

// A main window whose view ports are all recorders. The order of the members matters: w refers to
// the window inside h, and members are destroyed from the last to the first, so the journal is
// still there when the view ports write to it.
struct SViewWindow {
  std::vector<std::string> journal; // outlives the window and its view ports
  SMainWindowHarness h;
  TFormCorvane &w;
  STestViewPort *first;
  explicit SViewWindow(const SMainWindowHarness::OptionsSetup &setup = {}) : h(setup, false), w(*h.Window) {
    // The window's own view port 0 (a drawn frame) gives way to the recording one.
    auto view = std::make_unique<STestViewPort>(0, &journal);
    // Kept as a plain pointer because the window takes the ownership; it holds as long as view
    // port 0 is not replaced.
    first = view.get();
    EXPECT_EQ(w.ViewPorts.size(), 1u);
    // Makes index 0 valid even when the check above has failed.
    w.ViewPorts.resize(1);
    w.ViewPorts[0] = std::move(view);
    // Later view ports come from here. The lambda keeps this object's address, so an SViewWindow
    // must stay where it was made.
    w.NewViewPort = [this](TFormCorvane &, int32_t base) { return std::make_unique<STestViewPort>(base, &journal); };
    h.ClearSent();
  }
  // Null while there is only one view port. The cast relies on the factory above, which makes
  // nothing but recorders.
  STestViewPort *Second() const {
    return w.ViewPorts.size() > 1 ? static_cast<STestViewPort *>(w.ViewPorts[1].get()) : nullptr;
  }
  // Hands the block straight to the window, so its effect can be checked as soon as this returns.
  void Update(int32_t id, int32_t kind) {
    SDataBlock b(tcpDataUpdate);
    b.Payload = UpdatePayload(id, kind);
    w.ProcessBlock(b);
  }
};

} // namespace

// Each row sends one id and expects it in exactly one place: one receiver's list or the
// withdrawals. The same window serves all the rows, so its view ports and scope are brought to the
// row's state first.
TEST(ViewRouting, EachIdReachesItsOwnerAndTheRestIsWithdrawn) {
  SViewWindow v;
  STestScope scope;
  // Created with the window as its owner, so the test does not delete it.
  auto *plugin = new STestPluginWindow(&v.w);
  plugin->WindowId = 100;
  v.w.PluginControls.push_back({"sweep", "sweep_plugin", "", -1, plugin, nullptr});

  // Some ids come back under other conditions: 20 belongs to view port 1 only while that exists,
  // 45 to the scope only with kind 1, and 105 lies in the plug-in's range but has the wrong kind.
  // 110 and 50 lie just past a range.
  const struct {
    int32_t Id, Kind;
    bool SecondView, Scope;
    const char *Owner; // "0", "1", "scope", "plugin" or "" (withdrawn)
  } cases[] = {
      {0, 2, false, false, "0"},      {10, 2, false, false, "0"},       {19, 8, false, false, "0"},
      {20, 2, false, false, ""},      {39, 2, false, false, ""},        {20, 2, true, false, "1"},
      {29, 2, true, false, "1"},      {39, 2, true, false, "1"},        {45, 1, false, true, "scope"},
      {45, 0, false, true, ""},       {41, 1, false, false, ""},        {100, 256, false, false, "plugin"},
      {109, 256, false, false, "plugin"}, {110, 256, false, false, ""}, {105, 2, false, false, ""},
      {50, 1, false, true, ""},       {-1, 2, false, false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.Id) + " kind " + std::to_string(c.Kind));
    // The action toggles, so it may run only when the number of view ports differs from the row's.
    // It adds the second one at the third row with id 20 and removes it at the first row with 45.
    if (c.SecondView != (v.w.ViewPorts.size() == 2))
      v.w.WindowAddSecondView->Execute();
    ASSERT_EQ(v.w.ViewPorts.size(), c.SecondView ? 2u : 1u);
    // Null stands for a scope that is switched off; id 41 of kind 1 then has no taker.
    v.w.ScopeView = c.Scope ? &scope : nullptr;
    v.first->Ids.clear();
    if (v.Second())
      v.Second()->Ids.clear();
    scope.Ids.clear();
    plugin->Ids.clear();
    v.h.ClearSent();
    v.Update(c.Id, c.Kind);
    const std::string owner = c.Owner;
    EXPECT_EQ(v.first->Ids, owner == "0" ? std::vector<int32_t>{c.Id} : std::vector<int32_t>{});
    if (v.Second()) {
      EXPECT_EQ(v.Second()->Ids, owner == "1" ? std::vector<int32_t>{c.Id} : std::vector<int32_t>{});
    }
    EXPECT_EQ(scope.Ids, owner == "scope" ? std::vector<int32_t>{c.Id} : std::vector<int32_t>{});
    EXPECT_EQ(plugin->Ids, owner == "plugin" ? std::vector<int32_t>{c.Id} : std::vector<int32_t>{});
    EXPECT_EQ(Withdrawn(v.h), owner.empty() ? std::vector<int32_t>{c.Id} : std::vector<int32_t>{});
  }
  // Of the three rows with a scope only id 45 of kind 1 is the scope's; kind 0 and id 50 must not
  // count as calls.
  EXPECT_EQ(v.w.ScopeCalls, 1);
  // The scope is declared after the window's holder and so is destroyed before it; the window must
  // not keep its address.
  v.w.ScopeView = nullptr;
}

// Ids 0 to 15 all lie below 20, so an open second view port must get none of them, and the order
// of arrival is kept.
TEST(ViewRouting, SixteenTracesOnBaseZeroAllReachTheFirstViewPort) {
  SViewWindow v;
  v.w.WindowAddSecondView->Execute();
  std::vector<int32_t> ids;
  for (int32_t id = 0; id < 16; ++id) {
    v.Update(id, SDataTransferRequest::kindVisualBuffer);
    ids.push_back(id);
  }
  EXPECT_EQ(v.first->Ids, ids);
  EXPECT_TRUE(v.Second()->Ids.empty());
  EXPECT_TRUE(Withdrawn(v.h).empty());
}

// The range alone does not settle it: the view port is asked first, and its refusal makes the
// window withdraw the id.
TEST(ViewRouting, AViewPortThatUsesNothingHasItsIdWithdrawn) {
  SViewWindow v;
  v.first->Takes = false;
  v.Update(3, SDataTransferRequest::kindVisualBuffer);
  EXPECT_EQ(v.first->Ids, std::vector<int32_t>{3});
  EXPECT_EQ(Withdrawn(v.h), std::vector<int32_t>{3});
}

TEST(ViewRouting, TheViewPortsAndTheScopeAreFramesOnTheSplitPanel) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  // View port k: a data view frame with the ids from 20 k, Tag k, custom-aligned on the panel.
  const auto frame = [&w](std::size_t k) -> TFrameView * {
    auto *view = k < w.ViewPorts.size() ? dynamic_cast<TFrameView *>(w.ViewPorts[k].get()) : nullptr;
    if (!view)
      return nullptr;
    EXPECT_EQ(view->RequestBase(), int32_t(20 * k));
    EXPECT_EQ(view->Tag(), int(k));
    EXPECT_EQ(view->Parent(), w.MultyPanel);
    EXPECT_EQ(view->Align(), alCustom);
    EXPECT_TRUE(view->Visible());
    return view;
  };
  ASSERT_EQ(w.ViewPorts.size(), 1u);
  TFrameView *first = frame(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(w.Scope, nullptr);
  // The scope is connected from the start although it is still hidden.
  EXPECT_EQ(w.ScopeView, w.Scope);
  EXPECT_EQ(w.Scope->Parent(), w.MultyPanel);
  EXPECT_EQ(w.Scope->Tag(), 1000);
  EXPECT_FALSE(w.Scope->Visible());

  // The second view port is a frame of its own.
  w.WindowAddSecondView->Execute();
  ASSERT_EQ(w.ViewPorts.size(), 2u);
  EXPECT_NE(frame(1), nullptr);
  // A second run of the action takes the added view port away again.
  w.WindowAddSecondView->Execute();
  EXPECT_EQ(w.ViewPorts.size(), 1u);

  // Live data of view port 0's ids reaches the frame (which cancels what it did not ask for
  // itself); those of a second view port that is gone are withdrawn.
  h.ClearSent();
  const uint64_t dropped = first->DroppedUpdates();
  // 4 lies in view port 0's range and 24 in that of the removed view port 1. The frame counts the
  // first as dropped, and the window itself withdraws the second.
  for (int32_t id : {4, 24}) {
    SDataBlock b(tcpDataUpdate);
    b.Payload = UpdatePayload(id, SDataTransferRequest::kindVisualBuffer);
    w.ProcessBlock(b);
  }
  EXPECT_EQ(first->DroppedUpdates(), dropped + 1);
  EXPECT_EQ(Withdrawn(h), std::vector<int32_t>{24});

  // The scope switched on asks for the engine's acquisition state and shows; off, it goes.
  h.ClearSent();
  w.ScopeWindow->Execute();
  EXPECT_TRUE(w.ScopeWindow->Checked());
  EXPECT_TRUE(w.Scope->Visible());
  bool asked = false;
  for (const SDecodedFrame &f : h.Decoded())
    asked = asked || f.Type == tcpInfoAcqEngine;
  EXPECT_TRUE(asked);
  // The engine's acquisition state reaches the scope through the interpreter.
  auto *state = new STCPIPSerialBlock(tcpInfoAcqEngine);
  state->Pack({SSerialBlock(5, int32_t(7))});
  state->Finalize();
  w.Client->PushIncoming(state);
  // This block goes through the client's queue and not directly into ProcessBlock, so the events
  // have to be pumped until the value arrives.
  EXPECT_TRUE(h.PumpUntil([&] { return w.Scope->EditAverage->GetValue() == 7; }, 5000));
  w.ScopeWindow->Execute();
  EXPECT_FALSE(w.ScopeWindow->Checked());
  // The check mark goes at once, but the hiding may come later, hence the wait.
  EXPECT_TRUE(h.PumpUntil([&] { return !w.Scope->Visible(); }, 2000));
}

namespace {

// Sends the window a daemon edit with the run state in item 2, as the engine would report it. The
// cases here use 6 for a run, 5 for tune and 4 for the state after it.
void SetState(TFormCorvane &w, int32_t state) {
  auto b = std::make_unique<STCPIPSerialBlock>(tcpEditDemon);
  b->Pack({SSerialBlock(2, state)});
  b->Finalize();
  w.ProcessBlock(*b);
}

} // namespace

// Option 91 belongs to view port 0 and 92 to view port 1. In a run the value is the buffer
// selection itself, and 0 means that the view port is left as it is.
TEST(ViewRouting, ARunStartSwitchesTheViewPortsTheOptionsName) {
  SViewWindow v([](SOptionsStore &o) {
    o.SetIntValue(91, 6);
    o.SetIntValue(92, 0);
  });
  TFormCorvane &w = v.w;
  w.WindowAddSecondView->Execute();
  ASSERT_NE(v.Second(), nullptr);
  w.Experiments[0]->readyState = 1;
  SExperiment *editor = w.Experiments[0].get();
  SetState(w, 6);
  EXPECT_EQ(v.first->Source, editor);
  EXPECT_EQ(v.first->Selection, 6) << "option 91 in a run";
  EXPECT_EQ(v.first->Mode, 7);
  EXPECT_EQ(v.Second()->Source, nullptr) << "option 92 is 0";
  EXPECT_EQ(v.Second()->Mode, -1);
  // The same state again changes nothing.
  const int calls = v.first->SourceCalls;
  SetState(w, 6);
  EXPECT_EQ(v.first->SourceCalls, calls);
  SetState(w, 5);
  // Tune has its own selection, 2 with mode 1, whatever option 91 says; here that is 6.
  EXPECT_EQ(v.first->Selection, 2) << "tune";
  EXPECT_EQ(v.first->Mode, 1);
  SetState(w, 4);
  EXPECT_EQ(v.first->Mode, 4);
  // Out of the run the selection is 16 and no longer the value of option 91.
  EXPECT_EQ(w.ViewBufferSelection(0), 16);
}

// The second view port is opened only after the run has begun. It must take option 92 on being
// created, without waiting for another change of state.
TEST(ViewRouting, ARunStartLeavesViewPortZeroAloneWhenOption91IsZero) {
  SViewWindow v([](SOptionsStore &o) {
    o.SetIntValue(91, 0);
    o.SetIntValue(92, 2);
  });
  TFormCorvane &w = v.w;
  w.Experiments[0]->readyState = 1;
  SetState(w, 6);
  EXPECT_EQ(v.first->Source, nullptr);
  EXPECT_EQ(v.first->Mode, -1);
  w.WindowAddSecondView->Execute();
  EXPECT_EQ(v.Second()->Selection, 2) << "the second view port's option in a run";
}

TEST(ViewRouting, SecondViewAndLinkScale) {
  SViewWindow v;
  TFormCorvane &w = v.w;
  // Unchecking with one view port only disables "Link Scale".
  w.WindowAddSecondView->SetChecked(true);
  w.actWindowLink->SetEnabled(true);
  w.WindowAddSecondView->Execute();
  EXPECT_FALSE(w.WindowAddSecondView->Checked());
  EXPECT_FALSE(w.actWindowLink->Enabled());
  EXPECT_EQ(w.ViewPorts.size(), 1u);
  // An empty journal shows that no view port was destroyed.
  EXPECT_TRUE(v.journal.empty());

  w.WindowAddSecondView->Execute();
  ASSERT_EQ(w.ViewPorts.size(), 2u);
  EXPECT_EQ(w.ViewPorts[1]->RequestBase(), 20);
  EXPECT_TRUE(w.actWindowLink->Enabled());
  // The new view port is drawn once when it is added.
  EXPECT_EQ(v.Second()->Redraws, 1);

  v.first->Box = {1, 2, 3, 4};
  w.actWindowLink->Execute();
  EXPECT_TRUE(w.actWindowLink->Checked());
  // Linking sets scale mode 3 and copies the first view port's box at once, before any new zoom;
  // unlinking sets mode 1.
  EXPECT_EQ(v.Second()->ScaleMode, 3);
  EXPECT_EQ(v.Second()->Box.xFrom, 1);
  EXPECT_EQ(v.Second()->Box.yTo, 4);
  // View port 0's plot hands its new box on while linked.
  w.LinkViewScales({5, 6, 7, 8});
  EXPECT_EQ(v.Second()->Box.xFrom, 5);
  w.actWindowLink->Execute();
  EXPECT_EQ(v.Second()->ScaleMode, 1);
  // Without the link the new box is not passed on, so the 5 from the linked box stays.
  w.LinkViewScales({9, 9, 9, 9});
  EXPECT_EQ(v.Second()->Box.xFrom, 5) << "unlinked";

  w.WindowAddSecondView->Execute();
  EXPECT_EQ(w.ViewPorts.size(), 1u);
  // Only base 20 is in the journal: removing the second view port must leave view port 0 alive.
  EXPECT_EQ(v.journal, std::vector<std::string>{"destroyed 20"});
  EXPECT_FALSE(w.actWindowLink->Enabled());
}

TEST(ViewRouting, LayoutActions) {
  SViewWindow v;
  TFormCorvane &w = v.w;
  w.ActionViewport1->Execute();
  EXPECT_FALSE(v.first->Visible());
  EXPECT_FALSE(w.ActionViewport1->Checked());
  w.ActionViewport1->Execute();
  EXPECT_TRUE(v.first->Visible());
  // The 25 and 75 actions set 0.33 and 0.66. The window's own ratio and the panel's are both
  // checked, since they are kept apart and have to agree.
  const struct {
    TAction *Action;
    double Ratio;
  } ratios[] = {{w.ActionWindow25, 0.33}, {w.ActionWindow75, 0.66}, {w.ActionWindow50, 0.5}};
  for (const auto &r : ratios) {
    r.Action->Execute();
    EXPECT_DOUBLE_EQ(w.SplitRatio, r.Ratio);
    EXPECT_DOUBLE_EQ(w.MultyPanel->SplitRatio(), r.Ratio);
  }
  w.ActionLogView->Execute();
  EXPECT_TRUE(w.LogList->Visible());
  w.ActionLogView->Execute();
  EXPECT_FALSE(w.LogList->Visible());
}

TEST(ViewRouting, ShowAllLeavesTheExperimentProgramAndBufferPagesAsTheyAre) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  // All five pages start hidden, so a page that is visible afterwards was shown by the menu entry.
  for (TTabSheet *t : {w.TabExp, w.TabPpl, w.TabData, w.TabQueue, w.TabIni})
    t->SetTabVisible(false);
  w.mShowQUEUE->Checked = false;
  TMenuItem *all = nullptr;
  // The entry is found by its caption among the items beside mShowSetup.
  for (int i = 0; i < w.mShowSetup->Parent()->Count(); ++i)
    if (w.mShowSetup->Parent()->Items(i)->Caption == "Show All")
      all = w.mShowSetup->Parent()->Items(i);
  ASSERT_NE(all, nullptr);
  all->OnClick(all);
  EXPECT_FALSE(w.TabExp->TabVisible());
  EXPECT_FALSE(w.TabPpl->TabVisible());
  EXPECT_FALSE(w.TabData->TabVisible());
  EXPECT_TRUE(w.TabQueue->TabVisible());
  EXPECT_TRUE(w.TabIni->TabVisible());
  EXPECT_TRUE(w.mShowQUEUE->Checked);
  // One page's item toggles that page.
  w.mShowQUEUE->OnClick(w.mShowQUEUE);
  EXPECT_FALSE(w.TabQueue->TabVisible());
  EXPECT_FALSE(w.mShowQUEUE->Checked);
}

TEST(ViewRouting, TheQueueFolderRowAndTheSampleButtonFollowTheirPanels) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  // The template edit's left side fixes the rest of the row. At width 200 it is 140, which gives
  // the edit 200 - 140 - 5 = 55 and the subfolder 140 - 60 = 80; at 600 it is 222, which gives 373
  // and 162.
  const struct {
    int Width, Left;
  } rows[] = {{200, 140}, {600, 222}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Width);
    // Without an alignment the panel keeps the width set next and does not take one from its
    // parent.
    w.Panel9->SetAlign(alNone);
    w.Panel9->SetWidth(r.Width);
    w.Panel9Resize(w.Panel9);
    EXPECT_EQ(w.eQueueTemplate->Left(), r.Left);
    EXPECT_EQ(w.eQueueTemplate->Width(), r.Width - r.Left - 5);
    EXPECT_EQ(w.eQueueSubFolder->Width(), r.Left - 60);
    EXPECT_EQ(w.Label5->Left(), r.Left - 8);
    EXPECT_EQ(w.SpeedButtonQueueBrowse->Left(), r.Width - 36);
    EXPECT_EQ(w.eQueueDir->Width(), r.Width - 90);
  }
  w.Panel6->SetAlign(alNone);
  w.Panel6->SetBounds(0, 0, 300, 30);
  w.Panel6Resize(w.Panel6);
  // The button fills the panel but for one pixel on each side: 300 by 30 leaves 298 by 28.
  EXPECT_EQ(w.SampleInfoButton->Left(), 1);
  EXPECT_EQ(w.SampleInfoButton->Top(), 1);
  EXPECT_EQ(w.SampleInfoButton->Width(), 298);
  EXPECT_EQ(w.SampleInfoButton->Height(), 28);
}

// Sets viewer options before the window exists and looks for them in both view ports, the second
// of which is added later. Then one colour is changed and applied to the open view ports.
TEST(ViewRouting, TheViewPortsTakeTheDataViewerOptions) {
  SMainWindowHarness h({[](SOptionsStore &o) {
                         // The colours all differ, so two options that were mixed up would show in
                         // the checks below.
                         o.SetColorValue(28, 0x010203);
                         o.SetColorValue(30, 0x040506);
                         o.SetColorValue(25, 0x0000FF);
                         o.SetColorValue(34, 0x00FF00);
                         o.SetColorValue(31, 0x111111);
                         o.SetIntValue(36, 0); // no lines: symbols only
                         o.SetIntValue(37, 2);
                         o.SetIntValue(39, 1);
                         o.SetIntValue(42, 6);
                         o.SetBoolValue(45, false);
                         o.SetDoubleValue(38, 0.25);
                       }},
                       false);
  TFormCorvane &w = *h.Window;
  w.WindowAddSecondView->Execute();
  ASSERT_EQ(w.ViewPorts.size(), 2u);
  for (const auto &port : w.ViewPorts) {
    auto *view = dynamic_cast<TFrameView *>(port.get());
    ASSERT_NE(view, nullptr);
    SCOPED_TRACE(view->RequestBase());
    const SViewPortOptions &o = view->Options();
    EXPECT_EQ(o.RunBackground, TColor(0x010203));
    EXPECT_EQ(o.BrowseBackground, TColor(0x040506));
    EXPECT_EQ(o.ProgressMarkerColor, TColor(0x00FF00));
    EXPECT_FALSE(o.ShowMarker);
    EXPECT_EQ(o.Plot.gridColor, TColor(0x111111));
    EXPECT_EQ(o.Plot.showGrid, 1);
    EXPECT_EQ(o.Plot.hintPrecX, 6);
    EXPECT_DOUBLE_EQ(o.Plot.autoScaleMargin, 0.25);
    // Traces 2 and 6 take the second colour; no line width leaves symbols of twice the size.
    for (int i : {1, 5}) {
      // Indices 1 and 5 are the traces 2 and 6. Option 25 gives their colour, and option 37's size
      // 2 becomes a symbol of 4.
      EXPECT_EQ(o.TraceStyles[i].color, TColor(0x0000FF));
      EXPECT_EQ(o.TraceStyles[i].style, 1);
      EXPECT_EQ(o.TraceStyles[i].symbolSize, 4);
      EXPECT_EQ(o.TraceStyles[i].penWidth, 0);
    }
  }
  // Options applied again reach every view port.
  w.Options->SetColorValue(30, 0x070809);
  // Changes in the store are brought to the open view ports by this call.
  w.ApplyOptions();
  for (const auto &port : w.ViewPorts)
    EXPECT_EQ(static_cast<TFrameView *>(port.get())->Options().BrowseBackground, TColor(0x070809));
}

TEST(ViewRouting, TheScopeFollowsTheEditorExperimentAndTheRun) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  ASSERT_NE(w.Scope, nullptr);
  // The editor experiment's scope trigger and the integration windows it changed.
  SScopeIntegration windows;
  windows.value[sidIFirstPoint] = 12;
  windows.value[sidBWidth1] = 7;
  // The flags mark the two windows that were set; both go into one nested block that is packed
  // with the trigger items.
  windows.itemFlags[sidIFirstPoint] = windows.itemFlags[sidBWidth1] = 1;
  SSerialBlock integration(SExperiment::sidStreamProcPars);
  windows.Write(integration, true);
  auto b = std::make_unique<STCPIPSerialBlock>(tcpEditTPLEXPfile);
  b->Pack({SSerialBlock(SExperiment::sidScopePosition, int32_t(3)), SSerialBlock(SExperiment::sidScopeOnStart, int32_t(0)),
           integration});
  b->Finalize();
  // Has to come before the block is processed, so that the check for an empty list covers only
  // what the block itself causes.
  h.ClearSent();
  w.ProcessBlock(*b);
  EXPECT_EQ(w.EditTrigger->GetValue(), 3);
  // The block's sidScopeOnStart is 0, so the end button is on and the start button off.
  EXPECT_TRUE(w.RadioBScopeEnd->Checked());
  EXPECT_FALSE(w.RadioBScopeStart->Checked());
  EXPECT_EQ(w.Scope->WindowPosition(0), 12);
  EXPECT_EQ(w.Scope->EditIntFirst->GetValue(), 12);
  EXPECT_EQ(w.Scope->EditBL2Width->GetValue(), 7);
  EXPECT_TRUE(h.Decoded().empty()) << "what the engine set is not sent back";

  // The scope's edits are locked exactly while a run goes.
  for (const auto &[state, locked] : {std::pair{6, true}, std::pair{8, false}, std::pair{6, true}, std::pair{4, false}}) {
    SetState(w, state);
    EXPECT_EQ(w.Scope->Locked(), locked) << state;
  }
  // Closing the scope's frame switches it off.
  w.ScopeWindow->Execute();
  ASSERT_TRUE(w.Scope->Visible());
  // Posts the message to the window instead of calling a handler, so the effect comes only once
  // events are pumped.
  PostMessage(&w, WM_CHILDWINDOW, 0, LPARAM(cwcScope));
  EXPECT_TRUE(h.PumpUntil([&] { return w.Scope->State() == TFormScope::ssDisabled; }, 2000));
  EXPECT_FALSE(w.Scope->Visible());
  EXPECT_FALSE(w.ScopeWindow->Checked());
}

TEST(ViewRouting, WithLinkedScalesTheSecondFrameFollowsTheFirstFramesBox) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.WindowAddSecondView->Execute();
  ASSERT_EQ(w.ViewPorts.size(), 2u);
  auto *first = dynamic_cast<TFrameView *>(w.ViewPorts[0].get());
  auto *second = dynamic_cast<TFrameView *>(w.ViewPorts[1].get());
  // Both pointers are used below without another check, so the test ends here if either view port
  // is not a drawn frame.
  ASSERT_TRUE(first && second);
  w.actWindowLink->Execute();
  ASSERT_TRUE(w.actWindowLink->Checked());
  EXPECT_EQ(second->ScaleMode(), 3);
  // A new box on view port 0's plot (a zoom, a rescale) reaches the second view port.
  first->Plot()->SetPrimaryBoundBox({2, 7, -1, 5}); // x 2 to 7, y -1 to 5
  // Read back from the second frame, which was not touched itself; the values can only have come
  // over the link.
  const SFloatRect box = second->GetScreenBoundBox();
  EXPECT_DOUBLE_EQ(box.xFrom, 2);
  EXPECT_DOUBLE_EQ(box.xTo, 7);
  EXPECT_DOUBLE_EQ(box.yFrom, -1);
  EXPECT_DOUBLE_EQ(box.yTo, 5);
  // Unlinked, it keeps its own.
  w.actWindowLink->Execute();
  first->Plot()->SetPrimaryBoundBox({0, 0, 1, 1});
  // The first plot's new box has another right edge, so 7 shows that the second frame kept the box
  // from the time of the link.
  EXPECT_DOUBLE_EQ(second->GetScreenBoundBox().xTo, 7);
}

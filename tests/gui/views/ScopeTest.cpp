// The scope frame: the connection and its captions, the channel lists and subscriptions, the
// channel settings, the integrator and baseline windows with their markers, the actions, and the
// processing of received traces (read at arrival, processed once per channel per tick).
#include "ScopeFixture.h"

#include "components/SpinEdit.h"
#include "net/CommunicationInterface.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/PrintDialog.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace scopetest;

namespace {

std::vector<double> Constant(std::size_t n, double v) { return std::vector<double>(n, v); }

int32_t ItemInt(const std::vector<SDecodedItem> &items, int32_t tag) {
  for (const auto &i : items)
    if (i.Tag == tag)
      return i.Int();
  return -999;
}

} // namespace

TEST_F(Scope, ConnectingFillsTheChannelsAndSubscribes) {
  EXPECT_EQ(scope->Caption(), "Scope [disabled]");
  scope->SetActive(true);
  EXPECT_EQ(scope->Caption(), "Scope [waiting for the responce]");
  auto asks = Sent(tcpInfoAcqEngine);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(ItemInt(asks[0].Items, 0), 0);
  frames.clear();
  auto m = EngineMessage({"Re", "Im", "Aux"}, true, 7);
  scope->ProcessEngineBlock(*m);
  EXPECT_EQ(scope->Caption(), "Scope [connected]");
  EXPECT_EQ(scope->ComboChannel1->Items().Count(), 4);
  EXPECT_EQ(scope->ComboChannel1->Items()[0], "none");
  EXPECT_EQ(scope->ComboChannel2->Items()[3], "Aux");
  EXPECT_EQ(scope->ComboChannel1->ItemIndex(), 1);
  EXPECT_EQ(scope->ComboChannel2->ItemIndex(), 2);
  EXPECT_DOUBLE_EQ(scope->EditAverage->GetValue(), 7);
  const auto subs = Sent(tcpDataUpdateRequest);
  ASSERT_EQ(subs.size(), 2u);
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(ItemInt(subs[size_t(ch)].Items, 6), 40 + ch);
    const auto r = Nested(subs[size_t(ch)], 9);
    EXPECT_EQ(ItemInt(r, 0), 40 + ch);
    EXPECT_EQ(ItemInt(r, 2), 1);
    EXPECT_EQ(ItemInt(r, 3), ch);
  }
  const auto settings = Sent(tcpEditAcqEngine);
  ASSERT_EQ(settings.size(), 1u);
  ASSERT_EQ(settings[0].Items.size(), 4u);
  EXPECT_EQ(settings[0].Items[0].Bytes, "Re");
  EXPECT_EQ(ItemInt(Nested(settings[0], 4), 1), 0);
  EXPECT_EQ(settings[0].Items[2].Bytes, "Im");
}

TEST_F(Scope, AnEngineWithoutChannelsCancelsBoth) {
  scope->SetActive(true);
  frames.clear();
  auto m = EngineMessage({}, false);
  scope->ProcessEngineBlock(*m);
  EXPECT_EQ(scope->ComboChannel1->Items().Count(), 1);
  EXPECT_EQ(scope->ComboChannel1->ItemIndex(), 0);
  EXPECT_EQ(scope->ComboChannel2->ItemIndex(), 0);
  const auto subs = Sent(tcpDataUpdateRequest);
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(ItemInt(subs[0].Items, 7), 40);
  EXPECT_EQ(ItemInt(subs[1].Items, 7), 41);
  EXPECT_TRUE(Sent(tcpEditAcqEngine).empty());
  EXPECT_EQ(scope->State(), TFormScope::ssDisconnected);
}

TEST_F(Scope, ThePreferredChannelComesBackWhenTheEngineHasItAgain) {
  Connect({"Re"});
  EXPECT_EQ(scope->ComboChannel2->ItemIndex(), 0);
  EXPECT_EQ(scope->GetTrace(1)->CurrentSelection, 0);
  auto m = EngineMessage({"Re", "Im"}, true);
  scope->ProcessEngineBlock(*m);
  EXPECT_EQ(scope->ComboChannel2->ItemIndex(), 2);
}

TEST_F(Scope, TheTriggerEditsShowTheEditedValue) {
  Connect();
  struct Case {
    SSpinEdit *edited;
    double value;
  } cases[] = {{scope->EditTrig1, 4}, {scope->EditTrig2, 9}};
  for (const Case &c : cases) {
    frames.clear();
    c.edited->SetValue(c.value);
    scope->EditTrigValueModified(c.edited);
    EXPECT_DOUBLE_EQ(scope->EditTrig1->GetValue(), c.value);
    EXPECT_DOUBLE_EQ(scope->EditTrig2->GetValue(), c.value);
    const auto sent = Sent(tcpEditAcqEngine);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ItemInt(Nested(sent[0], 4), 1), int(c.value) - 1);
  }
}

TEST_F(Scope, FullRangeWindowOnlyWhenConnected) {
  scope->SetActive(true);
  const SFloatRect before = scope->Plot()->GetPrimaryBoundBox();
  scope->ButtonFullScaleClick(scope->ButtonFullScale);
  EXPECT_EQ(scope->Plot()->GetPrimaryBoundBox().yTo, before.yTo);
  auto m = EngineMessage({"Re"}, true);
  scope->ProcessEngineBlock(*m);
  SCompressionParameters limits(ptfFurtherValues);
  limits.FurtherValues[0] = -2;
  limits.FurtherValues[1] = 6;
  ASSERT_TRUE(Feed(Trace(40, livefeed::Ramp(100, 0, 0.01), 0, 1, limits)));
  scope->RedrawIfRequired();
  EXPECT_DOUBLE_EQ(scope->Marker(2).y, -2);
  EXPECT_DOUBLE_EQ(scope->Marker(3).y, 6);
  EXPECT_EQ(scope->State(), 3);
  scope->ButtonFullScaleClick(scope->ButtonFullScale);
  const SFloatRect box = scope->Plot()->GetScreenBoundBox(0);
  EXPECT_NEAR(box.yFrom, -2 - scope->Plot()->AutoScaleMargin * 8, 1e-9);
  EXPECT_NEAR(box.yTo, 6 + scope->Plot()->AutoScaleMargin * 8, 1e-9);
}

TEST_F(Scope, OffAndOnResubscribesAndStateZeroOnlyUpdatesTheAveraging) {
  Connect();
  scope->SetActive(false);
  auto cancels = Sent(tcpDataUpdateRequest);
  ASSERT_EQ(cancels.size(), 1u);
  ASSERT_EQ(cancels[0].Items.size(), 2u);
  EXPECT_EQ(cancels[0].Items[0].Int(), 40);
  EXPECT_EQ(cancels[0].Items[1].Int(), 41);
  EXPECT_FALSE(scope->Visible());
  frames.clear();
  auto m = EngineMessage({"Re", "Im"}, true, 12);
  scope->ProcessEngineBlock(*m);
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(scope->State(), TFormScope::ssDisabled);
  EXPECT_DOUBLE_EQ(scope->EditAverage->GetValue(), 12);
  Connect();
  scope->SetActive(true); // already on: nothing
  EXPECT_TRUE(frames.empty());
  EXPECT_TRUE(scope->Visible());
}

TEST_F(Scope, WindowMarkersFollowTheDecimation) {
  Connect();
  SCompressionParameters thinned(ptfThinning | (4u << 16));
  ASSERT_TRUE(Feed(Trace(40, livefeed::Ramp(400), 0, 1, thinned)));
  scope->SetBoxcarStart(100);
  scope->SetBoxcarWidth(50);
  EXPECT_DOUBLE_EQ(scope->Marker(0).x, 25);
  EXPECT_DOUBLE_EQ(scope->Marker(1).x, 37);
  EXPECT_EQ(scope->Marker(0).byIndex, 1);
  scope->SetBaselineMode(-1);
  EXPECT_TRUE(scope->btnNoBaseline->Down());
  EXPECT_FALSE(scope->Plot()->GetMarker(4).shown);
  scope->SetBaselineMode(1);
  EXPECT_TRUE(scope->Plot()->GetMarker(7).shown);
  // The edits' ranges follow the source length.
  EXPECT_DOUBLE_EQ(scope->EditIntFirst->MaxValue(), 400);
  EXPECT_DOUBLE_EQ(scope->EditIntWidth->MaxValue(), 399);
}

TEST_F(Scope, EditsAndButtonsSendTheirMessages) {
  Connect();
  struct Case {
    const char *what;
    std::function<void()> act;
    int32_t type, item, value;
  } cases[] = {
      {"integrator width", [&] { scope->EditIntWidth->SetValue(30); scope->ScopeProcParsModified(scope->EditIntWidth); }, tcpEditTPLEXPfile, 1, 30},
      {"baseline 2 first point", [&] { scope->EditBL2First->SetValue(12); scope->ScopeProcParsModified(scope->EditBL2First); }, tcpEditTPLEXPfile, 4, 12},
      {"first order baseline", [&] { scope->ButtonFirstOrder->SetDown(true); scope->ButtonBaselineClick(scope->ButtonFirstOrder); }, tcpEditTPLEXPfile, 6, 1},
      {"no baseline", [&] { scope->btnNoBaseline->SetDown(true); scope->ButtonBaselineClick(scope->btnNoBaseline); }, tcpEditTPLEXPfile, 6, -1},
      {"averaging", [&] { scope->EditAverage->SetValue(16); scope->AccumulationValueModified(scope->EditAverage); }, tcpEditAcqEngine, 5, 16},
  };
  for (const Case &c : cases) {
    frames.clear();
    c.act();
    const auto sent = Sent(c.type);
    ASSERT_EQ(sent.size(), 1u) << c.what;
    const auto items = c.type == tcpEditTPLEXPfile ? Nested(sent[0], 13) : sent[0].Items;
    EXPECT_EQ(ItemInt(items, c.item), c.value) << c.what;
  }
  // Full range integration: nothing before a trace; then the source count less one.
  frames.clear();
  scope->ButtonIntWindowClick(scope->ButtonIntWindow);
  EXPECT_TRUE(frames.empty());
  SCompressionParameters thinned(ptfThinning | (4u << 16));
  Feed(Trace(40, livefeed::Ramp(1000), 0, 1, thinned));
  scope->ButtonIntWindowClick(scope->ButtonIntWindow);
  const auto sent = Sent(tcpEditTPLEXPfile);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ItemInt(Nested(sent[0], 13), 0), 0);
  EXPECT_EQ(ItemInt(Nested(sent[0], 13), 1), 999);
  // Choosing "none" cancels that channel.
  frames.clear();
  scope->ComboChannel2->SetItemIndex(0);
  scope->ComboChannelChange(scope->ComboChannel2);
  ASSERT_EQ(Sent(tcpDataUpdateRequest).size(), 1u);
  EXPECT_EQ(ItemInt(Sent(tcpDataUpdateRequest)[0].Items, 7), 41);
}

TEST_F(Scope, ActionsSwitchPanelsAndModes) {
  Connect();
  scope->actBL->Execute();
  EXPECT_TRUE(scope->panBL->Visible());
  scope->actScopeOptions->Execute();
  EXPECT_FALSE(scope->panOptions->Visible());
  scope->actFFT->Execute();
  EXPECT_TRUE(scope->panFFT->Visible());
  EXPECT_TRUE(scope->FFTPanel);
  scope->actDPO->Execute();
  EXPECT_TRUE(scope->Plot()->DPO);
  scope->actMeasure->Execute();
  EXPECT_TRUE(scope->panMeasure->Visible());
  scope->rgMeasure->SetItemIndex(1);
  scope->actMeasure->Execute();
  EXPECT_EQ(scope->rgMeasure->ItemIndex(), 0);
  // Stored baseline: the next trace of each channel becomes a flat zero line.
  scope->actTRACE->Execute();
  EXPECT_TRUE(scope->StoredBaseline);
  Feed(Trace(40, livefeed::Ramp(64)));
  scope->RedrawIfRequired();
  for (uint32_t i = 0; i < 64; ++i)
    ASSERT_DOUBLE_EQ(scope->GetTrace(0)->Trace.y[i], 0.0);
  Feed(Trace(40, livefeed::Ramp(64, 1)));
  scope->RedrawIfRequired();
  EXPECT_DOUBLE_EQ(scope->GetTrace(0)->Trace.y[10], 1.0);
  // ABS off removes the magnitude trace.
  scope->actTRACE->Execute();
  scope->actAbs->Execute();
  Feed(Trace(40, Constant(8, 3)));
  Feed(Trace(41, Constant(8, 4)));
  scope->RedrawIfRequired();
  ASSERT_GE(scope->Plot()->TraceCount(), 3);
  EXPECT_DOUBLE_EQ(scope->GetTrace(2)->Trace.y[0], std::hypot(3.0 - 0, 4.0 - 0));
  scope->actAbs->Execute();
  EXPECT_FALSE(scope->Plot()->GetData(2).visible);
}

TEST_F(Scope, OptionsAndCloseCode) {
  options.SetIntValue(67, 3);
  options.SetColorValue(51, 0x123456);
  scope->ApplyOptions(SPrintOptions());
  EXPECT_EQ(scope->GetTrace(0)->Trace.penWidth, 3);
  EXPECT_EQ(scope->GetTrace(0)->Trace.color, TColor(0x123456));
  EXPECT_EQ(scope->Plot()->Color(), TColor(options.GetColorValue(56)));
  STCPIPOptions tcp;
  tcp.Host = "lab";
  scope->SetTCPIPOptions(tcp);
  struct MainStandIn : TForm {
    using TForm::TForm;
    void Dispatch(TMessage &m) override { posted.push_back(m); }
    std::vector<TMessage> posted;
  } main(nullptr);
  scope->MainWindow = &main;
  TCloseAction action = caFree;
  scope->FormClose(scope.get(), action);
  EXPECT_EQ(action, caHide);
  QApplication::processEvents();
  ASSERT_EQ(main.posted.size(), 1u);
  EXPECT_EQ(main.posted[0].LParam, 30);
}

TEST_F(Scope, ABurstKeepsOnlyTheNewestTraceOfEachChannel) {
  Connect();
  for (int k = 0; k < 10; ++k) {
    Feed(Trace(41, Constant(16, k)));
    Feed(Trace(40, Constant(16, 100 + k)));
  }
  EXPECT_EQ(scope->PendingCount(), 2);
  EXPECT_EQ(scope->DroppedTraces(), 18u);
  scope->RedrawIfRequired();
  EXPECT_EQ(scope->PendingCount(), 0);
  EXPECT_DOUBLE_EQ(scope->Plot()->GetData(0).y[0], 109);
  EXPECT_DOUBLE_EQ(scope->Plot()->GetData(1).y[0], 9);
  // Ids without a descriptor and unchosen channels are not taken.
  EXPECT_FALSE(Feed(Trace(45, Constant(4, 1))));
  scope->ComboChannel2->SetItemIndex(0);
  scope->ComboChannelChange(scope->ComboChannel2);
  EXPECT_FALSE(Feed(Trace(41, Constant(4, 1))));
  EXPECT_FALSE(Feed(Trace(40, Constant(4, 1)).substr(0, 60)));
}

TEST_F(Scope, TwoChannelSpectrumWaitsForTheSecondChannel) {
  Connect();
  scope->FFTStageClick(scope->btnFFTOn);
  const int before = scope->Plot()->TraceCount();
  std::vector<double> re(1000), im(1000);
  for (int i = 0; i < 1000; ++i) {
    re[size_t(i)] = std::cos(0.3 * i) * std::exp(-i / 300.0);
    im[size_t(i)] = std::sin(0.3 * i) * std::exp(-i / 300.0);
  }
  Feed(Trace(40, re));
  scope->RedrawIfRequired();
  EXPECT_EQ(scope->Plot()->TraceCount(), before);
  Feed(Trace(41, im));
  scope->RedrawIfRequired();
  EXPECT_EQ(scope->TransformCapacity(), 2048u);
  const SPlotTrace &s = scope->Plot()->GetData(0);
  ASSERT_EQ(s.count, 1000u);
  EXPECT_DOUBLE_EQ(s.x[500], 0.0);
  EXPECT_EQ(s.xUnit, "Hz");
  EXPECT_EQ(scope->Plot()->LabelX, "Frequency");
}

TEST_F(Scope, DataStageWindowsTheTrace) {
  Connect({"Re"});
  scope->FFTStageClick(scope->btnFFTData);
  scope->ApodizationWidth = 0.5;
  scope->TailChoice = 4;
  Feed(Trace(40, Constant(1000, 2)));
  scope->RedrawIfRequired();
  const SPlotTrace &t = scope->Plot()->GetData(0);
  ASSERT_EQ(t.count, 1000u);
  EXPECT_DOUBLE_EQ(t.y[499], 2.0);
  EXPECT_DOUBLE_EQ(t.y[500], 0.0);
  EXPECT_DOUBLE_EQ(t.y[999], 0.0);
}

// Windows and lengths that would read outside the arrays are kept inside them.
TEST_F(Scope, ProcessingStaysInsideTheTraces) {
  struct Case {
    const char *what;
    bool both, onlySecond;
    int32_t stage, first;
    double width;
    int window;
  } cases[] = {
      {"first beyond the trace", false, false, 2, 5000, 1.0, 1},
      {"width zero, tail of 15 %", false, false, 1, 0, 0.0, 1},
      {"only channel 2", false, true, 2, 0, 1.0, 0},
      {"two channels, first beyond", true, false, 2, 100000, 0.3, 1},
  };
  for (const Case &c : cases)
    for (int n = 1; n < 64; n += 7) {
      TearDown();
      SetUp();
      Connect({"Re", "Im"});
      if (!c.both) {
        TComboBox *off = c.onlySecond ? scope->ComboChannel1 : scope->ComboChannel2;
        off->SetItemIndex(0);
        scope->ComboChannelChange(off);
      }
      scope->FFTStageClick(c.stage == 2 ? scope->btnFFTOn : scope->btnFFTData);
      scope->ApodizationFirst = c.first;
      scope->ApodizationWidth = c.width;
      scope->Window = c.window;
      scope->rgMeasure->SetItemIndex(3);
      scope->actAbs->Execute();
      std::vector<double> y(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i)
        y[size_t(i)] = std::exp(-0.1 * (i - n / 2.0) * (i - n / 2.0));
      if (!c.onlySecond)
        Feed(Trace(40, y));
      if (c.both || c.onlySecond)
        Feed(Trace(41, y));
      scope->RedrawIfRequired();
      if (c.onlySecond && c.stage == 2 && n >= 2) {
        EXPECT_EQ(scope->GetTrace(0)->Trace.count, uint32_t(n)) << c.what;
      }
    }
}

TEST_F(Scope, PrintsItsPlotWithTheHeader) {
  Connect({"Re"});
  Feed(Trace(40, livefeed::Ramp(200)));
  scope->RedrawIfRequired();
  const std::string pdf = (std::filesystem::temp_directory_path() / ("corvane-scope-print-" + std::to_string(::getpid()) + ".pdf")).string();
  std::filesystem::remove(pdf);
  TPrintDialog::SetHook([&](TPrintDialog &d) {
    d.FileName = pdf;
    return true;
  });
  scope->actPrint->Execute();
  TPrintDialog::SetHook({});
  ASSERT_TRUE(std::filesystem::exists(pdf));
  std::string text;
  if (FILE *p = popen(("pdftotext '" + pdf + "' -").c_str(), "r")) {
    char buf[512];
    while (size_t k = fread(buf, 1, sizeof buf, p))
      text.append(buf, k);
    pclose(p);
  }
  EXPECT_NE(text.find("Corvane"), std::string::npos) << text;
  std::filesystem::remove(pdf);
}

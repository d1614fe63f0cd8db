// links: corvane_gui
// The live data views at run rates. Goals:
// - TickLiveRun: a 50 ms refresh tick, 20 updates/s of 4 x 16384-point float traces (the scope's
//   two channels with stored baseline, 15 % tail, 30 degree phase, Hamming, x2 zero fill, FFT
//   and ABS; two view-port traces), paced in real time: cpu_cores (getrusage over wall time)
//   under 1, p95_ms (an update's arrival to the end of the tick that drew it) under 100.
// - TickBurst: the same at 200 updates/s: rss_growth_mb and max_pending stay flat (at most 2
//   pending traces), max_age_ticks (the oldest trace drawn, in ticks) at most 2.
// - TickTenTraces: 10 view-port traces of 1e4 points taken and redrawn per tick: under 16 ms, and
//   x_reference (its time over ReadPlotTrace plus a bare SPlot1D redraw of the same traces, in
//   the same run) within 1.5.
// - SliceMove: a slice move on a local 4096 x 256 x 16 stream: under 16 ms.
// - SliceKind8Growth: kind-8 appends up to 1e6 and 1e7 points: reported.
// - TickFrameOpen: each frame created and filled with its first data: under 100 ms.
// CORVANE_BENCH_SECONDS sets the paced runs' length (default 6; 60 for the full figure).
#include "LiveUpdate.h"
#include "SecondsPerCall.h"
#include "components/TrackBar.h"
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "core/PlotTraceStream.h"
#include "experiment/Variable.h"
#include "gui/views/FormScope.h"
#include "gui/views/frameview.h"
#include "options/OptionsStore.h"
#include "streams/DataStream.h"
#include "streams/DataTransfer.h"

#include <QApplication>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "OffscreenMain.h"

namespace {

using clk = std::chrono::steady_clock;

// Length of a paced run in seconds, 6 when the variable is unset. atof gives 0 for text that is
// not a number, and the clamp lifts that, or a value such as 0.2, to 1.
double PacedSeconds() {
  const char *s = std::getenv("CORVANE_BENCH_SECONDS");
  return s ? std::max(1.0, std::atof(s)) : 6.0;
}

// User plus system time of all the process's threads, so a difference of two readings over wall
// time can exceed 1 when several threads are busy.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The second field of statm is the resident size in pages, hence the page size factor: 25600 pages
// of 4096 bytes give 100. If the file cannot be read, the result is 0.
double RssMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Delivers an update by calling the frame's entry directly, with no socket between. The record
// header is parsed from the front of the payload, and the entry gets the whole payload plus the
// header's size, so the payload must hold at least kRecordSize bytes.
template <class W, class F> bool Feed(W &w, F entry, const std::string &payload) {
  SDataTransferRequest h;
  h.ReadRecord(payload.data(), payload.size());
  return (w.*entry)(h, payload, SDataTransferRequest::kRecordSize);
}

struct SLiveScene {
  // Declared before host, so it is destroyed after it: the scope keeps working with a pointer to
  // these options.
  SOptionsStore options;
  std::unique_ptr<TWinControl> host;
  TFormScope *scope;
  TFrameView *view;
  SStreamList streams;
  SLiveScene() : host(std::make_unique<TWinControl>(nullptr)) {
    host->SetBounds(0, 0, 1400, 500);
    scope = new TFormScope(host.get(), &options);
    scope->SetParent(host.get());
    scope->SetAlign(alLeft);
    scope->SetWidth(700);
    // The callback owns the message it is handed. Nothing answers here, so it only frees the
    // block; otherwise each request would leak and show up in rss_growth_mb.
    scope->Sender = [](STCPIPSerialBlock *m) { delete m; };
    view = new TFrameView(host.get(), 0);
    view->SetParent(host.get());
    view->SetAlign(alClient);
    view->Sender = [](STCPIPSerialBlock *m) { delete m; };
    host->Widget()->show();
    // Two channels chosen, the processing of the goal.
    SVirtualAcquisitionEngine e;
    e.AddChannel(SDataChannel("Re", 0));
    e.AddChannel(SDataChannel("Im", 1));
    e.enabled = 1;
    // The channel choice reaches the scope as a serialized engine message, through
    // ProcessEngineBlock, rather than by setting its fields. The block is finalized before the
    // scope reads it.
    STCPIPSerialBlock m(tcpInfoAcqEngine);
    e.Serialize(m, false);
    m.Finalize();
    scope->SetActive(true);
    scope->ProcessEngineBlock(m);
    scope->actTRACE->Execute();
    scope->actAbs->Execute();
    scope->FFTStageClick(scope->btnFFTOn);
    scope->TailChoice = 3;
    // The phase is held in radians: 30 degrees become about 0.524.
    scope->Phase = 30 * M_PI / 180;
    scope->Window = 1;
    scope->cbZeroFill->SetItemIndex(1);
    // Two live view-port traces.
    for (int i = 0; i < 2; ++i)
      streams.push_back(std::make_unique<SDataStream>());
    view->SetTraceSource("Run", &streams, 0, true);
    // Lets Qt handle the pending show and layout events now, so that they do not fall into the
    // first measured tick.
    QApplication::processEvents();
  }
  // Redraws both frames, then runs the event loop so that paint events posted by the redraws are
  // handled inside the tick. The latencies PacedRun takes afterwards therefore include the
  // painting.
  void Tick() {
    scope->RedrawIfRequired();
    view->RedrawIfRequired();
    QApplication::processEvents();
  }
};

// Real-time pacing: `rate` updates per second, 50 ms ticks.
void PacedRun(benchmark::State &state, int rate) {
  SLiveScene s;
  const uint32_t n = 16384;
  // Eight variants of each of the four traces, shifted by 0.1 from one to the next, so successive
  // updates differ. They are built before the clock starts, which keeps their cost out of
  // cpu_cores. The view's payloads carry the sequence numbers of its slots, so the scene must have
  // set its trace source first.
  std::vector<std::string> payloads[4];
  for (int k = 0; k < 8; ++k) {
    payloads[0].push_back(Update(40, 0, 1, n, 0.1 * k));
    payloads[1].push_back(Update(41, 0, 1, n, 0.1 * k + 1));
    payloads[2].push_back(Update(0, s.view->Trace(0).Slot.Sequence, 16, n, 0.1 * k));
    payloads[3].push_back(Update(1, s.view->Trace(1).Slot.Sequence, 16, n, 0.1 * k + 2));
  }
  std::vector<double> latencies;
  int maxPending = 0;
  double maxAge = 0;
  double rssStart = 0, rssEnd = 0, cores = 0;
  for (auto _ : state) {
    const double seconds = PacedSeconds();
    const auto start = clk::now();
    const double cpu0 = CpuSeconds();
    rssStart = RssMb();
    const auto tick = std::chrono::milliseconds(50);
    // Whole microseconds between updates: 50000 at 20 per second, 5000 at 200. The rate must not
    // be 0.
    const auto updateStep = std::chrono::microseconds(1000000 / rate);
    auto nextTick = start + tick, nextUpdate = start;
    std::vector<clk::time_point> waiting; // arrival times not yet drawn
    long k = 0;
    // Each pass does one thing: feed a due update, else run a due tick, else sleep. Updates come
    // first, so at 20 per second the update due at 50 ms is fed just before the tick due at 50 ms,
    // which then has two arrivals waiting, one about 50 ms old and one new.
    while (clk::now() - start < std::chrono::duration<double>(seconds)) {
      const auto now = clk::now();
      if (now >= nextUpdate) {
        for (int c = 0; c < 4; ++c) {
          const std::string &p = payloads[c][size_t(k % 8)];
          if (c < 2)
            Feed(*s.scope, &TFormScope::ProcessTrace, p);
          else
            Feed(*s.view, &TFrameView::ProcessDataBlock, p);
        }
        ++k;
        // One arrival stands for all four traces. The time was taken before feeding them, so the
        // latency includes the cost of taking the data in.
        waiting.push_back(now);
        // Advances from the planned time, not from now, so a late loop catches up and the average
        // rate holds. nextTick does the same.
        nextUpdate += updateStep;
        maxPending = std::max(maxPending, s.scope->PendingCount());
      } else if (now >= nextTick) {
        s.Tick();
        const auto done = clk::now();
        for (const auto &t : waiting) {
          // Each arrival since the last tick counts up to the end of this one. Dividing seconds by
          // 0.05 gives the age in ticks: 60 ms is 1.2.
          latencies.push_back(std::chrono::duration<double, std::milli>(done - t).count());
          maxAge = std::max(maxAge, std::chrono::duration<double>(done - t).count() / 0.05);
        }
        waiting.clear();
        nextTick += tick;
      } else {
        std::this_thread::sleep_until(std::min(nextTick, nextUpdate));
      }
    }
    // Wall time is read again because the last pass may run past the planned length. 3 s of CPU
    // time over 6 s of wall time is 0.5 cores.
    const double wall = std::chrono::duration<double>(clk::now() - start).count();
    cores = (CpuSeconds() - cpu0) / wall;
    rssEnd = RssMb();
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["cpu_cores"] = cores;
  // Integer arithmetic keeps the index below the size: 120 latencies give index 114, the 115th
  // smallest.
  state.counters["p95_ms"] = latencies.empty() ? 0 : latencies[latencies.size() * 95 / 100];
  state.counters["max_pending"] = maxPending;
  state.counters["max_age_ticks"] = maxAge;
  state.counters["rss_growth_mb"] = rssEnd - rssStart;
}

void TickLiveRun(benchmark::State &state) { PacedRun(state, 20); }
// One iteration, because PacedRun sets its own length; the library would otherwise choose how
// often to repeat the whole run.
BENCHMARK(TickLiveRun)->Iterations(1)->Unit(benchmark::kSecond);

void TickBurst(benchmark::State &state) { PacedRun(state, 200); }
BENCHMARK(TickBurst)->Iterations(1)->Unit(benchmark::kSecond);

void TickTenTraces(benchmark::State &state) {
  SLiveScene s;
  SStreamList ten;
  for (int i = 0; i < 10; ++i)
    ten.push_back(std::make_unique<SDataStream>());
  s.view->SetTraceSource("Ten", &ten, 0, true);
  for (int i = 2; i < 10; ++i)
    s.view->ToggleStream(i);
  // Built after the source and the toggles are set, since each payload carries the sequence number
  // its trace slot has at that point.
  std::vector<std::string> payloads;
  for (int i = 0; i < 10; ++i)
    payloads.push_back(Update(i, s.view->Trace(i).Slot.Sequence, 16, 10000, i));
  // Ten updates, then one redraw. Neither this nor the reference runs the event loop, so the ratio
  // compares taking in and drawing alone.
  auto own = [&] {
    for (const std::string &p : payloads)
      Feed(*s.view, &TFrameView::ProcessDataBlock, p);
    s.view->RedrawIfRequired();
  };
  for (auto _ : state)
    own();
  // The reference: the reader and a bare plot of the same size drawing the same traces.
  SBarePlot bare(s.view->Plot()->Width(), s.view->Plot()->Height());
  // Kept outside the lambda, so the reference reads into the same ten trace objects on each call.
  std::vector<SPlotTraceWithAllocate> traces(10);
  auto reference = [&] {
    for (int i = 0; i < 10; ++i) {
      ReadUpdateTrace(payloads[size_t(i)], traces[size_t(i)]);
      traces[size_t(i)].visible = true;
      bare.plot->SetData(traces[size_t(i)], i);
    }
    bare.plot->DrawAll(true);
  };
  // The counters come from these two timings, not from the library's loop above. 12 ms against 10
  // ms would give x_reference 1.2.
  const double a = SecondsPerCall(own), b = SecondsPerCall(reference);
  state.counters["ms"] = a * 1e3;
  state.counters["reference_ms"] = b * 1e3;
  state.counters["x_reference"] = a / b;
}
BENCHMARK(TickTenTraces)->Unit(benchmark::kMillisecond);

// A local stream of the given dims (float), one variable bound to each dimension.
struct SLocalStream {
  SStreamList streams;
  // Owns the variables that the header's axes point to. Moving a unique_ptr in here leaves the
  // variable at its address, so the raw pointers taken before the move stay valid.
  std::vector<std::unique_ptr<SVariable>> vars;
  explicit SLocalStream(std::vector<uint32_t> dims) {
    SDataHeader h;
    h.name = "sig";
    h.unit = "V";
    h.rank = uint32_t(dims.size());
    h.dimAxis = {4, 4, 4, 4};
    // The first dimension runs fastest: 4096 x 256 x 16 gives strides 1, 4096 and 1048576, and the
    // final product, 16777216, is the total number of points. The product must fit in 32 bits.
    uint32_t stride = 1;
    for (std::size_t d = 0; d < dims.size(); ++d) {
      h.dims[d] = dims[d];
      h.dimAxis[d] = uint32_t(d);
      h.strides[d] = stride;
      stride *= dims[d];
      auto v = std::make_unique<SVariable>("v" + std::to_string(d));
      v->values.resize(dims[d]);
      for (uint32_t i = 0; i < dims[d]; ++i)
        v->values[i] = i;
      h.axes.push_back(SAxisDefinition{v.get(), nullptr, int32_t(d)});
      vars.push_back(std::move(v));
    }
    h.total = stride;
    h.traceLength = dims[0];
    auto s = std::make_unique<SDataStream>();
    s->AssignHeader(h);
    s->SetLayout(stride, SDataStream::kFloat);
    s->AllocateMemory(true);
    s->AllocateBuffers(dims[0], true);
    // Set by hand, as no acquisition fills this stream.
    s->dataValid = 1;
    s->scans = 1;
    streams.push_back(std::move(s));
  }
};

void SliceMove(benchmark::State &state) {
  // Declared before host, so the streams and variables outlive the window that shows them.
  SLocalStream local({4096, 256, 16});
  TWinControl host(nullptr);
  host.SetBounds(0, 0, 800, 500);
  auto *view = new TFrameView(&host, -1);
  view->SetParent(&host);
  host.Widget()->show();
  view->SetTraceSource("Local", &local.streams, 0, false);
  int p = 0;
  for (auto _ : state) {
    // 7 and 256 share no factor, so p visits all 256 positions before repeating (7, 14, ... 252,
    // 3, ...) and each iteration really moves the slice.
    p = (p + 7) % 256;
    view->TrackBars[0]->SetPos(view->TrackBars[0]->Max() - p);
    view->TrackBarChange(view->TrackBars[0], 0);
  }
}
BENCHMARK(SliceMove)->Unit(benchmark::kMillisecond);

void SliceKind8Growth(benchmark::State &state) {
  const int64_t target = state.range(0);
  const uint32_t chunk = 100000;
  double perAppend = 0;
  for (auto _ : state) {
    TWinControl host(nullptr);
    host.SetBounds(0, 0, 800, 500);
    auto *view = new TFrameView(&host, 0);
    view->SetParent(&host);
    view->Sender = [](STCPIPSerialBlock *m) { delete m; };
    host.Widget()->show();
    SStreamList one;
    one.push_back(std::make_unique<SDataStream>());
    view->SetTraceSource("Run", &one, 0, true);
    view->SetBufferSelection(TFrameView::bkContinuous);
    view->SetViewMode(TFrameView::vmRun, &one);
    // The sequence number is read only after source, buffer selection and view mode are set. The
    // same payload is then appended again and again.
    const std::string p = Update(0, view->Trace(0).Slot.Sequence, 8, chunk, 0);
    const auto t0 = clk::now();
    long appends = 0;
    // Runs until the trace's own count reaches the target, so it relies on the view taking in each
    // append. With 100000 points added each time, 1e6 takes 10 rounds and 1e7 takes 100.
    while (int64_t(view->Trace(0).count) < target) {
      Feed(*view, &TFrameView::ProcessDataBlock, p);
      view->RedrawIfRequired();
      ++appends;
    }
    // A mean over the whole growth, in which early appends meet a short trace and late ones a long
    // trace.
    perAppend = std::chrono::duration<double, std::milli>(clk::now() - t0).count() / double(appends);
  }
  state.counters["ms_per_append_and_draw"] = perAppend;
}
BENCHMARK(SliceKind8Growth)->Arg(1000000)->Arg(10000000)->Iterations(1)->Unit(benchmark::kSecond);

void TickFrameOpen(benchmark::State &state) {
  SOptionsStore options;
  const std::string scopeTrace = Update(40, 0, 1, 16384, 0);
  double viewMs = 0, scopeMs = 0;
  for (auto _ : state) {
    TWinControl host(nullptr);
    host.SetBounds(0, 0, 800, 500);
    host.Widget()->show();
    // The clock starts after the host is shown, so creating the window is not counted. Both
    // figures are overwritten in each iteration, and the counters report the last one.
    auto t0 = clk::now();
    auto *view = new TFrameView(&host, 0);
    view->SetParent(&host);
    view->Sender = [](STCPIPSerialBlock *m) { delete m; };
    SStreamList one;
    one.push_back(std::make_unique<SDataStream>());
    view->SetTraceSource("Run", &one, 0, true);
    // This payload needs the sequence number of the view just created, so it is built inside the
    // timed part, unlike the scope's, which is ready before the loop.
    Feed(*view, &TFrameView::ProcessDataBlock, Update(0, view->Trace(0).Slot.Sequence, 16, 16384, 0));
    view->RedrawIfRequired();
    QApplication::processEvents();
    viewMs = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
    // Restarted for the scope, whose time includes building and serializing the engine message.
    t0 = clk::now();
    auto *scope = new TFormScope(&host, &options);
    scope->SetParent(&host);
    scope->Sender = [](STCPIPSerialBlock *m) { delete m; };
    SVirtualAcquisitionEngine e;
    e.AddChannel(SDataChannel("Re", 0));
    e.enabled = 1;
    STCPIPSerialBlock m(tcpInfoAcqEngine);
    e.Serialize(m, false);
    m.Finalize();
    scope->SetActive(true);
    scope->ProcessEngineBlock(m);
    Feed(*scope, &TFormScope::ProcessTrace, scopeTrace);
    scope->RedrawIfRequired();
    QApplication::processEvents();
    scopeMs = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
  }
  state.counters["view_ms"] = viewMs;
  state.counters["scope_ms"] = scopeMs;
}
BENCHMARK(TickFrameOpen)->Unit(benchmark::kMillisecond);

} // namespace

// Qt needs its application object before any widget is created, so the run goes through this
// helper instead of BENCHMARK_MAIN.
int main(int argc, char **argv) { return RunOffscreenBenchmarks(argc, argv); }

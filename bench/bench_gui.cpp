// links: corvane_gui
// The main window: from the constructor to the first paint with the simulated configuration
// applied, goal under 100 ms and x_engine (its time over the engine's own load of the same
// configuration, in the same run) within 2; 200 log lines in one pump run with the log file
// on, goal under 100 ms and x_plain (over appending the same lines to a bare QPlainTextEdit and
// a file) within 3; one queue update of 1000 jobs from the engine, from the message to the
// rebuilt queue list, goal under 16 ms and x_bare (over reading the same message into a bare
// queue copy) within 3.
// Live data in view port 0: ViewPortUpdate/4096 and /65536, one update from the GUI client's
// queue through the interpreter into view port 0's trace, x_read (over ReadPlotTrace of the same
// bytes) within 1.5; ViewPortRedraw/4096, the same update to the finished redraw, goal under
// 16 ms and x_bare (over ReadPlotTrace and a bare SPlot1D redraw of the trace) within 1.5.
// The remote file browser: a folder of 2000 configurations listed through the in-process engine
// into the tree, goal under 500 ms and x_engine (over the engine's listing of the same folder
// alone) within 2. The data list: one page painted with 10000 entries held, goal under 16 ms and
// x_text (over one bare QPainter::drawText per shown entry on the same area) within 3.
// The open dialog's preview: a 1 MB header shown on the "Summary" page, goal under 100 ms and
// x_read (over reading the same file into a string and splitting its lines) within 3.
#include "LiveUpdate.h"
#include "SecondsPerCall.h"
#include "components/Plot1D.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "experiment/Job.h"
#include "core/FTPDir.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/DataInfoFrame.h"
#include "gui/shell/DataListBox.h"
#include "gui/shell/FTPBrowser.h"
#include "gui/shell/GUIClient.h"
#include "gui/views/frameview.h"
#include "net/ClientInterface.h"
#include "net/Server.h"
#include "options/OptionsStore.h"
#include "platform/vcl/ListBox.h"
#include "platform/win/Windows.h"
#include "streams/DataStream.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <string>

#include "OffscreenMain.h"

namespace {

std::filesystem::path Work() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("corvane-bench-gui-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string OptionsFile(bool logFile) {
  const std::string name = (Work() / (logFile ? "log.ini" : "start.ini")).string();
  SOptionsStore o;
  const std::string examples = CORVANE_SOURCE_DIR "/examples";
  for (int folder : {1, 2, 5, 6})
    o.SetStringValue(folder, examples);
  o.SetStringValue(4, (Work() / "data").string());
  o.SetIntValue(115, 0);
  o.SetIntValue(88, logFile ? 1 : 2);
  o.AddToFileList(11, "xband.cfg");
  o.SetBoolValue(168, logFile);
  o.SetBoolValue(169, true);
  o.SetStringValue(165, (Work() / "client.log").string());
  o.SetStringValue(166, (Work() / "server.log").string());
  o.SaveOptions(name);
  return name;
}

// The window built, the configuration applied and the first picture painted.
void OpenWindow(const std::string &options) {
  TFormCorvane w(nullptr, {"-I" + options}, (Work() / "corvane").string());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (w.SpecImage.ConfigName.empty() && std::chrono::steady_clock::now() < end)
    w.ProcessMessages();
  benchmark::DoNotOptimize(w.Widget()->grab());
}

// The engine alone loading the same configuration for an in-process client.
void EngineLoad() {
  SServer engine(nullptr, GetPrivateTempFolder(), 1);
  engine.ConfigFolder = engine.TemplateFolder = engine.PatternFolder = CORVANE_SOURCE_DIR "/examples";
  SClientInterface client;
  client.SetPeer(&engine);
  engine.SetPeer(&client);
  auto *b = new STCPIPSerialBlock(tcpLoadCFGCFPfile);
  b->Pack({SSerialBlock(0, int32_t(512)), SSerialBlock(1, std::string("xband.cfg"))});
  b->Finalize();
  client.Send(b);
  while (SDataBlock *r = client.PopIncoming())
    delete r;
  engine.SetPeer(nullptr);
}

void BM_MainWindowStart(benchmark::State &state) {
  const std::string options = OptionsFile(false);
  for (auto _ : state)
    OpenWindow(options);
  const double own = SecondsPerCall([&] { OpenWindow(options); });
  const double engine = SecondsPerCall(EngineLoad);
  state.counters["start_ms"] = own * 1e3;
  state.counters["engine_ms"] = engine * 1e3;
  state.counters["x_engine"] = own / engine;
}
BENCHMARK(BM_MainWindowStart)->Unit(benchmark::kMillisecond);

void BM_LogLinesInOneTick(benchmark::State &state) {
  const std::string options = OptionsFile(true);
  TFormCorvane w(nullptr, {"-I" + options}, (Work() / "corvane").string());
  w.ProcessMessages();
  auto lines = [&] {
    for (int i = 0; i < 200; ++i)
      w.Client->Post("Bench", mlNotice, "line %d of the log, as long as a usual line of the engine is", i);
    w.ProcessMessages();
    if (w.LogList->Lines().Count() > 20000)
      w.LogList->Lines().Clear();
  };
  for (auto _ : state)
    lines();
  QPlainTextEdit plain;
  const std::string file = (Work() / "plain.log").string();
  auto bare = [&] {
    std::FILE *f = std::fopen(file.c_str(), "a");
    char text[128];
    for (int i = 0; i < 200; ++i) {
      std::snprintf(text, sizeof text, "N Bench: line %d of the log, as long as a usual line of the engine is", i);
      if (f) {
        std::fputs(text, f);
        std::fputc('\n', f);
        std::fflush(f);
      }
      plain.appendPlainText(QString::fromUtf8(text));
    }
    if (f)
      std::fclose(f);
    if (plain.blockCount() > 20000)
      plain.clear();
  };
  const double own = SecondsPerCall(lines);
  const double reference = SecondsPerCall(bare);
  state.counters["tick_ms"] = own * 1e3;
  state.counters["plain_ms"] = reference * 1e3;
  state.counters["x_plain"] = own / reference;
}
BENCHMARK(BM_LogLinesInOneTick)->Unit(benchmark::kMillisecond);

// The window with view port 0 showing one live stream, and an update of n points for its trace.
struct SLiveWindow {
  std::unique_ptr<TFormCorvane> w;
  TFrameView *view = nullptr;
  SStreamList streams;
  std::string payload;
  explicit SLiveWindow(uint32_t n) {
    w = std::make_unique<TFormCorvane>(nullptr, std::vector<std::string>{"-I" + OptionsFile(true)},
                                       (Work() / "corvane").string());
    w->Widget()->show();
    w->ProcessMessages();
    view = dynamic_cast<TFrameView *>(w->ViewPorts.at(0).get());
    streams.push_back(std::make_unique<SDataStream>());
    view->SetTraceSource("Run", &streams, 0, true);
    view->SetViewMode(TFrameView::vmRun, &streams);
    QApplication::processEvents();
    payload = Update(view->Trace(0).RequestId, view->Trace(0).Slot.Sequence, TFrameView::bkArray, n, 0.3);
  }
  // Queued as the client's reader queues it, popped and interpreted as the pump does. The bytes
  // move into the block and back, so that no copy the reader would not make is timed.
  void Deliver() {
    auto *b = new SDataBlock(tcpDataUpdate);
    b->Payload = std::move(payload);
    w->Client->PushIncoming(b);
    std::unique_ptr<SDataBlock> popped(w->Client->PopIncoming());
    w->ProcessBlock(*popped);
    payload = std::move(popped->Payload);
  }
};

void BM_ViewPortUpdate(benchmark::State &state) {
  SLiveWindow s(uint32_t(state.range(0)));
  for (auto _ : state)
    s.Deliver();
  SPlotTraceWithAllocate trace;
  auto read = [&] { ReadUpdateTrace(s.payload, trace); };
  const double own = SecondsPerCall([&] { s.Deliver(); }), reference = SecondsPerCall(read);
  if (!s.view->Trace(0).HasData)
    state.SkipWithError("the update did not reach view port 0");
  state.counters["update_us"] = own * 1e6;
  state.counters["read_us"] = reference * 1e6;
  state.counters["x_read"] = own / reference;
}
BENCHMARK(BM_ViewPortUpdate)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_ViewPortRedraw(benchmark::State &state) {
  SLiveWindow s(uint32_t(state.range(0)));
  auto own = [&] {
    s.Deliver();
    s.view->RedrawIfRequired();
  };
  for (auto _ : state)
    own();
  // The reference: the reader and a bare plot of view port 0's plot size drawing the trace as
  // the view port draws it (the options' line width and symbols).
  SBarePlot bare(s.view->Plot()->Width(), s.view->Plot()->Height());
  SPlotTraceWithAllocate trace;
  const SPlotTrace &shown = s.view->Plot()->GetData(0);
  trace.style = shown.style;
  trace.penWidth = shown.penWidth;
  trace.symbolSize = shown.symbolSize;
  trace.color = shown.color;
  auto reference = [&] {
    ReadUpdateTrace(s.payload, trace);
    trace.visible = true;
    bare.plot->SetData(trace, 0);
    bare.plot->DrawAll(true);
  };
  const double a = SecondsPerCall(own), b = SecondsPerCall(reference);
  state.counters["redraw_ms"] = a * 1e3;
  state.counters["bare_ms"] = b * 1e3;
  state.counters["x_bare"] = a / b;
}
BENCHMARK(BM_ViewPortRedraw)->Arg(4096)->Unit(benchmark::kMillisecond);

// The engine's queue message of 1000 jobs of the field sweep: the count, then every job whole.
std::unique_ptr<STCPIPSerialBlock> ThousandJobs() {
  SJob job;
  job.experiment = std::make_unique<SExperiment>();
  job.experiment->Load(CORVANE_SOURCE_DIR "/examples/fieldsweep.exp", false);
  job.startRule = SJob::kStartAtTime;
  job.startTime = 1900000000;
  std::vector<SSerialBlock> items{SSerialBlock(1, int32_t(1000))};
  for (int i = 0; i < 1000; ++i) {
    SSerialBlock nested(0);
    job.Write(nested, false);
    items.push_back(std::move(nested));
  }
  auto b = std::make_unique<STCPIPSerialBlock>(tcpEditBatch);
  b->Pack(items);
  b->Finalize();
  return b;
}

void BM_QueueOfAThousandJobs(benchmark::State &state) {
  const std::string options = OptionsFile(false);
  TFormCorvane w(nullptr, {"-I" + options}, (Work() / "corvane").string());
  w.ProcessMessages();
  const std::unique_ptr<STCPIPSerialBlock> message = ThousandJobs();
  auto window = [&] { w.ProcessBlock(*message); };
  for (auto _ : state)
    window();
  if (w.ListBoxQueue->Items().Count() != 1000)
    state.SkipWithError("the queue list does not show the 1000 jobs");
  auto bare = [&] {
    SJobList queue;
    STCPIPSerialBlock copy(static_cast<const SDataBlock &>(*message));
    queue.Read(copy);
    benchmark::DoNotOptimize(queue.GetCount());
  };
  const double own = SecondsPerCall(window);
  const double reference = SecondsPerCall(bare);
  state.counters["update_ms"] = own * 1e3;
  state.counters["bare_ms"] = reference * 1e3;
  state.counters["x_bare"] = own / reference;
}
BENCHMARK(BM_QueueOfAThousandJobs)->Unit(benchmark::kMillisecond);

// The field sweep's header with a [text] section that makes it 1 MB.
std::string MegabyteHeader() {
  const std::filesystem::path file = Work() / "big.exp";
  if (!std::filesystem::exists(file)) {
    std::ifstream in(CORVANE_SOURCE_DIR "/examples/fieldsweep.exp");
    std::string header((std::istreambuf_iterator<char>(in)), {});
    std::string text = "\n[text]\n";
    for (int i = 0; text.size() < 1024 * 1024; ++i)
      text += "line " + std::to_string(i) + " of a long description of the sample, its tube and the cavity\n";
    const std::size_t at = header.find("[sweep]");
    header.insert(at == std::string::npos ? header.size() : at, text);
    std::ofstream(file) << header;
  }
  return file.string();
}

void BM_PreviewOfAMegabyteHeader(benchmark::State &state) {
  const std::string file = MegabyteHeader();
  TFrameDataInfo frame(nullptr, SDataInfoPlotOptions{});
  frame.Widget()->resize(276, 400);
  auto preview = [&] { frame.SetFile(file); };
  for (auto _ : state)
    preview();
  auto bare = [&] {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
      lines.push_back(text.substr(from, at - from));
    benchmark::DoNotOptimize(lines.size());
  };
  const double own = SecondsPerCall(preview);
  const double reference = SecondsPerCall(bare);
  state.counters["preview_ms"] = own * 1e3;
  state.counters["read_ms"] = reference * 1e3;
  state.counters["x_read"] = own / reference;
}
BENCHMARK(BM_PreviewOfAMegabyteHeader)->Unit(benchmark::kMillisecond);

// A configuration folder of 2000 files, each with its display name.
std::string ConfigFolderOf2000() {
  const std::filesystem::path dir = Work() / "configs";
  if (!std::filesystem::exists(dir)) {
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 2000; ++i) {
      const std::string n = std::to_string(10000 + i).substr(1);
      std::ofstream(dir / ("config" + n + ".cfg")) << "[spectrometer]\nconfigname=Configuration " << n << "\n";
    }
  }
  return dir.string();
}

void BM_BrowserListing(benchmark::State &state) {
  SServer engine(nullptr, GetPrivateTempFolder(), 1);
  engine.ConfigFolder = engine.TemplateFolder = engine.PatternFolder = ConfigFolderOf2000();
  // The engine's own client, as the main window's; the browser's link answers go to their sender.
  SClientInterface client;
  client.SetPeer(&engine);
  engine.SetPeer(&client);
  TSimpleFTPBrowser browser(nullptr);
  STCPIPOptions o;
  o.Peer = &engine;
  browser.SetTCPIPOptions(o);
  auto own = [&] { browser.FormShow(&browser); };
  for (auto _ : state)
    own();
  if (browser.TreeView->Roots().size() != 2000)
    state.SkipWithError(("the tree shows " + std::to_string(browser.TreeView->Roots().size()) + " of the 2000 files").c_str());
  // The reference: the same request answered by the engine into a bare link.
  int32_t tag = 0;
  auto listing = [&] {
    auto *request = new STCPIPSerialBlock(tcpFTPdir_request, 0, int32_t(0), 1, std::string());
    request->SetRequestTag(++tag);
    client.Send(request);
    std::unique_ptr<SDataBlock> reply(client.PopIncoming());
    benchmark::DoNotOptimize(reply.get());
  };
  const double a = SecondsPerCall(own), b = SecondsPerCall(listing);
  state.counters["list_ms"] = a * 1e3;
  state.counters["engine_ms"] = b * 1e3;
  state.counters["x_engine"] = a / b;
  engine.SetPeer(nullptr);
}
BENCHMARK(BM_BrowserListing)->Unit(benchmark::kMillisecond);

void BM_DataListPage(benchmark::State &state) {
  TDataListBox list(nullptr);
  list.SetBounds(0, 0, 240, 244);
  list.SetColorCount(3);
  for (int i = 0; i < 10000; ++i) {
    SDataListItem e;
    e.Name = "Field sweep::" + std::to_string(i + 1); // as the buffer names a file loaded again
    e.FileName = "sweep" + std::to_string(i + 1) + ".exp";
    e.Mark = i % 7 == 0 ? 1 + i % 3 : 0;
    list.AddItem(e);
  }
  list.Widget()->show();
  QApplication::processEvents();
  list.ButtonEndClick(nullptr);
  list.ButtonLeftClick(nullptr); // a full page in the middle of the held entries
  QWidget *grid = list.Grid->Widget();
  QImage image(grid->size(), QImage::Format_ARGB32_Premultiplied);
  auto own = [&] { grid->render(&image); };
  for (auto _ : state)
    own();
  if (list.Grid->EntriesOnPage() <= 0)
    state.SkipWithError("the page shows no entries");
  // The reference: the shown entries' names drawn bare into the same area.
  auto bare = [&] {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(grid->font());
    for (int c = 0; c < list.Grid->EntriesOnPage(); ++c) {
      const TRect r = list.Grid->CellRect(c);
      p.drawText(QRect(r.Left, r.Top, r.Width(), r.Height()), Qt::AlignVCenter,
                 QString::fromStdString(list.Grid->EntryAt(c)->Name));
    }
  };
  const double a = SecondsPerCall(own), b = SecondsPerCall(bare);
  state.counters["page_ms"] = a * 1e3;
  state.counters["text_ms"] = b * 1e3;
  state.counters["x_text"] = a / b;
}
BENCHMARK(BM_DataListPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  const int status = RunOffscreenBenchmarks(argc, argv);
  std::error_code ec;
  std::filesystem::remove_all(Work(), ec);
  return status;
}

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
// The save dialog with 20 information fields, from its construction to the first painted
// picture of the dialog with its pane, goal under 100 ms; x_bare over the same non-native file
// dialog with 20 bare labelled line edits at its side. A save of 100 MB through the file
// service over loopback (the window in the server role saving outside the data root, so the
// engine renders the files and the window writes what arrives), from the dialog's answer to
// the last file written, goal x_local (over the engine's own save of the same experiment)
// within 3 and no pump tick (max_tick_ms) above 150 ms. The main job end to end: the window
// opened, the field sweep loaded to the editor, Run, the run's end and its save as header and
// ".d01"; reported with no goal, beside x_engine (the run alone, Run to idle, over the same
// experiment run by a bare experiment daemon on the simulated spectrometer).
#include "LiveUpdate.h"
#include "SecondsPerCall.h"
#include "components/Plot1D.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/InfoField.h"
#include "experiment/Job.h"
#include "core/FTPDir.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/DataInfoFrame.h"
#include "gui/shell/DataListBox.h"
#include "gui/shell/FTPBrowser.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/InfoFieldFrame.h"
#include "gui/shell/SaveFileDialog.h"
#include "gui/views/frameview.h"
#include "net/ClientInterface.h"
#include "net/Server.h"
#include "options/OptionsStore.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/Memo.h"
#include "platform/win/Windows.h"
#include "storage/SaveFormat.h"
#include "streams/DataStream.h"
#include "tests/engine/RunRig.h"

#include <QApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "OffscreenMain.h"
#include "QuietLog.h"

namespace {

std::filesystem::path Work() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("corvane-bench-gui-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Role 1 makes the window a TCP client of its own engine on a free port of 127.0.0.1.
std::string OptionsFile(bool logFile, int32_t role = 0) {
  const std::string name = (Work() / (std::string(logFile ? "log" : "start") + std::to_string(role) + ".ini")).string();
  SOptionsStore o;
  const std::string examples = CORVANE_SOURCE_DIR "/examples";
  for (int folder : {1, 2, 5, 6})
    o.SetStringValue(folder, examples);
  o.SetStringValue(4, (Work() / "data").string());
  o.SetIntValue(115, role);
  o.SetStringValue(117, "127.0.0.1");
  o.SetIntValue(116, 0);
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
  ReportAgainst(state, "start", own, "engine", engine);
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
  ReportAgainst(state, "tick", own, "plain", reference);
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
  ReportAgainst(state, "redraw", a, "bare", b);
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
  ReportAgainst(state, "update", own, "bare", reference);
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
  ReportAgainst(state, "preview", own, "read", reference);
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
  ReportAgainst(state, "list", a, "engine", b);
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
  ReportAgainst(state, "page", a, "text", b);
}
BENCHMARK(BM_DataListPage)->Unit(benchmark::kMillisecond);

// ---- the save dialog, the save through the file service, the main job ----

// Ten fields in each list, of every kind with an editor, each filled.
struct STwentyFields {
  SInfoFieldOptions sampleOptions, experimentOptions;
  SInfoFields sample, experiment;
  STwentyFields() {
    const int32_t kinds[10] = {ifText | ifRequired, ifChoice, ifNumber, ifNumber, ifText,
                               ifChoice,            ifNumber, ifText,   ifMemo,   ifText};
    for (int list = 0; list < 2; ++list)
      for (int i = 0; i < 10; ++i) {
        SInfoFieldOption o((list ? "Experiment field " : "Sample field ") + std::to_string(i + 1));
        o.kind = kinds[i];
        o.maximum = o.Type() == ifNumber ? 1000 : 255;
        if (o.Type() == ifChoice)
          o.choices = {"Cu", "Fe", "Mn", "Cr"};
        SInfoField f(o.name, o.kind);
        f.text = o.Type() == ifChoice ? "Fe" : "value of " + o.name;
        f.number = 12.5 * (i + 1);
        (list ? experimentOptions : sampleOptions).push_back(o);
        (list ? experiment : sample).push_back(f);
      }
  }
};

const char *const kSaveTitle = "Save experiment";
const char *const kSaveFilters = "Experiment and data (*.exp/*.d01)|*.exp|Experiment only (*.exp)|*.exp";

QImage GrabShown(QWidget *window) {
  window->resize(900, 480);
  window->show();
  QImage picture = window->grab().toImage();
  window->hide();
  return picture;
}

void BM_SaveDialogWithTwentyFields(benchmark::State &state) {
  const STwentyFields fields;
  const std::string folder = (Work() / "save-dialog").string();
  std::filesystem::create_directories(folder);
  TPaneFileDialog::SetHook([](TPaneFileDialog &d) {
    benchmark::DoNotOptimize(GrabShown(d.Window()));
    return false;
  });
  std::size_t editors = 0;
  auto own = [&] {
    SSaveFileDialog dialog(nullptr, fields.sampleOptions, fields.sample, fields.experimentOptions, fields.experiment);
    dialog.Title = kSaveTitle;
    dialog.Filter = kSaveFilters;
    dialog.InitialDir = folder;
    dialog.ExperimentName = "Field sweep";
    dialog.Execute();
    editors = dialog.Frame->Records().size();
  };
  for (auto _ : state)
    own();
  if (editors != 20)
    state.SkipWithError(("the pane holds " + std::to_string(editors) + " of the 20 fields").c_str());
  // The reference: the same file dialog with twenty bare labelled line edits at its side.
  auto bare = [&] {
    QFileDialog dialog(nullptr, kSaveTitle);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({"Experiment and data (*.exp/*.d01) (*.exp)", "Experiment only (*.exp) (*.exp)"});
    dialog.setDirectory(QString::fromStdString(folder));
    auto *side = new QWidget(&dialog);
    side->setFixedWidth(SSaveFileDialog::kExtraWidth - 4);
    auto *form = new QFormLayout(side);
    for (const SInfoList<SInfoField> *list : {static_cast<const SInfoList<SInfoField> *>(&fields.sample),
                                              static_cast<const SInfoList<SInfoField> *>(&fields.experiment)})
      for (const SInfoField &f : *list)
        form->addRow(new QLabel(QString::fromStdString(f.name), side), new QLineEdit(QString::fromStdString(f.text), side));
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
      grid->addWidget(side, 0, grid->columnCount(), grid->rowCount(), 1);
    benchmark::DoNotOptimize(GrabShown(&dialog));
  };
  const double a = SecondsPerCall(own), b = SecondsPerCall(bare);
  TPaneFileDialog::SetHook({});
  ReportAgainst(state, "open", a, "bare", b);
}
BENCHMARK(BM_SaveDialogWithTwentyFields)->Unit(benchmark::kMillisecond);

// The window's event loop and pump until the condition holds (at most 120 s), a pass every
// 2 ms as a timer would run it (a shorter period than the window's own, so that the end is
// seen at once), leaving the processor to the engine's threads in between. The longest single
// pass, in seconds, is kept in longest.
template <class F> bool PumpUntil(TFormCorvane &w, F done, double &longest) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    const auto t0 = std::chrono::steady_clock::now();
    ProcessMessages();
    w.ProcessMessages();
    longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool LogShows(const TFormCorvane &w, const std::string &text) {
  for (int i = w.LogList->Lines().Count() - 1; i >= 0; --i)
    if (w.LogList->Lines()[i].find(text) != std::string::npos)
      return true;
  return false;
}

// Answers the save dialog with one file and filter 1 (header and ".d01"), and every question
// with Yes, while it lives.
struct SSaveAnswer {
  explicit SSaveAnswer(const std::string &file) {
    TPaneFileDialog::SetHook([file](TPaneFileDialog &d) {
      d.FileName = file;
      d.FilterIndex = 1;
      return true;
    });
    SetMessageBoxHook([](const std::string &, TMsgDlgType, TMsgDlgButtons) { return mrYes; });
  }
  ~SSaveAnswer() {
    TPaneFileDialog::SetHook({});
    SetMessageBoxHook({});
  }
};

// The field sweep in the editor of a window that has its configuration.
bool LoadFieldSweep(TFormCorvane &w) {
  double longest = 0;
  if (!PumpUntil(w, [&] { return !w.SpecImage.ConfigName.empty(); }, longest))
    return false;
  w.SendItems(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, std::string("fieldsweep.exp"))});
  return PumpUntil(w, [&] { return std::string(w.Experiments[0]->GetName()) == "Field sweep" &&
                                   w.Experiments[0]->GetReady() == 1; }, longest);
}

// The engine's experiment made 100 MB of data: the field sweep's X axis stretched and every
// value set, as a finished run leaves it. Returns the points of the stream.
uint32_t StretchEngineExperiment(SServer &engine) {
  uint32_t points = 0;
  engine.WithExperiment([&](SExperiment &e, const SSaveFormat &) {
    SAxis *x = e.sweepAxes.FindAxis(0x800, false);
    if (!x)
      return;
    x->SetSize(int32_t(100u * 1024 * 1024 / sizeof(float)));
    e.BuildStreams();
    e.PrepareStreams(2, 0, true);
    for (auto &stream : e.streams) {
      std::string bytes(std::size_t(stream->total) * sizeof(double), '\0');
      for (uint32_t i = 0; i < stream->total; ++i) {
        const double v = std::sin(i * 0.001) * 123.456;
        std::memcpy(&bytes[std::size_t(i) * sizeof v], &v, sizeof v);
      }
      std::istringstream in(bytes);
      if (stream->ReadData(in, false))
        points = stream->total;
    }
    e.SetDataState(1);
  });
  return points;
}

void BM_SaveOf100MBOverLoopback(benchmark::State &state) {
  const std::filesystem::path root = Work() / "data", outside = Work() / "outside";
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(outside);
  TFormCorvane w(nullptr, {"-I" + OptionsFile(false, 1)}, (Work() / "corvane").string());
  if (!w.Engine || !LoadFieldSweep(w)) {
    state.SkipWithError("the window did not load the field sweep");
    return;
  }
  const uint32_t points = StretchEngineExperiment(*w.Engine);
  if (points == 0) {
    state.SkipWithError("the engine's experiment has no data");
    return;
  }
  const std::string base = (outside / "big").string();
  SSaveAnswer answer(base + ".exp");
  double longest = 0;
  bool complete = true;
  auto transfer = [&] {
    std::filesystem::remove(base + ".exp");
    std::filesystem::remove(base + ".d01");
    w.LogList->Lines().Clear();
    const auto t0 = std::chrono::steady_clock::now();
    complete = w.SaveExperimentDialog(w.Experiments[0].get()) &&
               PumpUntil(w, [&] { return LogShows(w, "File '" + base + ".d01'is saved."); }, longest) && complete;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  // The reference: the engine's own save of the same experiment and format.
  const std::string localBase = (root / "local").string();
  auto local = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    w.Engine->WithExperiment([&](SExperiment &e, const SSaveFormat &) {
      SSaveFormat format;
      format.flags = 3;
      complete = e.SaveAll2File(localBase, format, false) && complete;
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  transfer();
  local();
  double own = 0, reference = 0;
  for (auto _ : state) {
    own += transfer();
    reference += local();
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(base + ".d01", ec), localSize = std::filesystem::file_size(localBase + ".d01", ec);
  if (!complete)
    state.SkipWithError("a save did not complete");
  else if (size != localSize)
    state.SkipWithError(("the transferred .d01 has " + std::to_string(size) + " bytes, the engine's own " +
                         std::to_string(localSize)).c_str());
  const double n = double(state.iterations());
  ReportAgainst(state, "save", own / n, "local", reference / n);
  state.counters["max_tick_ms"] = longest * 1e3;
  state.counters["file_MB"] = double(size) / 1e6;
  for (const char *ext : {".exp", ".d01"}) {
    std::filesystem::remove(base + ext);
    std::filesystem::remove(localBase + ext);
  }
}
BENCHMARK(BM_SaveOf100MBOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(3);

// The window's main job: opened on the simulated spectrometer, the field sweep loaded, run to
// its end and saved as header and ".d01". The seconds of the whole and of the run alone.
bool MainJob(double &whole, double &run) {
  const std::filesystem::path folder = Work() / "mainjob";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  SSaveAnswer answer((folder / "sweep.exp").string());
  const auto t0 = std::chrono::steady_clock::now();
  TFormCorvane w(nullptr, {"-I" + OptionsFile(false)}, (Work() / "corvane").string());
  w.Widget()->show();
  double longest = 0;
  if (!LoadFieldSweep(w) || !PumpUntil(w, [&] { return w.ButtonRun->Enabled(); }, longest))
    return false;
  const auto r0 = std::chrono::steady_clock::now();
  w.ActionRun->Execute(); // what Run does while idle
  if (!PumpUntil(w, [&] { return w.DaemonImage.GetState() == 6; }, longest) ||
      !PumpUntil(w, [&] { return w.DaemonImage.GetState() == 4; }, longest))
    return false;
  run = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
  w.SaveExperimentDialog(w.Experiments[0].get());
  const std::filesystem::path data = folder / "sweep.d01";
  if (!PumpUntil(w, [&] { return std::filesystem::exists(data) && std::filesystem::file_size(data) > 0; }, longest))
    return false;
  whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return true;
}

// The same experiment run by a bare experiment daemon on the simulated spectrometer.
double DaemonRun() {
  QuietLog log;
  enginetest::SRunRig rig;
  std::ifstream in(CORVANE_SOURCE_DIR "/examples/fieldsweep.exp");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  auto e = rig.Load(text, "fieldsweep.exp");
  if (!e)
    return -1;
  const auto t0 = std::chrono::steady_clock::now();
  if (!rig.Run(SDaemon::dsRun, 120000, 1000) || log.errors.load() > 0)
    return -1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rig.demon->SetExperiment(nullptr);
  return seconds;
}

void BM_MainJobEndToEnd(benchmark::State &state) {
  double whole = 0, run = 0, bare = 0;
  for (auto _ : state) {
    double w = 0, r = 0;
    const bool done = MainJob(w, r);
    state.PauseTiming();
    const double d = DaemonRun();
    state.ResumeTiming();
    if (!done || d < 0) {
      state.SkipWithError(done ? "the bare daemon's run failed" : "the main job did not finish");
      return;
    }
    whole += w;
    run += r;
    bare += d;
  }
  const double n = double(state.iterations());
  state.counters["job_ms"] = whole / n * 1e3;
  state.counters["run_ms"] = run / n * 1e3;
  state.counters["daemon_ms"] = bare / n * 1e3;
  state.counters["x_engine"] = run / bare;
}
BENCHMARK(BM_MainJobEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
  const int status = RunOffscreenBenchmarks(argc, argv);
  std::error_code ec;
  std::filesystem::remove_all(Work(), ec);
  return status;
}

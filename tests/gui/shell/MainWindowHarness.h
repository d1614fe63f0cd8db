// The main window under test: a temporary options file with the folders at examples/, role 0
// (the engine in this process) and the simulated spectrometer loaded at start, the window
// built on it, and a tap that records every block the window sends (and passes it on). GUI
// tests of every window that lives beside the main window start here.
#pragma once
#include "core/MessageIds.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "options/OptionsStore.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Form.h"
#include "tests/gui/shell/FrameDecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

class SMainWindowHarness {
public:
  // Options before the window reads them: the folders, role 0, the configuration loaded at start.
  using OptionsSetup = std::function<void(SOptionsStore &options)>;

  explicit SMainWindowHarness(const OptionsSetup &setup = {}, bool loadConfiguration = true)
      : LoadsConfiguration(loadConfiguration) {
    static int serial = 0;
    Folder = std::filesystem::temp_directory_path() /
             ("corvane-mainwindow-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    OptionsFile = (Folder / "corvane.ini").string();
    SOptionsStore options;
    const std::string examples = CORVANE_SOURCE_DIR "/examples";
    for (int folder : {1, 2, 4, 5, 6})
      options.SetStringValue(folder, examples);
    options.SetStringValue(4, (Folder / "data").string());
    options.SetIntValue(115, 0);
    options.SetIntValue(88, loadConfiguration ? 2 : 1);
    options.AddToFileList(11, "xband.cfg");
    options.SetStringValue(165, (Folder / "client.log").string());
    options.SetStringValue(166, (Folder / "server.log").string());
    if (setup)
      setup(options);
    std::string error;
    EXPECT_TRUE(options.SaveOptions(OptionsFile, &error)) << error;
    // Message boxes and modal dialogs answer at once; a test may replace the answers.
    SetMessageBoxHook([this](const std::string &text, TMsgDlgType, TMsgDlgButtons) {
      Boxes.push_back(text);
      return BoxAnswer;
    });
    TForm::SetModalHook([this](TForm &form) { return ModalAnswer ? ModalAnswer(form) : mrCancel; });
    SGUIClientInterface::SetNewClientTap([this](const SDataBlock &b) { Record(b); });
    Window = std::make_unique<TFormCorvane>(nullptr, std::vector<std::string>{"-I" + OptionsFile},
                                            (Folder / "corvane").string());
    SGUIClientInterface::SetNewClientTap({});
  }

  ~SMainWindowHarness() {
    Window.reset();
    ::ProcessMessages();
    SetMessageBoxHook({});
    TForm::SetModalHook({});
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }

  // Runs pump ticks (and the event loop) until the condition holds or the time is up.
  bool PumpUntil(const std::function<bool()> &done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      ::ProcessMessages();
      if (Window && Window->Client)
        Window->ProcessMessages();
      if (done())
        return true;
      if (std::chrono::steady_clock::now() > end)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Until the simulated configuration has reached the window. The engine's first image can be
  // the empty configuration it holds before the load at start is done: when the window loads
  // one, that image is not the one waited for.
  bool WaitConfiguration(int ms = 10000) {
    return PumpUntil(
        [this] {
          const std::string &name = Window->SpecImage.ConfigName;
          return !name.empty() && !(LoadsConfiguration && name == "Empty configuration");
        },
        ms);
  }
  // The lines the log window shows.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < Window->LogList->Lines().Count(); ++i)
      lines.push_back(Window->LogList->Lines()[i]);
    return lines;
  }
  bool LogHas(const std::string &text) const {
    for (const std::string &l : LogLines())
      if (l.find(text) != std::string::npos)
        return true;
    return false;
  }

  // What the window sent, decoded from the recorded frames.
  std::vector<SDecodedFrame> Decoded() const {
    std::vector<SDecodedFrame> out;
    for (const std::string &f : Frames)
      if (auto d = DecodeFrame(f))
        out.push_back(*d);
    return out;
  }
  // What the window sent but the view ports' live-data requests, which they renew on their own
  // schedule whatever a test does (more of them on a loaded machine).
  std::vector<SDecodedFrame> DecodedWithoutLiveData() const {
    std::vector<SDecodedFrame> out = Decoded();
    std::erase_if(out, [](const SDecodedFrame &f) { return f.Type == tcpDataUpdateRequest; });
    return out;
  }
  // The decoded frames of one message type.
  std::vector<SDecodedFrame> SentOf(int32_t type) const {
    std::vector<SDecodedFrame> out;
    for (const SDecodedFrame &f : Decoded())
      if (f.Type == type)
        out.push_back(f);
    return out;
  }
  void ClearSent() { Frames.clear(); }
  // Taps the window's current client (after a client was rebuilt).
  void Tap() {
    Window->Client->SetSendTap([this](const SDataBlock &b) { Record(b); });
  }

  bool LoadsConfiguration; // the options ask for the configuration to be loaded at start
  std::filesystem::path Folder;
  std::string OptionsFile;
  std::unique_ptr<TFormCorvane> Window;
  std::vector<std::string> Frames; // header and payload of each block sent
  std::vector<std::string> Boxes;  // texts of the message boxes shown
  TModalResult BoxAnswer = mrOk;
  std::function<TModalResult(TForm &)> ModalAnswer;

private:
  void Record(const SDataBlock &b) { Frames.push_back(std::string(b.Header, sizeof b.Header) + b.Payload); }
};

// The window on a copy of the example configuration made in `folder` (emptied first), for tests
// that save the configuration: the examples themselves are never written.
inline std::unique_ptr<SMainWindowHarness> HarnessOnExampleCopy(const std::filesystem::path &folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const char *f : {"xband.cfg", "xband.cfp"})
    std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR "/examples/") + f, folder / f);
  const std::string cfg = folder.string();
  return std::make_unique<SMainWindowHarness>([cfg](SOptionsStore &o) { o.SetStringValue(1, cfg); });
}

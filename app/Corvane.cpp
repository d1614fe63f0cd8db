// The program: the main window over the toolkit layer, with the engine in this process or
// reached over TCP as the options say.
//
//   corvane [-I<options file>] [--screenshots <folder>]
//   corvane --set-access-password [-I<options file>]
//   corvane --example-options <options file> <examples folder> <data folder>
//
// --set-access-password asks for the access password of levels 2 and 3 and stores its hash
// beside the options file, without opening a window.
// --example-options writes a fresh options file for the bundled simulated spectrometer: every
// folder at the examples, the data under the data folder, the engine in this process and its
// configuration loaded at start; it opens no window.
// --screenshots writes the window and each of its pages as PNG files once the start-up
// configuration is applied, then ends (status 0 when every picture was written).
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/Screenshots.h"
#include "platform/vcl/Forms.h"
#include "net/AccessPassword.h"
#include "options/ExampleOptions.h"
#include "options/OptionsFile.h"
#include "options/OptionsStore.h"
#include "platform/win/Windows.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Waits (pumping through the window's own timer) until the configuration is applied or the
// time is up, then writes the pictures and ends the program.
void ScreenshotsWhenReady(TFormCorvane *form, const std::string &folder, int &status) {
  auto *poll = new QTimer(qApp);
  const auto start = std::chrono::steady_clock::now();
  QObject::connect(poll, &QTimer::timeout, [=, &status] {
    const bool ready = !form->SpecImage.ConfigName.empty();
    const bool late = std::chrono::steady_clock::now() - start > std::chrono::seconds(20);
    if (!ready && !late)
      return;
    poll->stop();
    if (!ready)
      std::fprintf(stderr, "corvane: no configuration was applied within 20 s; the pictures show the window as it is.\n");
    std::vector<std::string> written;
    std::string error;
    if (WriteScreenshots(*form, folder, written, error)) {
      for (const std::string &f : written)
        std::printf("%s\n", f.c_str());
      status = 0;
    } else {
      std::fprintf(stderr, "corvane: %s\n", error.c_str());
      status = 1;
    }
    std::fflush(stdout);
    form->ForcedClose = true;
    form->Close();
    QApplication::exit(status);
  });
  poll->start(100);
}

// A fresh options file for the main job in the window.
int WriteExampleOptions(const std::string &file, const std::string &examples, const std::string &data) {
  SOptionsStore options;
  const std::string folder = file.find('/') == std::string::npos ? std::string(".") : file.substr(0, file.rfind('/'));
  SetExampleOptions(options, examples, data, folder);
  std::string error;
  if (!options.SaveOptions(file, &error)) {
    std::fprintf(stderr, "corvane: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::string(argv[1]) == "--example-options")
    return WriteExampleOptions(argv[2], argv[3], argv[4]);
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--set-access-password")
      return SetAccessPassword(OptionsFileName(argc, argv), stdin, stderr);
  QApplication qt(argc, argv);
  TApplication app;
  app.Title = "Corvane";
  app.MainFormOnTaskBar = true;
  std::vector<std::string> args;
  std::string screenshots;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--screenshots" && i + 1 < argc)
      screenshots = argv[++i];
    else
      args.push_back(a);
  }
  int status = 0;
  try {
    auto *form = new TFormCorvane(&app, args, GetModuleFileName());
    app.SetMainForm(form);
    if (!screenshots.empty()) {
      status = 1;
      ScreenshotsWhenReady(form, screenshots, status);
    }
    app.Run();
  } catch (const std::exception &e) {
    app.ShowException(e);
  } catch (...) {
    app.ShowException(std::runtime_error("_tWinMain"));
  }
  return screenshots.empty() ? 0 : status;
}

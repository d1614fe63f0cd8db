// Writes the seed inputs that our own writers make (scripts/fuzz-seeds runs it): a whole image
// of the bench spectrometer with its pulse configuration, the bench pulse configuration as a
// file and as an item list, and an experiment whose parameters hold number lists, prefixed
// units and ranges, and the example field sweep's header exported as MAT. Random bytes seldom get past the first items of such messages; these seeds
// reach the readers of devices, outputs, schemes, calibrations, modes, patterns and commands.
//   fuzz_write_seeds <source folder> <corpus folder>
#include "devices/DeviceTimeBase.h"
#include "devices/Spectrometer.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Parameter.h"
#include "platform/win/Windows.h"
#include "ppl/PulseConfig.h"
#include "storage/MatExport.h"
#include "storage/SaveFormat.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Write(const std::string &path, const std::string &bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  return static_cast<bool>(out);
}

// The items of a message, without those whose tags are listed.
std::string Without(STCPIPSerialBlock &message, std::initializer_list<int32_t> tags) {
  std::vector<SSerialBlock> items, kept;
  message.Unpack(items);
  for (auto &it : items) {
    bool drop = false;
    for (int32_t t : tags)
      drop = drop || it.Tag == t;
    if (!drop)
      kept.push_back(std::move(it));
  }
  STCPIPSerialBlock out(message.Tag);
  out.Pack(kept);
  return out.Data;
}

void SpectrometerSeeds(const std::string &source, const std::string &corpus, bool &ok) {
  SDeviceTimeScale scale(0.0001);
  const std::string folder = GetPrivateTempFolder() + "/seeds";
  std::filesystem::create_directories(folder);
  Write(folder + "/bench.cfg", ReadAll(source + "/fuzz/corpus/fuzz_spectrometer/bench.cfg"));
  Write(folder + "/bench.cfp", ReadAll(source + "/tests/ppl/fixtures/bench.cfp"));
  SSpectrometer s;
  s.LoadConfiguration(folder, source + "/tests/ppl/fixtures/patterns", "bench.cfg");
  // The bench file has no operational modes; a client's image has them.
  s.OperationalModes.emplace_back("CW", "Continuous wave", true, true);
  s.OperationalModes.back().StartScript = "a = 1;\r\nb = 2;";
  s.OperationalModes.emplace_back("Pulse", "Pulsed", false, true);
  s.OperationalModes.back().StartScript = "c = 3;";
  s.MarkAllChanged();
  STCPIPSerialBlock whole(tcpSetParsCFG);
  s.WriteToBlock(whole, false);
  ok = Write(corpus + "/fuzz_specimage/writer-bench-image", whole.Data) && ok;
  ok = Write(corpus + "/fuzz_engineconfig/writer-bench-image", whole.Data) && ok;
  // The engine makes no device from a received list (its factory needs a type); without the
  // device list the rest of the image applies.
  ok = Write(corpus + "/fuzz_engineconfig/writer-bench-settings",
             Without(whole, {SSpecImage::siDeviceCount, SSpecImage::siDevice})) &&
       ok;
  // One device's properties edited by position.
  if (SDeviceImage *d = s.SSpecImage::GetDevice(2)) {
    SSerialBlock device(SSpecImage::siDevice);
    d->WriteToBlock(device, false);
    STCPIPSerialBlock edit(tcpSetParsCFG);
    edit.Pack({SSerialBlock(SSpecImage::siDevicePosition, int32_t{2}), device});
    ok = Write(corpus + "/fuzz_engineconfig/writer-device-edit", edit.Data) && ok;
  }

  SPulseConfig pulse;
  pulse.Load(source + "/tests/ppl/fixtures", source + "/tests/ppl/fixtures/patterns", "bench.cfp");
  SSerialBlock items(0);
  pulse.WriteSerialBlock(items, false);
  // The target reads a file after an even first byte, an item list after an odd one.
  ok = Write(corpus + "/fuzz_pulseconfig/writer-bench-cfp",
             std::string(1, '\0') + ReadAll(source + "/tests/ppl/fixtures/bench.cfp")) &&
       ok;
  ok = Write(corpus + "/fuzz_pulseconfig/writer-bench-items", std::string(1, '\1') + items.Data) && ok;
}

void ExperimentSeeds(const std::string &corpus, bool &ok) {
  SExperiment e;
  e.name = "Seed";
  struct Swept {
    int32_t axis;
    int32_t size;
    const char *name, *units, *text;
  };
  const Swept swept[] = {
      {atX, 5, "B0", "G", "3400 G to 3500 G"},
      {atX, 5, "tau", "s", "100 ns step 20 ns"},
      {atY, 4, "t1", "s", "1 us logto 10 ms"},
      {atY, 4, "f", "Hz", "9.5 GHz, 9.6 GHz, 9.7 GHz, 9.8 GHz"},
      {atSetup, 3, "att", "dB", "10 dB, 20dB, 5 dB"},
      {atSetup, 3, "rep", "s", "1 ms, 2 ms, 500 us"},
  };
  for (const auto &p : swept) {
    SAxisVector &axes = p.axis == atSetup ? e.setupAxes : e.sweepAxes;
    SAxis *axis = axes.FindAxis(p.axis, true);
    if (!axis)
      continue;
    axis->SetSize(p.size);
    if (SParameter *v = SAxis::AsParameter(axis->CreateVariable(p.name, 1))) {
      v->SetSize(p.size);
      v->SetUnits(p.units);
      v->SetValueText(p.text);
      v->Compile();
    }
  }
  SSerialBlock out(0);
  e.Write(out, 0);
  ok = Write(corpus + "/fuzz_experiment/writer-parameters", out.Data) && ok;
}

// The example field sweep exported as MAT: the header in its MAT form.
void MatSeeds(const std::string &source, const std::string &corpus, bool &ok) {
  SExperiment e;
  e.Load(source + "/examples/fieldsweep.exp", false);
  SSaveFormat format;
  format.demon = "1.0";
  const std::string path = corpus + "/fuzz_matexperiment/writer-fieldsweep.mat";
  std::filesystem::create_directories(corpus + "/fuzz_matexperiment");
  const bool written = MatExportExperiment(e, path, format);
  std::printf("%s: %s\n", path.c_str(), written ? "written" : "not written");
  ok = written && ok;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <source folder> <corpus folder>\n", argv[0]);
    return 2;
  }
  bool ok = true;
  SpectrometerSeeds(argv[1], argv[2], ok);
  ExperimentSeeds(argv[2], ok);
  MatSeeds(argv[1], argv[2], ok);
  return ok ? 0 : 1;
}

// The spectrometer object: a new instrument, the factory, the status table, text commands.
#include "core/IniFileEx.h"
#include "devices/DeviceInterface.h"
#include "devices/DeviceTimeBase.h"
#include "devices/DummyDevice.h"
#include "devices/Spectrometer.h"
#include "devices/SystemDevice.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/ppl/TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>

using consoleparserspc::CNFunctionArguments;
using consoleparserspc::SRValue;

namespace {

SRValue Command(SSpectrometer &s, const std::string &path, std::string *text = nullptr) {
  CNFunctionArguments args;
  std::ostringstream out;
  SRValue r = s.DoTextCommand(path, args, out);
  if (text)
    *text = out.str();
  return r;
}

} // namespace

TEST(Spectrometer, NewSpectrometerIsTheEmptyConfiguration) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  ASSERT_EQ(s.SSpecImage::GetDeviceCount(), 1);
  EXPECT_EQ(s.GetDevice(0)->Name, "System");
  EXPECT_NE(s.GetSystemDevice(), nullptr);
  EXPECT_EQ(s.ConfigName, "Empty configuration");
  EXPECT_EQ(s.GetRunState(), SSpectrometer::rsLoaded);
  EXPECT_EQ(s.ConfigurationFileName(), "");
  EXPECT_NE(s.GetDeviceInterface(), nullptr);
  ASSERT_EQ(s.DeviceTypes.size(), 110u);
  EXPECT_EQ(s.DeviceTypes.front().TypeName, "DUMMY");
  EXPECT_EQ(s.DeviceTypes.back().TypeName, "SIGCORE5313A");

  const SPropImage *integer = s.GetPropImage(SSpecImage::kBuiltInDevice, -6);
  ASSERT_NE(integer, nullptr);
  EXPECT_TRUE(integer->IsInRange(-65536));
  EXPECT_TRUE(integer->IsInRange(65536));
  EXPECT_FALSE(integer->IsInRange(70000));
  const SPropImage *phase = s.GetPropImage(SSpecImage::kBuiltInDevice, -5);
  EXPECT_TRUE(phase->IsInRange(360));
  EXPECT_FALSE(phase->IsInRange(400));
  EXPECT_EQ(phase->Unit, "deg");
  const SPropImage *rep = s.GetPropImage(SSpecImage::kBuiltInDevice, -7);
  EXPECT_EQ(rep->Unit, "s");
  EXPECT_DOUBLE_EQ(rep->GetIncrement(), 1e-6);
  EXPECT_DOUBLE_EQ(rep->Minimum, 1e-6);
  EXPECT_DOUBLE_EQ(s.GetPropImage(SSpecImage::kBuiltInDevice, -4)->GetIncrement(), 1000);
}

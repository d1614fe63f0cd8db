// The spectrometer's services for the daemons: readiness, variable binding and value checks.
#include "devices/Spectrometer.h"
#include "experiment/Axis.h"
#include "experiment/Parameter.h"
#include "tests/devices/DeviceFixtures.h"

#include <gtest/gtest.h>

TEST(SpectrometerRunTime, DevicesReady) {
  ThreadLog log;
  SSpectrometer spec;
  SDeviceImage &system = *spec.Devices[0];
  const struct {
    int32_t status;
    bool ready;
    const char *line;
  } cases[] = {{4, true, nullptr},
               {3, true, "Spectrometer: Device 'System' is suspended."},
               {0, true, "Spectrometer: Device 'System' is disabled."},
               {1, false, nullptr},
               {2, false, nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    system.State = c.status;
    const auto before = log.Lines().size();
    EXPECT_EQ(spec.CheckDevicesReady(), c.ready);
    const auto lines = log.Lines();
    if (c.line) {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back(), c.line);
    } else {
      EXPECT_EQ(lines.size(), before);
    }
  }
  system.State = 4;
}

TEST(SpectrometerRunTime, BindingAndValues) {
  ThreadLog log;
  SSpectrometer spec;
  spec.RepTimeMin = 0.001L;
  spec.RepTimeMax = 1.0L;
  SAxis axis(256);
  SVariable *rep = axis.CreateVariable("RepTime", 1);
  rep->deviceIndex = -2;
  rep->propertyIndex = -7;
  spec.BindVariable(*rep);
  EXPECT_TRUE(rep->IsBound());
  EXPECT_TRUE(spec.CheckVariableValue(*rep, 0.001)); // the limits are inclusive
  EXPECT_TRUE(spec.CheckVariableValue(*rep, 1.0));
  EXPECT_FALSE(spec.CheckVariableValue(*rep, 2.0));

  SVariable *nowhere = axis.CreateVariable("x", 1);
  nowhere->SetTarget("Field@NoSuchDevice");
  spec.BindVariable(*nowhere);
  EXPECT_EQ(nowhere->deviceIndex, -1);
  EXPECT_FALSE(nowhere->IsBound());
  EXPECT_FALSE(spec.CheckVariableValue(*nowhere, 0.0)); // an unbound parameter fails
  SVariable *missingProperty = axis.CreateVariable("y", 1);
  missingProperty->SetTarget("NoSuchProperty@System");
  spec.BindVariable(*missingProperty);
  EXPECT_EQ(missingProperty->deviceIndex, -1);
  SVariable *plain = axis.CreateVariable("z", 0);
  EXPECT_TRUE(spec.CheckVariableValue(*plain, 1e9)); // not a parameter
}

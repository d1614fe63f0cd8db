// The registry's console commands and the bases of instrument interfaces and sessions.
#include "devices/DeviceInterface.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using consoleparserspc::CNFunctionArgument;
using consoleparserspc::CNFunctionArguments;
using consoleparserspc::SRValue;

struct Console {
  SDeviceInterface &registry;
  std::string text;
  int32_t Run(const std::string &path, CNFunctionArguments args = {}) {
    std::ostringstream out;
    SRValue r = registry.DoTextCommand(path, args, out);
    text = out.str();
    return r.Type == consoleparserspc::vtInt ? r.IValue : -1;
  }
};

std::unique_ptr<SInterface> Gpib(bool withSession) {
  auto i = std::make_unique<SInterface>("GPIB");
  if (withSession) {
    auto s = std::make_unique<SInterfaceSession>();
    s->Number1 = 12;
    s->Number2 = 7;
    i->Sessions.push_back(std::move(s));
  }
  return i;
}

TEST(DeviceInterface, ConsoleCommands) {
  SDeviceInterface registry(nullptr, nullptr);
  Console c{registry, ""};
  struct Case {
    const char *path;
    int32_t result;
    const char *text;
  };
  const Case cases[] = {
      {".HELP", 1,
       "HELP           list of commands\nLIST           list of interfaces\nDELete         delete "
       "interface\n"},
      {".list", 1, "Interfaces:\n"},
      {".DEL", 1, ""},
      {".gpib", 0, "Unknown interface GPIB."},
      {"LIST", 0, "Unknown interface ."},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(c.Run(k.path), k.result);
    EXPECT_EQ(c.text, k.text);
  }

  registry.AddInterface(Gpib(true));
  EXPECT_EQ(c.Run(".List"), 1);
  EXPECT_EQ(c.text, "Interfaces:\n GPIB\n");
  EXPECT_EQ(c.Run(".gpib.list"), 1);
  EXPECT_EQ(c.text, "Sessions:\n S712\n");
  EXPECT_EQ(c.Run(".GPIB.HELP"), 1);
  EXPECT_EQ(c.text, "HELP           list of commands\nLIST           list of sessions\n");
  EXPECT_EQ(c.Run(".GPIB.s712.help"), 1);
  EXPECT_EQ(c.text, "HELP           list of commands\n");
  EXPECT_EQ(c.Run(".GPIB.S712.other"), 0);
  EXPECT_EQ(c.Run(".GPIB.S99"), 1);
  EXPECT_EQ(c.text, "");

  EXPECT_EQ(c.Run(".DELETE", {CNFunctionArgument(SRValue("none"))}), 1);
  EXPECT_EQ(c.text, "Unknown interface none.");
  EXPECT_EQ(c.Run(".del", {CNFunctionArgument(SRValue("GPIB"))}), 1);
  EXPECT_EQ(c.text, "Can not delete interface GPIB.");
  EXPECT_EQ(c.Run(".del", {CNFunctionArgument(SRValue(2.0))}), 1);
  EXPECT_EQ(c.text, "");
  auto *gpib = registry.FindInterface("GPIB");
  ASSERT_NE(gpib, nullptr);
  gpib->RemoveAllSessions();
  EXPECT_EQ(c.Run(".del", {CNFunctionArgument(SRValue("GPIB"))}), 1);
  EXPECT_EQ(c.text, "");
  EXPECT_EQ(registry.FindInterface("GPIB"), nullptr);
}

TEST(DeviceInterface, InterfaceAndSessionBases) {
  SDeviceInterface registry(nullptr, nullptr);
  EXPECT_FALSE(registry.DeleteInterface("GPIB"));
  registry.AddInterface(Gpib(true));
  SInterface *i = registry.FindInterface("GPIB");
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(registry.FindInterface("gpib"), nullptr);
  EXPECT_FALSE(i->IsEmpty());
  EXPECT_EQ(i->GetSessionText(0), "");
  EXPECT_EQ(i->GetSessionText(3), "");
  EXPECT_EQ(i->Reserved(), 0);
  SInterfaceSession &s = *i->Sessions[0];
  EXPECT_EQ(s.GetName(), "S712");
  EXPECT_TRUE(s.IsAvailable());
  EXPECT_FALSE(s.IsBusy());
  bool handled = true;
  std::string value = "v";
  s.ParseConfigKey("k", value, handled);
  EXPECT_FALSE(handled);
  s.Object = std::make_shared<int>(3);
  s.ReleaseObject();
  EXPECT_EQ(s.GetObject(), nullptr);
  EXPECT_FALSE(registry.DeleteInterface("GPIB"));
  registry.AddInterface(Gpib(false));
  registry.UnloadInterfaces();
  EXPECT_EQ(registry.FindInterface("GPIB"), nullptr);
  registry.ResetCounters();
}

} // namespace

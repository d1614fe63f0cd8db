// The pieces of the TCP side that need no socket: the handshake's answer, header reports that
// cost nothing for a long announced payload, and client-chosen names made fit for a log line.
#include "net/Frame.h"
#include "net/ServerContext.h"

#include <gtest/gtest.h>

#include <string>

TEST(ServerTcp, ValidationAnswerIsTheDocumentedFunction) {
  // x = c ^ 0x5A3C96E1, rotated left by 7, times 0x9E3779B1, on 32 bits.
  EXPECT_EQ(uint32_t(ValidationAnswer(0)), uint32_t(((0x5A3C96E1u << 7) | (0x5A3C96E1u >> 25)) * 0x9E3779B1u));
  EXPECT_EQ(uint32_t(ValidationAnswer(0x5A3C96E1)), 0u);
  EXPECT_NE(ValidationAnswer(1), ValidationAnswer(2));
  EXPECT_NE(ValidationAnswer(-1), -1);
}

TEST(ServerTcp, HeaderReportsNameTheFrameWithoutItsPayload) {
  std::string head = "BE";
  auto put = [&](int32_t v) {
    for (int i = 0; i < 4; ++i)
      head += char((uint32_t(v) >> (8 * i)) & 0xff);
  };
  put(100);
  put(0);
  put(200 << 20);
  put(0);
  put(0);
  const std::string report = HeaderReport(head.data());
  EXPECT_NE(report.find("ID = Unknown(100)"), std::string::npos) << report;
  EXPECT_NE(report.find("Length = 209715200"), std::string::npos) << report;
  EXPECT_LT(report.size(), 200u);
  head[0] = 'X';
  EXPECT_EQ(HeaderReport(head.data()), "HEADER ID IS MISSING");
  SFrameHead h(head.data());
  EXPECT_FALSE(h.Marker);
  EXPECT_EQ(h.Type, 100);
}

TEST(ServerTcp, ClientNamesLoseTheirControlCharacters) {
  SServerContext c;
  c.SetClientName("GUI\r\nN 12:00:00 Server: fake line\x7f");
  EXPECT_EQ(c.ClientNameText(), "GUI??N 12:00:00 Server: fake line?");
  EXPECT_EQ(c.Label(), "'GUI??N 12:00:00 Server: fake line?' (in-process)");
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.ClientId, 0);
}

#include "core/DataBlock.h"
#include "core/HexText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b)
    s += static_cast<char>(v);
  return s;
}

TEST(DataBlock, HeaderGoldenBytes) {
  STCPIPSerialBlock m(tcpLogMessage, 1, "ab"); // one text item
  m.ErrorCode = 0x01020304;
  m.Handle = 0x0a0b0c0d;
  m.RequestTag = -2;
  m.BuildHeader();
  std::string h(m.Header, DATABLOCK_HEADER_SIZE);
  std::string expect = "BE" + Bytes({3, 0, 0, 0, 4, 3, 2, 1, 18, 0, 0, 0, 0x0d, 0x0c, 0x0b, 0x0a,
                                     0xfe, 0xff, 0xff, 0xff});
  EXPECT_EQ(h, expect);
  EXPECT_EQ(m.Payload.size(), 18u); // 8 list header + 8 item header + 2
  EXPECT_EQ(m.TargetClientId, -1);
  EXPECT_EQ(m.SubscriptionMask, -1);
}

TEST(DataBlock, SetRequestTagPatchesOnlyItsBytes) {
  STCPIPSerialBlock m(tcpGeneralInfo, 0, std::string("x"));
  std::string before(m.Header, DATABLOCK_HEADER_SIZE);
  m.SetRequestTag(0x11223344);
  std::string after(m.Header, DATABLOCK_HEADER_SIZE);
  EXPECT_EQ(before.substr(0, 18), after.substr(0, 18));
  EXPECT_EQ(after.substr(18), Bytes({0x44, 0x33, 0x22, 0x11}));
}

struct ParseCase {
  const char *name;
  std::string bytes;
  bool ok;
  std::string reportStart;
};

TEST(DataBlock, ParseHeaderCases) {
  auto header = [](int id, int len) {
    SDataBlock b(id);
    b.Payload.assign(static_cast<std::size_t>(len), 'x');
    b.BuildHeader();
    return std::string(b.Header, DATABLOCK_HEADER_SIZE);
  };
  std::string oversized = header(3, 0);
  oversized[10] = 0;
  oversized[11] = 0;
  oversized[12] = 0;
  oversized[13] = 0x20; // 512 MiB
  std::string negative = header(3, 0);
  negative[13] = static_cast<char>(0x80);
  const std::vector<ParseCase> cases = {
      {"21 bytes", header(3, 0).substr(0, 21), false, "_n < DATABLOCK_HEADER_SIZE"},
      {"XE", "XE" + header(3, 0).substr(2), false, "HEADER ID IS MISSING"},
      {"EB", "EB" + header(3, 0).substr(2), false, "HEADER ID IS MISSING"},
      {"id 42", header(42, 5), true, "ID = Unknown(42) Buffer "},
      {"id 43", header(43, 0), false, "ID = Unknown(43)"},
      {"oversized", oversized, false, "PAYLOAD LENGTH"},
      {"negative", negative, false, "PAYLOAD LENGTH"},
  };
  for (const auto &c : cases) {
    SDataBlock b;
    EXPECT_EQ(b.ParseHeader(c.bytes.data(), static_cast<int>(c.bytes.size())), c.ok) << c.name;
    SDataBlock r;
    std::string rep = r.ParseHeaderReport(c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(rep.substr(0, c.reportStart.size()), c.reportStart) << c.name << ": " << rep;
  }
  SDataBlock big;
  EXPECT_FALSE(big.ParseHeader(oversized.data(), 22));
  EXPECT_TRUE(big.Payload.empty()) << "nothing is allocated for a refused length";

  SDataBlock b43;
  std::string h43 = header(43, 0);
  EXPECT_FALSE(b43.ParseHeader(h43.data(), 22));
  EXPECT_EQ(b43.MessageType, 43) << "fields are stored before the id is refused";
  std::string rep = b43.ParseHeaderReport(h43.data(), 22);
  EXPECT_NE(rep.find(" ID < tcpUndefined || ID >tcpLastMessage"), std::string::npos);

  SDataBlock ok;
  std::string h = header(tcpDataUpdate, 300);
  ASSERT_TRUE(ok.ParseHeader(h.data(), 22));
  EXPECT_EQ(ok.Payload.size(), 300u);
}

TEST(DataBlock, Describe) {
  SDataBlock b(tcpLogMessage);
  b.Payload = Bytes({1, 2, 3, 4, 5});
  b.Handle = 0x1f;
  b.TargetClientId = 2;
  b.ErrorCode = 0;
  EXPECT_EQ(b.Describe(), "ID = tcpLogMessage(3) Buffer 01 02 03 04|05 |(5) Handle = 0x1f "
                          "Thread = 0x2 ErrorCode = 0x0");
  SDataBlock c(41);
  EXPECT_EQ(c.Describe().substr(0, 29), "ID = tcpConsoleCommand(41) Bu");
  EXPECT_EQ(BytesToHex(std::string()), "");
}

TEST(DataBlock, ReceivedBlockBecomesItems) {
  STCPIPSerialBlock sent(tcpChatMessage, 4, int32_t(9), 5, "hello");
  sent.Handle = 77;
  sent.Finalize();
  sent.SetRequestTag(12);
  SDataBlock wire;
  ASSERT_TRUE(wire.ParseHeader(sent.Header, DATABLOCK_HEADER_SIZE));
  wire.Payload = sent.Payload;
  STCPIPSerialBlock got(wire);
  EXPECT_EQ(got.MessageType, tcpChatMessage);
  EXPECT_EQ(got.Handle, 77);
  EXPECT_EQ(got.RequestTag, 12);
  int32_t v = 0;
  std::string text;
  EXPECT_TRUE(FindIntAndStringItems(got, 4, v, 5, text));
  EXPECT_EQ(v, 9);
  EXPECT_EQ(text, "hello");

  STCPIPSerialBlock raw(tcpClientState, int32_t(0x01020304));
  EXPECT_EQ(raw.Payload, Bytes({4, 3, 2, 1}));
  EXPECT_EQ(raw.Header[10], 4);
}

// An independent decoder (Python, struct only) reads a frame we wrote.
TEST(DataBlockInterop, PythonDecodesFrameAndNestedList) {
  char dirTemplate[] = "/tmp/corvane-frame-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  std::string dir = dirTemplate;

  STCPIPSerialBlock m(tcpExpTransfer);
  SSerialBlock nested(5);
  nested.Pack({SSerialBlock(0, 1e-9L), SSerialBlock(1, int32_t(-7)), SSerialBlock(2, 2.5),
               SSerialBlock(3, "nested text")});
  m.Pack({SSerialBlock(1, "top"), nested, SSerialBlock(6)});
  m.Handle = 0x1234;
  m.Finalize();
  m.SetRequestTag(99);
  {
    std::ofstream f(dir + "/frame.bin", std::ios::binary);
    f.write(m.Header, DATABLOCK_HEADER_SIZE);
    f.write(m.Payload.data(), static_cast<std::streamsize>(m.Payload.size()));
  }
  std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
                    "/tests/interop/decode_frame.py " + dir + "/frame.bin > " + dir + "/out.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir + "/out.txt");
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(out, "header BE 24 0 " + std::to_string(m.Payload.size()) +
                     " 4660 99\n"
                     "list 0\n"
                     "item 1 text 'top'\n"
                     "item 5 list 5\n"
                     "  item 0 ext 1e-09\n"
                     "  item 1 int -7\n"
                     "  item 2 double 2.5\n"
                     "  item 3 text 'nested text'\n"
                     "item 6 empty\n");
  std::remove((dir + "/frame.bin").c_str());
  std::remove((dir + "/out.txt").c_str());
  std::remove(dir.c_str());
}

} // namespace

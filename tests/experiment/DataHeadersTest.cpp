#include "streams/DataHeader.h"
#include "experiment/AxisVector.h"

#include "Helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(SAxisVectorHeaders, TraceUnderAnXAxis) {
  SAxisVector list;
  list.EnsureStandardAxes();
  SAxis *t = list.GetAxis(0);
  t->SetSize(1024);
  t->CreateVariable("ch1", 0)->SetUnits("V");
  t->CreateVariable("cond", 2);
  t->CreateVariable("ch2", 0);
  SAxis *x = list.FindAxis(atX, true);
  x->SetSize(10);
  x->flags = afRandom;
  SVariable *b0 = x->CreateVariable("B0", 1);
  x->CreateVariable("field", 0)->SetUnits("G");
  SAxis *sum = list.FindAxis(atSum, true);
  sum->SetSize(5);
  sum->CreateVariable("s", 0);
  list.GetAxis(list.GetCount() - 1)->SetSize(7); // the parameter axis never spans data
  list.streamNames = {"first"};

  std::vector<SDataHeader> headers;
  list.BuildDataHeaders(headers, true);
  ASSERT_EQ(headers.size(), 4u);

  const SDataHeader &h = headers[0];
  EXPECT_EQ(h.name, "first");
  EXPECT_EQ(h.unit, "V");
  EXPECT_EQ(h.rank, 2u);
  EXPECT_EQ(h.dims[0], 1024u);
  EXPECT_EQ(h.dims[1], 10u);
  EXPECT_EQ(h.dims[2], 1u);
  EXPECT_EQ(h.total, 10240u);
  EXPECT_EQ(h.traceLength, 1024u);
  EXPECT_EQ(h.dimAxis[0], 0u);
  EXPECT_EQ(h.dimAxis[1], 1u);
  EXPECT_EQ(h.strides[0], 1u);
  EXPECT_EQ(h.strides[1], 1024u);
  EXPECT_EQ(h.strides[2], 0u);
  EXPECT_TRUE(h.onSignalAxis);
  EXPECT_TRUE(h.transient);
  EXPECT_FALSE(h.randomOrder);
  ASSERT_EQ(h.axes.size(), 2u);
  EXPECT_EQ(h.axes[0], (SAxisDefinition{&t->ownParameter, t, 0}));
  EXPECT_EQ(h.axes[1], (SAxisDefinition{b0, x, 1}));

  EXPECT_EQ(headers[1].name, "o3") << "named by its slot on the signal axis";
  EXPECT_EQ(headers[1].total, 10240u);

  const SDataHeader &f = headers[2];
  EXPECT_EQ(f.name, "field");
  EXPECT_EQ(f.rank, 1u);
  EXPECT_EQ(f.total, 10u);
  EXPECT_EQ(f.traceLength, 10u);
  EXPECT_EQ(f.dimAxis[0], 1u);
  EXPECT_EQ(f.strides[1], 1u);
  EXPECT_EQ(f.strides[0], 0u);
  EXPECT_FALSE(f.onSignalAxis);
  EXPECT_TRUE(f.randomOrder);
  EXPECT_EQ(f.axes, (std::vector<SAxisDefinition>{{b0, x, 0}}));

  EXPECT_EQ(headers[3].rank, 0u) << "a sum axis spans no dimension";
  EXPECT_EQ(headers[3].total, 1u);
  EXPECT_TRUE(headers[3].axes.empty());

  EXPECT_EQ(t->GetVariable(0)->streamIndex, 0);
  EXPECT_EQ(t->GetVariable(1)->streamIndex, -1);
  EXPECT_EQ(t->GetVariable(2)->streamIndex, 1);
  EXPECT_EQ(x->GetVariable(1)->streamIndex, 2);
}

TEST(SAxisVectorHeaders, SinglePointTraceAndEmptyList) {
  SAxisVector list;
  std::vector<SDataHeader> headers(3);
  list.BuildDataHeaders(headers, false);
  EXPECT_TRUE(headers.empty());
  list.EnsureStandardAxes();
  SVariable *v = list.GetAxis(0)->CreateVariable("v", 0);
  list.BuildDataHeaders(headers, false);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].rank, 0u);
  EXPECT_FALSE(headers[0].transient);
  EXPECT_EQ(v->streamIndex, -1);
}

TEST(SAxisVectorHeaders, ReceivedListWithManyAxesIsBoundedToFourDimensions) {
  // A full list as a peer may send it: item 0 skips the normalisation, so six X axes stay.
  std::vector<SSerialBlock> items{SSerialBlock(0, int32_t(7))};
  auto axisItem = [](int32_t type, int32_t points, const char *var) {
    SAxis a(type);
    a.SetSize(points);
    if (var)
      a.CreateVariable(var, 0);
    SSerialBlock b(4);
    a.Write(b, false);
    return b;
  };
  items.push_back(axisItem(atTransient, 8, "sig"));
  for (int i = 0; i < 5; ++i)
    items.push_back(axisItem(atX, 3, nullptr));
  items.push_back(axisItem(atParameter, 1, nullptr));
  SSerialBlock block = Packed(items);
  SAxisVector list;
  ASSERT_EQ(list.Read(block) & 0x2, 0);
  ASSERT_EQ(list.GetCount(), 7);

  LogCapture log;
  std::vector<SDataHeader> headers;
  list.BuildDataHeaders(headers, true);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].rank, 4u);
  EXPECT_EQ(headers[0].total, 8u * 3 * 3 * 3);
  EXPECT_EQ(headers[0].axes.size(), 4u);
  ASSERT_EQ(log.lines.size(), 2u) << log.Texts();
  EXPECT_EQ(log.lines[0].Level, 2);
  EXPECT_EQ(log.lines[0].Sender, "SAxisVector");
}

} // namespace

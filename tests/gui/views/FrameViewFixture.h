// A data view frame on a shown host with its sent messages decoded, and the local streams a
// test hands it: one-dimensional ramps and a three-dimensional stream with bound variables.
#pragma once
#include "core/DataBlock.h"
#include "experiment/Axis.h"
#include "experiment/Variable.h"
#include "gui/views/frameview.h"
#include "streams/DataStream.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/shell/FrameDecoder.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace viewtest {

// One decoded request: subscribe (id set, Record the nested request's items) or cancel (ids).
struct SSent {
  // Stays -1 in a message without item 6, so a test keeps the subscriptions by filtering on
  // Subscribe >= 0.
  int32_t Subscribe = -1; // item 6
  std::vector<int32_t> Cancel; // items 7
  std::vector<SDecodedItem> Record; // item 9's items
  // Gives the first item with this tag. A missing tag yields -999, which none of the ids, kinds or
  // positions expected here equals, so an absent field fails the comparison instead of passing as
  // 0.
  int32_t Field(int32_t tag) const {
    for (const auto &i : Record)
      if (i.Tag == tag)
        return i.Int();
    return -999;
  }
  // Reads the payloads of all items with this tag as consecutive 4-byte integers, so a 16-byte
  // item gives four words. One to three bytes left at the end of an item are ignored.
  std::vector<int32_t> Words(int32_t tag) const {
    std::vector<int32_t> out;
    for (const auto &i : Record)
      if (i.Tag == tag)
        for (std::size_t at = 0; at + 4 <= i.Bytes.size(); at += 4)
          out.push_back(DecodeI32(i.Bytes, at));
    return out;
  }
};

// Frames that do not decode or have another type are skipped, so the result's size counts requests
// only, in the order they were sent.
inline std::vector<SSent> DecodeRequests(const std::vector<std::string> &frames, int32_t type = 20) {
  std::vector<SSent> out;
  for (const std::string &f : frames) {
    auto d = DecodeFrame(f);
    if (!d || d->Type != type)
      continue;
    SSent s;
    for (const auto &i : d->Items) {
      if (i.Tag == 6)
        s.Subscribe = i.Int();
      else if (i.Tag == 7)
        s.Cancel.push_back(i.Int());
      else if (i.Tag == 9)
        if (auto items = DecodeItemList(i.Bytes))
          s.Record = *items;
    }
    out.push_back(s);
  }
  return out;
}

// A stream of the given dims (points along dimensions 0..rank-1, running over axis axisSlots
// `axisSlots`), value(d0, d1, d2) = 100 d2 + 10 d1 + d0, each dimension bound to a variable.
struct SLocalExperiment {
  SStreamList streams;
  // The stream headers hold raw pointers to these variables and axes. Owning them through
  // unique_ptr keeps their addresses fixed while the vectors grow.
  std::vector<std::unique_ptr<SVariable>> variables;
  std::vector<std::unique_ptr<SAxis>> axes;

  SDataStream &Add(const std::string &name, std::vector<uint32_t> dims, std::vector<uint32_t> axisSlots = {},
                   bool bind = true) {
    SDataHeader h;
    h.name = name;
    h.unit = "V";
    h.rank = uint32_t(dims.size());
    uint32_t stride = 1;
    // Slot 4 is one past the four axis slots, so dimensions beyond the rank map to no axis.
    h.dimAxis = {4, 4, 4, 4};
    h.strides = {0, 0, 0, 0};
    static const int32_t kTypes[4] = {atTransient, atX, atY, atZ};
    static const char *const kUnits[4] = {"s", "G", "dB", "K"};
    for (std::size_t d = 0; d < dims.size(); ++d) {
      // Without an explicit slot, dimension 0 goes to slot 1 (unit "G"), dimension 1 to slot 2 and
      // so on. Slot 0 is used only on request.
      const uint32_t slot = d < axisSlots.size() ? axisSlots[d] : uint32_t(d + 1);
      h.dims[d] = dims[d];
      h.dimAxis[d] = slot;
      // Strides are stored by axis slot, not by dimension. Dims {5, 3, 2} give strides 1, 5 and 15
      // in slots 1 to 3 and 30 points in all; a slot above 3 gets no stride but still multiplies
      // the total.
      if (slot < 4)
        h.strides[slot] = stride;
      stride *= dims[d];
      if (bind) {
        auto v = std::make_unique<SVariable>(name + "_d" + std::to_string(d));
        v->SetUnits(kUnits[slot < 4 ? slot : 0]);
        for (uint32_t i = 0; i < dims[d]; ++i)
          v->values.push_back(0.5 * double(i) + double(d));
        auto a = std::make_unique<SAxis>(kTypes[slot < 4 ? slot : 0]);
        v->axis = a.get();
        h.axes.push_back(SAxisDefinition{v.get(), a.get(), int32_t(d)});
        variables.push_back(std::move(v));
        axes.push_back(std::move(a));
      }
    }
    h.total = stride;
    h.traceLength = stride;
    auto s = std::make_unique<SDataStream>();
    s->AssignHeader(h);
    s->SetLayout(stride, SDataStream::kDouble);
    s->AllocateMemory(false);
    s->AllocateBuffers(stride, true);
    s->Clear();
    // Splits the point index into its dimension indexes, lowest first. With dims {5, 3, 2}, point
    // 22 gives 2, 1 and 1, hence the value 112. Values stay distinct while no dimension but the
    // last exceeds 10.
    for (uint32_t i = 0; i < stride; ++i) {
      uint32_t rest = i, value = 0, scale = 1;
      for (uint32_t dim : dims) {
        value += (rest % dim) * scale;
        rest /= dim;
        scale *= 10;
      }
      SStreamDest dest;
      dest.offset = dest.traceOffset = int32_t(i);
      const double v = value;
      s->SetDoubleData(dest, &v, 1, true);
    }
    s->EndScan(true);
    streams.push_back(std::move(s));
    return *streams.back();
  }
};

class FrameView : public ::testing::Test {
protected:
  void SetUp() override { Make(0); }
  // Replaces the frame with one whose request ids start at base. The old frame goes before its
  // host, and messages sent during construction are dropped from the record.
  void Make(int32_t base) {
    frame.reset();
    host = std::make_unique<SmallHost>(640, 400);
    frame = std::make_unique<TFrameView>(host->Host(), base);
    frame->SetParent(host->Host());
    // The callback takes ownership of the message: header and payload are copied into one string,
    // then the block is freed.
    frame->Sender = [this](STCPIPSerialBlock *m) {
      std::unique_ptr<STCPIPSerialBlock> owned(m);
      frames.push_back(std::string(m->Header, sizeof m->Header) + m->Payload);
    };
    frame->Logger = [this](const std::string &t) { log.push_back(t); };
    QApplication::processEvents();
    frames.clear();
  }
  // The frame must go first: it is parented to the host, and its Sender writes to frames, which is
  // destroyed before frame when the members go.
  void TearDown() override {
    frame.reset();
    host.reset();
  }
  std::vector<SSent> Sent(int32_t type = 20) const { return DecodeRequests(frames, type); }

  std::unique_ptr<SmallHost> host;
  std::unique_ptr<TFrameView> frame;
  std::vector<std::string> frames;
  std::vector<std::string> log;
};

} // namespace viewtest

// The engine-mirrored window base: what a window starts with, its request-id block, the base's
// defaults, and a derived window receiving what is posted to its handle.
#include "components/CVNetForm.h"

#include "core/DataBlock.h"
#include "streams/DataTransfer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class FieldWindow : public TCVNetForm {
public:
  using TCVNetForm::TCVNetForm;
  void Dispatch(TMessage &m) override { codes.push_back(m.LParam); }
  std::vector<LPARAM> codes;
};

} // namespace

TEST(CVNetForm, StartsUnboundAndOwnsTenRequestIds) {
  TCVNetForm w(nullptr);
  EXPECT_EQ(w.WindowId, -1);
  EXPECT_TRUE(w.DaemonName.empty());
  EXPECT_TRUE(w.DaemonTypeName.empty());
  EXPECT_FALSE(w.OwnsRequest(-1));
  EXPECT_FALSE(w.OwnsRequest(0));
  w.WindowId = 110;
  const struct {
    int32_t id;
    bool owned;
  } cases[] = {{109, false}, {110, true}, {115, true}, {119, true}, {120, false}};
  for (const auto &c : cases)
    EXPECT_EQ(w.OwnsRequest(c.id), c.owned) << c.id;
}

TEST(CVNetForm, TheBaseUsesNothingAndFreesWhatItIsGiven) {
  TCVNetForm w(nullptr);
  SDataTransferRequest header;
  EXPECT_FALSE(w.ProcessDataBlock(header, std::string(16, '\0'), 8));
  SDataBlock block(tcpLogMessage);
  w.ProcessBlock(block);
  w.SetPlugin(nullptr, true);
  w.SetSpecImage(nullptr, 1);
  w.SendBlock(new STCPIPSerialBlock(tcpEditDemon)); // freed unsent (the leak check would see it)
}

TEST(CVNetForm, ADerivedWindowGetsWhatIsPostedToItsHandle) {
  auto *w = new FieldWindow(nullptr);
  const HWND h = w->Handle();
  PostMessage(h, WM_APP + 200, 0, 70);
  ProcessMessages();
  EXPECT_EQ(w->codes, std::vector<LPARAM>{70});
  delete w;
  EXPECT_FALSE(PostMessage(h, WM_APP + 200, 0, 70)) << "a closed window's handle takes nothing";
}

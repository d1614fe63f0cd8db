// The information-field frame: rows (two choice or number fields to a row), the memo's extra
// height, the switch at 250 pixels, read-back for every kind, and the rebuild of the lists
// from the definitions; the information dialog's messages and height.
#include "gui/shell/InfoFieldFrame.h"
#include "gui/shell/InfoForms.h"

#include "components/SpinEdit.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/shell/MainWindowHarness.h"

#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The kinds used below are 16 for a text edit, 32 for a list stored as text, 64 for a choice
// stored as an index, 128 for a number and 256 for a memo. For a text field the maximum is its
// longest length, not a value.
SInfoFieldOption Opt(const std::string &name, int32_t kind, std::vector<std::string> choices = {}, double min = 0,
                     double max = 255) {
  SInfoFieldOption o(name);
  o.kind = kind;
  o.choices = std::move(choices);
  o.minimum = min;
  o.maximum = max;
  return o;
}

SInfoFieldOptions Opts(std::initializer_list<SInfoFieldOption> list) {
  SInfoFieldOptions o;
  for (const auto &x : list)
    o.push_back(x);
  return o;
}

// The host is the frame's owner, so the raw pointer is not deleted here. Members are destroyed in
// reverse order, so the host goes before the two value lists declared above it.
struct FrameHost {
  SInfoFields sample, experiment;
  std::unique_ptr<TWinControl> host = std::make_unique<TWinControl>(nullptr);
  TCustomInfoFrame *frame = nullptr;
  FrameHost(const SInfoFieldOptions &s, const SInfoFieldOptions &e, int width) {
    host->SetBounds(0, 0, width, 600);
    // Both lists are empty at this point; the frame's constructor fills them with one field per
    // definition, so tests can index sample and experiment right afterwards.
    frame = new TCustomInfoFrame(host.get(), "S", s, sample, "E", e, experiment);
    frame->SetParent(host.get());
    frame->SetBounds(0, 0, width, 500);
  }
  // Records run through the sample fields first, then the experiment fields: with two sample
  // fields, index 2 is the first experiment field.
  TControl *Editor(std::size_t i) const { return frame->Records()[i].Editor; }
};

} // namespace

TEST(InfoFieldFrame, PairsChoiceAndNumberFieldsAndGivesMemosTwoMoreRows) {
  const int H = TCustomInfoFrame::EditHeight();
  // Editor tops by record, as rows r and memo counts m give them: H*1.3*r + 10 + 2H*m.
  auto top = [H](int r, int m) { return int(H * 1.3 * r + 10 + 2 * H * m); };
  // Both vectors have one entry per record; right tells whether the editor stands in the right
  // half of its row.
  struct Case {
    const char *what;
    SInfoFieldOptions options;
    std::vector<int> tops;
    std::vector<bool> right;
  };
  // Only neighbouring half-width fields share a row. Three numbers fill row 0 and start row 1, but
  // a text between two numbers needs a full row, so each number stays alone and three rows result.
  // After a memo the next field is one row and 2H lower: with H = 20 its top is 26 + 10 + 40 = 76.
  const std::vector<Case> cases = {
      {"three numbers", Opts({Opt("a", 128), Opt("b", 128), Opt("c", 128)}), {top(0, 0), top(0, 0), top(1, 0)},
       {false, true, false}},
      {"text between numbers", Opts({Opt("a", 128), Opt("t", 16), Opt("b", 128)}),
       {top(0, 0), top(1, 0), top(2, 0)}, {false, false, false}},
      {"choice and number pair", Opts({Opt("c", 32, {"x"}), Opt("n", 128)}), {top(0, 0), top(0, 0)}, {false, true}},
      {"memo first", Opts({Opt("m", 256), Opt("t", 16)}), {top(0, 0), top(1, 1)}, {false, false}},
  };
  for (const Case &c : cases) {
    FrameHost h(c.options, {}, 400);
    // This must stop the test on a mismatch, since the loop below indexes the records by the
    // expected count.
    ASSERT_EQ(h.frame->Records().size(), c.tops.size()) << c.what;
    for (std::size_t i = 0; i < c.tops.size(); ++i) {
      EXPECT_EQ(h.Editor(i)->Top(), c.tops[i]) << c.what << " record " << i;
      const int rightLeft = int(0.75 * (400 - 10));
      // Comparing with the flag checks both directions: a right field must start at int(292.5) =
      // 292, and a left field must not.
      EXPECT_EQ(h.Editor(i)->Left() == rightLeft, c.right[i]) << c.what << " record " << i;
    }
  }
  // The memo is 3H high and makes the frame 2H taller than two text fields.
  FrameHost memo(Opts({Opt("m", 256), Opt("t", 16)}), {}, 400);
  FrameHost text(Opts({Opt("a", 16), Opt("t", 16)}), {}, 400);
  EXPECT_EQ(memo.Editor(0)->Height(), 3 * H);
  EXPECT_EQ(memo.frame->ComputedHeight() - text.frame->ComputedHeight(), 2 * H);
  // The height counts one row more than the fields fill, so two text rows give the factor 3; with
  // H = 20 that is 78 + 11 = 89.
  EXPECT_EQ(text.frame->ComputedHeight(), int(H * 1.3 * 3 + 11));
}

TEST(InfoFieldFrame, SwitchesLayoutAcross250Pixels) {
  const int H = TCustomInfoFrame::EditHeight();
  // 250 is the last width with the narrow layout. The two numbers share a row, so the three fields
  // make two rows here and also after the widening below.
  FrameHost h(Opts({Opt("a", 16), Opt("n", 128), Opt("k", 128)}), {}, 250);
  // Narrow: the label above the editor, full fields W - 10 wide, halves (W - 20) / 2.
  EXPECT_EQ(h.frame->ComputedHeight(), int(H * 1.8 * 3 + 18));
  EXPECT_EQ(h.Editor(0)->Width(), 240);
  EXPECT_EQ(h.Editor(1)->Width(), 115);
  // The right half starts 5 pixels past the middle, at 130, while the left half is (250 - 20) / 2
  // = 115 wide.
  EXPECT_EQ(h.Editor(2)->Left(), 250 / 2 + 5);
  EXPECT_EQ(h.frame->Records()[0].Label->Top(), 4);
  EXPECT_EQ(h.Editor(0)->Top(), 18);
  // One pixel more must lay out the existing frame anew, without building another one.
  h.frame->SetWidth(251);
  EXPECT_EQ(h.frame->ComputedHeight(), int(H * 1.3 * 3 + 11));
  // Fractions are cut, not rounded: 723 / 4 gives 180, and below 65.25 gives 65 and 57.75 gives
  // 57.
  EXPECT_EQ(h.Editor(0)->Width(), int(3 * (251 - 10) / 4));
  EXPECT_EQ(h.Editor(0)->Left(), int(0.25 * 241 + 5));
  EXPECT_EQ(h.Editor(1)->Width(), int(0.25 * (251 - 20)));
}

TEST(InfoFieldFrame, CaptionsMarkRequiredFieldsAndReadBackEveryKind) {
  // ifRequired is a flag added to the kind; it puts the " *" after the caption and leaves the
  // field a text edit. The maximum of 8 becomes the edit's length limit.
  SInfoFieldOptions sample = Opts({Opt("Operator", 16 | ifRequired, {}, 0, 8), Opt("Sample", 32, {"Cu", "Fe"})});
  SInfoFieldOptions exper = Opts({Opt("Index", 64), Opt("Power", 128, {}, 0, 200), Opt("Notes", 256)});
  FrameHost h(sample, exper, 400);
  const auto &r = h.frame->Records();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].Label->Caption(), "S1. Operator *");
  EXPECT_EQ(r[1].Label->Caption(), "S2. Sample");
  EXPECT_EQ(r[4].Label->Caption(), "E3. Notes");
  auto *edit = static_cast<TEdit *>(r[0].Editor);
  EXPECT_EQ(edit->LineEdit()->maxLength(), 8);
  // The window is shown and the edit focused before the keys are typed, so the limit is met as a
  // user would meet it: of the 11 characters, the first 8 stay.
  edit->Widget()->window()->show();
  edit->SetFocus();
  QApplication::processEvents();
  Type(edit->LineEdit(), "Dr. Quantum");
  // Item 0 is the "Select item" entry, so the definition's choices start at 1 and index 2 is "Fe".
  static_cast<TComboBox *>(r[1].Editor)->SetItemIndex(2);
  static_cast<SSpinEdit *>(r[3].Editor)->SetValue(12.5);
  auto *memo = static_cast<TMemo *>(r[4].Editor);
  memo->SetText("line one\n\nline three");
  h.frame->ReadBack(h.sample, h.experiment);
  EXPECT_EQ(h.sample[0].text, "Dr. Quan"); // cut at the definition's longest text
  EXPECT_EQ(h.sample[1].text, "Fe");
  // This field has no choices and was never touched; it reads back as -1, nothing chosen.
  EXPECT_EQ(h.experiment[0].choiceIndex, -1);
  EXPECT_DOUBLE_EQ(h.experiment[1].number, 12.5);
  EXPECT_EQ(h.experiment[2].text, "line one\n\nline three");
}

TEST(InfoFieldFrame, ListTextNotAmongChoicesOpensOnSelectItemAndReadsBackEmpty) {
  SInfoFieldOptions sample = Opts({Opt("Sample", 32, {"Cu", "Fe"})});
  // Index 0 is "Select item". Matching is case-sensitive, so "cu" does not find "Cu".
  for (const auto &[stored, index] : std::vector<std::pair<std::string, int>>{{"Ni", 0}, {"Fe", 2}, {"cu", 0}}) {
    FrameHost h(sample, {}, 400);
    // The host's own frame was built before this text was stored, which is why a second frame is
    // needed to read it.
    h.sample[0].text = stored;
    // A new frame on the same definitions reads the stored text.
    TCustomInfoFrame frame(h.host.get(), "S", sample, h.sample, "E", {}, h.experiment);
    auto *box = static_cast<TComboBox *>(frame.Records()[0].Editor);
    EXPECT_EQ(box->ItemIndex(), index) << stored;
    EXPECT_EQ(box->Items()[0], "Select item");
    frame.ReadBack(h.sample, h.experiment);
    // A stored text that is not among the choices is lost on reading back, even when the user
    // changes nothing.
    EXPECT_EQ(h.sample[0].text, index ? stored : "") << stored;
  }
}

// Fields are matched by name: "Operator" keeps its text, "Gone" has no definition and is dropped,
// and "Temperature" is added. The constructor does this in the caller's list.
TEST(InfoFieldFrame, RebuildsTheListsFromTheDefinitions) {
  SInfoFields sample;
  sample.push_back(SInfoField("Operator", 16));
  sample.back().text = "Ann";
  sample.push_back(SInfoField("Gone", 16));
  sample.back().text = "old";
  SInfoFields experiment;
  // The host is declared before the frame it owns, so the frame is destroyed first.
  std::unique_ptr<TWinControl> host = std::make_unique<TWinControl>(nullptr);
  TCustomInfoFrame frame(host.get(), "S", Opts({Opt("Operator", 16), Opt("Temperature", 128)}), sample, "E", {},
                         experiment);
  ASSERT_EQ(sample.size(), 2u);
  EXPECT_EQ(sample[0].name, "Operator");
  EXPECT_EQ(sample[0].text, "Ann");
  EXPECT_EQ(sample[1].name, "Temperature");
  EXPECT_EQ(static_cast<TEdit *>(frame.Records()[0].Editor)->Text(), "Ann");
}

namespace {
// The window's sent tcpEditDemon / tcpEditTPLEXPfile frames, in order.
std::vector<SDecodedFrame> InfoFrames(const SMainWindowHarness &h) {
  std::vector<SDecodedFrame> out;
  for (const SDecodedFrame &f : h.Decoded())
    if (f.Type == tcpEditDemon || f.Type == tcpEditTPLEXPfile)
      out.push_back(f);
  return out;
}
} // namespace

TEST(InfoFieldFrame, InformationDialogSendsTheEditedListsOnOkOnly) {
  SMainWindowHarness h;
  ASSERT_TRUE(h.WaitConfiguration());
  // One field in each list makes record 0 the sample's and record 1 the experiment's, which the
  // edits below rely on.
  h.Window->SpecImage.SampleInfoOptions = Opts({Opt("Operator", 16)});
  h.Window->SpecImage.ExperimentInfoOptions = Opts({Opt("Goal", 16)});
  h.ClearSent();
  // Both fields edited, then the given button.
  auto editThen = [](TModalResult answer) {
    // The answer is captured by value because the returned function outlives this call. The cast
    // to a reference throws if some other form opens.
    return [answer](TForm &form) {
      auto &info = dynamic_cast<TCustomInfoForm &>(form);
      static_cast<TEdit *>(info.Frame->Records()[0].Editor)->SetText("edited operator");
      static_cast<TEdit *>(info.Frame->Records()[1].Editor)->SetText("edited goal");
      return answer;
    };
  };
  // Edited, then cancelled: nothing goes. The button under the panels (a real click) and the
  // menu item both open it.
  int opened = 0;
  h.ModalAnswer = [&](TForm &form) {
    ++opened;
    return editThen(mrCancel)(form);
  };
  QWidget *button = h.Window->SampleInfoButton->Widget();
  Press(button, 5, 5);
  Release(button, 5, 5);
  QApplication::processEvents();
  EXPECT_EQ(opened, 1);
  h.Window->Information1->Click();
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(InfoFrames(h).empty());

  // This replaces the counting answer, so opened stays at 2 from here on.
  h.ModalAnswer = editThen(mrOk);
  h.Window->InformationButtonClick(nullptr);
  // The frames are kept in a local because Find returns pointers into their items.
  const auto frames = InfoFrames(h);
  // OK sends three frames in a fixed order: the sample list to the daemon (item 34), the same list
  // to the experiment (item 5), then the experiment list (item 6).
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].Type, tcpEditDemon);
  ASSERT_NE(frames[0].Find(34), nullptr);
  EXPECT_EQ(frames[1].Type, tcpEditTPLEXPfile);
  ASSERT_NE(frames[1].Find(5), nullptr);
  // The experiment gets the same edited sample list as the daemon (past the nested list's tag).
  EXPECT_EQ(frames[1].Find(5)->Bytes.substr(4), frames[0].Find(34)->Bytes.substr(4));
  // The text stands as plain bytes inside the nested list, so a search finds it without decoding
  // that list.
  EXPECT_NE(frames[0].Find(34)->Bytes.find("edited operator"), std::string::npos);
  EXPECT_EQ(frames[2].Type, tcpEditTPLEXPfile);
  ASSERT_NE(frames[2].Find(6), nullptr);
  EXPECT_NE(frames[2].Find(6)->Bytes.find("edited goal"), std::string::npos);
  // The engine takes both: its daemon reports the sample information back.
  EXPECT_TRUE(h.PumpUntil([&] { return h.Window->DaemonImage.sampleInfo.GetTextValue("Operator") == "edited operator"; }));
}

TEST(InfoFieldFrame, InformationDialogWithoutFieldsShrinksToOneRow) {
  SInfoFields sample, experiment;
  TCustomInfoForm form(nullptr, "S", {}, sample, "E", {}, experiment);
  // No fields still leave the one extra row: with H = 20 the frame is 26 + 11 = 37 high and the
  // form's client area 37 + 51 = 88.
  const int oneRow = int(TCustomInfoFrame::EditHeight() * 1.3 * 1 + 11);
  EXPECT_EQ(form.Frame->ComputedHeight(), oneRow);
  EXPECT_EQ(form.ClientHeight(), oneRow + 41 + 10);
  EXPECT_TRUE(form.Frame->Records().empty());
}

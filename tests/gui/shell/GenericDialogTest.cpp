// The generic input dialog: rows built from the field list, their layout, the default buttons,
// and what OK and Cancel leave in the caller's list. Shown for real, answered from a timer.
#include "gui/shell/CustomDialogForm.h"
#include "tests/components/SmallFixture.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Shows the dialog modally and runs `answer` inside its loop.
TModalResult ShowAndAnswer(TCustomDialogForm &d, const std::function<void()> &answer) {
  // The zero timer is queued before ShowModal starts and fires once its loop runs. Capturing by
  // reference is sound because ShowModal returns only after the dialog closes. The answer must
  // therefore close the dialog, or the test hangs here.
  QTimer::singleShot(0, [&] {
    QApplication::processEvents();
    answer();
  });
  return d.ShowModal();
}

void ClickButton(TButton *b) {
  Press(b->Widget(), 5, 5);
  Release(b->Widget(), 5, 5);
}

// The cast is unchecked, so the row must hold a text field. The callers here pass row 0; a choice
// row holds a TComboBox instead.
TEdit *EditOf(TCustomDialogForm &d, int row) { return static_cast<TEdit *>(d.Rows[std::size_t(row)].Editor); }

} // namespace

TEST(GenericDialog, HeightFollowsTheFieldsAndWidthPlacesTheRows) {
  for (int n : {1, 3}) {
    TCustomDialogForm d(nullptr);
    for (int i = 0; i < n; ++i)
      d.Fields.emplace_back("Field " + std::to_string(i), "v");
    ShowAndAnswer(d, [&] {
      // Each field adds 48 pixels to a fixed 80: 80 + 48 = 128 for one field, 80 + 3 * 48 = 224
      // for three.
      EXPECT_EQ(d.Height(), n == 1 ? 128 : 224);
      // The width changes while the dialog is open, and events run before the positions are read.
      // At 400 the button stands at 400 - 54 and the editor is 400 - 46 wide.
      d.SetWidth(400);
      QApplication::processEvents();
      for (const auto &r : d.Rows) {
        EXPECT_EQ(r.DefaultButton->Left(), 346);
        EXPECT_EQ(r.Editor->Width(), 354);
        EXPECT_EQ(r.Editor->Left(), 24);
      }
      // A field takes two steps of 24 pixels and its editor sits in the second: top 25 for one
      // field, 121 for the last of three.
      EXPECT_EQ(d.Rows.back().Editor->Top(), (2 * (n - 1) + 1) * 24 + 1);
      ClickButton(d.CancelButton);
    });
  }
}

TEST(GenericDialog, DefaultButtonRestoresAndOkWritesBack) {
  TCustomDialogForm d(nullptr);
  d.Fields.emplace_back("The name of Data", "first");
  TCustomDialogForm::SField choice("Mode");
  choice.Kind = 1;
  choice.Options = {"a", "b", "c"};
  // -1 means no choice, while the zero-based default 2 names "c". The default shows in the hint
  // only and is not selected on opening.
  choice.Index = -1;
  choice.DefaultIndex = 2;
  d.Fields.push_back(choice);
  d.SetCaptions("Copy Experiment to Buffer", "Create", "Cancel");
  const TModalResult r = ShowAndAnswer(d, [&] {
    EXPECT_EQ(d.OkButton->Caption(), "Create");
    EXPECT_EQ(d.Rows[0].DefaultButton->Hint(), "Default: first");
    EXPECT_EQ(d.Rows[1].DefaultButton->Hint(), "Default: c");
    EXPECT_EQ(static_cast<TComboBox *>(d.Rows[1].Editor)->ItemIndex(), -1);
    EditOf(d, 0)->SetText("changed");
    ClickButton(d.Rows[0].DefaultButton);
    EXPECT_EQ(EditOf(d, 0)->Text(), "first");
    // Typing again after the restore makes the final value differ from both the default and the
    // first edit, so "typed" can only come from the editor when OK is pressed.
    EditOf(d, 0)->SetText("typed");
    ClickButton(d.OkButton);
  });
  EXPECT_EQ(r, mrOk);
  EXPECT_EQ(d.Fields[0].Value, "typed");
  EXPECT_EQ(d.Fields[1].Index, -1); // nothing chosen stays nothing
  EXPECT_EQ(d.Caption(), "Copy Experiment to Buffer");
}

TEST(GenericDialog, CancelAndEscapeLeaveTheCallersValues) {
  for (bool escape : {false, true}) {
    TCustomDialogForm d(nullptr);
    d.Fields.emplace_back("Data name", "kept");
    const TModalResult r = ShowAndAnswer(d, [&] {
      EditOf(d, 0)->SetText("edited");
      // Escape goes to the line edit, not to the dialog, so it must also work while the user is in
      // a field.
      if (escape)
        Key(EditOf(d, 0)->LineEdit(), Qt::Key_Escape);
      else
        ClickButton(d.CancelButton);
    });
    EXPECT_EQ(r, mrCancel);
    EXPECT_EQ(d.Fields[0].Value, "kept");
  }
}

TEST(GenericDialog, EnterAcceptsAndThePictureMatches) {
  TCustomDialogForm d(nullptr);
  d.Fields.emplace_back("Experiment name", "fieldsweep");
  d.SetCaptions("Rename Experiment", "Rename", "Cancel");
  const TModalResult r = ShowAndAnswer(d, [&] {
    // The picture is taken before the edit below, which would change the text shown in it.
    EXPECT_TRUE(MatchesReference(d.Widget()->grab().toImage(), "generic-dialog", "tests/gui/shell/data"));
    EditOf(d, 0)->SetText("renamed");
    Key(EditOf(d, 0)->LineEdit(), Qt::Key_Return);
  });
  EXPECT_EQ(r, mrOk);
  EXPECT_EQ(d.Fields[0].Value, "renamed");
}

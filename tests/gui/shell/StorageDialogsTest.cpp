// The automatic-saving dialog (period items, destination buttons, what OK and Cancel give the
// caller) and the MATLAB script chooser.
#include "gui/shell/StorageStreamDialog.h"

#include "gui/shell/CustomDialogForm.h"
#include "platform/vcl/Memo.h"
#include "tests/components/SmallFixture.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {
// A real click on a speed button or a push button, once its form is shown.
void ClickControl(TControl *c) {
  // The click point comes from the widget's present size, so the form has to be shown and laid out
  // before this is called.
  QWidget *w = c->Widget();
  Press(w, w->width() / 2, w->height() / 2);
  Release(w, w->width() / 2, w->height() / 2);
  QApplication::processEvents();
}

// Owns a dialog built from the given options and already shown, with its events processed, so that
// a test can click its buttons at once. The dialog goes with the scope.
struct ShownStorage {
  std::unique_ptr<TStorageStreamForm> form;
  explicit ShownStorage(const SAutoSaveOptions &o) : form(std::make_unique<TStorageStreamForm>(nullptr, o)) {
    form->Show();
    QApplication::processEvents();
  }
};
} // namespace

// A stored period is shown as the next item that is not shorter, and OK then stores that item's
// value. So 45 min becomes 1 h, 60001 ms is one too many for 1 min and becomes 5 min, and 0
// becomes the shortest item.
TEST(StorageDialogs, PeriodItemsAndTheValuesOkStores) {
  struct Case {
    int32_t stored;
    const char *item;
    int32_t back;
  };
  for (const Case &c : {Case{45 * 60000, "1 h", 3600000}, Case{0, "1 min", 60000}, Case{60000, "1 min", 60000},
                        Case{60001, "5 min", 300000}, Case{1800000, "30 min", 1800000},
                        Case{3600001, "2 h", 7200000}}) {
    SAutoSaveOptions o;
    o.interval = c.stored;
    ShownStorage s(o);
    EXPECT_EQ(s.form->cmbAutoSaveInterval->Text(), c.item) << c.stored;
    // The OK handler is called directly; it turns the shown item into the period read on the next
    // line.
    s.form->BitBtn2Click(nullptr);
    EXPECT_EQ(s.form->Period(), c.back) << c.stored;
  }
  // No selection stores one minute too.
  ShownStorage s(SAutoSaveOptions{});
  s.form->cmbAutoSaveInterval->SetItemIndex(-1);
  s.form->BitBtn2Click(nullptr);
  EXPECT_EQ(s.form->Period(), 60000);
}

// In each stage word 0x100 is the file button, 0x200 TCP/IP and 0x400 MATLAB. OK may rewrite these
// three bits only and must hand the others back as they came.
TEST(StorageDialogs, DestinationButtonsFollowTheWordsAndOnlyTheirBitsChange) {
  SAutoSaveOptions o;
  o.scanStage = 0x100000 | 0x8 | 0x400;  // stage bit, TDMS, MATLAB
  o.timedStage = 0x100 | 0x200;
  o.finalStage = 0x400000 | 0x3 | 0x100; // stage bit, header and data, file
  o.matlabTexts[1] = "y";
  ShownStorage s(o);
  TStorageStreamForm &f = *s.form;
  EXPECT_FALSE(f.btnFileIS->Down());
  EXPECT_TRUE(f.btnMATLABIS->Down());
  EXPECT_TRUE(f.btnFileTP->Down());
  EXPECT_TRUE(f.btnTCPIPTP->Down());
  EXPECT_TRUE(f.btnFileAE->Down());
  for (TSpeedButton *b : {f.btnTCPIPIS, f.btnMATLABIS, f.btnTCPIPTP, f.btnMATLABTP, f.btnTCPIPAE, f.btnMATLABAE})
    EXPECT_TRUE(b->Enabled());
  // Real clicks: the MATLAB button of the first row goes up, the file button of the first row down.
  ClickControl(f.btnMATLABIS);
  ClickControl(f.btnFileIS);
  ClickControl(f.btnFileAE);
  EXPECT_FALSE(f.btnMATLABIS->Down());
  EXPECT_TRUE(f.btnFileIS->Down());
  EXPECT_TRUE(f.btnTCPIPTP->Down()); // each button is its own group
  f.BitBtn2Click(nullptr);
  // From 0x100408 the clicks take 0x400 away and add 0x100, which gives 0x100108; 0x100000 and 0x8
  // have no button here and stay.
  EXPECT_EQ(f.ScanWord(), 0x100000 | 0x8 | 0x100);
  EXPECT_EQ(f.TimedWord(), 0x300);
  // The file button went up, so 0x400103 loses 0x100 and keeps its stage bit and the low bits.
  EXPECT_EQ(f.FinalWord(), 0x400000 | 0x3);
  EXPECT_EQ(f.MatlabTexts()[1], "y");
  EXPECT_EQ(f.Result().fileTemplate, o.fileTemplate);

  // All buttons up give words 0.
  ShownStorage none(SAutoSaveOptions{});
  none.form->BitBtn2Click(nullptr);
  EXPECT_EQ(none.form->ScanWord(), 0);
  EXPECT_EQ(none.form->TimedWord(), 0);
  EXPECT_EQ(none.form->FinalWord(), 0);
}

// The click on the MATLAB button would clear 0x400, and OK would round 45 min up to 1 h. After
// Cancel both values must still be the ones passed in.
TEST(StorageDialogs, CancelLeavesEverythingForTheCaller) {
  SAutoSaveOptions o;
  o.interval = 45 * 60000;
  o.scanStage = 0x400;
  ShownStorage s(o);
  TModalResult result = mrNone;
  // The hook is static and so shared by all forms: it has to be set before ShowModal and emptied
  // afterwards, or it would answer the dialogs of later tests.
  TForm::SetModalHook([&](TForm &form) {
    ClickControl(static_cast<TStorageStreamForm &>(form).btnMATLABIS);
    ClickControl(static_cast<TStorageStreamForm &>(form).BitBtn1);
    return form.ModalResult();
  });
  result = s.form->ShowModal();
  TForm::SetModalHook({});
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(s.form->Period(), 45 * 60000);
  EXPECT_EQ(s.form->ScanWord(), 0x400);
}

TEST(StorageDialogs, ScriptButtonsExecuteAndTheMemoTexts) {
  TfMATLABscript f(nullptr);
  f.Show();
  QApplication::processEvents();
  // An empty caption shows as "Not used" with a general hint; a button that has a caption shows
  // its script as the hint.
  f.SetButton(0, "", "disp(1);");
  f.SetButton(1, "Sum", "s = sum(y);");
  EXPECT_EQ(f.Buttons[0]->Caption(), "Not used");
  EXPECT_EQ(f.Buttons[0]->Hint(), "MATLAB script");
  EXPECT_EQ(f.Buttons[1]->Caption(), "Sum");
  EXPECT_EQ(f.Buttons[1]->Hint(), "s = sum(y);");
  EXPECT_EQ(f.Buttons[5]->Tag(), 5);
  TForm::SetModalHook([](TForm &form) {
    ClickControl(static_cast<TfMATLABscript &>(form).Buttons[0]);
    return form.ModalResult();
  });
  EXPECT_EQ(f.ShowModal(), mrOk);
  EXPECT_EQ(f.Script(), "disp(1);"); // an unused caption still runs its script

  TfMATLABscript g(nullptr);
  g.Show();
  QApplication::processEvents();
  // Replaces the hook of the first form, whose cast expects button 0 to be clicked.
  TForm::SetModalHook([](TForm &form) {
    auto &d = static_cast<TfMATLABscript &>(form);
    d.Memo1->SetText("a = 1; ");
    // Button2 appends its text to what the memo holds, so the typed line comes first in the
    // script.
    ClickControl(d.Button2);
    ClickControl(d.btnExecute);
    return form.ModalResult();
  });
  EXPECT_EQ(g.ShowModal(), mrOk);
  TForm::SetModalHook({});
  EXPECT_EQ(g.Script(), "a = 1; imagesc(y); colorbar; ");
}

// Runs the options dialog twice through one hook, first cancelled and then accepted, making the
// same edits both times. Only the accepted run may change the form's texts.
TEST(StorageDialogs, MatlabOptionsOfferTheNineTextsWithTheirDefaults) {
  SAutoSaveOptions o;
  for (int i = 0; i < SAutoSaveOptions::kMatlabTextCount; ++i)
    o.matlabTexts[std::size_t(i)] = "t" + std::to_string(i);
  ShownStorage s(o);
  std::vector<std::string> captions, defaults;
  // Captured by reference: changing it between the two runs is what turns the same hook from
  // Cancel to OK.
  TModalResult answer = mrCancel;
  TForm::SetModalHook([&](TForm &form) {
    auto &d = dynamic_cast<TCustomDialogForm &>(form);
    EXPECT_EQ(d.Caption(), "MATLAB options");
    // The hook runs once per dialog, and without clearing the second run would double the lists.
    captions.clear();
    defaults.clear();
    for (const auto &f : d.Fields) {
      captions.push_back(f.Caption);
      defaults.push_back(f.DefaultValue);
    }
    d.FormShow(&d);
    // The second row's default button restores "y"; then the first text is edited.
    d.Rows[1].DefaultButton->Click();
    static_cast<TEdit *>(d.Rows[0].Editor)->SetText("init()");
    // The OK handler runs only in the accepted case, so in the cancelled one the edits stay in the
    // dialog's editors.
    if (answer == mrOk)
      d.OkButtonClick(&d);
    return answer;
  });
  s.form->SpeedButton4Click(nullptr);
  EXPECT_EQ(captions.size(), 9u);
  EXPECT_EQ(captions[1], "Transfer variable");
  EXPECT_EQ(defaults[1], "y");
  EXPECT_EQ(defaults[0], "t0") << "no default of its own: the current value";
  EXPECT_EQ(defaults[5], "p{end+1} = y;");
  EXPECT_EQ(s.form->MatlabTexts()[0], "t0") << "Cancel keeps the texts";
  answer = mrOk;
  s.form->SpeedButton4Click(nullptr);
  TForm::SetModalHook({});
  EXPECT_EQ(s.form->MatlabTexts()[0], "init()");
  // It was "t1" at first, so "y" shows that the default button's value came through OK; text 8 was
  // not touched and keeps "t8".
  EXPECT_EQ(s.form->MatlabTexts()[1], "y");
  EXPECT_EQ(s.form->MatlabTexts()[8], "t8");
}

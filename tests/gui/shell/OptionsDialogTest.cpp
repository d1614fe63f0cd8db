// The options dialog on the edited copy: pages filled from the chosen option and read back, the
// Default button, the colour, folder and font buttons answered by their hooks, Cancel and OK,
// and the configuration history made relative to the configuration folder.
#include "components/SpinEdit.h"
#include "gui/shell/OptionsForm.h"
#include "platform/vcl/CommonDialogs.h"
#include "platform/vcl/OpenDialog.h"
#include "tests/gui/shell/ShellInput.h"
#include "tests/support/MatchesReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

enum : int {
  kConfigDir = 1,
  kHistory = 11,
  kSaveDuringScan = 14,
  kCompressionVB = 19,
  kFirstTrace = 24,
  kSecondTrace = 25,
  kMainView = 91,
  kAxisFont = 113,
};

// One dialog opened by Execute; `during` runs while it is open (shown), as the operator would
// work in it, and answers the modal result.
class OptionsDialog : public ::testing::Test {
protected:
  TModalResult Open(const std::function<TModalResult()> &during) {
    TForm::SetModalHook([&](TForm &form) {
      form.Show();
      QApplication::processEvents();
      const TModalResult r = during();
      form.Hide();
      return r;
    });
    const TModalResult r = dialog.Execute();
    TForm::SetModalHook({});
    return r;
  }
  void Choose(int index) {
    TTreeNode *node = nullptr;
    for (int i = 0; i < dialog.TreeView->Count() && !node; ++i)
      if (dialog.TreeView->Node(i)->Data() == index)
        node = dialog.TreeView->Node(i);
    ASSERT_NE(node, nullptr) << index;
    ClickNode(dialog.TreeView, node);
    ASSERT_EQ(dialog.CurrentIndex, index);
  }
  TTabSheet *Active() const { return dialog.PageControl1->ActivePage(); }
  void TearDown() override {
    TColorDialog::SetHook({});
    TFontDialog::SetHook({});
    TDirDialog::SetHook({});
  }

  TFormOptionsNew dialog{nullptr};
};

bool SameValues(const SOptionsStore::SOptionItem &a, const SOptionsStore::SOptionItem &b) {
  return a.StringValue == b.StringValue && a.BoolValue == b.BoolValue && a.ColorValue == b.ColorValue &&
         a.IntValue == b.IntValue && a.DoubleValue == b.DoubleValue && a.ListValue == b.ListValue;
}

} // namespace

TEST_F(OptionsDialog, ThirtyPagesOnAStackWithoutTabsAndTheValueEditors) {
  ASSERT_EQ(dialog.PageControl1->PageCount(), 30);
  for (int i = 0; i < 30; ++i)
    EXPECT_FALSE(dialog.PageControl1->Pages(i)->TabVisible()) << i;
  EXPECT_EQ(dialog.PageControl1->Pages(9)->Name(), "tsInt");
  EXPECT_EQ(dialog.PageControl1->Pages(21)->Name(), "tsDataCompression");
  EXPECT_EQ(dialog.IntEdit->Parent(), dialog.PageControl1->Pages(9));
  EXPECT_EQ(dialog.DoubleEdit->Parent(), dialog.PageControl1->Pages(7));
  EXPECT_EQ(dialog.PointsEdit->Parent(), dialog.PageControl1->Pages(21));
  EXPECT_EQ(dialog.PointsEdit->GetValue(), 200);
  EXPECT_EQ(dialog.PointsEdit->MinValue(), 100);
  EXPECT_EQ(dialog.PointsEdit->MaxValue(), 5000);
  // The tree's nodes carry their option.
  EXPECT_EQ(dialog.TreeView->Roots().size(), 15u);
  EXPECT_EQ(dialog.TreeView->Roots()[0]->Text(), "Directories and files");
}

TEST_F(OptionsDialog, CancelKeepsTheCommittedColourAndOkChangesOnlyThatColour) {
  const auto before = dialog.Items;
  TColorDialog::SetHook([](TColorDialog &d) {
    d.Color = 0x00FF00;
    return true;
  });
  auto work = [&](TModalResult answer) {
    return [&, answer] {
      Choose(kFirstTrace);
      EXPECT_EQ(Active()->Name(), "tsColor");
      EXPECT_EQ(dialog.shpColor->Brush().Color, before[kFirstTrace].ColorValue);
      Click(dialog.btnColor);
      EXPECT_EQ(dialog.shpColor->Brush().Color, TColor(0x00FF00));
      Choose(kSecondTrace);
      return answer;
    };
  };
  EXPECT_EQ(Open(work(mrCancel)), mrCancel);
  for (int i = 0; i < SOptionsStore::OptionCount; ++i)
    EXPECT_TRUE(SameValues(dialog.Items[size_t(i)], before[size_t(i)])) << i;
  EXPECT_EQ(Open(work(mrOk)), mrOk);
  EXPECT_EQ(dialog.GetColorValue(kFirstTrace), 0x00FF00);
  for (int i = 0; i < SOptionsStore::OptionCount; ++i) {
    if (i != kFirstTrace) {
      EXPECT_TRUE(SameValues(dialog.Items[size_t(i)], before[size_t(i)])) << i;
    }
  }
  // A cancelled colour dialog changes nothing.
  TColorDialog::SetHook([](TColorDialog &d) {
    d.Color = 0x0000FF;
    return false;
  });
  Open([&] {
    Choose(kFirstTrace);
    Click(dialog.btnColor);
    return mrOk;
  });
  EXPECT_EQ(dialog.GetColorValue(kFirstTrace), 0x00FF00);
}

// Packed values shown on their pages and read back unchanged by OK.
TEST_F(OptionsDialog, CompressionAndAutoSaveValuesShowAndReadBack) {
  struct Case {
    int option;
    int32_t value;
    std::function<void()> check;
    int32_t stored;
  };
  const std::vector<Case> cases = {
      {kCompressionVB, 0,
       [&] {
         EXPECT_EQ(dialog.PointsEdit->GetValue(), 100);
         EXPECT_EQ(dialog.cbCompressionPrecision->ItemIndex(), 0);
         EXPECT_FALSE(dialog.cbHorizRes->Checked());
       },
       25608},
      {kCompressionVB, (500 << 8) | 1 | 4,
       [&] {
         EXPECT_EQ(dialog.PointsEdit->GetValue(), 500);
         EXPECT_EQ(dialog.cbCompressionPrecision->Text(), "16 bit");
         EXPECT_TRUE(dialog.cbHorizRes->Checked());
       },
       (500 << 8) | 1 | 4},
      {kCompressionVB, (9000 << 8) | 2,
       [&] {
         EXPECT_EQ(dialog.PointsEdit->GetValue(), 2000); // shown clamped
         EXPECT_EQ(dialog.cbCompressionPrecision->Text(), "8 bit (fastest transfer)");
       },
       (2000 << 8) | 2},
      {kSaveDuringScan, 256 | 1024 | 8,
       [&] {
         EXPECT_TRUE(dialog.cbAutoSave->Checked());
         EXPECT_TRUE(dialog.btnFile->Down());
         EXPECT_FALSE(dialog.btnTCPIP->Down());
         EXPECT_TRUE(dialog.btnMATLAB->Down());
         EXPECT_EQ(dialog.cbAutoSaveFormat->Text(), "TDMS");
       },
       256 | 1024 | 8},
      {kSaveDuringScan, 512 | 4 | 1,
       [&] {
         EXPECT_TRUE(dialog.btnTCPIP->Down());
         EXPECT_EQ(dialog.cbAutoSaveFormat->Text(), "EXP / D02");
       },
       512 | 5},
      {kSaveDuringScan, 16 | 3,
       [&] {
         EXPECT_FALSE(dialog.cbAutoSave->Checked());
         EXPECT_FALSE(dialog.btnFile->Enabled());
         EXPECT_EQ(dialog.cbAutoSaveFormat->Text(), "EXP / D01 / DAT");
       },
       19},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + " = " + std::to_string(c.value));
    dialog.Items[size_t(c.option)].IntValue = c.value;
    Open([&] {
      Choose(c.option);
      c.check();
      return mrOk;
    });
    EXPECT_EQ(dialog.GetIntValue(c.option), c.stored);
  }
}

TEST_F(OptionsDialog, DefaultOnAnAutoSaveOptionShowsItsDefaultAndOkStoresThree) {
  dialog.Items[kSaveDuringScan].IntValue = 512 | 256 | 8;
  Open([&] {
    Choose(kSaveDuringScan);
    EXPECT_TRUE(dialog.btnTCPIP->Enabled());
    Click(dialog.btnDefault);
    EXPECT_FALSE(dialog.cbAutoSave->Checked());
    for (TSpeedButton *b : {dialog.btnFile, dialog.btnTCPIP, dialog.btnMATLAB}) {
      EXPECT_FALSE(b->Enabled());
      EXPECT_FALSE(b->Down());
    }
    EXPECT_EQ(dialog.cbAutoSaveFormat->Text(), "EXP / D01");
    // Ticking "Enable" frees the buttons again.
    Click(dialog.cbAutoSave);
    EXPECT_TRUE(dialog.btnFile->Enabled());
    Click(dialog.cbAutoSave);
    return mrOk;
  });
  EXPECT_EQ(dialog.GetIntValue(kSaveDuringScan), 3);
}

TEST_F(OptionsDialog, FontDefaultFolderBrowserAndViewStateButtons) {
  dialog.Items[kAxisFont].StringDefault = "Arial";
  dialog.Items[kAxisFont].StringValue = "Courier";
  dialog.Items[kAxisFont].DoubleValue = 30;
  std::string start;
  TDirDialog::SetHook([&](TDirDialog &d) {
    start = d.Title + "|" + d.Directory;
    d.Directory = "/data/cfg";
    return true;
  });
  TFontDialog::SetHook([](TFontDialog &d) {
    d.Font.Name = "Mono";
    d.Font.Size = 55; // taken as chosen
    return true;
  });
  dialog.Items[kMainView].IntValue = 2 | 8;
  Open([&] {
    Choose(kAxisFont);
    EXPECT_EQ(Active()->Name(), "tsFont");
    EXPECT_EQ(dialog.lblFont->Font()->Name, "Courier");
    Click(dialog.btnDefault);
    EXPECT_EQ(dialog.lblFont->Font()->Name, "Arial");
    EXPECT_EQ(dialog.lblFont->Font()->Size, 12);
    Choose(kConfigDir);
    Click(dialog.btnDirBrowse);
    EXPECT_EQ(dialog.eDir->Text(), "/data/cfg");
    Choose(kMainView);
    EXPECT_TRUE(dialog.btnViewStateVB->Down());
    EXPECT_FALSE(dialog.btnViewStateSB->Down());
    EXPECT_TRUE(dialog.btnViewStateLSB->Down());
    Click(dialog.btnViewStateArray);
    Click(dialog.btnViewStateVB);
    return mrOk;
  });
  EXPECT_EQ(start, "Select directory|\\cfg");
  EXPECT_EQ(dialog.GetStringValue(kAxisFont), "Arial");
  EXPECT_EQ(dialog.GetDoubleValue(kAxisFont), 12);
  EXPECT_EQ(dialog.GetStringValue(kConfigDir), "/data/cfg");
  EXPECT_EQ(dialog.GetIntValue(kMainView), 8 | 16);
  Open([&] {
    Choose(kAxisFont);
    Click(dialog.btnChangeFont);
    EXPECT_EQ(dialog.lblFont->Font()->Name, "Mono");
    return mrOk;
  });
  EXPECT_EQ(dialog.GetDoubleValue(kAxisFont), 55);
}

TEST_F(OptionsDialog, AReopenedDirectoryOptionShowsOneDefaultLine) {
  for (int round = 0; round < 3; ++round)
    Open([&] {
      Choose(kConfigDir);
      Choose(kConfigDir + 1);
      Choose(kConfigDir);
      return mrCancel;
    });
  Open([&] { return mrCancel; }); // opened on the option the last use left
  const std::string help = dialog.MemoHelp->Text();
  EXPECT_NE(help.find("Default: \"\\cfg\"."), std::string::npos) << help;
  EXPECT_EQ(help.find("Default:"), help.rfind("Default:")) << help;
}

TEST(MakeRelativePath, KeepsRelativeNamesAndDropsPathsOutsideTheFolder) {
  const std::string base = "/opt/cv/cfg";
  struct Case {
    std::string base, path, want;
  };
  const std::vector<Case> cases = {
      {base, "/opt/cv/cfg/a.cfg", "a.cfg"},
      {base, "/opt/cv/cfg/sub/b.cfg", "sub/b.cfg"},
      {base + "/", "/opt/cv/cfg/a.cfg", "a.cfg"},
      {base, "b.cfg", "b.cfg"},
      {base, "\\a.cfg", "\\a.cfg"},
      {base, "C:\\cfg\\a.cfg", "C:\\cfg\\a.cfg"},
      {base, "/y/x.cfg", ""},
      {base, "/opt/cv/cfg2/a.cfg", ""}, // a longer folder name is another folder
      {base, "/opt/cv/cfg", ""},
      {"", "/y/x.cfg", "/y/x.cfg"},
      {"/", "/x.cfg", "x.cfg"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TFormOptionsNew::MakeRelativePath(c.base, c.path), c.want) << c.base << " " << c.path;
}

TEST_F(OptionsDialog, OkMakesTheHistoryRelativeToTheConfigurationFolder) {
  dialog.SetStringValue(kConfigDir, "/opt/cv/cfg");
  dialog.Items[kHistory].ListValue = {"/opt/cv/cfg/a.cfg", "b.cfg", "/y/x.cfg", "/opt/cv/cfg2/a.cfg", "\\a.cfg"};
  Open([] { return mrCancel; });
  EXPECT_EQ(dialog.Items[kHistory].ListValue.size(), 5u);
  Open([] { return mrOk; });
  EXPECT_EQ(dialog.Items[kHistory].ListValue, (std::vector<std::string>{"a.cfg", "b.cfg", "\\a.cfg"}));
}

TEST_F(OptionsDialog, TheListPagesEditTheEditedListOnly) {
  dialog.Items[kHistory].ListValue = {"a.cfg", "b.cfg", "c.cfg"};
  int asked = 0;
  std::string filter;
  TOpenDialog::SetHook([&](TOpenDialog &d) {
    ++asked;
    filter = d.Filter;
    d.FileName = "d.cfg";
    return true;
  });
  auto lines = [](TListBox *b) {
    std::vector<std::string> l;
    for (int i = 0; i < b->Items().Count(); ++i)
      l.push_back(b->Items()[i]);
    return l;
  };
  std::vector<std::string> edited, names;
  Open([&] {
    Choose(kHistory);
    TListBox *box = dialog.lbFileList;
    EXPECT_EQ(Active(), dialog.Pages[TFormOptionsNew::PageOfType(14)]);
    EXPECT_EQ(lines(box), (std::vector<std::string>{"a.cfg", "b.cfg", "c.cfg"}));
    // Nothing selected: delete, up and down do nothing.
    for (TButton *b : {dialog.btnFileListDel, dialog.btnFileListMoveUp, dialog.btnFileListMoveDn})
      Click(b->Widget());
    EXPECT_EQ(lines(box).size(), 3u);
    // The first does not go up, the last not down.
    box->SetItemIndex(0);
    Click(dialog.btnFileListMoveUp->Widget());
    box->SetItemIndex(2);
    Click(dialog.btnFileListMoveDn->Widget());
    EXPECT_EQ(lines(box), (std::vector<std::string>{"a.cfg", "b.cfg", "c.cfg"}));
    Click(dialog.btnFileListMoveUp->Widget());
    EXPECT_EQ(lines(box), (std::vector<std::string>{"a.cfg", "c.cfg", "b.cfg"}));
    EXPECT_EQ(box->ItemIndex(), 1) << "the moved entry stays selected";
    Click(dialog.btnFileListDel->Widget());
    // A file added twice is there twice.
    Click(dialog.btnFileListAdd->Widget());
    Click(dialog.btnFileListAdd->Widget());
    edited = lines(box);
    Choose(kConfigDir);
    Choose(174); // the priority exceptions: names from the senders offered
    EXPECT_EQ(Active(), dialog.Pages[TFormOptionsNew::PageOfType(25)]);
    for (int i = 0; i < dialog.cbExceptionList->Items().Count(); ++i)
      names.push_back(dialog.cbExceptionList->Items()[i]);
    dialog.cbExceptionList->SetItemIndex(0);
    Click(dialog.btnItemListAdd->Widget());
    dialog.cbExceptionList->SetText("");
    Click(dialog.btnItemListAdd->Widget()); // an empty name adds nothing
    EXPECT_EQ(lines(dialog.lbItemsList).size(), 1u);
    Click(dialog.btnItemListDelAll->Widget());
    EXPECT_TRUE(lines(dialog.lbItemsList).empty());
    return mrCancel;
  });
  TOpenDialog::SetHook({});
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(filter, "Default extension (*.cfg)|*.cfg");
  EXPECT_EQ(edited, (std::vector<std::string>{"a.cfg", "b.cfg", "d.cfg", "d.cfg"}));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_FALSE(names.empty());
  // Cancel: the committed list is as it was.
  EXPECT_EQ(dialog.Items[kHistory].ListValue, (std::vector<std::string>{"a.cfg", "b.cfg", "c.cfg"}));
}

TEST_F(OptionsDialog, Pictures) {
  dialog.Items[kAxisFont].StringValue = "DejaVu Sans";
  for (auto [option, name] : std::vector<std::pair<int, std::string>>{
           {kFirstTrace, "options-colour"}, {kCompressionVB, "options-compression"},
           {kSaveDuringScan, "options-autosave"}, {kConfigDir, "options-directory"}}) {
    Open([&, option = option, name = name] {
      Choose(option);
      QApplication::processEvents();
      EXPECT_TRUE(MatchesReference(dialog.Widget()->grab().toImage(), name, "tests/gui/shell/data"));
      return mrCancel;
    });
  }
}

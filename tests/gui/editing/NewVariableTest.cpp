// The new-variable picker: its entries and trees by filter, node texts, what choosing a node
// sets, shape numbers, a fixed name and presets, driven by real clicks in the tree.
#include "gui/editing/FormNewVariable.h"

#include "NewVariableFixture.h"
#include "tests/components/SmallFixture.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

std::string Render(TTreeView *tree) {
  std::string out;
  auto walk = [&](auto &self, TTreeNode *n, int depth) -> void {
    out += std::string(static_cast<size_t>(2 * depth), ' ') + n->Text() + "\n";
    for (int i = 0; i < n->Count(); ++i)
      self(self, n->Item(i), depth + 1);
  };
  for (TTreeNode *root : tree->Roots())
    walk(walk, root, 0);
  return out;
}

class NewVariable : public ::testing::Test {
protected:
  void Open(uint32_t mask, bool aliases = true, const std::string &preset = "", bool editable = true,
            const std::string &name = "") {
    dlg.reset();
    spec = std::make_unique<SSpecImage>();
    pulse = std::make_unique<SPulseConfig>();
    newvartest::Fill(*spec, aliases);
    newvartest::Fill(*pulse);
    dlg = std::make_unique<TNewVariable>(nullptr);
    dlg->SetVariableName(editable, name);
    dlg->PropertyName = preset;
    dlg->FilterMask = mask;
    dlg->FillItems(spec.get(), pulse.get());
    dlg->Show();
    QApplication::processEvents();
  }
  TTreeNode *Find(const std::string &prefix) {
    for (int i = 0; i < dlg->DeviceTreeView->Count(); ++i)
      if (dlg->DeviceTreeView->Node(i)->Text().rfind(prefix, 0) == 0)
        return dlg->DeviceTreeView->Node(i);
    return nullptr;
  }
  // A real click on the node's row.
  void Click(TTreeNode *node) {
    ASSERT_NE(node, nullptr);
    QTreeWidget *tree = dlg->DeviceTreeView->Tree();
    tree->scrollToItem(node->QtItem());
    const QRect r = tree->visualItemRect(node->QtItem());
    Press(tree->viewport(), r.center().x(), r.center().y());
    Release(tree->viewport(), r.center().x(), r.center().y());
    QApplication::processEvents();
  }
  std::unique_ptr<SSpecImage> spec;
  std::unique_ptr<SPulseConfig> pulse;
  std::unique_ptr<TNewVariable> dlg;
};

} // namespace

TEST_F(NewVariable, TreesByFilter) {
  const char *deviceRead = "Source\n"
                           "  Attenuation  - READ, WRITE\n"
                           "  Frequency  - READ (many points), WRITE (many values)\n"
                           "  Lock  - READ (many points)\n"
                           "Scope\n"
                           "  Trace  - READ (many points)\n"
                           "Aliases\n"
                           "C\n";
  struct Case {
    uint32_t mask;
    bool aliases;
    const char *tree;
  } cases[] = {
      // With aliases the flat view: aliases only, channels and shapes under the latest node.
      {11, true, "Att  - READ, WRITE\nGone  - READ, WRITE\n  p\n  w\n"},
      {1, true, "Att  - READ, WRITE\nGone  - READ, WRITE\n"},
      {4, true, "Trigger\nch1\n"},
      {2, true, "Att  - READ, WRITE\nGone  - READ, WRITE\n"},
      {4097, true, deviceRead},
      // Without aliases the device view.
      {11, false,
       "Source\n"
       "  Attenuation  - READ, WRITE\n"
       "  Frequency  - READ (many points), WRITE (many values)\n"
       "  Lock  - READ (many points)\n"
       "  Mode  - WRITE\n"
       "Scope\n"
       "  Trace  - READ (many points)\n"
       "Aliases\n"
       "C\n"
       "  p\n"
       "  w\n"},
      {1, false, deviceRead},
      {4, false, "Source\n  Trigger\nScope\n  ch1\nAliases\nC\n"},
      {2, false, "Source\n  Attenuation  - READ, WRITE\n  Frequency  - READ (many points), WRITE (many values)\n"
                 "  Mode  - WRITE\nScope\nAliases\nC\n"},
      {4097, false, deviceRead},
  };
  for (const auto &c : cases) {
    Open(c.mask, c.aliases);
    EXPECT_EQ(Render(dlg->DeviceTreeView), c.tree) << c.mask << (c.aliases ? " with aliases" : "");
    EXPECT_EQ(dlg->cbShowExtended->Checked(), !c.aliases || c.mask == 4097);
  }
  // A property without the readable and writable bits is no entry at all.
  for (const SVarItem &e : dlg->Items)
    EXPECT_NE(e.item, "Hidden");
}

TEST_F(NewVariable, FilterBoxesRebuildTheTree) {
  Open(11, true);
  dlg->cbShowExtended->Box()->click();
  QApplication::processEvents();
  EXPECT_TRUE(dlg->cbShowExtended->Checked());
  EXPECT_NE(Render(dlg->DeviceTreeView).find("Source\n"), std::string::npos);
  dlg->cbShowChannel->Box()->click();
  QApplication::processEvents();
  EXPECT_NE(Render(dlg->DeviceTreeView).find("Trigger"), std::string::npos);
}

TEST_F(NewVariable, ChoosingANodeSetsNameTargetAndKinds) {
  Open(11, false);
  Click(Find("Attenuation"));
  EXPECT_EQ(dlg->EditVariable->Text(), "Attenuation");
  EXPECT_EQ(dlg->EditProperty->Text(), "Attenuation@Source");
  EXPECT_TRUE(dlg->RadioButtonWrite->Checked());
  EXPECT_TRUE(dlg->RadioButtonRead->Enabled());
  EXPECT_TRUE(dlg->RadioButtonWrite->Enabled());
  EXPECT_FALSE(dlg->RadioButtonARead->Enabled());
  EXPECT_EQ(dlg->Kind, 1);
  EXPECT_NE(dlg->Memo1->Text().find("Select device or shape property from the list."), std::string::npos);
  // Read only: Read and Decision offered, Read checked.
  Click(Find("Lock"));
  EXPECT_TRUE(dlg->RadioButtonRead->Checked());
  EXPECT_TRUE(dlg->RadioButtonDecision->Enabled());
  EXPECT_FALSE(dlg->RadioButtonWrite->Enabled());
  EXPECT_EQ(dlg->Kind, 0);
  // An output channel is written only.
  dlg->cbShowChannel->Box()->click();
  Click(Find("Trigger"));
  EXPECT_EQ(dlg->EditProperty->Text(), "Trigger@Source");
  EXPECT_TRUE(dlg->RadioButtonWrite->Checked());
  EXPECT_FALSE(dlg->RadioButtonRead->Enabled());
  EXPECT_FALSE(dlg->RadioButtonDecision->Enabled());
  // Decision, chosen by the operator, comes back as kind 2.
  Click(Find("Lock"));
  dlg->RadioButtonDecision->Button()->click();
  TForm::SetModalHook([](TForm &) { return mrOk; });
  EXPECT_EQ(dlg->Execute(), mrOk);
  TForm::SetModalHook(nullptr);
  EXPECT_EQ(dlg->Kind, 2);
  EXPECT_EQ(dlg->GetVariableName(), "Lock");
  EXPECT_EQ(dlg->PropertyName, "Lock@Source");
}

TEST_F(NewVariable, AliasNodeShowsItsDescription) {
  Open(11, true);
  Click(Find("Att"));
  EXPECT_EQ(dlg->Memo1->Text(), "attenuator\n(Attenuation@Source)");
  EXPECT_EQ(dlg->EditProperty->Text(), "Att");
  EXPECT_EQ(dlg->EditVariable->Text(), "Att");
  EXPECT_TRUE(dlg->RadioButtonWrite->Checked());
}

TEST_F(NewVariable, ShapeNumber) {
  Open(11, false);
  EXPECT_FALSE(dlg->EditShapeNumber->Visible());
  Click(Find("p"));
  EXPECT_TRUE(dlg->EditShapeNumber->Visible());
  EXPECT_TRUE(dlg->lShape->Visible());
  dlg->EditShapeNumber->SetValue(3);
  dlg->ShapeNumberModified(nullptr);
  EXPECT_EQ(dlg->EditProperty->Text(), "3@p@P@C");
  EXPECT_EQ(dlg->EditVariable->Text(), "Pp3");
  EXPECT_TRUE(dlg->RadioButtonWrite->Checked());
  Click(Find("Attenuation"));
  EXPECT_FALSE(dlg->EditShapeNumber->Visible());
}

TEST_F(NewVariable, FixedNameChangesOnlyTargetAndKind) {
  Open(11, false, "", false, "Keep");
  EXPECT_EQ(dlg->EditVariable->Text(), "Keep");
  EXPECT_TRUE(dlg->EditVariable->ReadOnly());
  Click(Find("Lock"));
  EXPECT_EQ(dlg->EditVariable->Text(), "Keep");
  EXPECT_EQ(dlg->EditProperty->Text(), "Lock@Source");
  EXPECT_EQ(dlg->Kind, 0);
  Click(Find("p"));
  dlg->EditShapeNumber->SetValue(2);
  dlg->ShapeNumberModified(nullptr);
  EXPECT_EQ(dlg->EditVariable->Text(), "Keep");
  EXPECT_EQ(dlg->EditProperty->Text(), "2@p@P@C");
}

TEST_F(NewVariable, Presets) {
  struct Case {
    const char *preset;
    bool aliases;
    const char *selected; // null: nothing
  } cases[] = {
      {"Lock@Source", false, "Lock"},
      {"Lock@Source", true, nullptr}, // the flat view has no device nodes
      {"Lock", false, nullptr},        // no "@"
      {"Lock@Nowhere", false, nullptr},
  };
  for (const auto &c : cases) {
    Open(11, c.aliases, c.preset);
    TTreeNode *sel = dlg->DeviceTreeView->Selected();
    if (!c.selected) {
      EXPECT_EQ(sel, nullptr) << c.preset;
      EXPECT_EQ(dlg->EditProperty->Text(), c.preset);
    } else {
      ASSERT_NE(sel, nullptr) << c.preset;
      EXPECT_EQ(sel->Text().rfind(c.selected, 0), 0u) << c.preset;
    }
  }
}

TEST_F(NewVariable, Pictures) {
  Open(11, true);
  Click(Find("Att"));
  EXPECT_TRUE(MatchesReference(dlg->Widget()->grab().toImage(), "newvariable-flat", "tests/gui/editing/data"));
  Open(11, false);
  Click(Find("Frequency"));
  EXPECT_TRUE(MatchesReference(dlg->Widget()->grab().toImage(), "newvariable-device", "tests/gui/editing/data"));
}

// The key and value list: rows from "name=value" lines, the row under the mouse, and OnValidate
// once per value the user changed, with real input.
#include "platform/vcl/ValueListEditor.h"
#include "tests/platform/vcl/VclFixture.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

void SendKey(QWidget *w, int key, const QString &text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, {}, text);
  QApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, key, {}, text);
  QApplication::sendEvent(w, &up);
}

class ToolkitValueList : public ::testing::Test {
protected:
  void SetUp() override {
    window.Open();
    list = new TValueListEditor(&window);
    list->SetParent(&window);
    list->SetBounds(0, 0, 280, 200);
    list->SetDefaultRowHeight(20);
    for (const char *line : {"Port=COM1", "Rate=9600", "Flag", "Path=a=b"})
      list->AddLine(line);
    list->OnValidate = [this](TObject *, int col, int row, const std::string &key, const std::string &value) {
      validated.push_back(std::to_string(col) + "," + std::to_string(row) + " " + key + "=" + value);
    };
    QApplication::processEvents();
  }
  // Clicks a value cell, types the text and ends with the key.
  void Edit(int row, const QString &text, int endKey) {
    const TRect r = list->CellRect(1, row);
    ClickAt(list->Widget(), r.Left + 5, r.Top + 5);
    QLineEdit *ed = list->InplaceEditor();
    SendKey(list->Widget(), Qt::Key_Return, "\r"); // opens the editor
    ASSERT_TRUE(ed->isVisible());
    ed->setFocus();
    ed->selectAll();
    for (QChar c : text)
      SendKey(ed, c.unicode(), QString(c));
    SendKey(ed, endKey, endKey == Qt::Key_Return ? "\r" : "");
  }
  TTestWindow window{nullptr, 300, 220};
  TValueListEditor *list = nullptr;
  std::vector<std::string> validated;
};

} // namespace

TEST_F(ToolkitValueList, LinesBecomeUniqueKeyRowsUnderATitle) {
  EXPECT_EQ(list->KeyCount(), 4);
  EXPECT_EQ(list->Cells(0, 0), "Key");
  EXPECT_EQ(list->Keys(1), "Port");
  EXPECT_EQ(list->Values("Rate"), "9600");
  EXPECT_EQ(list->Values("Flag"), "");
  EXPECT_EQ(list->Values("Path"), "a=b"); // the first "=" splits
  list->AddLine("Port=COM2");
  EXPECT_EQ(list->KeyCount(), 4);
  EXPECT_EQ(list->Values("Port"), "COM2");
  EXPECT_EQ(list->Keys(0), "");
  EXPECT_EQ(list->FindRow("none"), -1);
  list->Clear();
  EXPECT_EQ(list->KeyCount(), 0);
}

TEST_F(ToolkitValueList, RowUnderTheMouse) {
  const TRect title = list->CellRect(0, 0), second = list->CellRect(1, 2);
  EXPECT_EQ(list->RowAt(title.Left + 3, title.Top + 3), 0);
  EXPECT_EQ(list->RowAt(second.Left + 3, second.Top + 3), 2);
  EXPECT_EQ(list->RowAt(10, 190), -1); // below the last row
}

TEST_F(ToolkitValueList, ValidateRunsOncePerChangedValue) {
  Edit(2, "19200", Qt::Key_Return);
  ASSERT_EQ(validated, (std::vector<std::string>{"1,2 Rate=19200"}));
  // Escape restores the value: nothing to validate.
  Edit(1, "COM9", Qt::Key_Escape);
  EXPECT_EQ(list->Values("Port"), "COM1");
  EXPECT_EQ(validated.size(), 1u);
  // Leaving an edited cell for another row validates it.
  const TRect r = list->CellRect(1, 1);
  ClickAt(list->Widget(), r.Left + 5, r.Top + 5);
  SendKey(list->Widget(), Qt::Key_Return, "\r");
  list->InplaceEditor()->setFocus();
  SendKey(list->InplaceEditor(), 'X', "X");
  SendKey(list->InplaceEditor(), Qt::Key_Down);
  EXPECT_EQ(validated.back(), "1,1 Port=COM1X");
  EXPECT_EQ(validated.size(), 2u);
  // Values set from code are never reported.
  list->SetValues("Flag", "on");
  SendKey(list->Widget(), Qt::Key_Down);
  EXPECT_EQ(validated.size(), 2u);
}

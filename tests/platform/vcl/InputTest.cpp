// Keyboard and mouse input through real Qt events: the tab order, the default and cancel
// buttons, typing into combo boxes, wide characters and the order of the mouse events.
#include "VclFixture.h"

#include "platform/vcl/StdCtrls.h"

#include <QLineEdit>

TEST(ToolkitInput, TabWalksTheTabOrder) {
  TTestWindow w;
  auto *a = new TEdit(&w);
  a->SetParent(&w);
  auto *panel = new TWinControl(&w);
  panel->SetParent(&w);
  panel->SetBounds(0, 40, 300, 100);
  auto *b = new TEdit(panel);
  b->SetParent(panel);
  auto *skipped = new TEdit(panel);
  skipped->SetParent(panel);
  skipped->SetTabStop(false);
  auto *ok = new TButton(&w);
  ok->SetParent(&w);
  ok->SetTop(200);
  auto *c = new TComboBox(&w);
  c->SetParent(&w);
  c->SetTop(150);
  c->SetTabOrder(0); // first of the window's stops
  w.Open();
  c->SetFocus();
  const std::vector<TControl *> order = {a, b, ok, c, a};
  for (TControl *next : order) {
    KeyOn(&w, Qt::Key_Tab);
    EXPECT_TRUE(next->Focused());
  }
  KeyOn(&w, Qt::Key_Backtab, {}, Qt::ShiftModifier);
  EXPECT_TRUE(c->Focused());
  EXPECT_EQ(c->TabOrder(), 0);
  EXPECT_EQ(a->TabOrder(), 1);
}

TEST(ToolkitInput, EnterPressesTheDefaultButtonAndEscapeTheCancelButton) {
  TTestWindow w;
  auto *edit = new TEdit(&w);
  edit->SetParent(&w);
  auto *ok = new TButton(&w);
  ok->SetParent(&w);
  ok->SetDefault(true);
  auto *cancel = new TButton(&w);
  cancel->SetParent(&w);
  cancel->SetCancel(true);
  auto *other = new TButton(&w);
  other->SetParent(&w);
  std::string log;
  ok->OnClick = [&](TObject *) { log += "ok "; };
  cancel->OnClick = [&](TObject *) { log += "cancel "; };
  other->OnClick = [&](TObject *) { log += "other "; };
  w.Open();
  edit->SetFocus();
  KeyOn(&w, Qt::Key_Return, "\r");
  KeyOn(&w, Qt::Key_Escape, "\x1b");
  other->SetFocus();
  KeyOn(&w, Qt::Key_Return, "\r"); // the focused button takes Enter
  KeyOn(&w, Qt::Key_Space, " ");
  EXPECT_EQ(log, "ok cancel other other ");
  // A handler that takes the key keeps it from the buttons.
  edit->OnKeyDown = [](TObject *, uint16_t &key, TShiftState) {
    if (key == VK_RETURN)
      key = 0;
  };
  edit->SetFocus();
  KeyOn(&w, Qt::Key_Return, "\r");
  EXPECT_EQ(log, "ok cancel other other ");
}

TEST(ToolkitInput, TypingIntoAnEditableComboFiresOnChangeForEachCharacter) {
  TTestWindow w;
  auto *combo = new TComboBox(&w);
  combo->SetParent(&w);
  combo->Items().Add("a1");
  combo->SetItemIndex(-1);
  int changes = 0;
  combo->OnChange = [&](TObject *) { ++changes; };
  w.Open();
  combo->SetFocus();
  TypeOn(&w, "a12");
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(combo->Text(), "a12");
  combo->SetItemIndex(0); // set by code: no change event
  EXPECT_EQ(changes, 3);
}

TEST(ToolkitInput, KeyPressCarriesTheWideCharacterTyped) {
  TTestWindow w;
  auto *edit = new TEdit(&w);
  edit->SetParent(&w);
  auto *pad = new TCustomControl(&w);
  pad->SetParent(&w);
  pad->SetTop(50);
  pad->SetTabStop(true);
  std::vector<wchar_t> seen;
  edit->OnKeyPress = [&](TObject *, wchar_t &k) { seen.push_back(k); };
  pad->OnKeyPress = [&](TObject *, wchar_t &k) { seen.push_back(k); };
  w.Open();
  edit->SetFocus();
  KeyOn(&w, Qt::Key_unknown, QString::fromUtf8("Ω"));
  EXPECT_EQ(edit->Text(), "Ω");
  pad->SetFocus();
  KeyOn(&w, Qt::Key_unknown, QString::fromUtf8("é"));
  EXPECT_EQ(seen, (std::vector<wchar_t>{L'Ω', L'é'}));
  // A replaced character is typed in place of the one pressed.
  edit->OnKeyPress = [](TObject *, wchar_t &k) {
    if (k == L',')
      k = L'.';
  };
  edit->SetFocus();
  KeyOn(&w, Qt::Key_Comma, ",");
  EXPECT_EQ(edit->Text(), "Ω.");
}

TEST(ToolkitInput, MouseEventsComeInTheirOrder) {
  TTestWindow w;
  auto *pad = new TCustomControl(&w);
  pad->SetParent(&w);
  pad->SetBounds(0, 0, 100, 100);
  std::string log;
  pad->OnMouseDown = [&](TObject *, TMouseButton, TShiftState s, int x, int y) {
    log += s.Contains(ssDouble) ? "down2" : "down";
    log += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
  };
  pad->OnMouseUp = [&](TObject *, TMouseButton, TShiftState, int, int) { log += "up "; };
  pad->OnClick = [&](TObject *) { log += "click "; };
  pad->OnDblClick = [&](TObject *) { log += "dbl "; };
  w.Open();
  Mouse(pad->Widget(), QEvent::MouseButtonPress, Qt::LeftButton, 7, 9, Qt::LeftButton);
  EXPECT_EQ(log, "down(7,9) ");
  Mouse(pad->Widget(), QEvent::MouseButtonRelease, Qt::LeftButton, 7, 9, Qt::NoButton);
  EXPECT_EQ(log, "down(7,9) up click ");
  log.clear();
  Mouse(pad->Widget(), QEvent::MouseButtonDblClick, Qt::LeftButton, 7, 9, Qt::LeftButton);
  EXPECT_EQ(log, "dbl down2(7,9) ");
  Mouse(pad->Widget(), QEvent::MouseButtonRelease, Qt::LeftButton, 7, 9, Qt::NoButton);
  EXPECT_EQ(log, "dbl down2(7,9) up click ");
  log.clear();
  Mouse(pad->Widget(), QEvent::MouseButtonPress, Qt::LeftButton, 7, 9, Qt::LeftButton);
  Mouse(pad->Widget(), QEvent::MouseButtonRelease, Qt::LeftButton, 150, 9, Qt::NoButton);
  EXPECT_EQ(log, "down(7,9) up ") << "released outside: no click";
}

TEST(ToolkitInput, AnEditsTextLimitCutsTypedAndSetText) {
  TTestWindow w;
  auto *edit = new TEdit(&w);
  edit->SetParent(&w);
  edit->SetText("abcdef");
  edit->SetMaxLength(4);
  EXPECT_EQ(edit->Text(), "abcd");
  edit->SetText("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA4"); // five characters, ten bytes
  EXPECT_EQ(edit->Text(), "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F");
  edit->SetText("");
  w.Open();
  edit->SetFocus();
  TypeOn(&w, "123456");
  EXPECT_EQ(edit->Text(), "1234");
  edit->SetMaxLength(0);
  TypeOn(&w, "56");
  EXPECT_EQ(edit->Text(), "123456");
}

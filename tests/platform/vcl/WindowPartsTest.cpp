// Shapes, splitters, status panels, run-time tab sheets and tabs drawn as buttons, owner-drawn
// combo items and the common dialogs answered by their hooks.
#include "platform/vcl/CommonDialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/QtBridge.h"
#include "platform/vcl/Shape.h"
#include "platform/vcl/Splitter.h"
#include "platform/vcl/StatusBar.h"
#include "platform/vcl/StdCtrls.h"
#include "VclFixture.h"

#include <QComboBox>
#include <QImage>
#include <QTabBar>

namespace {
QImage Shot(TControl *c) { return c->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
TColor At(const QImage &img, int x, int y) { return FromQColor(QColor(img.pixel(x, y))); }
// A page control filling the window, with one page of each caption.
TPageControl *PagesOn(TTestWindow &w, std::initializer_list<const char *> captions, std::vector<TTabSheet *> &tabs) {
  auto *pages = new TPageControl(&w);
  pages->SetParent(&w);
  pages->SetAlign(alClient);
  for (const char *c : captions) {
    auto *t = new TTabSheet(&w);
    t->SetCaption(c);
    t->SetPageControl(pages);
    tabs.push_back(t);
  }
  return pages;
}
} // namespace

TEST(ToolkitWindowParts, ShapeFillsWithItsBrushAndOutlinesWithItsPen) {
  TTestWindow w(nullptr, 200, 100);
  auto *s = new TShape(&w);
  s->SetParent(&w);
  s->SetBounds(10, 10, 60, 40);
  s->SetBrushColor(0x00FF00);
  s->SetPen(TPen{clRed, 1, psSolid, pmCopy});
  w.Show();
  QImage img = Shot(s);
  EXPECT_EQ(At(img, 30, 20), TColor(0x00FF00));
  EXPECT_EQ(At(img, 0, 20), clRed);
  // A circle keeps the corners of its square free.
  s->SetShape(stCircle);
  img = Shot(s);
  EXPECT_EQ(At(img, 30, 20), TColor(0x00FF00));
  EXPECT_NE(At(img, 11, 1), TColor(0x00FF00));
}

TEST(ToolkitWindowParts, SplitterResizesTheControlItIsAlignedAgainst) {
  TTestWindow w(nullptr, 300, 200);
  auto *top = new TPanel(&w);
  top->SetParent(&w);
  top->SetHeight(80);
  top->SetAlign(alTop);
  auto *split = new TSplitter(&w);
  split->SetParent(&w);
  split->SetAlign(alTop);
  split->SetTop(100);
  auto *rest = new TPanel(&w);
  rest->SetParent(&w);
  rest->SetAlign(alClient);
  w.Show();
  ASSERT_EQ(split->Control(), top);
  int moved = 0;
  split->OnMoved = [&](TObject *) { ++moved; };
  // A real drag: press on the bar, move down 20 pixels, release.
  QWidget *bar = split->Widget();
  Mouse(bar, QEvent::MouseButtonPress, Qt::LeftButton, 1, 1, Qt::LeftButton);
  Mouse(bar, QEvent::MouseMove, Qt::NoButton, 1, 21, Qt::LeftButton);
  Mouse(bar, QEvent::MouseButtonRelease, Qt::LeftButton, 1, 21, Qt::NoButton);
  EXPECT_EQ(top->Height(), 100);
  EXPECT_EQ(split->Top(), 100);
  EXPECT_EQ(moved, 1);
  // Neither side goes below the minimum.
  split->SetMinSize(30);
  split->MoveBy(-500);
  EXPECT_EQ(top->Height(), 30);
  split->MoveBy(+500);
  EXPECT_EQ(top->Height(), 200 - 3 - 30);
}

TEST(ToolkitWindowParts, StatusPanelsKeepTheirTextsWidthsAndAlignment) {
  TTestWindow w(nullptr, 300, 100);
  auto *bar = new TStatusBar(&w);
  bar->SetParent(&w);
  EXPECT_EQ(bar->AddPanel(110, taCenter), 0);
  EXPECT_EQ(bar->AddPanel(100, taRightJustify, "0,0"), 1);
  w.Show();
  bar->SetPanelText(0, "line: 2, pos: 5");
  bar->SetPanelText(7, "ignored");
  EXPECT_EQ(bar->PanelText(0), "line: 2, pos: 5");
  EXPECT_EQ(bar->PanelText(1), "0,0");
  EXPECT_EQ(bar->PanelText(7), "");
  EXPECT_EQ(bar->Top(), 100 - bar->Height());
  EXPECT_EQ(bar->PanelRect(1).Left, 110);
  EXPECT_EQ(bar->PanelRect(1).Right, 300); // the last one takes the rest
  // The centred text has background on both sides inside its panel.
  const QImage img = Shot(bar);
  const TColor face = At(img, 5, bar->Height() / 2);
  bool inked = false;
  for (int x = 10; x < 100; ++x)
    for (int y = 3; y < bar->Height() - 3; ++y)
      inked = inked || At(img, x, y) != face;
  EXPECT_TRUE(inked);
}

TEST(ToolkitWindowParts, TabSheetsComeAndGoAtRunTime) {
  TTestWindow w(nullptr, 300, 200);
  std::vector<TTabSheet *> tabs;
  TPageControl *pages = PagesOn(w, {"a", "b", "c"}, tabs);
  w.Show();
  pages->SetActivePage(tabs[1]);
  // Freeing the active page shows the one that took its place, then the last one.
  delete tabs[1];
  EXPECT_EQ(pages->PageCount(), 2);
  EXPECT_EQ(pages->ActivePage(), tabs[2]);
  EXPECT_TRUE(tabs[2]->Visible());
  delete tabs[2];
  EXPECT_EQ(pages->ActivePage(), tabs[0]);
  delete tabs[0];
  EXPECT_EQ(pages->ActivePage(), nullptr);
  EXPECT_EQ(pages->PageCount(), 0);
  // Hidden tabs: the page fills the control and only code switches pages.
  auto *p1 = new TTabSheet(&w);
  p1->SetPageControl(pages);
  p1->SetTabVisible(false);
  EXPECT_EQ(p1->Height(), pages->Height());
  EXPECT_EQ(pages->TabRect(0).Width(), 0);
}

TEST(ToolkitWindowParts, ButtonTabsPressTheShownPageAndKeepThePagesInPlace) {
  TTestWindow w(nullptr, 300, 200);
  std::vector<TTabSheet *> tabs;
  TPageControl *pages = PagesOn(w, {"Summary", "Text", "Plot"}, tabs);
  int changes = 0;
  pages->OnChange = [&](TObject *) { ++changes; };
  w.Show();
  const TRect asTabs = tabs[0]->BoundsRect();
  // The bar's face beside the last tab, and the top-left corner of a tab's button.
  auto face = [&](const QImage &img) { return At(img, pages->Width() - 3, pages->TabRect(0).Height() / 2); };
  auto corner = [&](const QImage &img, int i) { return At(img, pages->TabRect(i).Left, pages->TabRect(i).Top); };

  const TColor shadow = FromQColor(ToQColor(clBtnShadow)), light = FromQColor(ToQColor(clBtnHighlight));

  pages->SetStyle(tsFlatButtons);
  EXPECT_EQ(tabs[0]->BoundsRect(), asTabs) << "only the tab row changes";
  QImage img = Shot(pages);
  EXPECT_EQ(corner(img, 0), shadow) << "the shown page's button is pressed";
  EXPECT_EQ(corner(img, 1), face(img)) << "the others are flat";
  // A real click on the last button shows its page and presses it instead.
  QTabBar *bar = pages->Widget()->findChild<QTabBar *>();
  ASSERT_NE(bar, nullptr);
  const TRect plot = pages->TabRect(2);
  ClickAt(bar, plot.Left + plot.Width() / 2, plot.Top + plot.Height() / 2);
  EXPECT_EQ(pages->ActivePage(), tabs[2]);
  EXPECT_EQ(changes, 1);
  img = Shot(pages);
  EXPECT_EQ(corner(img, 2), shadow);
  EXPECT_EQ(corner(img, 0), face(img));
  EXPECT_EQ(At(img, plot.Right - 1, plot.Top + plot.Height() / 2), face(img)) << "a gap after each button";

  // Raised buttons frame every tab; back to tabs, the row is Qt's own again.
  pages->SetStyle(tsButtons);
  img = Shot(pages);
  EXPECT_EQ(corner(img, 0), light);
  EXPECT_EQ(corner(img, 2), shadow);
  pages->SetStyle(tsTabs);
  EXPECT_EQ(pages->TabRect(1).Left, pages->TabRect(0).Right);
  EXPECT_EQ(pages->ActivePage(), tabs[2]);
}

TEST(ToolkitWindowParts, OwnerDrawnComboDrawsItsItemsAndItsClosedBox) {
  TTestWindow w(nullptr, 200, 100);
  auto *cb = new TComboBox(&w);
  cb->SetParent(&w);
  cb->SetBounds(10, 10, 150, 24);
  cb->SetStyle(csOwnerDrawFixed);
  for (const char *c : {"None", "1", "2"})
    cb->Items().Add(c);
  std::vector<std::pair<int, TOwnerDrawState>> calls;
  cb->OnDrawItem = [&](TWinControl *c, int index, const TRect &r, TOwnerDrawState state) {
    calls.push_back({index, state});
    TCanvas *canvas = static_cast<TComboBox *>(c)->Canvas();
    canvas->Brush.Color = clBlue;
    canvas->FillRect({r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2});
  };
  EXPECT_FALSE(cb->ComboBox()->isEditable());
  cb->SetItemIndex(2);
  w.Show();
  const QImage img = Shot(cb);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().first, 2);
  EXPECT_TRUE(calls.back().second & odComboBoxEdit);
  EXPECT_EQ(At(img, 20, 12), clBlue);
  // A list item straight onto a bitmap.
  TBitmap bmp;
  bmp.SetSize(100, 16);
  calls.clear();
  cb->Canvas()->BindPainter(bmp.Canvas()->Painter());
  cb->DrawItem(1, {0, 0, 100, 16}, odSelected);
  cb->Canvas()->Unbind();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(1, TOwnerDrawState(odSelected)));
  EXPECT_EQ(bmp.Pixel(50, 8), clBlue);
  cb->DrawItem(9, {0, 0, 100, 16}, 0); // past the end: nothing
  EXPECT_EQ(calls.size(), 1u);
}

TEST(ToolkitWindowParts, CommonDialogsAnswerThroughTheirHooks) {
  TColorDialog color(nullptr);
  color.Color = 0x123456;
  TColor seen = 0;
  TColorDialog::SetHook([&](TColorDialog &d) {
    seen = d.Color;
    d.Color = 0x00FF00;
    return true;
  });
  EXPECT_TRUE(color.Execute());
  EXPECT_EQ(seen, TColor(0x123456));
  EXPECT_EQ(color.Color, TColor(0x00FF00));
  TColorDialog::SetHook([](TColorDialog &) { return false; });
  color.Color = 5;
  EXPECT_FALSE(color.Execute());
  EXPECT_EQ(color.Color, TColor(5));
  TColorDialog::SetHook({});

  TFontDialog font(nullptr);
  font.Font.Name = "Arial";
  TFontDialog::SetHook([](TFontDialog &d) {
    d.Font.Size = d.Font.Name == "Arial" ? 14 : 1;
    return true;
  });
  EXPECT_TRUE(font.Execute());
  EXPECT_EQ(font.Font.Size, 14);
  TFontDialog::SetHook({});

  TDirDialog dir(nullptr);
  dir.Title = "Select directory";
  dir.Directory = "/tmp";
  std::string title;
  TDirDialog::SetHook([&](TDirDialog &d) {
    title = d.Title + " " + d.Directory;
    d.Directory = "/opt";
    return true;
  });
  EXPECT_TRUE(dir.Execute());
  EXPECT_EQ(title, "Select directory /tmp");
  EXPECT_EQ(dir.Directory, "/opt");
  TDirDialog::SetHook({});

  TSaveDialog save(nullptr);
  save.Filter = "Log files (*.log)|*.log|All files (*.*)|*.*";
  TSaveDialog::SetHook([](TSaveDialog &d) {
    d.FileName = "/tmp/a." + d.DefaultExt;
    return true;
  });
  save.DefaultExt = "log";
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, "/tmp/a.log");
  TSaveDialog::SetHook({});
  EXPECT_EQ(QtFileFilter(save.Filter).toStdString(), "Log files (*.log) (*.log);;All files (*.*) (*.*)");
}

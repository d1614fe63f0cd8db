// The spin edit's layouts, minimum height, unit area painting, and the screenshots of the small
// controls compared with their references.
#include "components/MultyPanel.h"
#include "components/SpinEdit.h"
#include "components/TrackBar.h"
#include "PlotPictures.h"
#include "SmallFixture.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

struct Widths {
  int unit, prefix;
};

Widths Measure(SSpinEdit *e, const std::string &unit, const std::string &letter) {
  TCanvas c;
  c.Font = *e->Font();
  c.Font.Style = fsBold;
  return {unit.empty() ? 0 : c.TextWidth(unit) + 2, letter.empty() ? 0 : c.TextWidth(letter) + 1};
}

class SpinLayoutTest : public ::testing::Test {
protected:
  SmallHost host;
  SSpinEdit *e = nullptr;
  void SetUp() override {
    e = new SSpinEdit(host.Host());
    e->SetParent(host.Host());
    e->SetBounds(0, 0, 150, 20);
    e->SetValueType(vtFloat);
  }
};

TEST_F(SpinLayoutTest, SixLayouts) {
  struct Setup {
    const wchar_t *unit;
    double value;
    const char *unitText, *letter;
  } setups[] = {{L"Hz", 1234.5, "Hz", "k"}, {L"Hz", 12, "Hz", ""}, {L"", 5, "", ""}};
  for (const Setup &s : setups) {
    e->SetUnit(s.unit);
    for (int l = 0; l < 6; ++l) {
      e->SetLayout(static_cast<TSpinLayout>(l));
      e->SetValue(s.value);
      // Layouts 0 and 1 carry the unit in the text; the others measure it for the unit area.
      const Widths w = l < 2 ? Widths{e->UnitWidth(), e->PrefixWidth()} : Measure(e, s.unitText, s.letter);
      const int area = l < 2 ? 0 : w.unit + w.prefix;
      if (l >= 2) {
        EXPECT_EQ(e->UnitWidth(), w.unit) << l;
        EXPECT_EQ(e->PrefixWidth(), w.prefix) << l;
      }
      TRect button, edit, unit;
      switch (l) {
      case 0: button = Rect(0, 0, 20, 20); edit = Rect(20, 0, 150, 20); break;
      case 1: button = Rect(130, 0, 150, 20); edit = Rect(0, 0, 130, 20); break;
      case 2:
        button = Rect(0, 0, 20, 20);
        edit = Rect(20, 0, 150 - area, 20);
        unit = Rect(150 - area, 0, 150, 20);
        break;
      case 3:
        button = Rect(130, 0, 150, 20);
        edit = Rect(0, 0, 130 - area, 20);
        unit = Rect(130 - area, 0, 130, 20);
        break;
      default:
        edit = Rect(0, 0, 150 - area, 20);
        unit = Rect(150 - area, 0, 150, 20);
      }
      EXPECT_EQ(e->Edit()->BoundsRect(), edit) << l;
      EXPECT_EQ(e->Button()->Visible(), l < 4) << l;
      if (l < 4) {
        EXPECT_EQ(e->Button()->BoundsRect(), button) << l;
      }
      if (l >= 2) {
        EXPECT_EQ(e->UnitRect(), unit) << l;
      }
    }
  }
}

TEST_F(SpinLayoutTest, TextInUnitLayoutsCarriesTheUnit) {
  e->SetUnit(L"Hz");
  e->SetLayout(slRightButton);
  e->SetLastSignificantDigit(-1);
  e->SetValue(1234.5);
  EXPECT_EQ(e->Edit()->LineEdit()->text().toStdString(), "1.2345 kHz");
  EXPECT_EQ(e->Edit()->BoundsRect(), Rect(0, 0, 130, 20));
}

TEST_F(SpinLayoutTest, MinimumHeight) {
  const int font = QFontMetrics(ToQFont(*e->Font())).height();
  EXPECT_EQ(e->GetMinHeight(), font + 1);
  e->SetBorderStyle(bsSingle);
  EXPECT_EQ(e->GetMinHeight(), font + 1 + 2);
  e->SetCtl3D(false);
  EXPECT_EQ(e->GetMinHeight(), font + 1 + 1);
  e->SetBounds(0, 0, 150, 3);
  EXPECT_EQ(e->Height(), e->GetMinHeight());
  EXPECT_EQ(e->Button()->Height(), e->GetMinHeight());
}

TEST_F(SpinLayoutTest, DisabledUnitTextIsGrey) {
  e->SetUnit(L"Hz");
  e->SetLayout(slRightUnit);
  e->SetValue(12);
  e->SetBkgColor(0x00FFFF);
  e->SetEnabled(false);
  const QImage img = e->Widget()->grab().toImage();
  const TRect u = e->UnitRect();
  EXPECT_GT(CountColor(img, clGray, u), 0);
  EXPECT_EQ(CountColor(img, clBlack, Rect(u.Left + 1, 1, u.Right - 1, u.Bottom - 1)), 0);
  EXPECT_EQ(e->BackgroundColor(), TColor(0x00FFFF)); // kept while disabled
  e->SetEnabled(true);
  e->Widget()->grab();
  EXPECT_EQ(e->BackgroundColor(), TColor(0xFFFFFF));
  const QImage on = e->Widget()->grab().toImage();
  EXPECT_EQ(CountColor(on, clGray, Rect(u.Left + 1, 1, u.Right - 1, u.Bottom - 1)), 0);
}

// --- screenshots ---------------------------------------------------------------------------

QImage Grab(TControl *c) { return c->Widget()->grab().toImage(); }

TEST(SmallPictures, SpinEditLayoutsAndStates) {
  SmallHost host(420, 100);
  TWinControl *h = host.Host();
  QImage sheet(3 * 140, 3 * 24, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  const TSpinLayout layouts[] = {slRightButton, slRightWithUnit, slRightUnit};
  const char *texts[] = {nullptr, "50", "x"};
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) {
      auto *e = new SSpinEdit(h);
      e->SetParent(h);
      e->SetBounds(0, 0, 130, 20);
      e->SetValueType(vtFloat);
      e->SetUnit(L"Hz");
      e->SetMinValue(0);
      e->SetMaxValue(20000);
      e->SetLayout(layouts[col]);
      e->SetValue(1234.5);
      if (texts[row])
        e->Edit()->SetText(texts[row] + std::string(col == 0 ? " kHz" : ""));
      QApplication::processEvents();
      p.drawImage(col * 140, row * 24, Grab(e));
      delete e;
    }
  p.end();
  EXPECT_TRUE(MatchesReference(sheet, "spinedit-states"));
}

TEST(SmallPictures, SpinButtonStates) {
  SmallHost host(100, 40);
  auto *b = new SSpinButton(host.Host());
  b->SetParent(host.Host());
  b->SetBounds(0, 0, 20, 20);
  QImage sheet(3 * 24, 20, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  const TSpinButtonState states[] = {sbReleased, sbTopDown, sbBottomDown};
  for (int i = 0; i < 3; ++i) {
    b->SetDown(states[i]);
    p.drawImage(i * 24, 0, Grab(b));
  }
  p.end();
  EXPECT_TRUE(MatchesReference(sheet, "spinbutton-states"));
}

TEST(SmallPictures, TrackBar) {
  SmallHost host(200, 60);
  auto *t = new STrackBar(host.Host());
  t->SetParent(host.Host());
  t->SetBounds(0, 0, 150, 24);
  t->SetLeftBackColor(0x80C080);
  t->SetRightBackColor(clSilver);
  t->SetPos(60);
  EXPECT_TRUE(MatchesReference(Grab(t), "trackbar"));
}

TEST(SmallPictures, SplitPanelWithThreeMembers) {
  SmallHost host(300, 200);
  auto *panel = new SMultyPanel(host.Host());
  panel->SetParent(host.Host());
  panel->SetBounds(0, 0, 300, 200);
  const TColor colors[] = {0x4040C0, 0x40C040, 0xC04040};
  const int tags[] = {0, 1000, 1001};
  for (int i = 0; i < 3; ++i) {
    auto *m = new TPanel(panel);
    m->SetParent(panel);
    m->SetBevelOuter(bvNone);
    m->SetColor(colors[i]);
    m->SetTag(tags[i]);
  }
  panel->doLayout();
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(Grab(panel), "splitpanel"));
}

} // namespace

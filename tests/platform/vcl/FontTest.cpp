// One default font: a new TFont and the widgets' text agree, so painted and widget text match.
#include "VclFixture.h"

#include "platform/vcl/Graphics.h"
#include "platform/vcl/QtBridge.h"
#include "platform/vcl/StdCtrls.h"

#include <QFontMetrics>
#include <QLineEdit>

TEST(ToolkitFont, TheDefaultFontIsTheApplicationFont) {
  const QFont saved = QApplication::font();
  const TFont before;
  EXPECT_EQ(before.Name, FromQString(saved.family()));
  EXPECT_EQ(before.Size, saved.pointSize());

  SetDefaultFont("DejaVu Sans", 11);
  const TFont f;
  EXPECT_EQ(f.Name, "DejaVu Sans");
  EXPECT_EQ(f.Size, 11);
  TEdit edit(nullptr);
  EXPECT_EQ(edit.LineEdit()->font().pointSize(), 11);
  TBitmap b;
  b.SetSize(10, 10);
  b.Canvas()->Font = f;
  const std::string text = "Field 3400 G";
  EXPECT_EQ(b.Canvas()->TextWidth(text), QFontMetrics(edit.LineEdit()->font()).horizontalAdvance(ToQString(text)));

  SetDefaultFont(before.Name, before.Size);
  EXPECT_EQ(QApplication::font().pointSize(), saved.pointSize());
}

TEST(ToolkitFont, ABitmapCarriesItsDevicePixelRatio) {
  TBitmap b;
  b.SetDevicePixelRatio(2);
  b.SetSize(30, 20);
  EXPECT_EQ(b.Width(), 30);
  EXPECT_EQ(b.Height(), 20);
  EXPECT_EQ(b.Image().width(), 60);
  TCanvas &c = *b.Canvas();
  c.Brush = TBrush{clRed, bsSolid};
  c.FillRect(Rect(10, 5, 20, 10));
  EXPECT_EQ(b.Pixel(10, 5), clRed);
  EXPECT_EQ(b.Pixel(19, 9), clRed);
  EXPECT_EQ(b.Pixel(20, 10), clWhite);
  EXPECT_EQ(QColor(b.Image().pixel(39, 19)), QColor(Qt::red)) << "two device pixels per pixel";
}

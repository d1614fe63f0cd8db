#include "gui/views/PlotPage.h"

#include "platform/vcl/PrintDialog.h"
#include "platform/vcl/Printers.h"

void PrintPlotPage(SPlot1D &plot, SPrintOptions &po, TCanvas *canvas, int pageWidth, int pageHeight) {
  const float mx = po.horizontalMargin, my = po.verticalMargin;
  po.printRect = TRect{int(pageWidth * mx), int(pageHeight * my), int(pageWidth * (1 - mx)), int(pageHeight * (1 - my))};
  canvas->Font.Name = "Arial Black";
  canvas->Font.Size = 12;
  const int w = canvas->TextWidth("Corvane"), h = canvas->TextHeight("Corvane");
  po.headerWidth = int(w * 1.2);
  po.headerHeight = int(h * 1.2);
  plot.Print(canvas, po);
  canvas->Font.Name = "Arial Black";
  canvas->Font.Size = 12;
  canvas->Font.Color = clBlack;
  canvas->Brush = TBrush{po.backgroundColor, bsSolid};
  const int left = po.printRect.Left, top = po.printRect.Top;
  canvas->TextRect(TRect{left, top + 2, left + po.headerWidth, top + po.headerHeight}, left + int(0.1 * w),
                   top + int(0.1 * h), "Corvane");
}

bool PrintPlotWithDialog(SPlot1D &plot, SPrintOptions &options) {
  TPrintDialog dialog(nullptr);
  if (!dialog.Execute())
    return false;
  TPrinter printer;
  printer.FileName = dialog.FileName;
  printer.Title = "Corvane";
  if (!printer.BeginDoc())
    return false;
  PrintPlotPage(plot, options, printer.Canvas(), printer.PageWidth(), printer.PageHeight());
  printer.EndDoc();
  return true;
}

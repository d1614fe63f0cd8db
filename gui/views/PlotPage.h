// One printed page of a plot window: the plot inside the page margins, with the program's name
// in a header box at its top left; and the same behind the print dialog.
#pragma once
#include "components/Plot1D.h"
#include "components/PlotOptions.h"

// Lays the page out in `options` (print rectangle from the margins, header box from the name's
// extent) and prints onto the canvas of a page of the given size.
void PrintPlotPage(SPlot1D &plot, SPrintOptions &options, TCanvas *canvas, int pageWidth, int pageHeight);
// Asks for the PDF file through the print dialog and prints one page; false when the dialog was
// cancelled or the file cannot be written.
bool PrintPlotWithDialog(SPlot1D &plot, SPrintOptions &options);

#include "platform/vcl/Printers.h"
#include "platform/vcl/QtBridge.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

TPrinter::TPrinter() = default;

TPrinter::~TPrinter() {
  if (printing_)
    EndDoc();
}

bool TPrinter::BeginDoc() {
  if (printing_)
    return true;
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer_->setOutputFormat(QPrinter::PdfFormat);
  printer_->setOutputFileName(ToQString(FileName));
  printer_->setResolution(Resolution);
  printer_->setDocName(ToQString(Title));
  printer_->setPageOrientation(Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer_->setFullPage(true);
  canvas_.BindDevice(printer_.get());
  if (!canvas_.Painter() || !canvas_.Painter()->isActive()) {
    canvas_.Unbind();
    printer_.reset();
    return false;
  }
  printing_ = true;
  return true;
}

void TPrinter::NewPage() {
  if (printing_)
    printer_->newPage();
}

void TPrinter::EndDoc() {
  canvas_.Unbind();
  printer_.reset();
  printing_ = false;
}

void TPrinter::Abort() {
  if (printing_)
    printer_->abort();
  EndDoc();
}

int TPrinter::PageWidth() const { return printer_ ? printer_->width() : 0; }
int TPrinter::PageHeight() const { return printer_ ? printer_->height() : 0; }

TPrinter *Printer() {
  static TPrinter printer;
  return &printer;
}

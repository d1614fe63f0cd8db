// The printer of the GUI toolkit layer: a print job whose pages go to a PDF file through Qt.
#pragma once
#include "platform/vcl/Graphics.h"

#include <memory>
#include <string>

class QPrinter;

class TPrinter : public TObject {
public:
  TPrinter();
  ~TPrinter() override;
  // Where the PDF goes; set before BeginDoc.
  std::string FileName;
  std::string Title;
  int Resolution = 300; // dots per inch of the canvas
  bool Landscape = false;

  // Starts the job; false when the file cannot be written.
  bool BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();
  bool Printing() const { return printing_; }
  TCanvas *Canvas() { return &canvas_; }
  int PageWidth() const;
  int PageHeight() const;

private:
  std::unique_ptr<QPrinter> printer_;
  TCanvas canvas_;
  bool printing_ = false;
};

// The application's printer.
TPrinter *Printer();

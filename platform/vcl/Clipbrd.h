// The clipboard of the GUI toolkit layer, for plain text.
#pragma once
#include <string>

class TClipboard {
public:
  std::string AsText() const;
  void SetAsText(const std::string &text);
};

TClipboard *Clipboard();

// The list box of the GUI toolkit layer: a column of text lines of which the user selects one
// (or, with MultiSelect, several) by mouse or keys. OnClick reports the user's selection, also
// a click on the selected line; OnDblClick a double click on a line. Lines can be kept sorted
// (case-insensitively, as they are added) and can be drawn by the owner in rows of a fixed
// height (OnDrawItem, with the canvas bound to the row's painter).
#pragma once
#include "platform/vcl/Controls.h"

#include <cstdint>
#include <functional>
#include <string>

class QListWidget;
class TListBox;

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed };

class TListBoxItems {
public:
  explicit TListBoxItems(TListBox *box) : box_(box) {}
  void Clear();
  // Appends (sorted: inserts in order); returns the line's index.
  int Add(const std::string &text);
  void Insert(int index, const std::string &text);
  // Out of range: nothing happens.
  void Delete(int index);
  int Count() const;
  std::string Strings(int i) const;
  std::string operator[](int i) const { return Strings(i); }
  void SetStrings(int i, const std::string &text);
  // The first line with that text (case-insensitive), or -1.
  int IndexOf(const std::string &text) const;

private:
  TListBox *box_;
};

class TListBox : public TWinControl {
public:
  explicit TListBox(TComponent *owner);
  ~TListBox() override;
  TListBoxItems &Items() { return items_; }
  const TListBoxItems &Items() const { return items_; }
  // The selected line (the focused one with MultiSelect), -1 for none. Setting it from code
  // raises no OnClick.
  int ItemIndex() const;
  void SetItemIndex(int i);
  // Sorting from now on also sorts the lines already there.
  bool Sorted() const { return sorted_; }
  void SetSorted(bool on);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool on);
  bool Selected(int i) const;
  void SetSelected(int i, bool on);
  int SelCount() const;
  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle s);
  // The row height of an owner-drawn list.
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int h);
  // The first line shown.
  int TopIndex() const;
  void SetTopIndex(int i);
  // The line under a point of the control (-1 none); its rectangle (empty when scrolled out).
  int ItemAtPos(TPoint p) const;
  TRect ItemRect(int i) const;
  // The canvas OnDrawItem draws on; bound to the row's painter while the handler runs.
  TCanvas *Canvas() { return &canvas_; }

  TDrawItemEvent OnDrawItem;

  QListWidget *ListWidget() const { return list_; }

protected:
  void Resize() override;

private:
  friend class TListBoxItems;
  friend class TListBoxDelegate;
  friend class TListBoxFilter;
  int SortedPosition(const std::string &text) const;
  void UserClick();
  QListWidget *list_;
  TListBoxItems items_;
  TCanvas canvas_;
  bool sorted_ = false, multiSelect_ = false;
  class TListBoxFilter *filter_ = nullptr;
  bool settingFromCode_ = false, pressing_ = false;
  TListBoxStyle style_ = lbStandard;
  int itemHeight_ = 13;
};

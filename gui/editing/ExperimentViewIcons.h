// The experiment view's own pictures: axis types, variable marks, the order, fly-back and pause
// marks and the row's edit button. Only their indices are fixed.
#pragma once

class TImageList;

namespace expview {
// Fills the 17 x 17 list (axis types 0-9 for the menu, variables 10-15, marks 18, 20, 22).
void PaintSmallIcons(TImageList &images);
// Fills the 72 x 24 list of axis-type labels (0-12).
void PaintAxisIcons(TImageList &images);
// Fills the 24 x 24 list (0: the edit button).
void PaintButtonIcons(TImageList &images);
} // namespace expview

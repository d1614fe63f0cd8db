// The small pictures of the two calibration windows' buttons, drawn rather than loaded.
#pragma once
class TImageList;

enum TCalibrationGlyph : int {
  cgActive = 0, // a check mark
  cgNew,        // a sheet with a plus
  cgRename,     // a text line with a cursor
  cgEdit,       // a pencil over a grid
  cgSave,       // a disk
  cgDelete,     // a red cross
  cgClass,      // column heads
  cgAdd,        // a plus
  cgUp,         // an arrow up
  cgDown,       // an arrow down
  cgCount
};

// A list holding every glyph at its own index, owned by `owner`.
TImageList *NewCalibrationGlyphs(class TComponent *owner, int size);

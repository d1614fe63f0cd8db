// Plain geometry, shift states, alignments, cursors and the desktop-scheme colours of the GUI
// toolkit layer. Qt-free, so records and logic that only need these stay off the toolkit.
#pragma once
#include "core/Color.h"

#include <cstdint>

struct TPoint {
  int x = 0;
  int y = 0;
  bool operator==(const TPoint &) const = default;
};

// Right and bottom are exclusive, as in every drawing call of the layer.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(TPoint p) const { return p.x >= Left && p.x < Right && p.y >= Top && p.y < Bottom; }
  bool operator==(const TRect &) const = default;
};

inline TPoint Point(int x, int y) { return {x, y}; }
inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

// Keyboard modifiers and mouse buttons held during an input event.
enum TShiftStateFlag : uint32_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64,
};

class TShiftState {
public:
  constexpr TShiftState() = default;
  constexpr TShiftState(uint32_t bits) : bits_(bits) {}
  constexpr bool Contains(TShiftStateFlag f) const { return (bits_ & f) != 0; }
  constexpr uint32_t Bits() const { return bits_; }
  constexpr TShiftState operator|(TShiftStateFlag f) const { return TShiftState(bits_ | f); }
  constexpr bool operator==(const TShiftState &) const = default;

private:
  uint32_t bits_ = 0;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// alCustom controls are placed by their parent's CustomAlignPosition (or its OnAlignPosition).
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

// The parent's edges a control keeps its distance to when the parent is resized: anchored left
// and right it stretches, anchored right only it moves.
enum TAnchorKind : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = uint8_t;
inline constexpr TAnchors DefaultAnchors = akLeft | akTop;

// A window message: posted to a window by its handle (Messages.h) and handed to its Dispatch.
using HWND = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
inline constexpr uint32_t WM_APP = 0x8000;
struct TMessage {
  uint32_t Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  intptr_t Result = 0;
};

using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

// Plain colours (0x00BBGGRR).
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clNone = 0x1FFFFFFF;

// Colours of the desktop scheme: 0xFF000000 plus the scheme index. ColorToRGB (Graphics.h)
// turns them into the colours of the application palette.
constexpr TColor SchemeColor(uint32_t index) { return static_cast<TColor>(0xFF000000u | index); }
inline constexpr TColor clBackground = SchemeColor(1);
inline constexpr TColor clWindow = SchemeColor(5);
inline constexpr TColor clWindowFrame = SchemeColor(6);
inline constexpr TColor clWindowText = SchemeColor(8);
inline constexpr TColor clHighlight = SchemeColor(13);
inline constexpr TColor clHighlightText = SchemeColor(14);
inline constexpr TColor clBtnFace = SchemeColor(15);
inline constexpr TColor clBtnShadow = SchemeColor(16);
inline constexpr TColor clBtnText = SchemeColor(18);
inline constexpr TColor clBtnHighlight = SchemeColor(20);
inline constexpr TColor clInfoText = SchemeColor(23);
inline constexpr TColor clInfoBk = SchemeColor(24);

constexpr bool IsSchemeColor(TColor c) { return (static_cast<uint32_t>(c) & 0xFF000000u) == 0xFF000000u; }

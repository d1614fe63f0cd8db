// The plot's display-options record and its print-options record.
#pragma once
#include "core/Color.h"
#include "platform/vcl/Types.h"

#include <cstdint>
#include <string>

// A whole set of display options copied into or out of a plot.
struct SPlot1DPars {
  TColor backgroundColor = clWindow;
  TColor gridColor = clBlack;
  TColor zeroGridColor = clBlack;
  TColor labelColor = clBlack;
  TColor hintColor = clInfoBk;
  int32_t hintPrecX = 0;
  int32_t hintPrecY = 0;
  int32_t showGrid = 3;     // SGridPos
  int32_t showLabel = 3;    // SGridPos
  int32_t showGridZero = 0; // SGridPos
  double autoScaleMargin = 0.1;
  int32_t scalePermission = 15;
  int32_t unitScaleSize = 450;
};

// How Print lays a plot out on a canvas (normally a printer page).
struct SPrintOptions {
  TColor backgroundColor = clWhite;
  TRect printRect;            // canvas pixels
  TColor frameColor = clBlack; // frame, ticks, tick labels, axis title
  int32_t labelFontSize = 14;
  int32_t titleFontSize = 14;
  int32_t thirdFontSize = 14; // not used by Print
  int32_t framePenWidth = 3;
  std::string labelFontName; // empty: the canvas's font, written back here
  std::string titleFontName;
  std::string namesFontName;
  double xTickLength = 0.01; // > 0 tick marks, < 0 dotted grid lines across, 0 none
  double yTickLength = 0.01;
  double xLabelGap = 0.002;
  double yLabelGap = 0.002;
  float horizontalMargin = 0.01f; // for the owner: page fractions
  float verticalMargin = 0.01f;
  int32_t namesFontSize = 12;
  int32_t tracePenFactor = 2;
  int32_t headerWidth = 0; // room the owner keeps at the top left
  int32_t headerHeight = 0;
};

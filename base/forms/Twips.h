#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

// Places and sizes of the windows are given in twips (1440 to the inch),
// converted at the screen's logical DPI.
int TwipsToPixels(int twips);
int PixelsToTwips(int pixels);
QRect TwipsRect(int left, int top, int width, int height);
QRect TwipsRect(const QRect& twips);

// Colours are 0x00BBGGRR; with the top bit set they name a system colour
// (0x80000005 window background, 0x80000008 window text).
constexpr unsigned SystemWindowBackground = 0x80000005u;
constexpr unsigned SystemWindowText = 0x80000008u;
QColor ColorFromValue(unsigned value);

// A font by family and point size, with a CJK-capable family after it, so
// that Chinese texts never show as boxes where the family is not installed.
QFont InterfaceFont(const QString& family, double pointSize);

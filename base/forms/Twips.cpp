/*
 * Turns twip measures, numeric colours and font wishes into Qt values. Both conversions read the
 * primary screen's horizontal DPI at each call and use it for heights too.
 */
#include "base/forms/Twips.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <cmath>

namespace {
double logicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}
}  // namespace

int TwipsToPixels(int twips) {
    // At 96 DPI a pixel is 15 twips: 1440 gives 96, and 100 gives 6.67, rounded to 7.
    return static_cast<int>(std::lround(twips * logicalDpi() / 1440.0));
}

int PixelsToTwips(int pixels) {
    return static_cast<int>(std::lround(pixels * 1440.0 / logicalDpi()));
}

QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

QRect TwipsRect(const QRect& twips) {
    return TwipsRect(twips.x(), twips.y(), twips.width(), twips.height());
}

QColor ColorFromValue(unsigned value) {
    const QPalette palette = QGuiApplication::palette();
    // System values come first; split into bytes, 0x80000005 would pass for a dark red.
    if (value == SystemWindowBackground)
        return palette.color(QPalette::Base);
    if (value == SystemWindowText)
        return palette.color(QPalette::Text);
    // Red is the lowest byte: 0x000000FF is pure red.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QFont InterfaceFont(const QString& family, double pointSize) {
    QFont font;
    font.setFamilies(
        {family, QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("SimSun")});
    font.setPointSizeF(pointSize);
    return font;
}

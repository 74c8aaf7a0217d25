#pragma once

#include <QSize>

class QWidget;

// Puts a window at 0, 0 with the size of the main window's inner area:
// inside the frame for a child window, on the screen for a modal one.
void PlaceChildForm(QWidget* form);

// Unloads a window, whether it sits in the frame or on its own.
void CloseForm(QWidget* form);

// The window (child of the frame or top-level) that a control belongs to.
QWidget* FormOf(QWidget* control);

// A window's outer size, borders included: its frame inside the main
// window, or its own frame on the screen.
QSize OuterSize(const QWidget* form);

#pragma once

#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

#include <utility>

// A control of a window with its object name and its place: the name is how
// the helpers and the tests find it, the place comes from the window's twips.
template <typename Control, typename... Args>
Control* PlaceControl(QWidget* parent, const QString& name, const QRect& place, Args&&... args) {
    auto* control = new Control(std::forward<Args>(args)..., parent);
    control->setObjectName(name);
    control->setGeometry(place);
    return control;
}

// A control laid out by a layout rather than placed: only its name is given.
template <typename Control>
Control* Named(Control* control, const char* name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

// A push button that Enter never presses unless it has the focus.
inline QPushButton* PlaceButton(QWidget* parent, const QString& name, const QString& caption, const QRect& place) {
    auto* button = PlaceControl<QPushButton>(parent, name, place, caption);
    button->setAutoDefault(false);
    return button;
}

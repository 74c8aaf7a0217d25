#pragma once

#include <QSize>
#include <QString>

// What every window opened from the menu does when it loads: place itself,
// fill its lists, open its data. False means the window could not be set up
// and is closed again instead of being shown.
class LoadableForm {
public:
    virtual ~LoadableForm() = default;
    virtual bool Load() = 0;
};

// The record a window is opened on: a coefficient record, by its table
// (泥沙, 水温) and its ID; an ID of 0 where the table has none to offer.
struct FormRecord {
    QString table;
    qint64 id = 0;
};

// The frame the windows are placed in, as the placement needs it. The main
// window puts itself in place for as long as it lives.
class FormFrame {
public:
    virtual ~FormFrame() = default;
    // The inner area's size in pixels.
    virtual QSize InnerSize() const = 0;
    // Opens a registered window by its name, or brings it forward: how a
    // window opens another without knowing it.
    virtual void OpenForm(const QString& name) = 0;
    // Opens a registered window that works on one record, on this one: how
    // a window hands its record to a window it does not know. A window
    // registered without a record is not opened so, nor this one by name alone.
    virtual void OpenFormOn(const QString& name, const FormRecord& record) = 0;
};

// nullptr while no frame lives.
FormFrame* TheFormFrame();
void SetFormFrame(FormFrame* frame);

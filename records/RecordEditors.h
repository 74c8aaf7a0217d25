#pragma once

#include "records/RecordEditor.h"

// The sediment sensor's coefficient records.
class frm泥沙 : public RecordEditor {
public:
    explicit frm泥沙(QWidget* parent = nullptr);
};

// The water-temperature sensor's coefficient records.
class frm水温 : public RecordEditor {
public:
    explicit frm水温(QWidget* parent = nullptr);
};

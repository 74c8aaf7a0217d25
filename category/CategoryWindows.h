#pragma once

#include "category/CategoryWindow.h"

// The sediment categories (tblClass).
class frmClass : public CategoryWindow {
public:
    explicit frmClass(QWidget* parent = nullptr);
};

// The water-temperature categories (tblSubject).
class frmSubject : public CategoryWindow {
public:
    explicit frmSubject(QWidget* parent = nullptr);
};

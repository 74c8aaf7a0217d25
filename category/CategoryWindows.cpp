/*
 * Builds two category windows that differ only in the description each hands to the CategoryWindow
 * base. The description is filled by position, so its values must keep the order in which
 * CategoryDescription declares them; several are strings, and two swapped would still compile.
 */
#include "category/CategoryWindows.h"

#include "schema/Schema.h"

frmClass::frmClass(QWidget* parent)
    : CategoryWindow({QStringLiteral("frmClass"),
                      QStringLiteral("泥沙信息管理"),
                      QStringLiteral("泥沙名称"),
                      {Schema::SedimentCategories(), Schema::SedimentCategoryName(), Schema::SedimentRecords()},
                      QStringLiteral("您选择的泥沙信息重复"),
                      false},
                     parent) {}

frmSubject::frmSubject(QWidget* parent)
    : CategoryWindow({QStringLiteral("frmSubject"),
                      QStringLiteral("水温信息管理"),
                      QStringLiteral("水温名称"),
                      {Schema::WaterTempCategories(), Schema::WaterTempCategoryName(), Schema::WaterTempRecords()},
                      QStringLiteral("您选择的水温信息重复"),
                      true},
                     parent) {}

#include "category/CategoryWindows.h"

frmClass::frmClass(QWidget* parent)
    : CategoryWindow(
          {QStringLiteral("frmClass"), QStringLiteral("泥沙信息管理"), QStringLiteral("泥沙名称"),
           QStringLiteral("tblClass"), QStringLiteral("泥沙名称"), QStringLiteral("您选择的泥沙信息重复"), false},
          parent) {}

frmSubject::frmSubject(QWidget* parent)
    : CategoryWindow(
          {QStringLiteral("frmSubject"), QStringLiteral("水温信息管理"), QStringLiteral("水温名称"),
           QStringLiteral("tblSubject"), QStringLiteral("水温"), QStringLiteral("您选择的水温信息重复"), true},
          parent) {}

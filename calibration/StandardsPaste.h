#pragma once

#include "calibration/StandardLine.h"

#include <QString>
#include <QStringList>

#include <vector>

// Standards pasted from a spreadsheet: lines of cells separated by tabs, as
// a spreadsheet puts a range on the clipboard. The columns are 已知值, 电压,
// 读数次数, 电压标准差 and 使用 (是 or 否) in this order, the last three to be
// left out; or, under a first line that names them (as a standards file's
// header does, 已知值 and 电压 among them), in any order, with other
// columns beside them left aside. Blank lines are skipped.
struct PastedStandards {
    std::vector<StandardLine> lines;
    QStringList refused;  // one text per line not taken, naming it by its line in the pasted text
};

PastedStandards ParsePastedStandards(const QString& text);

#pragma once

#include <QString>
#include <QVariant>

// A cell's value as the grids and the history show it: numbers in the
// calculation's number texts, NULL as an empty text.
QString DisplayText(const QVariant& value);

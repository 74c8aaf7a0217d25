#pragma once

#include <QString>
#include <QStringList>

// The record a half of the calculation window computes with, as the
// technician last saw it chosen: its table, its field names and the text of
// every cell, the key first. What other windows or workstations write never
// changes it; it only tells whether a row read in since is still that record
// as seen, and if not, why a run may not use it, in words for the technician.
class ChosenRecord {
public:
    ChosenRecord() = default;
    ChosenRecord(const QString& table, const QStringList& names, const QStringList& texts);

    bool IsEmpty() const { return texts_.isEmpty(); }
    QString Key() const { return texts_.value(0); }
    const QStringList& Texts() const { return texts_; }

    // Why a row with these texts is not the record as chosen; "" when it is.
    QString DifferenceFrom(const QStringList& texts) const;
    // Why a run may not use it once its row is no longer among those of its
    // category.
    QString Gone() const;

private:
    QString described() const;

    QString table_;
    QStringList names_;
    QStringList texts_;
};

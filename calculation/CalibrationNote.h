#pragma once

#include "recordset/Connection.h"
#include "validity/CalibrationValidity.h"

#include <QSet>
#include <QString>

#include <memory>
#include <utility>

// What the calculation window says of the chosen record's calibration: the
// words beside its grid, short enough for the room there (the state's
// whole text goes into the tooltip), and the question before a run with a
// record whose calibration no longer holds.
QString CalibrationNoteText(const CalibrationValidity& validity);
// "" when a run needs no question: 有效, 即将到期, and 未率定, which is every
// record from before calibrations were kept.
QString CalibrationRunQuestion(const CalibrationValidity& validity);

// The records the technician has agreed to measure with all the same, so
// that each is asked of once; they hold as long as the connection to the
// database does, the program's session.
class RunConsents {
public:
    bool Given(const Connection& connection, const QString& table, qint64 id);
    void Give(const Connection& connection, const QString& table, qint64 id);

private:
    void sameConnection(const Connection& connection);

    std::weak_ptr<Connection::Shared> connection_;
    QSet<std::pair<QString, qint64>> given_;
};
// The program's one.
RunConsents& SessionRunConsents();

/*
 * Words a calibration's validity for the grid's note and for the question before a run, and keeps
 * the set of records a run was agreed for. In both text functions the states without words of
 * their own leave the switch for the return below it. Both consent calls check the connection
 * first, so an old agreement is dropped before it is looked up or added to.
 */
#include "calculation/CalibrationNote.h"

QString CalibrationNoteText(const CalibrationValidity& validity) {
    switch (validity.state) {
    case ValidityState::DueSoon:
        // 0 days reads 今天到期, 3 days reads 3 天后到期.
        return validity.days == 0 ? QStringLiteral("今天到期") : QStringLiteral("%1 天后到期").arg(validity.days);
    case ValidityState::Overdue:
        return QStringLiteral("已过期 %1 天").arg(validity.days);
    case ValidityState::Valid:
        return validity.Text();
    case ValidityState::CheckFailed:
    case ValidityState::Uncalibrated:
        break;
    }
    return validity.StateName();
}

QString CalibrationRunQuestion(const CalibrationValidity& validity) {
    switch (validity.state) {
    case ValidityState::Overdue:
        return QStringLiteral("该记录的率定已过期 %1 天,仍要测量吗?").arg(validity.days);
    case ValidityState::CheckFailed:
        return QStringLiteral("该记录最近一次率定检查不合格,仍要测量吗?");
    case ValidityState::Valid:
    case ValidityState::DueSoon:
    case ValidityState::Uncalibrated:
        break;
    }
    return QString();
}

// A connection opened anew (another database, or the same one again) is
// another session: what was agreed to before does not carry over.
void RunConsents::sameConnection(const Connection& connection) {
    const std::shared_ptr<Connection::Shared> current = connection.SharedState();
    // The weak pointer does not keep an ended session alive, and unlike a plain address it cannot
    // match a new one that took its place.
    if (connection_.lock() != current) {
        given_.clear();
        connection_ = current;
    }
}

bool RunConsents::Given(const Connection& connection, const QString& table, qint64 id) {
    sameConnection(connection);
    return given_.contains({table, id});
}

void RunConsents::Give(const Connection& connection, const QString& table, qint64 id) {
    sameConnection(connection);
    given_.insert({table, id});
}

RunConsents& SessionRunConsents() {
    static RunConsents consents;
    return consents;
}

/*
 * Reduces a record's calibration and check histories to one state, then words that state for
 * display. ValidityOf picks the calibration the state rests on and the latest check, derives the
 * dates from them and settles the state; StateName, Text and AllowsMeasuring only read that
 * result. The events, the rule and the current day all come in as arguments, so the outcome varies
 * otherwise only with the local time zone.
 */
#include "validity/CalibrationValidity.h"

#include "schema/Schema.h"

#include <algorithm>

namespace {

// Tests for the one kind that does not renew, so a kind unknown here counts as a renewal.
bool renews(const CalibrationEvent& event) {
    return event.kind != QString::fromUtf8(CalibrationKind::kRezeroed);
}

// The latest by time; of two at the same second, the one written last.
template <typename Event>
bool earlier(const Event& a, const Event& b) {
    // The ID breaks ties, which keeps the choice independent of the order the events come in.
    return a.time != b.time ? a.time < b.time : a.id < b.id;
}

QString dateText(const QDate& date) {
    return date.toString(Qt::ISODate);
}

}  // namespace

QString CalibrationValidity::StateName() const {
    switch (state) {
    case ValidityState::Valid:
        return QStringLiteral("有效");
    case ValidityState::DueSoon:
        return QStringLiteral("即将到期");
    case ValidityState::Overdue:
        return QStringLiteral("已过期");
    case ValidityState::CheckFailed:
        return QStringLiteral("检查不合格");
    case ValidityState::Uncalibrated:
        break;
    }
    return QStringLiteral("未率定");
}

QString CalibrationValidity::Text() const {
    switch (state) {
    case ValidityState::Valid:
        return QStringLiteral("有效至 %1").arg(dateText(validUntil));
    case ValidityState::DueSoon:
        return days == 0 ? QStringLiteral("即将到期:有效至 %1(今天到期)").arg(dateText(validUntil))
                         : QStringLiteral("即将到期:有效至 %1(还有 %2 天)").arg(dateText(validUntil)).arg(days);
    case ValidityState::Overdue:
        return QStringLiteral("已过期 %1 天(有效至 %2)").arg(days).arg(dateText(validUntil));
    // Without a calibration validUntil is null, so these two states show their bare name and no
    // date.
    case ValidityState::CheckFailed:
    case ValidityState::Uncalibrated:
        break;
    }
    return StateName();
}

bool CalibrationValidity::AllowsMeasuring() const {
    return state == ValidityState::Valid || state == ValidityState::DueSoon;
}

// The zone can move the day: 20:00 UTC on 1 March is already 2 March at UTC+8.
QDate LocalDateOf(const QDateTime& time) {
    return time.toLocalTime().date();
}

CalibrationValidity ValidityOf(const std::vector<CalibrationEvent>& calibrations, const std::vector<CheckEvent>& checks,
                               const ValidityRule& rule, const QDate& today) {
    CalibrationValidity validity;
    for (const CalibrationEvent& event : calibrations)
        if (renews(event) && (!validity.basis || earlier(*validity.basis, event)))
            validity.basis = event;
    const auto latestCheck = std::max_element(checks.begin(), checks.end(), earlier<CheckEvent>);
    const bool checked = latestCheck != checks.end();
    // A check in the same second as the calibration is not newer, so its failure does not count
    // against it.
    const bool checkNewer = checked && (!validity.basis || latestCheck->time > validity.basis->time);
    // Settled before the test for a basis, so a failed check shows even on a record never
    // calibrated.
    if (checkNewer && !latestCheck->passed) {
        validity.state = ValidityState::CheckFailed;
    }
    if (!validity.basis) {
        if (validity.state != ValidityState::CheckFailed)
            validity.state = ValidityState::Uncalibrated;
        return validity;
    }
    // Calibrated on 2026-03-01 with 365 days, the record holds up to and including 2027-03-01.
    validity.validUntil = LocalDateOf(validity.basis->time).addDays(rule.validDays);
    const QDate lastLook = checkNewer ? LocalDateOf(latestCheck->time) : LocalDateOf(validity.basis->time);
    validity.nextCheck = lastLook.addDays(rule.checkIntervalDays);
    // Negative once the last day has passed: on 2027-03-13 left is -12, stored as 12 days with
    // Overdue. On the last day itself left is 0, which is still DueSoon.
    const qint64 left = today.daysTo(validity.validUntil);
    validity.days = static_cast<int>(left < 0 ? -left : left);
    // The dates and days are filled in by now, but a failed check outranks what they would say.
    if (validity.state == ValidityState::CheckFailed)
        return validity;
    validity.state = left < 0             ? ValidityState::Overdue
                   : left <= kDueSoonDays ? ValidityState::DueSoon
                                          : ValidityState::Valid;
    return validity;
}

#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// Whether a record's calibration still holds, computed in this one place
// for the windows, the log and the command line alike.

enum class ValidityState { Valid, DueSoon, Overdue, CheckFailed, Uncalibrated };

// How long a table's calibrations hold and how a check is judged
// (率定规则); these defaults where the database has no rule for the table.
struct ValidityRule {
    int validDays = 365;
    double allowedError = 5;    // in percent of the known value when relative, else in its unit
    bool relativeError = true;  // 相对; false: 绝对
    int checkIntervalDays = 30;
};

// A 率定记录 of the record, as far as the state needs it.
struct CalibrationEvent {
    qint64 id = 0;
    QDateTime time;  // UTC
    QString kind;    // 率定, 外部 or 调零 (Schema.h, CalibrationKind)
    std::optional<double> knownLow{};
    std::optional<double> knownHigh{};
};

// A 率定检查 of the record.
struct CheckEvent {
    qint64 id = 0;
    QDateTime time;  // UTC
    bool passed = true;
};

// A calibration is due soon this many days before its last valid day.
constexpr int kDueSoonDays = 30;

struct CalibrationValidity {
    ValidityState state = ValidityState::Uncalibrated;
    // The calibration the state rests on, a 率定 or an outside lab's 外部:
    // a 调零 re-measures the blank alone and renews nothing.
    std::optional<CalibrationEvent> basis{};
    QDate validUntil{};  // the last day the calibration holds
    int days = 0;        // left until validUntil (有效, 即将到期), or past it (已过期)
    QDate nextCheck{};   // the later of the calibration and the latest check, and the rule's interval after it

    // 有效, 即将到期, 已过期, 检查不合格 or 未率定.
    QString StateName() const;
    // The state as the windows, the log and the tool show it, beginning
    // with its name: "有效至 2027-03-01", "已过期 12 天", …
    QString Text() const;
    // Whether a run with the record needs no second thought.
    bool AllowsMeasuring() const;
};

// The calendar day of a stored time (UTC) in the computer's time zone.
QDate LocalDateOf(const QDateTime& time);

// The state of a record from its calibrations and checks (any order) and
// the table's rule, on the local calendar day today. A check newer than the
// calibration that failed makes the record due now, whatever the date; a
// calibration newer than a failed check clears it.
CalibrationValidity ValidityOf(const std::vector<CalibrationEvent>& calibrations, const std::vector<CheckEvent>& checks,
                               const ValidityRule& rule, const QDate& today);

/*
 * Turns a record's checks and history into points ready to draw. Each check gives one point to the
 * errors and to both edges of the band, all at the same x. The versions are turned round and the
 * current values put last, so that a version's place in the list plus one is its x.
 */
#include "records/DriftSeries.h"

DriftSeries DriftOf(const std::vector<SavedCheck>& checks, const QStringList& columns,
                    const std::vector<RecordVersion>& versions, const QVariantList& current,
                    const QStringList& coefficientNames) {
    DriftSeries drift;
    for (const SavedCheck& check : checks) {
        const auto x = static_cast<double>(check.time.toMSecsSinceEpoch());
        drift.errors.append({x, check.error});
        drift.upper.append({x, check.allowed});
        drift.lower.append({x, -check.allowed});
    }
    std::vector<QVariantList> oldestFirst;
    for (auto version = versions.rbegin(); version != versions.rend(); ++version)
        oldestFirst.push_back(version->values);
    oldestFirst.push_back(current);
    for (const QString& name : coefficientNames) {
        DriftSeries::Coefficient coefficient{name, {}};
        // -1 for a name not among the columns; that coefficient is still added, without points.
        const int position = static_cast<int>(columns.indexOf(name));
        for (std::size_t number = 0; number < oldestFirst.size(); ++number) {
            const QVariant value = oldestFirst[number].value(position);
            bool isNumber = false;
            const double y = value.toDouble(&isNumber);
            // A null may convert to 0 and report success, so it is tested separately. The number
            // moves on past a skipped version: empty, 5, 6 gives points at 2 and 3.
            if (position >= 0 && !value.isNull() && isNumber)
                coefficient.values.append({static_cast<double>(number + 1), y});
        }
        drift.coefficients.push_back(std::move(coefficient));
    }
    return drift;
}

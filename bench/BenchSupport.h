#pragma once

// Timing side by side: contender and baseline run alternately, medians kept;
// and the work both record-set benchmarks time.
#include "recordset/Recordset.h"

#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

inline QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

inline double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double millisecondsOf(const std::function<void()>& work) {
    const double start = nowMs();
    work();
    return nowMs() - start;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Contender and baseline alternately, so that a slow moment hits both.
struct Pair {
    double contender;
    double baseline;
    double ratio() const { return contender / baseline; }
};

inline Pair alternate(int repeats, const std::function<void()>& prepareContender,
                      const std::function<void()>& contender, const std::function<void()>& prepareBaseline,
                      const std::function<void()>& baseline) {
    std::vector<double> a, b;
    for (int i = 0; i < repeats; ++i) {
        prepareBaseline();
        b.push_back(millisecondsOf(baseline));
        prepareContender();
        a.push_back(millisecondsOf(contender));
    }
    return {median(a), median(b)};
}

// A batch record set over 泥沙 opened afresh, with the names of its first
// count rows changed (different in every round) and not yet written.
inline void OpenWithChangedNames(Recordset& batch, Connection& connection, int round, int count) {
    if (batch.IsOpen())
        batch.Close();
    batch.Open(QStringLiteral("select * from 泥沙"), connection, 1, Recordset::adLockBatchOptimistic);
    for (int i = 0; i < count; ++i) {
        batch.Fields(2).SetValue(QStringLiteral("rs%1-%2").arg(round).arg(i));
        batch.MoveNext();
    }
}

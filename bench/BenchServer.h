#pragma once

// Link files are written as the tests write them (WriteLinkFile).
#include "tests/support/Files.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>

// The server a benchmark runs on: VERADUN_BENCH_SERVER when it names one,
// otherwise a throwaway cluster on a Unix socket, started here and stopped
// when this goes. Needs VERADUN_PG_FIXTURE, the cluster script.
class BenchServer {
public:
    explicit BenchServer(const QString& name)
        : uri_(qEnvironmentVariable("VERADUN_BENCH_SERVER")),
          cluster_(QStringLiteral("/tmp/veradun-pg-%1-%2").arg(name).arg(QCoreApplication::applicationPid())) {
        if (!uri_.isEmpty())
            return;
        if (fixture(QStringLiteral("start")) != 0)
            return;
        started_ = true;
        uri_ = QStringLiteral("postgresql:///veradun?host=%1/socket&user=veradun").arg(cluster_);
    }
    ~BenchServer() {
        if (started_)
            fixture(QStringLiteral("stop"));
    }
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    // "" when no cluster could be started.
    const QString& uri() const { return uri_; }

private:
    int fixture(const QString& action) const {
        return QProcess::execute(QStringLiteral("bash"), {QStringLiteral(VERADUN_PG_FIXTURE), action, cluster_});
    }

    QString uri_;
    QString cluster_;
    bool started_ = false;
};

#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>

// A server cluster of the test's own, made by the tests' pg-fixture.sh,
// which it may stop and start without disturbing the shared one.
class OwnCluster {
public:
    explicit OwnCluster(const QString& fixture)
        : fixture_(fixture), folder_(QStringLiteral("/tmp/veradun-pg-own-%1").arg(QCoreApplication::applicationPid())) {
        run("start");
    }
    ~OwnCluster() { run("stop"); }
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;
    QString uri() const { return "postgresql:///veradun?host=" + folder_ + "/socket&user=veradun"; }
    // Stopped at once, as a crash would, and started again as it was.
    void halt() const { run("halt"); }
    void resume() const { run("resume"); }

private:
    void run(const QString& action) const {
        QProcess fixture;
        fixture.start("bash", {fixture_, action, folder_});
        if (!fixture.waitForFinished(120000) || fixture.exitCode() != 0)
            qFatal("pg-fixture.sh %s failed: %s", qPrintable(action), fixture.readAllStandardError().constData());
    }

    QString fixture_;
    QString folder_;
};

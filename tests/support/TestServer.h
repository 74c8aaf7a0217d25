#pragma once

#include "db/PgDatabase.h"
#include "db/SqlCommon.h"

#include <QFile>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

// The throwaway PostgreSQL cluster CTest starts for the server tests.
inline QString TestServerUri() {
    return qEnvironmentVariable("VERADUN_TEST_SERVER");
}

// The folder of the Unix socket a server URI names (its host).
inline QString SocketFolderOf(const QString& uri) {
    return QUrlQuery(QUrl(uri).query()).queryItemValue(QStringLiteral("host"));
}

// The test server's URI with one part of it changed.
inline QString TestServerUriWith(const QString& from, const QString& to) {
    return TestServerUri().replace(from, to);
}

// A new, empty database on the test server for one test, and its URI.
inline QString FreshServerDatabase(const QString& name) {
    PgDatabase server(TestServerUri());
    server.exec("DROP DATABASE IF EXISTS " + name);
    server.exec("CREATE DATABASE " + name);
    return TestServerUriWith("///veradun?", "///" + name + "?");
}

// A login user of the test server made anew (its rights of an earlier run
// gone), a member of role where one is named.
inline void MakeLoginUser(const QString& user, const QString& role = QString()) {
    PgDatabase server(TestServerUri());
    server.exec("DROP ROLE IF EXISTS " + QuotedIdentifier(user));
    server.exec("CREATE ROLE " + QuotedIdentifier(user) + " LOGIN" +
                (role.isEmpty() ? QString() : " IN ROLE " + QuotedIdentifier(role)));
}

// Ends a server process as an administrator or a watchdog would, and waits
// until the process is gone, so that its end has reached its client.
inline void TerminateBackend(const QString& adminUri, qlonglong pid) {
    PgDatabase(adminUri).query("SELECT pg_terminate_backend($1)", {pid});
    const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
    for (int wait = 0; wait < 500; ++wait) {
        QFile file(stat);
        if (!file.open(QIODevice::ReadOnly) || file.readAll().contains(") Z "))
            return;
        QThread::msleep(10);
    }
    qFatal("server process %lld did not end", pid);
}

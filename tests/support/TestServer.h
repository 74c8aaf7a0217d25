#pragma once

#include "data/PgDatabase.h"

#include <QString>

// The throwaway PostgreSQL cluster CTest starts for the server tests.
inline QString TestServerUri() {
    return qEnvironmentVariable("VERADUN_TEST_SERVER");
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

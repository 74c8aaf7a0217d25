#pragma once

#include <QByteArray>
#include <QString>

// A database file may be a server link instead of an SQLite file: a small
// UTF-8 text whose first non-blank line is a libpq connection URI
// ("postgresql://…" or "postgres://…"). The password never stands in it;
// libpq's own sources (password file, service file, environment) give it.
// The URI of a link; "" for any other file (an SQLite file among them).
// A link with a password in it is refused with a DbError, and so is a file
// that starts like a link but is far longer than one.
QString ServerUriOf(const QString& path);
// The same from the file's first bytes (up to 4 KiB and one byte more).
QString ServerUriOfText(const QByteArray& start, const QString& path);

// A target given on the command line: a server URI, or else a file path.
bool IsServerUri(const QString& target);

// A database as the tools are given it: a server URI as it is, a link
// file's URI (followed as the program follows it), or "" for a database file.
QString ServerAddressOf(const QString& target);

// Whether libpq, reading the connection string as it does (percent-encoded
// keywords and values decoded, the authority's user:password@ included),
// would take a password from it. A string libpq cannot read carries none:
// connecting with it fails anyway.
bool CarriesPassword(const QString& connection);

// Whether what travels over a connection made with this string (the password
// and every coefficient) may be read on the way: the server it names is not
// this machine (nor a Unix socket) and the link does not demand encryption
// (sslmode require, verify-ca or verify-full). libpq's environment defaults
// count as libpq counts them.
bool TravelsInClear(const QString& connection);

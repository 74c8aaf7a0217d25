#pragma once

#include <QString>

// When the database file found is the older program's Access file, says so
// and offers to convert it; the conversion runs veradun-dbtool import in a
// process of its own, so that a malformed file can at worst end that
// process. Converted in place, the new database takes the old file's name
// and the original is kept beside it ("Data.mdb" → "Data.access.mdb"),
// never opened for writing; where the folder takes no new file, the user
// chooses where the new database goes and the settings remember it.
// Returns the path to open: the new database, or path itself when it is no
// Access file, the user declined, or the conversion did not finish (then
// nothing has changed).
QString ConvertedIfAccess(const QString& path);

// Where the import lists the coefficients that were no numbers: beside the
// new database, named after it.
QString EmptiedListPath(const QString& database);

// The name the original keeps once converted in place: free in its folder.
QString KeptOriginalName(const QString& path);

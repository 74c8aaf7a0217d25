#pragma once

#include <QString>

// The names a conversion of the older program's Access file gives what it
// leaves beside the new database: the importer writes under them, the
// program's offer to convert renames by them.

// Where the import lists the coefficients that were no numbers: beside the
// new database, named after it.
QString EmptiedListPath(const QString& database);

// The name the original keeps once converted in place: free in its folder.
QString KeptOriginalName(const QString& path);

#pragma once

#include <QString>

// The older program's Access file found as the database: says so and
// offers to convert it. The conversion runs veradun-dbtool import in a
// process of its own, so that a malformed file can at worst end that
// process, and follows it by its signals: what the tool reports shows in a
// progress window whose 取消 ends it. Converted in place, the new database
// takes the old file's name and the original is kept beside it
// ("Data.mdb" → "Data.access.mdb"), never opened for writing; where the
// folder takes no new file, the user chooses where the new database goes
// and the settings remember it. Returns the path to open: the new
// database, or path itself when the user declined or the conversion did
// not finish (then nothing has changed).
QString OfferAccessConversion(const QString& path);
// Why OfferAccessConversion cannot convert anything here: the tool is
// neither beside the program nor on the PATH. "" when it is found.
QString WhyAccessConversionUnavailable();

#pragma once

#include <QString>
#include <QStringList>

// Preparing Data.mdb: the program itself never creates a file or a table.
namespace DbPreparation {

// Creates a new database with the four tables (and, with sample, a few
// categories and records). Refuses an existing path. Throws DbError.
void Init(const QString& path, bool sample);

// Every problem found with an existing file, one line each; empty when the
// tables and columns are as the program needs them. Never changes the file.
// Throws DbError when the file cannot be read as a database at all.
QStringList Check(const QString& path);

}  // namespace DbPreparation

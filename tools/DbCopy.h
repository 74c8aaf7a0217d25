#pragma once

#include <QString>

#include <functional>

namespace DbPreparation {

// Reports how far a copy has come: table, rows copied, rows in all.
using CopyProgress = std::function<void(const QString& table, qint64 done, qint64 total)>;

// Copies every row of the four tables from one database to another (each a
// file path or a server URI), keeping every ID, in one transaction: the
// target has all rows or none. The target must be prepared (init) and its
// tables empty. On a server the record numbers' sequences move past the
// copied IDs, so that the next new record gets a free one. A server's
// 服务器角色 and 服务器时间 go to a file as plain columns; a server target
// stamps every copied row anew with the copying role and the copy's time.
// Throws DbError.
void Copy(const QString& source, const QString& target, const CopyProgress& progress = {});

}  // namespace DbPreparation

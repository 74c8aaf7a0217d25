#pragma once

#include "base/settings/modIni.h"
#include "currentdb/clsCurrentDb.h"
#include "opening/OpeningDialogue.h"
#include "tests/support/TestDatabase.h"

#include <QFile>
#include <QTemporaryDir>

// A program folder with a prepared Data.mdb beside the "program", so that
// CurrentDb finds it without asking, and what the opening has to say goes
// through the toolkit as in the program; the shared connection is dropped
// again when the fixture goes.
class ProgramFolder {
public:
    explicit ProgramFolder(bool sample = true) : db_(sample) {
        SetAppPathOverride(folder_.path());
        QFile::copy(db_.path(), DbPath());
        InstallOpeningHost(&opening_);
    }
    ~ProgramFolder() {
        ReleaseCurrentDb();
        InstallOpeningHost(nullptr);
        SetAppPathOverride(QString());
    }
    QString DbPath() const { return folder_.filePath(QStringLiteral("Data.mdb")); }
    QString FilePath(const QString& name) const { return folder_.filePath(name); }
    void exec(const QString& sql) const {
        SqliteDatabase db(DbPath(), SqliteDatabase::Mode::ReadWrite);
        db.exec(sql);
    }
    QString scalar(const QString& sql) const {
        SqliteDatabase db(DbPath(), SqliteDatabase::Mode::ReadOnly);
        SqliteStatement statement(db, sql);
        return statement.step() ? statement.value(0).toString() : QString();
    }

private:
    QTemporaryDir folder_;
    TestDatabase db_;
    OpeningDialogue opening_;
};

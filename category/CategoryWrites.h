#pragma once

#include <QString>

class Recordset;

// What a category list writes, on the record set opened over its table:
// adding a name under a new id and renaming the chosen record.
// Nothing here asks or tells the user; a step that fails throws DbError and
// leaves whatever it had made pending for the caller to cancel.
class CategoryWrites {
public:
    CategoryWrites(Recordset& records, const QString& nameField);

    // Adds the name under a new id and commits it. False, with nothing
    // written, when a record of the table already holds exactly that name.
    bool Add(const QString& name);
    // Renames the first record delivered with the id: the one a list keyed
    // by id shows. Another record sharing the id keeps its name.
    void Rename(const QString& id, const QString& name);

private:
    qint64 newId();

    Recordset& records_;
    QString nameField_;
};

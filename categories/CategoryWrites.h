#pragma once

#include "recordset/Recordset.h"

#include <QString>

#include <optional>

class Connection;

// A category list and the coefficient table whose records name its
// categories by text in 类别.
struct CategoryTables {
    QString categories;  // tblClass
    QString nameField;   // 泥沙名称
    QString records;     // 泥沙
};

// What a category list writes, on the record set opened over its table:
// adding a name under a new id, renaming and deleting the chosen record.
// "The chosen record" is the first one delivered with the id: the one a list
// keyed by id shows; another record sharing the id is left alone.
// Nothing here asks or tells the user; a step that fails throws DbError and
// leaves whatever it had made pending for the caller to cancel. A write
// returns what the record set's write says (WriteResult), for the caller
// to tell.
class CategoryWrites {
public:
    CategoryWrites(Connection& connection, Recordset& categories, const CategoryTables& tables);

    // The chosen record's name; none when no record has the id.
    std::optional<QString> NameOf(const QString& id);
    // True when a category other than current already holds exactly the name.
    bool NameTaken(const QString& name, const QString& current = QString());
    // The coefficient records filed under the name.
    int RecordsOf(const QString& name);
    // The records that no category names any more once the one category
    // holding the name is deleted; 0 while another one keeps the name.
    int RecordsLeftWithout(const QString& name);

    // Adds the name under a new id and commits it. None, with nothing
    // written, when a record of the table already holds exactly that name.
    std::optional<WriteResult> Add(const QString& name);
    // Renames the chosen record and, with carry, the 类别 of the
    // records filed under its old name with it, in one transaction (their
    // history keeps the old name). None, with nothing written, when another
    // category holds the name; nothing written either when no record has the id.
    std::optional<WriteResult> Rename(const QString& id, const QString& name, bool carry);
    // Deletes the chosen record when it holds exactly the name (the name the
    // user was asked about); the records filed under it stay as they are.
    WriteResult Delete(const QString& id, const QString& name);

private:
    bool moveToChosen(const QString& id);
    int count(const QString& table, const QString& column, const QString& value);
    void carryRecords(const QString& from, const QString& to);
    qint64 newId();

    Connection& connection_;
    Recordset& categories_;
    CategoryTables tables_;
};

/*
 * Lets a Qt test state that a statement must fail with a DbError, judged by a piece of its text or
 * by its cause. No exception fails the test, a mismatch prints the error's description, and an
 * exception of another type passes on to the caller. QFAIL and QVERIFY2 leave the enclosing
 * function with a plain return, so use the macros in functions returning void.
 */
#pragma once

#include "db/DbError.h"

#include <QByteArray>
#include <QMetaType>
#include <QTest>

// Lets a cause travel in a QVariant, as a column of test data must.
Q_DECLARE_METATYPE(DbCause)

// For QCOMPARE's report: the cause's number in DbCause's list.
inline char* toString(DbCause cause) {
    // The QByteArray is gone after this statement, so the text is copied. QCOMPARE releases the
    // copy with delete[], which matches qstrdup.
    return qstrdup(("DbCause " + QByteArray::number(static_cast<int>(cause))).constData());
}

// The statement must fail with a DbError whose text holds the fragment.
#define QVERIFY_DB_ERROR(statement, fragment)                                                  \
    do {                                                                                       \
        try {                                                                                  \
            statement;                                                                         \
            QFAIL("no DbError from " #statement);                                              \
        } catch (const DbError& error) {                                                       \
            QVERIFY2(error.Description().contains(fragment), qPrintable(error.Description())); \
        }                                                                                      \
    } while (false)

// The statement must fail with a DbError of that cause.
#define QVERIFY_DB_CAUSE(statement, cause)                                       \
    do {                                                                         \
        try {                                                                    \
            statement;                                                           \
            QFAIL("no DbError from " #statement);                                \
        } catch (const DbError& error) {                                         \
            QVERIFY2(error.Cause() == (cause), qPrintable(error.Description())); \
        }                                                                        \
    } while (false)

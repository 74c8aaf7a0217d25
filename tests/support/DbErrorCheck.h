#pragma once

#include "db/DbError.h"

#include <QTest>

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

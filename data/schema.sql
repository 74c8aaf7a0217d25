-- The four tables of Data.mdb, in the column order the calculation window
-- reads by position: the key first, then 类别 and 名称, then the coefficients.
-- STRICT makes the database itself refuse a text in a number field.
CREATE TABLE tblClass (
    id INTEGER,
    泥沙名称 TEXT
) STRICT;

CREATE TABLE tblSubject (
    id INTEGER,
    水温 TEXT
) STRICT;

CREATE TABLE 泥沙 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    类别 TEXT,
    名称 TEXT,
    A REAL,
    B REAL,
    C REAL,
    K REAL,
    P REAL,
    U REAL
) STRICT;

CREATE TABLE 水温 (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    类别 TEXT,
    名称 TEXT,
    K REAL,
    D REAL
) STRICT;

#pragma once

#include <QString>
#include <QStringList>

class SqliteFile;

// What a register file holds besides its pupils, set against the
// program's own register: table BD with its rules, SQLite's sequence of
// its numbers, and the search indexes. A file other programs wrote into
// may hold more (triggers, views, tables, indexes of their own) or less
// (a BD without the rules, an index missing); none of it comes back with
// a restore, which brings back only the pupils of BD.
namespace FileObjects {

struct Inventory {
    // What is not the program's, each named as the user is told:
    // «триггер «x» таблицы «BD»», «представление «v»», «таблица «t»»,
    // «индекс «i»».
    QStringList foreign;
    // The register's rules BD lacks, by name ("длина: Фамилия").
    QStringList missingRules;
    // The program's search indexes the file holds as the program makes
    // them, and the column of each.
    QStringList indexes;
    QStringList indexColumns;
    // An index the program did not make, on any table.
    bool otherIndexes = false;
    // The file holds the program's register and nothing else: BD made by
    // the program's own statement, its sequence, every search index.
    bool exact = false;
};

// Reads the file's schema; throws DbError when it cannot be read.
Inventory read(const SqliteFile &file);

// What is not the register's, listed as the user is told it ("триггер «x»
// таблицы «BD», таблица BD без правил реестра («длина: Фамилия»)"); empty
// when nothing is foreign or missing.
QString described(const Inventory &inventory);

} // namespace FileObjects

// The register's table in an SQLite file: the statement that makes it, a
// new register made safely, the check on connecting that table BD is a
// register's own, and the search indexes a file made before them gets.

#include "data/engines/sqlite/SqliteEngine.h"
#include "data/schema/BuildingFile.h"
#include "data/engines/sqlite/SqliteStatement.h"
#include "data/engines/Transaction.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"
#include "platform/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>

#include <map>
#include <vector>


void SqliteEngine::readTable()
{
    Statement definition(*this,
                         QStringLiteral("select sql from sqlite_master where type = 'table' and name = 'BD' collate nocase"),
                         {});
    if (!definition.step()) {
        forgetTable();
        return;
    }
    const QString sql = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(definition.get(), 0)));
    std::vector<TableColumn> columns;
    int keys = 0;
    Statement info(*this, QStringLiteral("select name, upper(type), pk from pragma_table_info('BD')"), {});
    while (info.step()) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 0)));
        const QString type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 1)));
        const bool key = sqlite3_column_int(info.get(), 2) != 0;
        keys += key ? 1 : 0;
        // Text affinity, as SQLite gives it to a declared type; a number
        // SQLite assigns only as the one INTEGER PRIMARY KEY.
        const bool text = type.contains(QStringLiteral("CHAR")) || type.contains(QStringLiteral("CLOB")) ||
                          type.contains(QStringLiteral("TEXT"));
        columns.push_back({name, text, key && type == QStringLiteral("INTEGER")});
    }
    // In a table WITHOUT ROWID an INTEGER PRIMARY KEY is a key like any
    // other, which the database never assigns.
    Statement rowid(*this,
                    QStringLiteral("select wr from pragma_table_list where schema = 'main' and name = 'BD' collate nocase"),
                    {});
    const bool withoutRowid = rowid.step() && sqlite3_column_int(rowid.get(), 0) != 0;
    if (keys != 1 || withoutRowid)
        for (TableColumn &c : columns)
            c.numbered = false;
    // The sizes as the rules of this file set them: CONSTRAINT "длина: X"
    // CHECK (length("X") <= N).
    static const QRegularExpression rule(
        QStringLiteral(R"re(CONSTRAINT\s+"длина: ([^"]+)"\s+CHECK\s*\(\s*length\s*\(\s*"([^"]+)"\s*\)\s*<=\s*(\d+)\s*\))re"),
        QRegularExpression::CaseInsensitiveOption);
    std::map<QString, int> limits;
    for (auto it = rule.globalMatch(sql); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == m.captured(2))
            limits[m.captured(1)] = m.captured(3).toInt();
    }
    acceptTable(columns, std::move(limits), QStringLiteral("файле «%1»").arg(displayName()));
}

void SqliteEngine::addSearchIndexes()
{
    // A register made before the search kept its indexes gets them once,
    // and one whose indexes are kept by an earlier key gets them anew; a
    // file that cannot be written, or holds no table BD, stays as it is.
    if (sqlite3_db_readonly(db_, "main") == 1)
        return;
    using RegisterSchema::quoteIdentifier;
    std::map<QString, QString> kept; // name → statement, as the file holds them
    {
        Statement has(*this,
                      QStringLiteral("select name, ifnull(sql, '') from sqlite_master where type = 'index' "
                                     "and tbl_name = 'BD' and name like ?"),
                      {Param::fromText(QStringLiteral("BD: поиск по полю %"))});
        while (has.step())
            kept[QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(has.get(), 0)))] =
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(has.get(), 1)));
        Statement table(*this, QStringLiteral("select 1 from sqlite_master where type = 'table' and name = 'BD'"), {});
        if (!table.step())
            return;
    }
    QStringList stale;
    bool missing = false;
    for (const RegisterSchema::Column *col : RegisterSchema::searchedColumns()) {
        const QString name = QStringLiteral("BD: поиск по полю ") + col->name;
        const auto found = kept.find(name);
        if (found == kept.end())
            missing = true;
        else if (!found->second.contains(searchIndexExpression(quoteIdentifier(col->name))))
            stale << name;
    }
    if (!missing && stale.isEmpty())
        return;
    try {
        Transaction transaction(*this);
        for (const QString &name : std::as_const(stale))
            execute(QStringLiteral("drop index %1").arg(quoteIdentifier(name)), {});
        for (const QString &index : searchIndexStatements())
            execute(index, {});
        transaction.commit();
    } catch (const DbError &) {
        // Busy or refused: the search works without them, only slower.
    }
}

RegisterSchema::TableDialect SqliteEngine::dialect()
{
    // ДД.ММ.ГГГГ of a day that exists: SQLite moves 31.02 on to March when
    // asked to add nothing, so only a real day comes back unchanged. IS, not
    // =: a month 13 or a day 00 gives NULL, and a CHECK that comes out NULL
    // lets the value in.
    auto isDate = [](const QString &q) {
        const QString iso = QStringLiteral("substr(%1, 7, 4) || '-' || substr(%1, 4, 2) || '-' || substr(%1, 1, 2)").arg(q);
        return QStringLiteral("(%1 GLOB '[0-9][0-9].[0-9][0-9].[0-9][0-9][0-9][0-9]' AND substr(%1, 7, 4) <> '0000' "
                              "AND date(%2, '+0 days') IS %2)")
            .arg(q, iso);
    };
    return {QStringLiteral("BD"), QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"), QStringLiteral("TEXT"),
            QStringLiteral("length"), isDate};
}

QString SqliteEngine::schemaSql()
{
    return RegisterSchema::createTableSql(dialect());
}

void SqliteEngine::createRegister(const QString &fileName)
{
    if (const Platform::SystemError error = Platform::Files::makeOwnFile(fileName); error.failed()) {
        if (error.is(Platform::SystemError::Kind::Exists))
            throw DbError(QStringLiteral("Файл «%1» уже существует; новый реестр не создан").arg(fileName));
        const QFileInfo info(fileName);
        throw fileCreationFailure(info.absolutePath(), info.fileName(), error);
    }
    try {
        createTableIn(fileName);
    } catch (...) {
        QFile::remove(fileName);
        QFile::remove(fileName + QStringLiteral("-journal"));
        throw;
    }
}

void SqliteEngine::createTableIn(const QString &emptyFile, const QString &displayName)
{
    SqliteEngine engine(emptyFile);
    engine.setDisplayName(displayName);
    engine.connect();
    Transaction transaction(engine);
    engine.execute(schemaSql(), {});
    for (const QString &index : engine.searchIndexStatements())
        engine.execute(index, {});
    transaction.commit();
}

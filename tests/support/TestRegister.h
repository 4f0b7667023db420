#pragma once

#include "data/schema/DbError.h"
#include "data/engines/Engine.h"
#include "data/engines/postgres/PgEngine.h"
#include "data/files/PupilGenerator.h"
#include "data/engines/sqlite/SqliteEngine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

// A fresh, empty register on the engine a test run is for: an SQLite file
// in a temporary folder, or table BD in a database of its own on the test
// server. PUPIL_TEST_ENGINE picks the engine ("sqlite", the default, or
// "postgresql"); the server is named by PUPIL_TEST_PG_URI, and a run meant
// for it fails when it is missing. A test may name a server of its own
// instead (OwnServer).
class TestRegister {
public:
    enum class Kind { Sqlite, Postgres };

    static Kind kind()
    {
        return qEnvironmentVariable("PUPIL_TEST_ENGINE") == QLatin1String("postgresql") ? Kind::Postgres
                                                                                         : Kind::Sqlite;
    }
    static bool onPostgres() { return kind() == Kind::Postgres; }

    explicit TestRegister(const QString &server = {})
    {
        try {
            if (onPostgres()) {
                uri_ = databaseUri(server);
                if (uri_.isEmpty())
                    return;
                PgEngine admin(uri_);
                // With whatever a test made on top of it (a table inheriting from it).
                admin.execute(QStringLiteral("drop table if exists \"BD\" cascade"), {});
                PgEngine::createRegister(uri_);
            } else {
                uri_ = dir_.filePath(QStringLiteral("База.mdb"));
                SqliteEngine::createRegister(uri_);
            }
        } catch (const DbError &e) {
            uri_.clear();
            QTest::qFail(qPrintable(QStringLiteral("no register for the test: ") + e.text()), __FILE__, __LINE__);
        }
    }

    bool isValid() const { return !uri_.isEmpty(); }
    // What the connection string of the window or an engine names.
    QString connectionString() const { return uri_; }

    std::unique_ptr<Engine> open() const
    {
        std::unique_ptr<Engine> e;
        if (onPostgres())
            e = std::make_unique<PgEngine>(uri_);
        else
            e = std::make_unique<SqliteEngine>(uri_);
        e->connect();
        return e;
    }

    void fill(int pupils) const
    {
        auto e = open();
        PupilGenerator::fill(*e, pupils);
    }

    // Every pupil's surname as the register holds it, in the order of №.
    QStringList surnames() const
    {
        const auto rows = open()->select(QStringLiteral("select Фамилия from BD order by №"), {});
        QStringList out;
        for (std::size_t r = 0; r < rows->rowCount(); ++r)
            out << rows->text(r, 0);
        return out;
    }

    // Runs a statement as another desk would, on a connection of its own.
    void otherDesk(const QString &sql, const Params &params = {}) const { open()->execute(sql, params); }

    // The server restarted under the program's feet, by its pg_ctl command
    // line: never the shared server, which other tests are using.
    static void restartServer(const QString &pgCtl)
    {
        QVERIFY2(!pgCtl.isEmpty(), "no pg_ctl named for the server");
        QProcess p;
        p.startCommand(pgCtl + QStringLiteral(" -m fast -w restart"));
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    }

private:
    // A database for this test program alone, so test programs running at
    // the same time never share a table; on the shared server unless
    // another is named.
    static QString databaseUri(const QString &serverUri)
    {
        const QString base = serverUri.isEmpty() ? qEnvironmentVariable("PUPIL_TEST_PG_URI") : serverUri;
        if (base.isEmpty()) {
            QTest::qFail("PUPIL_TEST_ENGINE=postgresql but PUPIL_TEST_PG_URI names no server", __FILE__, __LINE__);
            return {};
        }
        QString name = QFileInfo(QCoreApplication::applicationFilePath()).baseName().toLower();
        name.replace(QRegularExpression(QStringLiteral("[^a-z0-9_]")), QStringLiteral("_"));
        name = QStringLiteral("t_") + name;
        PgEngine server(base);
        if (server.select(QStringLiteral("select 1 from pg_database where datname = ?"), {Param::fromText(name)})
                ->rowCount() == 0)
            server.execute(QStringLiteral("create database \"%1\"").arg(name), {});
        QUrl url(base);
        url.setPath(u'/' + name);
        return url.toString();
    }

    QTemporaryDir dir_;
    QString uri_;
};

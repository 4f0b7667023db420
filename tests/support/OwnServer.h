#pragma once

#include "platform/NativePath.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "support/TestRegister.h"

// Runs scripts/pg-test-server.sh, which starts the shared test server too,
// with `arguments` ("start DIR", "standby DIR PRIMARY", "kill DIR", ...);
// returns the variables it printed, nothing when it failed.
inline QMap<QString, QString> testServerScript(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral(PUPIL_SCRIPTS_DIR "/pg-test-server.sh")} + arguments);
    QMap<QString, QString> vars;
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().constData());
        return vars;
    }
    static const QRegularExpression line(QStringLiteral("^export (\\w+)=(.*)$"), QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext()) {
        const auto m = it.next();
        QString value = m.captured(2);
        if (value.startsWith(u'\'') && value.endsWith(u'\''))
            value = value.mid(1, value.size() - 2);
        vars[m.captured(1)] = value;
    }
    return vars;
}

// A PostgreSQL server of one test's own, for what would disturb the tests
// running beside it on the shared one (a restart): started in a temporary
// folder, its login's password added to the password file libpq reads for
// as long as this lives, and stopped at the end.
class OwnServer {
public:
    OwnServer() : saved_(qgetenv("PGPASSFILE"))
    {
        if (!dir_.isValid())
            return;
        // The server runs as its own user, which must reach its folder.
        QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFile::ExeOther | QFile::ReadOther);
        // Ports of their own: a test that kills a server (tst_failover)
        // has its clients try the port again, where another server
        // started meanwhile must not answer.
        vars_ = testServerScript({QStringLiteral("start"), serverDir(), QStringLiteral("54600-54799")});
        if (!isValid())
            return;
        QByteArray lines;
        for (const QByteArray &file : {saved_, vars_[QStringLiteral("PGPASSFILE")].toLocal8Bit()}) {
            QFile f(QString::fromLocal8Bit(file));
            if (f.open(QIODevice::ReadOnly))
                lines += f.readAll() + '\n';
        }
        QFile pass(dir_.filePath(QStringLiteral("pgpass")));
        if (pass.open(QIODevice::WriteOnly)) {
            pass.write(lines);
            pass.close();
            pass.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            qputenv("PGPASSFILE", Platform::encodedName(pass.fileName()));
        }
    }
    ~OwnServer()
    {
        qputenv("PGPASSFILE", saved_);
        if (isValid())
            testServerScript({QStringLiteral("stop"), serverDir()});
    }
    OwnServer(const OwnServer &) = delete;
    OwnServer &operator=(const OwnServer &) = delete;

    bool isValid() const { return vars_.contains(QStringLiteral("PUPIL_TEST_PG_URI")); }
    // The database the server was made with, as the tests' login.
    QString uri() const { return vars_.value(QStringLiteral("PUPIL_TEST_PG_URI")); }
    // The command line of pg_ctl for this server, without its command.
    QString pgCtl() const { return vars_.value(QStringLiteral("PUPIL_TEST_PG_CTL")); }

private:
    QString serverDir() const { return dir_.filePath(QStringLiteral("server")); }

    QByteArray saved_;
    QTemporaryDir dir_;
    QMap<QString, QString> vars_;
};

// The server a test program makes its registers on when its cases see a
// register unchanged. A register's change stamp on a server moves with a
// write to any database of that server, so on the shared one the test
// programs writing beside it would deny what the case expects. On
// PostgreSQL the program's registers are therefore made on a server of its
// own, started by start() (in initTestCase) and stopped by stop() (in
// cleanupTestCase, while the application still runs); on SQLite a register
// is a file of its own already and nothing is started.
class UnsharedServer {
public:
    // Whether the registers have where to be made: always on SQLite.
    static bool start()
    {
        if (!TestRegister::onPostgres())
            return true;
        if (!server())
            server() = std::make_unique<OwnServer>();
        return server()->isValid();
    }
    static void stop() { server().reset(); }
    // What TestRegister is given: empty, for a file, without a server.
    static QString uri() { return server() ? server()->uri() : QString(); }

private:
    static std::unique_ptr<OwnServer> &server()
    {
        static std::unique_ptr<OwnServer> own;
        return own;
    }
};

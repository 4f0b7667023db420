#pragma once

#include "data/engines/postgres/PgEngine.h"
#include "support/TestRegister.h"
#include "platform/NativePath.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

// Logins of their own on the test server, for the database of a test
// register: made by the server's administrator with the rights a test
// gives, their passwords in a password file of their own that libpq (and
// every program started meanwhile) reads for as long as this lives.
class ServerLogins {
public:
    explicit ServerLogins(const TestRegister &reg) : reg_(reg), saved_(qgetenv("PGPASSFILE"))
    {
        QFile old(QString::fromLocal8Bit(saved_));
        if (old.open(QIODevice::ReadOnly))
            lines_ = old.readAll();
    }
    ~ServerLogins() { qputenv("PGPASSFILE", saved_); }

    // The rights a desk's login needs, and a reader's; %1 is the login.
    static QString deskRights()
    {
        return QStringLiteral("grant select, insert, update, delete on \"BD\" to %1;"
                              "grant usage on sequence \"BD_№_seq\" to %1");
    }
    static QString readerRights() { return QStringLiteral("grant select on \"BD\" to %1"); }

    // A login's name for this test program: logins are the whole server's.
    static QString name(const QString &base)
    {
        QString program = QFileInfo(QCoreApplication::applicationFilePath()).baseName().toLower();
        return base + u'_' + program.remove(u'_');
    }

    // The address of the register's database as another user.
    static QString as(const TestRegister &reg, const QString &user)
    {
        QUrl url(reg.connectionString());
        url.setUserName(user);
        return url.toString();
    }
    static QString administrator(const TestRegister &reg) { return as(reg, QStringLiteral("postgres")); }

    // Makes login `base` (again) with `rights` (statements separated by ;);
    // returns the register's address as that login.
    QString make(const QString &base, const QString &rights)
    {
        const QString login = name(base);
        PgEngine admin(administrator(reg_));
        admin.execute(QStringLiteral("do $$ begin if exists (select 1 from pg_roles where rolname = '%1') then "
                                     "execute 'drop owned by %1'; execute 'drop role %1'; end if; end $$")
                          .arg(login),
                      {});
        const QString password = QStringLiteral("test-") + login;
        admin.execute(QStringLiteral("create role %1 login password '%2'").arg(login, password), {});
        for (const QString &grant : rights.split(u';', Qt::SkipEmptyParts))
            admin.execute(grant.arg(login), {});
        const QUrl url(reg_.connectionString());
        lines_ += QStringLiteral("%1:%2:*:%3:%4\n").arg(url.host()).arg(url.port()).arg(login, password).toUtf8();
        QFile pass(dir_.filePath(QStringLiteral("pgpass")));
        if (pass.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            pass.write(lines_);
            pass.close();
            pass.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            qputenv("PGPASSFILE", Platform::encodedName(pass.fileName()));
        }
        return as(reg_, login);
    }

private:
    const TestRegister &reg_;
    QByteArray saved_;
    QByteArray lines_;
    QTemporaryDir dir_;
};

#pragma once

#include "data/files/PupilGenerator.h"
#include "data/engines/sqlite/SqliteEngine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A temporary working directory for one test: the program looks for
// "База.mdb" in the working directory, so the test moves into it and back.
class WorkDir {
public:
    WorkDir() : previous_(QDir::currentPath())
    {
        QVERIFY2(dir_.isValid(), "no temporary directory");
        QDir::setCurrent(dir_.path());
    }
    ~WorkDir() { QDir::setCurrent(previous_); }
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;

    QString path() const { return dir_.path(); }
    QString registerPath() const { return dir_.filePath(QStringLiteral("База.mdb")); }

    // A new register with `pupils` made-up pupils.
    void makeRegister(int pupils = 0) const
    {
        SqliteEngine::createRegister(registerPath());
        if (pupils > 0) {
            SqliteEngine engine(registerPath());
            PupilGenerator::fill(engine, pupils);
        }
    }

    void writeFile(const QByteArray &bytes) const
    {
        QFile f(registerPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray fileHash() const
    {
        QFile f(registerPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

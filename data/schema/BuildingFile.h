#pragma once

#include "data/schema/DbError.h"
#include "platform/OpenFile.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// A register being built in a hidden file beside the place it is meant for
// (".База.mdb.XXXXXX" beside "База.mdb"), so that no half-made register
// ever stands under the register's name. While it is built the file is
// held by an advisory lock (Platform::OpenFile's, which SQLite's own locks
// never meet): a file of that pattern that nobody holds is what a run killed
// midway left, and removeLeftovers clears it.
class BuildingFile {
public:
    // Creates the hidden file, empty and readable by its owner only, and
    // takes its lock. Throws DbError naming the folder when it cannot.
    explicit BuildingFile(const QString &registerPath);
    // Removes the file with its journals unless it was given its name. Any
    // connection to it must be closed first.
    ~BuildingFile();
    BuildingFile(const BuildingFile &) = delete;
    BuildingFile &operator=(const BuildingFile &) = delete;

    QString path() const { return path_; }

    // The file's bytes written directly, for a copy made of another file's
    // pages: at an offset, cut back to nothing, and made to outlast a power
    // cut. Each throws DbError saying why it failed (a full disk among
    // them), naming the file by shownName.
    void write(const char *data, qint64 size, qint64 offset, const QString &shownName);
    void truncate(const QString &shownName);
    void sync(const QString &shownName);

    // Gives the file the register's name, never replacing a file that has
    // it (throws DbError(whenTaken) when one appeared meanwhile), then syncs
    // the folder so that the name outlasts a power cut. Every connection to
    // the file must be closed, its last transaction committed.
    void place(const QString &whenTaken);
    // The same under another name in the same folder.
    void placeAs(const QString &target, const QString &whenTaken);
    // Gives the file the name of the register it was built for, in place of
    // the file that has it: only for a register no program can be using
    // (one whose first page cannot be read).
    void replace(const QString &target);

    // Removes what runs killed midway left beside registerPath: hidden
    // files of the pattern, with their -journal, -wal and -shm, that are
    // the user's own and that no running program holds. Returns the names
    // removed.
    static QStringList removeLeftovers(const QString &registerPath);
    // The same for the hidden files in a folder whose names match pattern,
    // its first group capturing the companion's suffix, if any: the files
    // other commands build so (a list of pupils) go the same way.
    static QStringList removeLeftovers(const QDir &folder, const QRegularExpression &pattern);
    // Marks a hidden file being built by other means (a list written by a
    // library that takes a file name) as held, for as long as the returned
    // file stays open; not open when a clean-up took the name meanwhile,
    // and the file is to be made anew under another.
    static Platform::OpenFile hold(const QString &path);

private:
    void removeAll();

    QString registerPath_;
    QString path_;
    Platform::OpenFile file_; // holds the lock
    bool placed_ = false;
};

// Why a file could not be created in a folder, in Russian, naming the
// folder; the system's own words go into the details.
DbError fileCreationFailure(const QString &folder, const QString &registerName, const Platform::SystemError &error);

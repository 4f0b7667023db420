#pragma once

#include <QDateTime>
#include <QString>

class Connection;
class QWidget;
class RecordView;

// A backup brought back into the register the window shows, as
// `pupil-register --restore` brings it back: the register as it is kept
// first, then the backup written into the file under the file's own lock.
// The view then shows every pupil; a register refused writes for its damage
// takes them again. Says in an information box how many pupils it held
// before and holds now. Throws DbError, the register unchanged.
namespace BackupRestore {

// The register file of a connection, as an absolute path; empty for a
// register on a server.
QString registerFileOf(const Connection &connection);

// When the register is damaged: every write refused, with the message that
// says so; the file opened read-only from now on.
void refuseWritesForDamage(Connection &connection);

void bringBack(RecordView &view, const QString &backupPath, const QDateTime &made, QWidget *parent);

// A backup's time as the boxes name it: 21.12.2026 09:30.
QString shownTime(const QDateTime &made);

} // namespace BackupRestore

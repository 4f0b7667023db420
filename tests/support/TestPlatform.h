#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <optional>

// What the tests ask of the operating system beyond what the program's own
// platform/ offers: file modes and owners, other users, limits on a
// process, signals, a child process, a pseudo-terminal, a small disk, what
// /proc tells of a running program. One implementation a system, in
// tests/support/<system>/; nothing else in the tests includes a header of
// one system.
namespace TestPlatform {

// --- users

struct User {
    unsigned uid = 0;
    unsigned gid = 0;
};

// Whether the tests run as root, whom file modes do not stop.
bool runsAsRoot();
User currentUser();
// The user "nobody", for what root tries as an ordinary user; nothing when
// the system has none.
std::optional<User> nobody();
// Another user's number, for a file given away by root.
inline constexpr User kNobodyIds{65534, 65534};
// In a child process before the program starts: gives up root for `user`;
// false when that failed. Does only what a child after fork may.
bool becomeUser(User user);

// --- files

// A file's permission bits (07777), through links; -1 when nothing is there.
int modeOf(const QString &path);
bool setMode(const QString &path, int mode);
bool setOwner(const QString &path, User user);
bool makeFifo(const QString &path);
// A folder and a file under a name given as the system's bytes (which
// need be no valid text), and whether one is there.
bool makeFolderNamed(const QByteArray &name, int mode);
bool writeFileNamed(const QByteArray &name, const QByteArray &bytes);
bool existsNamed(const QByteArray &name);
// Whether the file may be read by this process.
bool readable(const QString &path);

// The process's file creation mask, set while the object lives.
class CreationMask {
public:
    explicit CreationMask(int mask);
    ~CreationMask();
    CreationMask(const CreationMask &) = delete;
    CreationMask &operator=(const CreationMask &) = delete;

private:
    int before_;
};
// The same in a child process before the program starts.
void setCreationMaskInChild(int mask);

// A local socket bound by the name `name` in the working folder, for as
// long as the object lives.
class BoundSocket {
public:
    explicit BoundSocket(const QByteArray &name);
    ~BoundSocket();
    BoundSocket(const BoundSocket &) = delete;
    BoundSocket &operator=(const BoundSocket &) = delete;
    bool isBound() const { return bound_; }

private:
    std::intptr_t socket_ = -1;
    bool bound_ = false;
};

// A disk of `kilobytes` of its own mounted at the folder while the object
// lives (only root may mount one).
class SmallDisk {
public:
    SmallDisk(const QString &folder, qint64 kilobytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool isMounted() const { return mounted_; }

private:
    QString folder_;
    bool mounted_ = false;
};

// --- limits

// No file of this process grows past `bytes` while the object lives: a
// write beyond fails as on a full disk instead of stopping the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isSet() const { return set_; }

private:
    qint64 softBefore_ = 0, hard_ = 0;
    void (*handlerBefore_)(int) = nullptr;
    bool set_ = false;
};
// The same in a child process before the program starts, for good.
void limitFileSizeInChild(qint64 bytes);
// Core files of any size in a child process, as `ulimit -c unlimited`.
void allowCoreDumpsInChild();

// --- processes

// The signals a test sends by number.
extern const int kKill;
extern const int kSegmentationFault;
void sendSignal(qint64 pid, int signal);
// Stops a process (as a hung or swapped-out one) and lets it go on.
bool pause(qint64 pid);
void resume(qint64 pid);

// Runs `work` in a child process made by fork (which then ends), and
// returns its exit code; -1 when it could not be made or did not exit.
int inChild(const std::function<int()> &work);
// Runs `work` in a child that has given up root for `user` and returns
// what it wrote; the exit code tells why when it did not (77: the user
// could not be taken, 78: `mustRead` cannot be read by that user).
struct ChildResult {
    int exitCode = -1;
    QByteArray out;
};
ChildResult asUser(User user, const QString &mustRead, const std::function<QByteArray()> &work);

// What /proc tells of a running process: whether it catches the signal
// (its handlers are set up), its limit on core files ("soft hard"),
// whether its files are root's (it is not dumpable).
bool catchesSignal(qint64 pid, int signal);
QString coreLimit(qint64 pid);
bool ownedByRoot(qint64 pid);

// Writes a line to standard output past stdio's buffer, so that a reader
// sees it at once.
bool writeOut(const QByteArray &bytes);

} // namespace TestPlatform

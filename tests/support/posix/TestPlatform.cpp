/*
 * Wraps the system calls that tests use to set up users, modes, sockets, small disks, limits and
 * child processes. Changes to the whole process are either undone by a destructor or meant for a
 * child that is about to end or exec. The helpers that fork hand back the child's exit code, and
 * asUser also its output through a pipe. Questions about another process are answered from /proc.
 */
#include "support/TestPlatform.h"
#include "platform/NativePath.h"

#include <QFile>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestPlatform {

namespace {

QByteArray name(const QString &path)
{
    return Platform::encodedName(path);
}

// A field of /proc/<pid>/status.
QByteArray statusField(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    // The field name is passed with its colon, so that a longer name with the same beginning does
    // not match.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed();
    return {};
}

} // namespace

const int kKill = SIGKILL;
const int kSegmentationFault = SIGSEGV;

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

User currentUser()
{
    return {unsigned(::geteuid()), unsigned(::getegid())};
}

std::optional<User> nobody()
{
    const passwd *p = ::getpwnam("nobody");
    if (!p)
        return std::nullopt;
    return User{unsigned(p->pw_uid), unsigned(p->pw_gid)};
}

bool becomeUser(User user)
{
    // The group goes first: once the user is no longer root, the process may not change its group.
    return ::setgid(gid_t(user.gid)) == 0 && ::setuid(uid_t(user.uid)) == 0;
}

int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(name(path).constData(), &st) != 0)
        return -1;
    // Keeps the permission, set-id and sticky bits and drops the file type.
    return int(st.st_mode & 07777);
}

bool setMode(const QString &path, int mode)
{
    return ::chmod(name(path).constData(), mode_t(mode)) == 0;
}

bool setOwner(const QString &path, User user)
{
    return ::chown(name(path).constData(), uid_t(user.uid), gid_t(user.gid)) == 0;
}

bool makeFifo(const QString &path)
{
    return ::mkfifo(name(path).constData(), 0600) == 0;
}

bool makeFolderNamed(const QByteArray &name, int mode)
{
    return ::mkdir(name.constData(), mode_t(mode)) == 0;
}

bool writeFileNamed(const QByteArray &name, const QByteArray &bytes)
{
    FILE *to = std::fopen(name.constData(), "wb");
    if (!to)
        return false;
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), to) == std::size_t(bytes.size());
    // fclose writes out what is still buffered, so a full disk may show only here. It runs even
    // after a short write, to free the handle.
    return std::fclose(to) == 0 && written;
}

bool existsNamed(const QByteArray &name)
{
    struct stat st {};
    return ::stat(name.constData(), &st) == 0;
}

bool readable(const QString &path)
{
    return ::access(name(path).constData(), R_OK) == 0;
}

// umask returns the mask it replaces, which the destructor puts back.
CreationMask::CreationMask(int mask) : before_(int(::umask(mode_t(mask)))) {}

CreationMask::~CreationMask()
{
    ::umask(mode_t(before_));
}

void setCreationMaskInChild(int mask)
{
    ::umask(mode_t(mask));
}

BoundSocket::BoundSocket(const QByteArray &name)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0)
        return;
    socket_ = s;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, name.constData(), sizeof addr.sun_path);
    // Binding creates the socket's file; closing the socket does not remove it.
    bound_ = ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
}

BoundSocket::~BoundSocket()
{
    if (socket_ >= 0)
        ::close(int(socket_));
}

SmallDisk::SmallDisk(const QString &folder, qint64 kilobytes) : folder_(folder)
{
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + 'k';
    // The size option reads like "size=64k" for 64 kilobytes. Mounting needs root's rights, and
    // the destructor unmounts only what was mounted here.
    mounted_ = ::mount("tmpfs", name(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        ::umount(name(folder_).constData());
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    // An unlimited value becomes -1 in a qint64 and turns back into RLIM_INFINITY when cast to
    // rlim_t.
    softBefore_ = qint64(limit.rlim_cur);
    hard_ = qint64(limit.rlim_max);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG.
    handlerBefore_ = std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays as it was, because without it an ordinary user could not raise the soft
    // one again.
    const rlimit small{rlim_t(bytes), limit.rlim_max};
    set_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    const rlimit before{rlim_t(softBefore_), rlim_t(hard_)};
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The handler returns only after the limit is lifted, so no write in between can raise the
    // signal with it in place.
    std::signal(SIGXFSZ, handlerBefore_);
}

void limitFileSizeInChild(qint64 bytes)
{
    const rlimit limit{rlim_t(bytes), RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
}

void allowCoreDumpsInChild()
{
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);
}

void sendSignal(qint64 pid, int signal)
{
    ::kill(pid_t(pid), signal);
}

bool pause(qint64 pid)
{
    return ::kill(pid_t(pid), SIGSTOP) == 0;
}

void resume(qint64 pid)
{
    ::kill(pid_t(pid), SIGCONT);
}

int inChild(const std::function<int()> &work)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be written twice.
    if (child == 0)
        ::_exit(work());
    int status = 0;
    // -1 stands for a failed fork or wait and for a child ended by a signal, so `work` should
    // return 0 to 255.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

ChildResult asUser(User user, const QString &mustRead, const std::function<QByteArray()> &work)
{
    ChildResult r;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return r;
    const QByteArray needed = name(mustRead);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return r;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        // Exit codes 77 and 78 tell a failed change of user and an unreadable `mustRead` from the
        // result of `work`, which ends in 0 or 1.
        if (!becomeUser(user))
            ::_exit(77);
        // Checked after the change of user, since access() goes by the real user. An empty path
        // skips the check.
        if (!needed.isEmpty() && ::access(needed.constData(), R_OK) != 0)
            ::_exit(78);
        const QByteArray out = work();
        const bool written = ::write(pipeFds[1], out.constData(), std::size_t(out.size())) == out.size();
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    // The parent's copy of the writing end is closed by now, or the loop would never see the end
    // of the data. Reading comes before waitpid because a child with more output than the pipe
    // holds would block and never exit.
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        r.out.append(buf, n);
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    return r;
}

bool catchesSignal(qint64 pid, int signal)
{
    const QByteArray mask = statusField(pid, "SigCgt:");
    // Signal n is bit n-1 of the hexadecimal mask: for SIGSEGV, 11, a mask of 400 shifted right by
    // 10 gives 1.
    return !mask.isEmpty() && ((mask.toULongLong(nullptr, 16) >> (signal - 1)) & 1);
}

QString coreLimit(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    // The label is 18 characters long; of "0 unlimited bytes" after it, the soft and hard limits
    // remain: "0 unlimited".
    for (const QByteArray &line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            return QString::fromLatin1(line.mid(18)).simplified().section(u' ', 0, 1);
    return {};
}

bool ownedByRoot(qint64 pid)
{
    struct stat status {};
    return ::stat(name(QStringLiteral("/proc/%1/status").arg(pid)).constData(), &status) == 0 && status.st_uid == 0;
}

bool writeOut(const QByteArray &bytes)
{
    // A partial write counts as a failure.
    return ::write(STDOUT_FILENO, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
}

} // namespace TestPlatform

// A backup of the register named on the command line, made as the window
// makes one at open, but slowly: it writes «copying» and waits a little
// between its steps, so that a test can kill it while the copy is half
// made.

#include "data/files/Backups.h"
#include "data/schema/DbError.h"

#include <QDateTime>
#include <QThread>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    try {
        Backups::make(QString::fromLocal8Bit(argv[1]), QDateTime::currentDateTime(), [] {
            std::printf("copying\n");
            std::fflush(stdout);
            QThread::msleep(100);
            return true;
        });
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", e.text().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

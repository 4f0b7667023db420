#pragma once

#include <QStringList>

// What the program is asked to do by its command line.
struct CommandLine {
    bool newRegister = false; // create an empty register and exit
    int demoPupils = 0;       // with newRegister: fill it with made-up pupils
    QString importAccess;     // bring this Access register over and exit
    QString database;         // a PostgreSQL register instead of "База.mdb"
    QString exportFile;       // write a list of the pupils into this file and exit
    QString exportClass;      // with exportFile: only the pupils of this class
    QString exportSort;       // with exportFile: ordered by this column first
    bool fromMenu = false;    // started by the desktop entry: see FirstStart
    QString backupFile;       // write a backup of the register into this file and exit
    QString restoreFile;      // bring this backup back into the register and exit
    bool assumeYes = false;   // with restoreFile: replace without asking
    bool skipRefused = false; // with restoreFile: bring back the rows the register's rules take
    bool check = false;       // check the register and exit
    QString recoverFile;      // with check: save what can be read into this file
    bool ok = true;
    bool helpAsked = false;
    bool versionAsked = false;
    QString message; // help, the version, or why the command line was refused

    static CommandLine parse(const QStringList &arguments);
};

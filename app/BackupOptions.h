#pragma once

#include <QCommandLineOption>
#include <QList>

class QCommandLineParser;
struct CommandLine;

// The command line's options for backups and checks: --backup FILE,
// --restore FILE with --yes and --skip-refused, --check with --recover FILE.
namespace BackupOptions {

QList<QCommandLineOption> options();

// Reads them into cmd; false, with cmd.ok cleared and the message, when
// they are refused.
bool parse(const QCommandLineParser &p, CommandLine &cmd);

} // namespace BackupOptions

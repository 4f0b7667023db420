#pragma once

#include "lists/ListFormats.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class PupilList;

// A list written into a file in one of the formats of ListFormats.h (CSV,
// an Excel workbook, a PDF document), by the file's extension. The file is written under a hidden temporary name
// in the same folder and renamed into place only when it is complete, so
// that a failure (a full disk, a folder that cannot be written) leaves
// nothing behind. Like the register, it is readable by its owner only.
namespace ListFile {

// The format a file's extension names, letter case aside; none for any
// other.
std::optional<Format> formatOf(const QString &fileName);
// The extensions written, for messages: ".csv, .xlsx, .pdf".
QString extensions();
QString extensionOf(Format format);

enum class Existing {
    Refuse,  // a file under the name, even one that appeared while the list
             // was written, is never replaced
    Replace, // the user agreed to replace it
};

// Throws DbError, saying in Russian what went wrong. `keepGoing`, when
// given, is asked before the file is begun and before it gets its name; a
// no stops the writing, and nothing is left.
void save(const PupilList &list, const QString &fileName, Format format, Existing existing,
          const std::function<bool()> &keepGoing = {});

// Removes the hidden files of unfinished lists in a folder (".NAME.csv.XXXXXX"
// and the like) that no running program holds: what a save killed midway
// left. Returns the names removed.
QStringList removeLeftovers(const QString &folder);

// The last step of save: the finished temporary file renamed to its name;
// with Refuse, a file already there stays, and the temporary one goes.
void moveIntoPlace(const QString &temporary, const QString &fileName, Existing existing);

} // namespace ListFile

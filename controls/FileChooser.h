#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QWidget;

// The dialog in which the user names a file to save into. It goes through
// here, so that a test can answer it (and look at it) without a modal loop.
namespace FileChooser {

struct Choice {
    QString file; // empty: the user cancelled
    int filter = -1; // the index of the filter chosen last
};

// Qt's save dialog: `suggested` as the file offered (a folder and a name),
// the filters ("Таблица CSV (*.csv)") with `filter` chosen; a name typed
// without an extension gets the chosen filter's. Qt asks before a file is
// replaced.
Choice saveFile(QWidget *parent, const QString &caption, const QString &suggested, const QStringList &filters,
                int filter);

// A test answers the next dialogs: the hook gets the dialog as the user
// would see it and returns what the user chose.
using Hook = std::function<Choice(QFileDialog &dialog)>;
void setHook(Hook hook);

} // namespace FileChooser

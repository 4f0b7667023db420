/*
 * Builds a save dialog, has either the installed hook or the user answer it, and returns the file
 * with the index of its filter.
 */
#include "controls/FileChooser.h"

#include <QFileDialog>
#include <QRegularExpression>

namespace FileChooser {

namespace {

Hook &hook()
{
    static Hook h;
    return h;
}

// "Книга Excel (*.xlsx)" → "xlsx".
QString suffixOf(const QString &filter)
{
    // Only the first pattern counts: "(*.png *.jpg)" gives "png", and "(*)" matches nothing and
    // gives an empty suffix.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    return pattern.match(filter).captured(1);
}

} // namespace

Choice saveFile(QWidget *parent, const QString &caption, const QString &suggested, const QStringList &filters,
                int filter)
{
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    if (filter >= 0 && filter < filters.size()) {
        dialog.selectNameFilter(filters[filter]);
        dialog.setDefaultSuffix(suffixOf(filters[filter]));
    }
    // The default suffix does not follow the filter by itself; without this, a name typed after
    // switching filters would still get the earlier filter's extension.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString &chosen) { dialog.setDefaultSuffix(suffixOf(chosen)); });
    dialog.selectFile(suggested);
    if (hook())
        return hook()(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // The filter index is -1 if the selected filter is not in the list.
    return {dialog.selectedFiles().first(), int(filters.indexOf(dialog.selectedNameFilter()))};
}

void setHook(Hook h)
{
    hook() = std::move(h);
}

} // namespace FileChooser

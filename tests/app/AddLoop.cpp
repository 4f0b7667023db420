// A desk that adds pupils one after another to "База.mdb" in the working
// directory, as the add page does: the command in place of the view
// statement, executed, then every pupil read again. After each add whose
// view opened again it writes the add's number on standard output, a line
// each, at once. It runs until it is killed.
//
//     pupil_add_loop FIRST    numbers the adds from FIRST on; each pupil's
//                             address is "добавление № <number>"

#include "data/view/Connection.h"
#include "data/schema/DbError.h"
#include "data/files/PupilGenerator.h"
#include "data/view/RecordView.h"
#include "data/schema/RegisterSchema.h"
#include "data/view/Sequences.h"
#include "support/TestPlatform.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 first = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1;
    Connection connection;
    connection.setConnectionString(QStringLiteral("База.mdb"));
    RecordView view(&connection);
    view.setSql(QStringLiteral("select *from BD"));
    PupilGenerator made{std::uint64_t(first)};
    const auto columns = RegisterSchema::typedColumns();
    try {
        for (qint64 n = first;; ++n) {
            const PupilGenerator::Pupil pupil = made.next();
            Params values;
            for (std::size_t i = 0; i < columns.size(); ++i)
                values.push_back(Param::fromText(columns[i].name == u"Адрес" ? QStringLiteral("добавление № %1").arg(n)
                                                                            : pupil[i],
                                                 columns[i].name));
            Sequences::commandAndReset(view, RegisterSchema::insertStatement(), std::move(values));
            if (!view.isActive())
                return 1;
            const QByteArray line = QByteArray::number(n) + '\n';
            if (!TestPlatform::writeOut(line))
                return 1;
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", e.text().toLocal8Bit().constData());
        return 1;
    }
}

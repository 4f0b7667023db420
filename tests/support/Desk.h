#pragma once

#include "data/view/Connection.h"
#include "data/view/RecordView.h"
#include "data/view/Sequences.h"
#include "support/TestRegister.h"

// One desk: the window's connection and record view on a test register,
// driven through the sequences the pages use.
struct Desk {
    explicit Desk(const TestRegister &reg) : Desk(reg.connectionString()) {}
    // The same register under another address (another login, several hosts).
    explicit Desk(const QString &connectionString)
    {
        connection.setConnectionString(connectionString);
        view.setSql(QStringLiteral("select *from BD"));
    }
    // What the search and sort pages ask for.
    void requery(const ViewRequest &request) { Sequences::requery(view, request); }
    // A statement of the test's own, run as written.
    void requery(const QString &sql, const Params &params = {}) { Sequences::requery(view, sql, params); }
    void commandAndReset(const QString &sql, const Params &params) { Sequences::commandAndReset(view, sql, params); }
    int column(const QString &name) const { return view.columnIndex(name); }
    QString at(int row, const QString &name) const { return view.text(row, column(name)); }
    // A column's values on every row the view shows, top to bottom.
    QStringList values(const QString &name) const
    {
        QStringList out;
        for (int r = 0; r < view.rowCount(); ++r)
            out << view.text(r, column(name));
        return out;
    }

    Connection connection;
    RecordView view{&connection};
};

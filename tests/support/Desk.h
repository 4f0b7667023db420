#pragma once

#include "data/Connection.h"
#include "data/RecordView.h"
#include "support/TestRegister.h"

// One desk: the window's connection and record view on a test register,
// driven through the sequences the pages use.
struct Desk {
    explicit Desk(const TestRegister &reg)
    {
        connection.setConnectionString(reg.connectionString());
        view.setSql(QStringLiteral("select *from BD"));
    }
    void requery(const QString &sql, const Params &params = {})
    {
        view.close();
        view.clearSql();
        view.addSqlLine(sql);
        view.setParameters(params);
        view.open();
    }
    void commandAndReset(const QString &sql, const Params &params)
    {
        view.setSql(sql);
        view.setParameters(params);
        view.execSql();
        view.setSql(QStringLiteral("select * from BD"));
        view.setParameters({});
        view.close();
        view.open();
    }
    int column(const QString &name) const { return view.columnIndex(name); }
    QString at(int row, const QString &name) const { return view.text(row, column(name)); }

    Connection connection;
    RecordView view{&connection};
};

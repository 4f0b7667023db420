#include "data/engines/postgres/PgEngine.h"
#include "data/engines/postgres/PgResult.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"

#include <QStringEncoder>
#include <algorithm>

// Rows in PostgreSQL's COPY text form, sent a few hundred kilobytes at a
// time without ever blocking for longer than the server may stay silent.
// Into an empty table the search indexes are made afresh at the end, from
// all the rows at once, inside the caller's transaction, so that no other
// program ever sees the table without them (unless the caller keeps them,
// so that other desks go on reading meanwhile).
class PgEngine::CopyWriter final : public RowWriterInBulk {
public:
    CopyWriter(PgEngine &engine, bool withNumber, EmptyTableIndexes indexes) : engine_(engine)
    {
        // Dropping an index locks its table against every reader until
        // the commit.
        if (indexes == EmptyTableIndexes::MadeAgain && PQtransactionStatus(engine_.conn_) == PQTRANS_INTRANS) {
            // Only indexes this login may drop (its own table's): a refusal
            // would end the whole transaction.
            const auto indexes = engine_.select(
                QStringLiteral("select i.relname from pg_catalog.pg_index x "
                               "join pg_catalog.pg_class i on i.oid = x.indexrelid "
                               "join pg_catalog.pg_class t on t.oid = x.indrelid "
                               "where t.oid = to_regclass(?) and i.relname like ? "
                               "and pg_catalog.pg_has_role(t.relowner, 'USAGE') "
                               "and not exists (select 1 from %1 limit 1)")
                    .arg(RegisterSchema::quoteIdentifier(RegisterSchema::kTable)),
                {Param::fromText(RegisterSchema::quoteIdentifier(RegisterSchema::kTable)),
                 Param::fromText(QStringLiteral("BD: поиск по полю %"))});
            for (std::size_t i = 0; i < indexes->rowCount(); ++i)
                dropped_ << indexes->text(i, 0);
            for (const QString &index : std::as_const(dropped_))
                engine_.execute(QStringLiteral("drop index %1").arg(RegisterSchema::quoteIdentifier(index)), {});
        }
        QStringList names;
        for (const RegisterSchema::Column &c : withNumber ? RegisterSchema::columns() : RegisterSchema::typedColumns())
            names << RegisterSchema::quoteIdentifier(c.name);
        engine_.runExpecting(QStringLiteral("copy %1 (%2) from stdin")
                                                  .arg(RegisterSchema::quoteIdentifier(RegisterSchema::kTable),
                                                       names.join(QStringLiteral(", "))),
                                              PGRES_COPY_IN);
        PQsetnonblocking(engine_.conn_, 1);
        chunk_.reserve(kChunk + 4096);
    }

    ~CopyWriter() override
    {
        if (!open_ || !engine_.conn_)
            return;
        // Stopped half-way: the server is told to drop what it took.
        try {
            while (PQputCopyEnd(engine_.conn_, "прервано") == 0)
                engine_.waitUntilWritable();
            drain();
        } catch (...) {
        }
        if (engine_.conn_)
            PQsetnonblocking(engine_.conn_, 0);
    }

    void add(const Params &values) override
    {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                chunk_ += '\t';
            append(values[i]);
        }
        chunk_ += '\n';
        if (chunk_.size() >= kChunk)
            send();
    }

    void finish() override
    {
        send();
        int ended;
        while ((ended = PQputCopyEnd(engine_.conn_, nullptr)) == 0)
            engine_.waitUntilWritable();
        if (ended < 0)
            engine_.fail(nullptr);
        flush();
        open_ = false;
        PQsetnonblocking(engine_.conn_, 0);
        drain();
        if (dropped_.isEmpty())
            return;
        // Sorting an index's keys in memory rather than on disk, with the
        // server's helpers where it has them, for this transaction only.
        engine_.execute(QStringLiteral("set local maintenance_work_mem = '256MB'"), {});
        engine_.execute(QStringLiteral("set local max_parallel_maintenance_workers = 4"), {});
        for (const QString &index : engine_.searchIndexStatements())
            engine_.execute(index, {});
        dropped_.clear();
    }

private:
    static constexpr qsizetype kChunk = 256 * 1024;

    void append(const Param &p)
    {
        switch (p.kind) {
        case Param::Kind::Null:
            chunk_ += "\\N";
            return;
        case Param::Kind::Integer:
            chunk_ += QByteArray::number(p.integer);
            return;
        case Param::Kind::NumberText:
            chunk_ += QByteArray::number(numberTextValue(p));
            return;
        case Param::Kind::Text:
            break;
        }
        refuseNul(p);
        // Written as UTF-8 straight into the chunk; the few characters COPY
        // takes as its own are escaped afterwards, where there are any.
        const qsizetype at = chunk_.size();
        chunk_.resize(at + utf8_.requiredSpace(p.text.size()));
        char *end = utf8_.appendToBuffer(chunk_.data() + at, p.text);
        chunk_.truncate(end - chunk_.constData());
        const auto special = [](char c) { return c == '\\' || c == '\t' || c == '\n' || c == '\r'; };
        if (std::none_of(chunk_.constData() + at, chunk_.constData() + chunk_.size(), special))
            return;
        const QByteArray written = chunk_.sliced(at);
        chunk_.truncate(at);
        for (const char c : written) {
            switch (c) {
            case '\\': chunk_ += "\\\\"; break;
            case '\t': chunk_ += "\\t"; break;
            case '\n': chunk_ += "\\n"; break;
            case '\r': chunk_ += "\\r"; break;
            default: chunk_ += c;
            }
        }
    }

    void send()
    {
        if (chunk_.isEmpty())
            return;
        int queued;
        while ((queued = PQputCopyData(engine_.conn_, chunk_.constData(), int(chunk_.size()))) == 0)
            engine_.waitUntilWritable();
        if (queued < 0)
            engine_.fail(nullptr);
        chunk_.clear();
        flush();
    }

    void flush()
    {
        int left;
        while ((left = PQflush(engine_.conn_)) == 1)
            engine_.waitUntilWritable();
        if (left < 0)
            engine_.fail(nullptr);
    }

    // The COPY's own result: what the server made of the rows.
    void drain()
    {
        ResultPtr failure;
        for (;;) {
            engine_.waitUntilReady();
            PGresult *r = PQgetResult(engine_.conn_);
            if (!r)
                break;
            if (PQresultStatus(r) != PGRES_COMMAND_OK && !failure)
                failure.reset(r);
            else
                PQclear(r);
        }
        if (failure)
            engine_.fail(failure.get());
    }

    PgEngine &engine_;
    QByteArray chunk_;
    QStringEncoder utf8_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    bool open_ = true;
    QStringList dropped_;
};

std::unique_ptr<RowWriterInBulk> PgEngine::writeInBulk(bool withNumber, EmptyTableIndexes indexes)
{
    return std::make_unique<CopyWriter>(*this, withNumber, indexes);
}

#include "data/access/AccessImport.h"
#include "data/access/AccessReadAhead.h"
#include "data/access/AccessValues.h"
#include "data/access/LibraryNotes.h"
#include "data/access/ImportSummary.h"
#include "data/schema/BuildingFile.h"
#include "data/schema/DbError.h"
#include "data/engines/Engine.h"
#include "data/schema/RegisterSchema.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/Transaction.h"

#include <QFileInfo>
#include <optional>
#include <unordered_set>

namespace {

using RegisterSchema::Column;


// Where each column of the register finds its values in the Access table.
struct ColumnPlan {
    std::vector<int> source; // per register column: Access column, or -1
    std::vector<int> extra;  // Access columns the register has no place for
};

ColumnPlan matchColumns(const std::vector<AccessColumn> &access, QStringList &notes)
{
    const std::span<const Column> cols = RegisterSchema::columns();
    ColumnPlan plan;
    std::vector<bool> used(access.size(), false);
    for (const Column &c : cols) {
        int found = -1;
        for (std::size_t i = 0; i < access.size() && found < 0; ++i)
            if (!used[i] && access[i].name.compare(c.name, Qt::CaseInsensitive) == 0)
                found = int(i);
        plan.source.push_back(found);
        if (found < 0) {
            if (c.isNumber)
                throw DbError(QStringLiteral("В таблице BD файла Access нет столбца №: номера учеников взять неоткуда"));
            notes << QStringLiteral("в таблице BD нет столбца %1: у всех учеников это поле оставлено пустым")
                         .arg(quoted(c.name));
            continue;
        }
        used[std::size_t(found)] = true;
        const AccessColumn &a = access[std::size_t(found)];
        const bool sameKind = c.isNumber || a.isText || (c.isDate && a.isDateTime);
        if (!sameKind)
            notes << QStringLiteral("столбец %1 в Access — %2; значения записаны текстом").arg(quoted(c.name), a.typeName);
    }
    for (std::size_t i = 0; i < access.size(); ++i)
        if (!used[i])
            plan.extra.push_back(int(i));
    return plan;
}

// A whole number a № can be taken from; none for anything else.
std::optional<qint64> numberOf(const AccessCell &cell)
{
    if (cell.kind == AccessCell::Kind::Integer)
        return cell.integer;
    if (cell.kind == AccessCell::Kind::Text) {
        bool ok = false;
        const qint64 n = cell.text.trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// One pupil on its way: the values for the nine columns after №.
struct Pupil {
    std::optional<qint64> number;
    Params values;
    QString name;            // surname and first name, for a pupil without a usable №
    bool inRegister = false; // the № was another pupil's in the register before
};

class Writer {
public:
    // `taken`: the numbers of the pupils the register holds already.
    Writer(Engine &engine, ColumnPlan plan, ImportSummary &summary, std::unordered_set<qint64> taken)
        : engine_(engine), plan_(std::move(plan)), summary_(summary), extraValues_(plan_.extra.size(), 0),
          withoutNumber_(RegisterSchema::insertReturningNumber(false)), taken_(std::move(taken))
    {
    }

    void add(const std::vector<AccessCell> &cells)
    {
        const std::optional<qint64> number = numberOf(cells[std::size_t(plan_.source[0])]);
        // The row's values after its №, in the one list reused for every
        // pupil who brings a number of his own.
        row_.resize(1);
        row_[0] = Param::fromInteger(number.value_or(0));
        convert(cells, number, row_);
        const bool inRegister = number && taken_.count(*number) != 0;
        if (number && !inRegister && used_.insert(*number).second) {
            // The pupils who bring their № go in one stream, in the
            // transaction the import has begun.
            if (!bulk_)
                bulk_ = engine_.writeInBulk(true);
            bulk_->add(row_);
            ++summary_.rowsWritten;
            return;
        }
        // Given a new number only after every other pupil is in, so that it
        // cannot take a number a later pupil brings along.
        Pupil p;
        p.number = number;
        p.values.assign(row_.begin() + 1, row_.end());
        p.name = nameOf(cells);
        p.inRegister = inRegister;
        later_.push_back(std::move(p));
    }

    void finish(const std::vector<AccessColumn> &columns)
    {
        if (bulk_)
            bulk_->finish();
        bulk_.reset();
        // The pupils held back get numbers after every number carried over
        // and every number the register gave before.
        engine_.continueNumbering();
        for (const Pupil &p : later_) {
            const qint64 assigned = write(withoutNumber_, p.values);
            const QString why = p.inRegister ? QStringLiteral("этот № в реестре уже у другого ученика")
                                             : QStringLiteral("этот № уже у другого ученика");
            summary_.special << (p.number ? QStringLiteral("№ %1 (%2): %3; записан под № %4")
                                                .arg(*p.number)
                                                .arg(p.name, why)
                                                .arg(assigned)
                                          : QStringLiteral("ученик без № (%1): записан под № %2").arg(p.name).arg(assigned));
        }
        for (std::size_t i = 0; i < plan_.extra.size(); ++i)
            summary_.special << QStringLiteral("столбец %1 таблицы BD не перенесён: в реестре нет такого столбца "
                                               "(заполненных значений: %2)")
                                    .arg(quoted(columns[std::size_t(plan_.extra[i])].name))
                                    .arg(extraValues_[i]);
    }

private:
    // Appends the values for the columns after №, noting what was changed.
    void convert(const std::vector<AccessCell> &cells, const std::optional<qint64> &number, Params &values)
    {
        const std::span<const Column> cols = RegisterSchema::columns();
        for (std::size_t c = 1; c < cols.size(); ++c) {
            const int from = plan_.source[c];
            const CarriedValue v = from < 0 ? CarriedValue{} : AccessValues::forColumn(cells[std::size_t(from)], cols[c]);
            if (!v.note.isEmpty()) {
                const QString who = number ? QStringLiteral("№ %1").arg(*number)
                                           : QStringLiteral("ученик без № (%1)").arg(nameOf(cells));
                summary_.special << QStringLiteral("%1, %2: %3").arg(who, quoted(cols[c].name), v.note);
            }
            values.push_back(v.isNull ? Param::null() : Param::fromText(v.text));
        }
        for (std::size_t i = 0; i < plan_.extra.size(); ++i)
            if (cells[std::size_t(plan_.extra[i])].kind != AccessCell::Kind::Null)
                ++extraValues_[i];
    }

    // Surname and first name, to name a pupil without a usable №.
    QString nameOf(const std::vector<AccessCell> &cells) const
    {
        return QStringLiteral("%1 %2").arg(textAt(cells, 1), textAt(cells, 2)).trimmed();
    }

    QString textAt(const std::vector<AccessCell> &cells, std::size_t column) const
    {
        const int from = plan_.source[column];
        return from < 0 ? QString() : cells[std::size_t(from)].text;
    }

    qint64 write(const QString &sql, const Params &params)
    {
        const auto result = engine_.select(sql, params);
        if (result->rowCount() != 1)
            throw DbError(QStringLiteral("База данных не сообщила номер перенесённого ученика"));
        ++summary_.rowsWritten;
        return result->text(0, 0).toLongLong();
    }

    Engine &engine_;
    ColumnPlan plan_;
    ImportSummary &summary_;
    std::vector<qint64> extraValues_;
    QString withoutNumber_;
    std::unique_ptr<RowWriterInBulk> bulk_;
    std::unordered_set<qint64> taken_;
    std::unordered_set<qint64> used_;
    std::vector<Pupil> later_;
    Params row_;
};

QString kindName(AccessObject::Kind kind)
{
    switch (kind) {
    case AccessObject::Kind::Table: return QStringLiteral("таблица");
    case AccessObject::Kind::LinkedTable: return QStringLiteral("связанная таблица");
    case AccessObject::Kind::Query: return QStringLiteral("запрос");
    case AccessObject::Kind::Form: return QStringLiteral("форма");
    case AccessObject::Kind::Report: return QStringLiteral("отчёт");
    case AccessObject::Kind::Macro: return QStringLiteral("макрос");
    case AccessObject::Kind::Module: return QStringLiteral("модуль");
    case AccessObject::Kind::Other: break;
    }
    return {};
}

DbError interrupted()
{
    return DbError(QStringLiteral("Перенос учеников прерван"));
}

void stopIfAsked(const AccessImport::KeepGoing &keepGoing)
{
    if (keepGoing && !keepGoing())
        throw interrupted();
}

// The numbers of the pupils the register holds.
std::unordered_set<qint64> numbersIn(Engine &target)
{
    const auto rows = target.selectRows(QStringLiteral("select %1 from %2")
                                            .arg(RegisterSchema::quoteIdentifier(RegisterSchema::kNumber),
                                                 RegisterSchema::quoteIdentifier(RegisterSchema::kTable)),
                                        {});
    std::unordered_set<qint64> numbers;
    numbers.reserve(rows->rowCount());
    for (std::size_t r = 0; r < rows->rowCount(); ++r)
        numbers.insert(rows->text(r, 0).toLongLong());
    return numbers;
}

} // namespace

namespace {

std::unique_ptr<AccessFile> openQuietly(const QString &accessPath)
{
    const LibraryNotes notes;
    try {
        return std::make_unique<AccessFile>(accessPath);
    } catch (const DbError &e) {
        throw notes.withNotes(e);
    }
}

} // namespace

AccessImport::AccessImport(const QString &accessPath) : file_(openQuietly(accessPath))
{
}

ImportSummary AccessImport::into(Engine &target, const Progress &progress, const KeepGoing &keepGoing)
{
    const LibraryNotes notes;
    try {
        return carry(target, progress, keepGoing);
    } catch (const DbError &e) {
        throw notes.withNotes(e);
    }
}

ImportSummary AccessImport::carry(Engine &target, const Progress &progress, const KeepGoing &keepGoing)
{
    ImportSummary summary;
    summary.leftOut = leftOut(file_->objects(), RegisterSchema::kTable);
    file_->openTable(RegisterSchema::kTable);
    ColumnPlan plan = matchColumns(file_->columns(), summary.special);
    target.requireRights({Engine::Right::Insert, Engine::Right::HoldOffWriters, Engine::Right::MoveNumbering});
    Transaction transaction(target);
    // Until the commit no other desk adds a pupil, whose № could be one
    // the import brings, or the other way round.
    target.holdOffWriters();
    std::unordered_set<qint64> taken = numbersIn(target);
    summary.alreadyThere = qint64(taken.size());
    Writer writer(target, std::move(plan), summary, std::move(taken));
    const qint64 total = file_->declaredRows();
    std::vector<AccessCell> cells;
    AccessReadAhead rows(*file_);
    while (rows.next(cells)) {
        ++summary.rowsRead;
        writer.add(cells);
        if (progress && !progress(summary.rowsRead, std::max(total, summary.rowsRead)))
            throw interrupted();
    }
    writer.finish(file_->columns());
    target.continueNumbering();
    // Finishing takes a good part of the time: a stop asked for meanwhile
    // still undoes everything.
    stopIfAsked(keepGoing);
    transaction.commit();
    return summary;
}

ImportSummary AccessImport::intoNewRegister(const QString &registerPath, const Progress &progress,
                                            const KeepGoing &keepGoing)
{
    const QString taken = QStringLiteral("Файл «%1» уже существует; перенос не выполнен").arg(registerPath);
    const QFileInfo target(registerPath);
    if (target.exists() || target.isSymLink())
        throw DbError(taken);
    // Built under a hidden name, named in messages as the register it is
    // to become; removed on every way out but the last step.
    BuildingFile building(registerPath);
    SqliteEngine::createTableIn(building.path(), target.fileName());
    ImportSummary summary;
    {
        SqliteEngine engine(building.path());
        engine.setDisplayName(target.fileName());
        summary = into(engine, progress, keepGoing);
    }
    // Asked last before the name is given: up to then nothing stays.
    stopIfAsked(keepGoing);
    building.place(taken);
    return summary;
}

QStringList AccessImport::leftOut(const std::vector<AccessObject> &objects, const QString &imported)
{
    QStringList names;
    for (const AccessObject &o : objects) {
        // Objects named with a tilde are Access's own hidden ones (the
        // queries behind forms, temporary tables), never saved by the user.
        if (o.system || o.kind == AccessObject::Kind::Other || o.name.startsWith(u'~'))
            continue;
        if (o.kind == AccessObject::Kind::Table && o.name.compare(imported, Qt::CaseInsensitive) == 0)
            continue;
        names << QStringLiteral("%1 %2").arg(kindName(o.kind), quoted(o.name));
    }
    return names;
}

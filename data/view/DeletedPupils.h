#pragma once

#include <QString>
#include <optional>
#include <vector>

class Connection;
class RecordView;
class Snapshot;

// One pupil as the register held it: its № and the value of every other
// column of BD, NULL kept apart from empty text.
struct StoredPupil {
    qint64 number = 0;
    std::vector<std::optional<QString>> values; // RegisterSchema::typedColumns(), in order

    // The pupil in a row of table BD's columns; none when the row has no №.
    static std::optional<StoredPupil> fromRow(const Snapshot &rows, std::size_t row);
    // How a message names the pupil: "Иванов Пётр (№ 5)".
    QString described() const;
    // Every value, a line for each column: "Фамилия: Иванов".
    QString valuesText() const;
};

// The pupils deleted in this run of the program, the latest last: a delete
// takes effect at once, without a question, so one slip would lose a pupil.
// They are kept in memory only, never written anywhere, and go with the
// program.
class DeletedPupils {
public:
    explicit DeletedPupils(Connection &connection) : connection_(connection) {}

    // The pupil with this № as the register holds it now (read before it
    // is deleted); none when there is no such pupil. Throws DbError.
    std::optional<StoredPupil> read(qint64 number);
    void remember(StoredPupil pupil) { pupils_.push_back(std::move(pupil)); }
    bool isEmpty() const { return pupils_.empty(); }
    std::size_t size() const { return pupils_.size(); }
    const StoredPupil &latest() const { return pupils_.back(); }
    // The pupils refused, the latest last.
    const std::vector<StoredPupil> &putAside() const { return putAside_; }

    // Puts the latest pupil back with its № and every value, then shows
    // every pupil again, as adding one does: a command in place of the
    // view's statement, then the view reset. The pupil is then forgotten, so
    // that the next call goes one further back. Refused with DbError when
    // another pupil has taken its № meanwhile («№ N уже занят: …», its
    // values in the details): then it is put aside, and the next call goes
    // further back all the same. The engine will not hand that № out again: SQLite's
    // AUTOINCREMENT takes care of it, a server's numbering is moved past it
    // where it had not got there.
    void restoreLatest(RecordView &view);

private:
    Connection &connection_;
    std::vector<StoredPupil> pupils_;
    std::vector<StoredPupil> putAside_;
};

// A pupil deleted by mistake brought back, on every engine: with its № and
// every value, NULL kept apart from empty text; the latest first, then the
// one before; refused while another pupil holds the №; and the engine's own
// numbering never handing that № out again.

#include "data/schema/DbError.h"
#include "data/view/DeletedPupils.h"
#include "data/schema/RegisterSchema.h"
#include "support/Desk.h"
#include "support/TestRegister.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Every value after №, NULL as "<NULL>", of the pupil with this №; empty
// when there is none.
QStringList storedRow(const TestRegister &reg, qint64 number)
{
    // Asked of the register itself, not of a desk's view, so the tests compare what is stored and
    // not what is shown.
    const auto rows = reg.open()->select(QStringLiteral("select * from BD where № = ?"), {Param::fromInteger(number)});
    QStringList out;
    if (rows->rowCount() == 0)
        return out;
    // The values come in the order of typedColumns(), surname first, which is why the tests read
    // the surname as value(0).
    for (const RegisterSchema::Column &c : RegisterSchema::typedColumns()) {
        const int col = rows->columnIndex(c.name);
        out << (rows->isNull(0, col) ? QStringLiteral("<NULL>") : rows->text(0, col));
    }
    return out;
}

// Returns the № the engine chose. The highest one under the surname is the row just added, even
// where the surname was there before, as long as numbers grow.
qint64 addPupil(const TestRegister &reg, const QString &surname)
{
    reg.otherDesk(QStringLiteral("insert into BD (Фамилия) values (?)"), {Param::fromText(surname)});
    return reg.open()
        ->select(QStringLiteral("select max(№) from BD where Фамилия = ?"), {Param::fromText(surname)})
        ->text(0, 0)
        .toLongLong();
}

// Deletes the pupil with this № as the grid does: made current, then gone.
void deleteInView(Desk &desk, qint64 number)
{
    const int col = desk.column("№");
    for (int r = 0; r < desk.view.rowCount(); ++r)
        if (desk.view.text(r, col).toLongLong() == number)
            desk.view.setCurrentRow(r);
    // Catches a № the view does not show, which would leave another row current. A failed
    // comparison returns from this helper only: nothing is deleted, and the calling test runs on,
    // already marked as failed.
    QCOMPARE(desk.view.currentText("№").toLongLong(), number);
    desk.view.deleteCurrent();
}

// Ties a desk's view to a list of deleted pupils. Make it before the first deletion, since earlier
// ones are not heard, and keep it as long as pupils are deleted in the view: the connection
// belongs to the view, while its handler uses this object.
class Remembering {
public:
    explicit Remembering(Desk &desk) : deleted(desk.connection)
    {
        QObject::connect(&desk.view, &RecordView::pupilDeleted, &desk.view, [this](const Snapshot &stored) {
            // A row that gives no pupil is passed over, and nothing is remembered for it.
            if (auto p = StoredPupil::fromRow(stored, 0))
                deleted.remember(*p);
        });
    }
    DeletedPupils deleted;
};

} // namespace

class DeletedPupilsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { reg_.reset(); }
    void deleted_broughtBackWithNumberAndEveryValue();
    void repeated_goesFurtherBack();
    void numberTaken_refusedPupilPutAside_nextGoesFurtherBack();
    void newRowDropped_nothingRemembered();
    void numbering_neverHandsTheNumberOutAgain_data();
    void numbering_neverHandsTheNumberOutAgain();

private:
    // Made anew by init() and dropped by cleanup(), so the numbers start from 1 in each test.
    std::unique_ptr<TestRegister> reg_;
};

void DeletedPupilsTest::init()
{
    reg_ = std::make_unique<TestRegister>();
    QVERIFY(reg_->isValid());
    // Becomes № 1. It has NULL (Отчество, Адрес) beside empty text (Школа) and a telephone
    // starting with 0, so a restore that mixed the two or read digits as a number would show.
    reg_->otherDesk(QStringLiteral("insert into BD (Фамилия, Имя, Отчество, [Дата рождения], Класс, Школа, Город, "
                                   "Адрес, [Домашний телефон]) values ('Волков', 'Борис', NULL, '01.02.2011', '7А', "
                                   "'', 'Тверь', NULL, '0123')"));
    // These two become № 2 and № 3, the numbers the tests below use.
    addPupil(*reg_, QStringLiteral("Абрамов"));
    addPupil(*reg_, QStringLiteral("Гусева"));
}

void DeletedPupilsTest::deleted_broughtBackWithNumberAndEveryValue()
{
    Desk desk(*reg_);
    desk.requery(ViewRequest::orderedBy(QStringLiteral("Фамилия")));
    Remembering r(desk);
    const QStringList before = storedRow(*reg_, 1);
    // Checks the starting point first: had the NULLs been lost on the way in, comparing before
    // with after would prove nothing.
    QCOMPARE(before, (QStringList{"Волков", "Борис", "<NULL>", "01.02.2011", "7А", "", "Тверь", "<NULL>", "0123"}));
    deleteInView(desk, 1);
    QCOMPARE(storedRow(*reg_, 1), QStringList());
    QCOMPARE(r.deleted.size(), std::size_t(1));
    QCOMPARE(r.deleted.latest().described(), QStringLiteral("Волков Борис (№ 1)"));

    r.deleted.restoreLatest(desk.view);
    QCOMPARE(storedRow(*reg_, 1), before);
    QVERIFY(r.deleted.isEmpty());
    // As after an add: every pupil, in the table's order.
    QCOMPARE(desk.view.request(), ViewRequest::allPupils());
    QStringList shown;
    for (int row = 0; row < desk.view.rowCount(); ++row)
        shown << desk.at(row, "№");
    // Sorted because the place of the returned pupil is not what is checked, only that the three
    // are shown. As text this works for numbers of one digit.
    shown.sort();
    QCOMPARE(shown, (QStringList{"1", "2", "3"}));
    // With nothing left to bring back, the call is an error and not a silent no.
    QVERIFY_THROWS_EXCEPTION(DbError, r.deleted.restoreLatest(desk.view));
}

void DeletedPupilsTest::repeated_goesFurtherBack()
{
    Desk desk(*reg_);
    desk.requery(ViewRequest::allPupils());
    Remembering r(desk);
    deleteInView(desk, 2);
    deleteInView(desk, 3);
    QCOMPARE(reg_->open()->select(QStringLiteral("select * from BD"), {})->rowCount(), std::size_t(1));
    r.deleted.restoreLatest(desk.view);
    // № 3 was deleted last and comes back first; № 2 stays away until the second call.
    QCOMPARE(storedRow(*reg_, 3).value(0), QStringLiteral("Гусева"));
    QCOMPARE(storedRow(*reg_, 2), QStringList());
    r.deleted.restoreLatest(desk.view);
    QCOMPARE(storedRow(*reg_, 2).value(0), QStringLiteral("Абрамов"));
    QCOMPARE(desk.view.rowCount(), 3);
}

void DeletedPupilsTest::numberTaken_refusedPupilPutAside_nextGoesFurtherBack()
{
    Desk desk(*reg_);
    desk.requery(ViewRequest::allPupils());
    Remembering r(desk);
    deleteInView(desk, 3);
    // Deleted after № 3, so № 2 is the one the next restore tries.
    deleteInView(desk, 2);
    // Another desk gives the № to a pupil of its own.
    reg_->otherDesk(QStringLiteral("insert into BD (№, Фамилия, Имя) values (2, 'Чужой', 'Пётр')"));
    try {
        r.deleted.restoreLatest(desk.view);
        QFAIL("brought back over another pupil");
    } catch (const DbError &e) {
        QCOMPARE(e.text(), QStringLiteral("№ 2 уже занят: Чужой Пётр (№ 2). Удалённый ученик Абрамов (№ 2) не возвращён"));
        // Its values, to be typed again.
        const QStringList details = e.details().split(u'\n');
        QCOMPARE(details.value(0), QStringLiteral("№: 2"));
        QCOMPARE(details.value(1), QStringLiteral("Фамилия: Абрамов"));
        // № and the nine values, one to a line.
        QCOMPARE(details.size(), 10);
    }
    QCOMPARE(storedRow(*reg_, 2).value(0), QStringLiteral("Чужой"));
    // The refused pupil has left the list, which goes from two to one, and is kept in putAside().
    // Had it stayed the latest, the next call would meet the same refusal and never reach № 3.
    QCOMPARE(r.deleted.size(), std::size_t(1));
    QCOMPARE(r.deleted.putAside().size(), std::size_t(1));
    QCOMPARE(r.deleted.putAside().front().number, qint64(2));
    // The next one goes further back: the pupil deleted before.
    r.deleted.restoreLatest(desk.view);
    QCOMPARE(storedRow(*reg_, 3).value(0), QStringLiteral("Гусева"));
    QVERIFY(r.deleted.isEmpty());
}

void DeletedPupilsTest::newRowDropped_nothingRemembered()
{
    Desk desk(*reg_);
    desk.requery(ViewRequest::allPupils());
    Remembering r(desk);
    desk.view.insertRow(1);
    // The row was never stored, so dropping it announces no deleted pupil and the view is back to
    // its three rows.
    desk.view.deleteCurrent();
    QVERIFY(r.deleted.isEmpty());
    QCOMPARE(desk.view.rowCount(), 3);
}

void DeletedPupilsTest::numbering_neverHandsTheNumberOutAgain_data()
{
    QTest::addColumn<qint64>("givenElsewhere"); // 0: none
    QTest::addColumn<qint64>("deleted");
    QTest::addColumn<qint64>("next");
    QTest::newRow("the last number the engine gave") << qint64(0) << qint64(3) << qint64(4);
    QTest::newRow("an earlier one") << qint64(0) << qint64(1) << qint64(4);
    // A number another program gave beyond the engine's own numbering.
    QTest::newRow("a number the engine had not reached") << qint64(50) << qint64(50) << qint64(51);
}

void DeletedPupilsTest::numbering_neverHandsTheNumberOutAgain()
{
    QFETCH(qint64, givenElsewhere);
    QFETCH(qint64, deleted);
    QFETCH(qint64, next);
    // A row that names its own № need not move the engine's numbering: a PostgreSQL sequence takes
    // no notice of it. After № 50 is deleted and restored, the next pupil still has to get 51 and
    // not 4.
    if (givenElsewhere)
        reg_->otherDesk(QStringLiteral("insert into BD (№, Фамилия) values (?, 'Далёкий')"),
                        {Param::fromInteger(givenElsewhere)});
    Desk desk(*reg_);
    desk.requery(ViewRequest::allPupils());
    Remembering r(desk);
    deleteInView(desk, deleted);
    r.deleted.restoreLatest(desk.view);
    QVERIFY(!storedRow(*reg_, deleted).isEmpty());
    // The engine picks this number itself, after the restore, so it shows where the numbering
    // stands.
    QCOMPARE(addPupil(*reg_, QStringLiteral("Новый")), next);
}

QTEST_GUILESS_MAIN(DeletedPupilsTest)
#include "tst_deletedpupils.moc"

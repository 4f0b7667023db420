// Browsing and editing the register in the grid, as a user does it with the
// keyboard and the mouse, checked against the file itself.

#include "data/Connection.h"
#include "data/DataSource.h"
#include "data/RecordView.h"
#include "GridDriver.h"
#include "support/BoxRecorder.h"
#include "support/GuiTestMain.h"
#include "support/WorkDir.h"

#include <sqlite3.h>

#include <QScrollBar>
#include <QTabBar>

namespace {

// What the file holds, read through a connection of its own.
QString stored(const WorkDir &wd, int number, const QString &field)
{
    SqliteEngine e(wd.registerPath());
    const auto s = e.select(QStringLiteral("select [%1] from BD where № = ?").arg(field), {Param::fromInteger(number)});
    return s->rowCount() ? (s->isNull(0, 0) ? QStringLiteral("<NULL>") : s->text(0, 0)) : QStringLiteral("<none>");
}

int storedCount(const WorkDir &wd)
{
    SqliteEngine e(wd.registerPath());
    return e.select(QStringLiteral("select count(*) from BD"), {})->text(0, 0).toInt();
}

void otherDesk(const WorkDir &wd, const QString &sql)
{
    SqliteEngine e(wd.registerPath());
    e.execute(sql, {});
}

// Another program holding the register file for writing, longer than the
// window waits for it (a tenth of a second here), until released.
class FileHeldElsewhere {
public:
    FileHeldElsewhere(TForm1 &form, const WorkDir &wd) : other_(wd.registerPath())
    {
        auto *engine = dynamic_cast<SqliteEngine *>(&form.ADOConnection1->engine());
        QVERIFY(engine);
        sqlite3_busy_timeout(engine->handle(), 100);
        other_.connect();
        other_.execute(QStringLiteral("begin exclusive"), {});
    }
    void release() { other_.execute(QStringLiteral("rollback"), {}); }

private:
    SqliteEngine other_;
};

} // namespace

class GridTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startup_firstRowCurrentWithArrow();
    void typedSurname_storedOnDown();
    void typedSurname_notStoredByEnterOrLeavingGrid();
    void escape_revertsEditorThenDiscardsRow();
    void unstoredChange_discardedWhenViewCloses();
    void refusedValue_rowKeepsEarlierValue_data();
    void refusedValue_rowKeepsEarlierValue();
    void refusedStore_keepsCursorAndChange();
    void conflictingChange_refusedAndNothingOverwritten_data();
    void conflictingChange_refusedAndNothingOverwritten();
    void differentColumnChangedElsewhere_stored();
    void confirmDelete_data();
    void confirmDelete();
    void refusedDelete_rowStays();
    void repeatedDownAtEnd_makesOneNewRow();
    void newRow_storedWithAssignedNumber();
    void insertKey_startsRowBeforeCurrent();
    void untouchedNewRow_droppedWhenFocusLeaves();
    void emptyRegister_typingStartsNewRow();
    void tab_skipsNumberAndWrapsRows();
    void closedView_nothingTypedInsertedOrDeleted();
    void titleClick_doesNotSort();
    void scrolling_movesCurrentRowAlong();
    void currentCell_highlightedOnlyWithFocus();

private:
    std::unique_ptr<WorkDir> wd_;
    std::unique_ptr<BoxRecorder> boxes_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<GridDriver> g_;
    void start(int pupils);
};

void GridTest::init()
{
    wd_ = std::make_unique<WorkDir>();
    boxes_ = std::make_unique<BoxRecorder>();
}

void GridTest::cleanup()
{
    g_.reset();
    form_.reset();
    boxes_.reset();
    wd_.reset();
}

void GridTest::start(int pupils)
{
    wd_->makeRegister(pupils);
    form_ = std::make_unique<TForm1>();
    g_ = std::make_unique<GridDriver>(GridDriver{*form_});
    g_->show();
}

void GridTest::startup_firstRowCurrentWithArrow()
{
    start(3);
    QCOMPARE(g_->currentRow(), 0);
    QCOMPARE(g_->mark(0), IndicatorHeader::Mark::Arrow);
    QCOMPARE(g_->mark(1), IndicatorHeader::Mark::None);
    QCOMPARE(g_->cell(0, "№"), QStringLiteral("1"));
    const auto align = g_->grid()->model()->data(g_->grid()->model()->index(0, 0), Qt::TextAlignmentRole);
    QVERIFY(align.value<Qt::Alignment>() & Qt::AlignRight);
}

void GridTest::typedSurname_storedOnDown()
{
    start(3);
    g_->click(0, "Фамилия");
    g_->typeText(QStringLiteral("Д'Артаньян"));
    QVERIFY(g_->editing());
    QCOMPARE(g_->mark(0), IndicatorHeader::Mark::Editing);
    QVERIFY(stored(*wd_, 1, "Фамилия") != QStringLiteral("Д'Артаньян"));
    g_->key(Qt::Key_Down);
    QCOMPARE(g_->currentRow(), 1);
    QCOMPARE(stored(*wd_, 1, "Фамилия"), QStringLiteral("Д'Артаньян"));
    QCOMPARE(g_->cell(0, "Фамилия"), QStringLiteral("Д'Артаньян"));
    QCOMPARE(g_->mark(1), IndicatorHeader::Mark::Arrow);
    QVERIFY(boxes_->boxes().isEmpty());
}

void GridTest::typedSurname_notStoredByEnterOrLeavingGrid()
{
    start(3);
    const QString before = stored(*wd_, 1, "Фамилия");
    g_->click(0, "Фамилия");
    g_->typeText(QStringLiteral("Новая"));
    g_->key(Qt::Key_Return);
    QVERIFY(!g_->editing());
    QCOMPARE(g_->cell(0, "Фамилия"), QStringLiteral("Новая"));
    form_->Edit1->setFocus(Qt::TabFocusReason);
    form_->PageControl1->setCurrentWidget(form_->TabSheet1);
    QCOMPARE(stored(*wd_, 1, "Фамилия"), before);
    QCOMPARE(g_->mark(0), IndicatorHeader::Mark::Editing);
}

void GridTest::escape_revertsEditorThenDiscardsRow()
{
    start(3);
    const QString before = g_->cell(0, "Имя");
    g_->click(0, "Фамилия");
    g_->typeText(QStringLiteral("Иной"));
    g_->key(Qt::Key_Tab); // the surname goes into the row
    QCOMPARE(g_->currentField(), QStringLiteral("Имя"));
    g_->typeText(QStringLiteral("Пётр"));
    g_->key(Qt::Key_Escape); // the editor returns to the row's value
    QVERIFY(g_->editing());
    QCOMPARE(qobject_cast<QLineEdit *>(g_->focus())->text(), before);
    QCOMPARE(g_->cell(0, "Фамилия"), QStringLiteral("Иной"));
    g_->key(Qt::Key_Escape); // then the row's change is discarded
    QCOMPARE(g_->cell(0, "Фамилия"), stored(*wd_, 1, "Фамилия"));
    QCOMPARE(g_->mark(0), IndicatorHeader::Mark::Arrow);
    g_->key(Qt::Key_Down);
    QVERIFY(stored(*wd_, 1, "Фамилия") != QStringLiteral("Иной"));
}

void GridTest::unstoredChange_discardedWhenViewCloses()
{
    start(3);
    const QByteArray before = wd_->fileHash();
    g_->click(1, "Город");
    g_->typeText(QStringLiteral("Тула"));
    g_->key(Qt::Key_Return);
    // What every page does first: the view closes, then opens again.
    form_->ADOQuery1->clearSql();
    form_->ADOQuery1->addSqlLine(QStringLiteral("select * from BD"));
    form_->ADOQuery1->open();
    QCOMPARE(wd_->fileHash(), before);
    QVERIFY(g_->cell(1, "Город") != QStringLiteral("Тула"));
}

void GridTest::refusedValue_rowKeepsEarlierValue_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such day") << "Дата рождения" << "31.02.2010" << "«Дата рождения» не является датой";
    QTest::newRow("not a date") << "Дата рождения" << "вчера" << "«Дата рождения» не является датой";
}

void GridTest::refusedValue_rowKeepsEarlierValue()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    start(2);
    const QString before = g_->cell(0, field);
    g_->click(0, field);
    g_->typeText(typed);
    g_->key(Qt::Key_Return);
    QCOMPARE(boxes_->boxes().size(), 1);
    QVERIFY2(boxes_->texts().first().contains(message), qPrintable(boxes_->texts().first()));
    QCOMPARE(boxes_->boxes().first().icon, QMessageBox::Critical);
    QCOMPARE(g_->cell(0, field), before);
    g_->key(Qt::Key_Down);
    QCOMPARE(stored(*wd_, 1, field), before);
}

void GridTest::refusedStore_keepsCursorAndChange()
{
    start(3);
    g_->click(0, "Фамилия");
    g_->typeText(QStringLiteral("Сидоров"));
    // Another program takes the file for writing longer than we wait.
    FileHeldElsewhere other(*form_, *wd_);
    g_->key(Qt::Key_Down);
    QCOMPARE(boxes_->boxes().size(), 1);
    QVERIFY2(boxes_->texts().first().contains(QStringLiteral("занят")), qPrintable(boxes_->texts().first()));
    QCOMPARE(g_->currentRow(), 0);
    QCOMPARE(g_->cell(0, "Фамилия"), QStringLiteral("Сидоров"));
    QCOMPARE(g_->mark(0), IndicatorHeader::Mark::Editing);
    other.release();
    g_->key(Qt::Key_Down);
    QCOMPARE(g_->currentRow(), 1);
    QCOMPARE(stored(*wd_, 1, "Фамилия"), QStringLiteral("Сидоров"));
}

void GridTest::conflictingChange_refusedAndNothingOverwritten_data()
{
    QTest::addColumn<QString>("otherSql");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("left");
    QTest::newRow("changed") << "update BD set Фамилия = 'Другая' where № = 1" << "изменена другой программой" << "Другая";
    QTest::newRow("deleted") << "delete from BD where № = 1" << "удалена другой программой" << "<none>";
}

void GridTest::conflictingChange_refusedAndNothingOverwritten()
{
    QFETCH(QString, otherSql);
    QFETCH(QString, message);
    QFETCH(QString, left);
    start(3);
    otherDesk(*wd_, otherSql);
    g_->click(0, "Фамилия");
    g_->typeText(QStringLiteral("Моя"));
    g_->key(Qt::Key_Down);
    QCOMPARE(boxes_->boxes().size(), 1);
    QVERIFY2(boxes_->texts().first().contains(message), qPrintable(boxes_->texts().first()));
    QCOMPARE(stored(*wd_, 1, "Фамилия"), left);
    QCOMPARE(g_->currentRow(), 0);
    QCOMPARE(g_->mark(0), IndicatorHeader::Mark::Editing);
    g_->key(Qt::Key_Escape);
    g_->key(Qt::Key_Down);
    QCOMPARE(g_->currentRow(), 1);
    QCOMPARE(boxes_->boxes().size(), 1);
}

void GridTest::differentColumnChangedElsewhere_stored()
{
    start(2);
    otherDesk(*wd_, QStringLiteral("update BD set Город = 'Тула' where № = 1"));
    g_->click(0, "Фамилия");
    g_->typeText(QStringLiteral("Своя"));
    g_->key(Qt::Key_Down);
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(stored(*wd_, 1, "Фамилия"), QStringLiteral("Своя"));
    QCOMPARE(stored(*wd_, 1, "Город"), QStringLiteral("Тула"));
}

void GridTest::confirmDelete_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("OK") << "OK" << true;
    QTest::newRow("Cancel") << "Cancel" << false;
    QTest::newRow("Escape") << "Escape" << false;
}

void GridTest::confirmDelete()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    start(3);
    g_->click(1, "Имя");
    const QString next = g_->cell(2, "№");
    boxes_->answerNext(answer);
    g_->key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(boxes_->boxes().size(), 1);
    QCOMPARE(boxes_->boxes().first().caption, QStringLiteral("Confirm"));
    QCOMPARE(boxes_->boxes().first().text, QStringLiteral("Delete record?"));
    QCOMPARE(storedCount(*wd_), deleted ? 2 : 3);
    QCOMPARE(stored(*wd_, 2, "№") == QStringLiteral("<none>"), deleted);
    QCOMPARE(g_->rows(), deleted ? 2 : 3);
    QCOMPARE(g_->currentRow(), 1);
    if (deleted)
        QCOMPARE(g_->cell(1, "№"), next);
}

void GridTest::refusedDelete_rowStays()
{
    start(2);
    FileHeldElsewhere other(*form_, *wd_);
    g_->click(0, "Имя");
    g_->key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(boxes_->boxes().size(), 2);
    QCOMPARE(boxes_->boxes().at(1).icon, QMessageBox::Critical);
    QVERIFY2(boxes_->texts().at(1).contains(QStringLiteral("занят")), qPrintable(boxes_->texts().at(1)));
    other.release();
    QCOMPARE(g_->rows(), 2);
    QCOMPARE(g_->cell(0, "№"), QStringLiteral("1"));
    QCOMPARE(storedCount(*wd_), 2);
}

void GridTest::repeatedDownAtEnd_makesOneNewRow()
{
    start(3);
    g_->click(0, "Фамилия");
    g_->key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(g_->currentRow(), 2);
    for (int i = 0; i < 4; ++i)
        g_->key(Qt::Key_Down);
    QCOMPARE(g_->rows(), 4);
    QCOMPARE(g_->currentRow(), 3);
    QCOMPARE(g_->mark(3), IndicatorHeader::Mark::Inserting);
    g_->key(Qt::Key_Up);
    QCOMPARE(g_->rows(), 3);
    QCOMPARE(g_->currentRow(), 2);
    QCOMPARE(storedCount(*wd_), 3);
}

void GridTest::newRow_storedWithAssignedNumber()
{
    start(2);
    otherDesk(*wd_, QStringLiteral("delete from BD where № = 2"));
    g_->click(1, "Фамилия");
    g_->key(Qt::Key_Down);
    g_->typeText(QStringLiteral("Новиков"));
    g_->key(Qt::Key_Tab);
    g_->typeText(QStringLiteral("Артём"));
    g_->key(Qt::Key_Up);
    QVERIFY(boxes_->boxes().isEmpty());
    // Numbers are never reused: the removed 2 stays unused.
    QCOMPARE(g_->cell(2, "№"), QStringLiteral("3"));
    QCOMPARE(stored(*wd_, 3, "Фамилия"), QStringLiteral("Новиков"));
    QCOMPARE(stored(*wd_, 3, "Имя"), QStringLiteral("Артём"));
    QCOMPARE(stored(*wd_, 3, "Город"), QStringLiteral("<NULL>"));
}

void GridTest::insertKey_startsRowBeforeCurrent()
{
    start(3);
    g_->click(1, "Фамилия");
    g_->key(Qt::Key_Insert);
    QCOMPARE(g_->rows(), 4);
    QCOMPARE(g_->currentRow(), 1);
    QCOMPARE(g_->mark(1), IndicatorHeader::Mark::Inserting);
    QCOMPARE(g_->cell(1, "Фамилия"), QString());
    QCOMPARE(g_->cell(2, "№"), QStringLiteral("2"));
    g_->typeText(QStringLiteral("Вставлен"));
    g_->key(Qt::Key_Down);
    QCOMPARE(g_->rows(), 4);
    QCOMPARE(g_->cell(1, "№"), QStringLiteral("4"));
    QCOMPARE(stored(*wd_, 4, "Фамилия"), QStringLiteral("Вставлен"));
}

void GridTest::untouchedNewRow_droppedWhenFocusLeaves()
{
    start(2);
    g_->click(1, "Фамилия");
    g_->key(Qt::Key_Down);
    QCOMPARE(g_->rows(), 3);
    form_->PageControl1->setCurrentWidget(form_->TabSheet3);
    form_->Edit1->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(g_->rows(), 2);
    QCOMPARE(storedCount(*wd_), 2);
}

void GridTest::emptyRegister_typingStartsNewRow()
{
    start(0);
    QCOMPARE(g_->rows(), 1); // the empty line
    QCOMPARE(form_->ADOQuery1->currentRow(), -1);
    QCOMPARE(g_->mark(0), IndicatorHeader::Mark::None);
    g_->click(0, "Фамилия");
    g_->typeText(QStringLiteral("Первый"));
    QCOMPARE(g_->mark(0), IndicatorHeader::Mark::Inserting);
    g_->key(Qt::Key_Down); // stores it, then starts the next new row
    QCOMPARE(stored(*wd_, 1, "Фамилия"), QStringLiteral("Первый"));
    QCOMPARE(g_->rows(), 2);
    g_->key(Qt::Key_Up);
    QCOMPARE(g_->rows(), 1);
    QCOMPARE(storedCount(*wd_), 1);
}

void GridTest::tab_skipsNumberAndWrapsRows()
{
    start(2);
    g_->click(0, "Домашний телефон");
    g_->key(Qt::Key_Tab);
    QCOMPARE(g_->currentRow(), 1);
    QCOMPARE(g_->currentField(), QStringLiteral("Фамилия"));
    g_->key(Qt::Key_Backtab);
    QCOMPARE(g_->currentRow(), 0);
    QCOMPARE(g_->currentField(), QStringLiteral("Домашний телефон"));
    QStringList visited;
    g_->click(0, "Фамилия");
    for (int i = 0; i < 10; ++i) {
        visited << g_->currentField();
        g_->key(Qt::Key_Tab);
    }
    QVERIFY(!visited.contains(QStringLiteral("№")));
    QCOMPARE(visited.size(), 10);
    QVERIFY(g_->grid()->hasFocus());
    // Past the last column of the last row a new row is appended.
    g_->click(1, "Домашний телефон");
    g_->key(Qt::Key_Tab);
    QCOMPARE(g_->rows(), 3);
    QCOMPARE(g_->currentRow(), 2);
    QCOMPARE(g_->currentField(), QStringLiteral("Фамилия"));
}

void GridTest::closedView_nothingTypedInsertedOrDeleted()
{
    start(2);
    form_->ADOQuery1->close();
    QCOMPARE(g_->rows(), 1);
    g_->click(0, "Фамилия");
    g_->typeText(QStringLiteral("x"));
    QVERIFY(!g_->editing());
    g_->key(Qt::Key_Insert);
    g_->key(Qt::Key_Down);
    g_->key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(g_->rows(), 1);
    QVERIFY(boxes_->boxes().isEmpty());
    QCOMPARE(storedCount(*wd_), 2);
    // Columns can still be resized.
    g_->grid()->horizontalHeader()->resizeSection(1, 200);
    QCOMPARE(g_->grid()->horizontalHeader()->sectionSize(1), 200);
}

void GridTest::titleClick_doesNotSort()
{
    start(3);
    otherDesk(*wd_, QStringLiteral("update BD set Фамилия = 'Я' where № = 1"));
    form_->ADOQuery1->close();
    form_->ADOQuery1->open();
    const QPoint title(g_->grid()->horizontalHeader()->sectionViewportPosition(1) + 20, 5);
    QTest::mouseClick(g_->grid()->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier, title);
    QCOMPARE(g_->cell(0, "Фамилия"), QStringLiteral("Я"));
    QCOMPARE(g_->cell(0, "№"), QStringLiteral("1"));
}

void GridTest::scrolling_movesCurrentRowAlong()
{
    start(200);
    g_->click(0, "Фамилия");
    QScrollBar *bar = g_->grid()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QVERIFY(g_->currentRow() > 150);
    const int top = g_->grid()->rowAt(0);
    QVERIFY(g_->currentRow() >= top);
    QCOMPARE(form_->ADOQuery1->currentRow(), g_->currentRow());
}

void GridTest::currentCell_highlightedOnlyWithFocus()
{
    start(3);
    g_->click(1, "Фамилия");
    const QPoint current = g_->cellCentre(1, g_->columnOf("Фамилия")) + QPoint(40, 0);
    const QPoint other = g_->cellCentre(2, g_->columnOf("Фамилия")) + QPoint(40, 0);
    auto colourAt = [&](QPoint p) { return g_->grid()->viewport()->grab().toImage().pixelColor(p); };
    const QColor cell(185, 209, 234);
    QVERIFY(colourAt(current) != cell);
    QCOMPARE(colourAt(other), cell);
    form_->PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!g_->grid()->hasFocus());
    QCOMPARE(colourAt(current), cell);
}

PUPIL_GUI_TEST_MAIN(GridTest)
#include "tst_grid.moc"

// What a screen reader finds in the window, read in-process through Qt's
// accessibility interfaces as the platform's bridge reads them: every
// control that takes the focus has a name, the fields are named after their
// labels, the grid is a table with its headers and its current cell, the
// window is a window with its caption, a box's text is its description;
// and the focus frame of the page tabs stands out from the tab.

#include "controls/AccessibleFocus.h"
#include "support/GuiTestMain.h"
#include "support/WindowTest.h"

#include <QAccessible>
#include <QTabBar>

using Pupil = RegisterSchema::Pupil;

namespace {

const Pupil kPetrov = {"Петров", "Иван", "Сергеевич", "01.09.2012", "5А", "Школа 12", "Орёл", "ул. Ленина, 3", "55-12-34"};
const Pupil kAbramova = {"Абрамова", "Анна", "Олеговна", "", "6Б", "Гимназия", "Тверь", "пр. Мира, 7", ""};

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QString nameOf(QObject *object)
{
    QAccessibleInterface *iface = accessible(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The cells the grid tells a screen reader have the focus, as row and column.
class FocusAnnouncements {
public:
    FocusAnnouncements()
    {
        AccessibleFocus::setHook([this](QAccessibleEvent &event) {
            QAccessibleInterface *cell = event.accessibleInterface();
            if (event.type() == QAccessible::Focus && cell && cell->tableCellInterface())
                cells << QPoint(cell->tableCellInterface()->columnIndex(), cell->tableCellInterface()->rowIndex());
        });
    }
    ~FocusAnnouncements() { AccessibleFocus::setHook({}); }
    QList<QPoint> cells; // x the column, y the row
};

// WCAG's contrast ratio of two colours.
double contrast(QRgb a, QRgb b)
{
    auto luminance = [](QRgb c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class AccessibilityTest : public QObject, private WindowTest {
    Q_OBJECT

private slots:
    void init() { setUpWindowTest(); }
    void cleanup() { tearDownWindowTest(); }

    void focusableControls_allNamed();
    void fields_namedAfterTheirLabels_data();
    void fields_namedAfterTheirLabels();
    void searchField_describedByChosenColumn();
    void window_isAWindowWithItsCaption();
    void grid_tableWithHeadersAndCurrentCell();
    void gridTakingFocus_announcesCurrentCell();
    void viewReopened_focusElsewhere_noCellAnnounced_data();
    void viewReopened_focusElsewhere_noCellAnnounced();
    void box_captionIsNameTextIsDescription();
    void pageTabs_focusFrameContrastAtLeastThreeToOne();
};

void AccessibilityTest::focusableControls_allNamed()
{
    openWindowWith({kPetrov});
    QStringList nameless;
    for (QWidget *w : form_->findChildren<QWidget *>())
        if (w->focusPolicy() != Qt::NoFocus && nameOf(w).isEmpty())
            nameless << QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(u", ")));
}

void AccessibilityTest::fields_namedAfterTheirLabels_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label"); // the label that names it, when one stands beside it
    const char *const added[][3] = {
        {"Edit2", "Фамилия", "Label2"},          {"Edit3", "Имя", "Label3"},     {"Edit4", "Отчество", "Label4"},
        {"Edit5", "Дата рождения", "Label5"},    {"Edit6", "Класс", "Label6"},   {"Edit7", "Школа", "Label7"},
        {"Edit8", "Город", "Label8"},            {"Edit9", "Адрес", "Label9"},   {"Edit10", "Домашний телефон", "Label10"},
    };
    for (const auto &f : added)
        QTest::newRow(f[0]) << f[0] << QString::fromUtf8(f[1]) << f[2];
    QTest::newRow("DBEdit1") << "DBEdit1" << "Фамилия" << "";
    QTest::newRow("DBEdit2") << "DBEdit2" << "Имя" << "";
    QTest::newRow("DBText1") << "DBText1" << "№" << "";
    QTest::newRow("Edit1") << "Edit1" << "Ключевое слово" << "";
    QTest::newRow("DBGrid1") << "DBGrid1" << "Ученики" << "";
}

void AccessibilityTest::fields_namedAfterTheirLabels()
{
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(QString, label);
    openWindowWith({kPetrov});
    QWidget *w = form_->findChild<QWidget *>(field);
    QVERIFY(w);
    QCOMPARE(nameOf(w), name);
    if (label.isEmpty())
        return;
    // A screen reader also finds the label by the relation between them.
    QWidget *l = form_->findChild<QWidget *>(label);
    const auto labelledBy = accessible(w)->relations(QAccessible::Label);
    QCOMPARE(labelledBy.size(), 1);
    QCOMPARE(labelledBy.first().first->object(), l);
}

void AccessibilityTest::searchField_describedByChosenColumn()
{
    openWindowWith({kPetrov});
    window_->choosePage(form_->TabSheet3);
    QCOMPARE(accessible(form_->Edit1)->text(QAccessible::Description), QStringLiteral("По фамилии"));
    window_->click(form_->RadioButton3);
    QVERIFY(form_->RadioButton3->isChecked());
    QCOMPARE(accessible(form_->Edit1)->text(QAccessible::Description), QStringLiteral("По классу"));
    QCOMPARE(nameOf(form_->Edit1), QStringLiteral("Ключевое слово"));
}

void AccessibilityTest::window_isAWindowWithItsCaption()
{
    openWindowWith({kPetrov});
    QAccessibleInterface *window = accessible(form_.get());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("База данных"));
    // Its children are still the page control and the grid.
    QList<QObject *> children;
    for (int i = 0; i < window->childCount(); ++i)
        children << window->child(i)->object();
    QVERIFY(children.contains(form_->DBGrid1));
    QVERIFY(children.contains(form_->PageControl1));
}

void AccessibilityTest::grid_tableWithHeadersAndCurrentCell()
{
    openWindowWith({kPetrov, kAbramova});
    QAccessibleInterface *grid = accessible(form_->DBGrid1);
    QCOMPARE(grid->role(), QAccessible::Table);
    QAccessibleTableInterface *table = grid->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->columnCount(), 10);
    QStringList titles;
    for (int c = 0; c < table->columnCount(); ++c)
        titles << table->columnDescription(c);
    QCOMPARE(titles, (QStringList{"№", "Фамилия", "Имя", "Отчество", "Дата рождения", "Класс", "Школа", "Город",
                                  "Адрес", "Домашний телефон"}));

    // Each line's header says the pupil's №.
    const int surname = window_->columnOf(QStringLiteral("Фамилия"));
    for (int r = 0; r < 2; ++r) {
        QAccessibleInterface *cell = table->cellAt(r, surname);
        QVERIFY(cell && cell->tableCellInterface());
        const auto headers = cell->tableCellInterface()->rowHeaderCells();
        QCOMPARE(headers.size(), 1);
        QCOMPARE(headers.first()->text(QAccessible::Name), window_->cell(r, QStringLiteral("№")));
        QCOMPARE(cell->tableCellInterface()->columnHeaderCells().first()->text(QAccessible::Name),
                 QStringLiteral("Фамилия"));
    }

    // The current cell is the one that reads as focused.
    window_->focusGrid();
    window_->key(Qt::Key_Down);
    QAccessibleInterface *current = table->cellAt(1, surname);
    QVERIFY(current->state().focused);
    QCOMPARE(current->text(QAccessible::Name), QStringLiteral("Абрамова"));
}

void AccessibilityTest::gridTakingFocus_announcesCurrentCell()
{
    openWindowWith({kPetrov, kAbramova});
    FocusAnnouncements heard;
    const QPoint first(window_->grid()->currentIndex().column(), 0);
    // From the page tabs at start, Shift+Tab goes to the grid.
    QTRY_VERIFY(form_->PageControl1->tabBar()->hasFocus());
    window_->key(Qt::Key_Backtab);
    QTRY_VERIFY(window_->grid()->hasFocus());
    QTRY_COMPARE(heard.cells, QList<QPoint>{first});
    window_->key(Qt::Key_Down);
    QTRY_COMPARE(heard.cells.size(), 2);
    QCOMPARE(heard.cells.last(), QPoint(first.x(), 1));
}

void AccessibilityTest::viewReopened_focusElsewhere_noCellAnnounced_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("add") << "add";
    QTest::newRow("search") << "search";
    QTest::newRow("sort") << "sort";
}

void AccessibilityTest::viewReopened_focusElsewhere_noCellAnnounced()
{
    QFETCH(QString, operation);
    openWindowWith({kPetrov, kAbramova});
    // The cursor stands away from the first row, where reopening puts it.
    window_->focusGrid();
    window_->key(Qt::Key_Down);
    FocusAnnouncements heard;
    QWidget *keeper = nullptr;
    if (operation == QLatin1String("add")) {
        window_->choosePage(form_->TabSheet1);
        window_->typeInto(form_->Edit2, QStringLiteral("Сидоров"));
        keeper = form_->Button2;
        window_->click(form_->Button2);
    } else if (operation == QLatin1String("search")) {
        window_->choosePage(form_->TabSheet3);
        window_->typeInto(form_->Edit1, QStringLiteral("Петров"));
        keeper = form_->Button3;
        window_->click(form_->Button3);
    } else {
        window_->choosePage(form_->TabSheet4);
        window_->click(form_->RadioButton4);
        keeper = form_->RadioButton4;
    }
    QTRY_COMPARE(window_->currentRow(), 0);
    QCOMPARE(QApplication::focusWidget(), keeper);
    QTest::qWait(50);
    QCOMPARE(heard.cells, QList<QPoint>{});
}

void AccessibilityTest::box_captionIsNameTextIsDescription()
{
    openWindowWith({kPetrov});
    QAccessible::Role role = QAccessible::NoRole;
    QString name, description;
    MessageBoxes::setHook([&](QMessageBox &box) {
        QAccessibleInterface *iface = accessible(&box);
        role = iface->role();
        name = iface->text(QAccessible::Name);
        description = iface->text(QAccessible::Description);
        return QMessageBox::Ok;
    });
    MessageBoxes::error(QStringLiteral("Файл занят"), form_.get());
    QCOMPARE(role, QAccessible::AlertMessage);
    QCOMPARE(name, MessageBoxes::applicationTitle());
    QCOMPARE(description, QStringLiteral("Файл занят."));
    MessageBoxes::information(QStringLiteral("Список записан"), form_.get());
    QCOMPARE(name, MessageBoxes::applicationTitle());
    QCOMPARE(description, QStringLiteral("Список записан"));
}

void AccessibilityTest::pageTabs_focusFrameContrastAtLeastThreeToOne()
{
    openWindowWith({kPetrov});
    QTabBar *tabs = form_->PageControl1->tabBar();
    QTRY_VERIFY(tabs->hasFocus());
    const QRect tab = tabs->tabRect(tabs->currentIndex());
    const QImage focused = tabs->grab(tab).toImage();
    window_->focusGrid();
    QTRY_VERIFY(!tabs->hasFocus());
    const QImage plain = tabs->grab(tab).toImage();
    QCOMPARE(focused.size(), plain.size());
    // The pixels the focus visibly changes are the frame's; each stands out
    // from what the tab shows there without it. (A style may also tint the
    // focused tab a shade, which no eye tells apart.)
    int frame = 0;
    double weakest = 21;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (const double c = contrast(focused.pixel(x, y), plain.pixel(x, y)); c >= 1.1) {
                ++frame;
                weakest = std::min(weakest, c);
            }
    QVERIFY2(frame >= 2 * (tab.width() / 3), qPrintable(QStringLiteral("%1 pixels of frame").arg(frame)));
    QVERIFY2(weakest >= 3.0, qPrintable(QStringLiteral("contrast %1:1").arg(weakest)));
}

PUPIL_GUI_TEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"

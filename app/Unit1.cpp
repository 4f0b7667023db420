#include "app/Unit1.h"
#include "app/WindowAccessibility.h"

#include "controls/Dispatch.h"
#include "controls/PageSwitch.h"
#include "controls/PaneSwitch.h"
#include "controls/PasswordPrompt.h"
#include "controls/RadioGroup.h"
#include "controls/WindowPlacement.h"
#include "data/schema/DbError.h"
#include "data/view/Connection.h"
#include "data/view/DataSource.h"
#include "data/view/DeletedPupils.h"
#include "data/view/RecordView.h"
#include "operations/AddPage.h"
#include "operations/DeletePage.h"
#include "operations/GridMenu.h"
#include "operations/RegisterGuard.h"
#include "operations/SearchPage.h"
#include "operations/SortPage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <chrono>
#include <cstdio>

TForm1::TForm1(QWidget *parent, const QString &database, RegisterGuard::AtOpen atOpen) : QWidget(parent)
{
    setupUi(this);
    storedSize_ = size();
    DataSource1 = new DataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    ADOConnection1 = new Connection(this);
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));
    ADOQuery1 = new RecordView(ADOConnection1, this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    // The native look needs nothing of ours; the component is kept so that
    // the window owns what it always owned.
    XPManifest1 = new QObject(this);
    XPManifest1->setObjectName(QStringLiteral("XPManifest1"));

    applyStoredLooks();

    // While the settings are read the statement is only stored.
    ADOQuery1->setLoading(true);
    ADOQuery1->setSql(property("sql").toString());
    // The stored statement, "select *from BD", asks for every pupil: so the
    // rows it reads can serve the first sort.
    ADOQuery1->setRequest(ViewRequest::allPupils());
    ADOQuery1->setLoading(false);
    ADOConnection1->setConnectionString(database.isEmpty() ? property("connectionString").toString() : database);
    ADOConnection1->setPasswordPrompt(PasswordPrompt::ask);
    DataSource1->setDataSet(ADOQuery1);
    DBGrid1->setDataSource(DataSource1);
    DBText1->setDataSource(DataSource1);
    DBEdit1->setDataSource(DataSource1);
    DBEdit2->setDataSource(DataSource1);
    deletedPupils = std::make_unique<DeletedPupils>(*ADOConnection1);
    // A row deleted in the grid, remembered as the register held it.
    connect(ADOQuery1, &RecordView::pupilDeleted, this, [this](const Snapshot &stored) {
        if (std::optional<StoredPupil> pupil = StoredPupil::fromRow(stored, 0))
            deletedPupils->remember(std::move(*pupil));
    });
    // Rows read behind the window that fail to come, with nothing waiting
    // for them: the user is told, as of any failure.
    connect(ADOQuery1, &RecordView::readingFailed, this,
            [this](const QString &text, const QString &details, bool damaged) {
                // A damaged file is said once, by the check of it.
                const DbError failure(text, details, damaged ? DbError::Kind::Damaged : DbError::Kind::Refused);
                if (!registerGuard || !registerGuard->takesFailure(failure))
                    Dispatch::report(text, details);
            });
    gridMenu = new GridMenu(DBGrid1, deletedPupils.get(), ADOConnection1);
    connectHandlers();
    WindowAccessibility::setUp(*this);

    completeLoading(atOpen);
}

TForm1::~TForm1()
{
    // Destroying the window closes the view, then the connection; nothing
    // more is written. Rows still being read are waited for.
    try {
        ADOQuery1->close();
        ADOConnection1->close();
    } catch (const DbError &) {
        // The rows did not come: there is nothing left to close.
    }
}

void TForm1::applyStoredLooks()
{
    // Fonts are stored as heights in pixels, the way the register's window
    // was designed; where Tahoma is missing the closest sans font serves.
    auto fontOf = [](const QFont &base, int height) {
        QFont f = base;
        f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
        f.setStyleHint(QFont::SansSerif);
        f.setPixelSize(-height);
        return f;
    };
    setFont(fontOf(font(), property("fontHeight").toInt()));
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *w : children) {
        const QVariant h = w->property("fontHeight");
        if (h.isValid())
            w->setFont(fontOf(font(), h.toInt()));
        const QVariant c = w->property("color");
        if (c.isValid()) {
            QPalette p = w->palette();
            p.setColor(QPalette::Base, c.value<QColor>());
            w->setPalette(p);
        }
    }
    DBText1->setVisible(false);
    PageControl1->setCurrentWidget(TabSheet4);
}

void TForm1::completeLoading(RegisterGuard::AtOpen atOpen)
{
    // The connection, then the record view, each reporting its own failure;
    // the window comes up either way.
    Dispatch::run([this] { ADOConnection1->open(); });
    // Made before the view reads its rows, which then use the connection
    // until the last one has come: it asks how the file was opened now.
    registerGuard = new RegisterGuard(*ADOQuery1, this, DBGrid1->viewport(), atOpen);
    Dispatch::run([this] {
        try {
            ADOQuery1->open();
        } catch (const DbError &e) {
            // A damaged file is said once, by the check of it.
            if (!registerGuard->takesFailure(e))
                throw;
        }
    });
    // For the window benchmark, which starts the program afresh and times
    // its open as a user gets it: with PUPIL_REPORT_LAST_ROW set, the line
    // "last row <nanoseconds of the steady clock>" on standard error once
    // the last of the rows read at open has come (or failed to).
    if (qEnvironmentVariableIsSet("PUPIL_REPORT_LAST_ROW")) {
        const auto report = [] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::fprintf(stderr, "last row %lld\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stderr);
        };
        if (ADOQuery1->isReading())
            connect(ADOQuery1, &RecordView::readingOver, this, report, Qt::SingleShotConnection);
        else
            report();
    }
}

void TForm1::showAtStoredPlace()
{
    move(property("outerLeft").toInt(), property("outerTop").toInt());
    fitScaledWindow();
    show();
    PageControl1->tabBar()->setFocus(Qt::OtherFocusReason);
}

void TForm1::fitScaledWindow()
{
    // At 100 % the stored place stands, on any screen. Scaled, the stored
    // place and size grow with everything else, and the window would run
    // off a screen it was made to fit: it is moved onto the screen's
    // available area, and made smaller only where it cannot fit at all.
    QScreen *onScreen = QGuiApplication::screenAt(pos());
    if (!onScreen)
        onScreen = screen();
    if (!onScreen || qFuzzyCompare(onScreen->devicePixelRatio(), 1.0))
        return;
    // The frame is not known before the window is first shown: the stored
    // outer size says how much it adds.
    const QSize stored(property("outerWidth").toInt(), property("outerHeight").toInt());
    const QSize known = frameGeometry().size() - size();
    const QSize frame = known.expandedTo(stored - storedSize_);
    const QRect outer(pos(), size() + frame);
    const QRect fitted = WindowPlacement::fitted(outer, onScreen->availableGeometry());
    if (fitted == outer)
        return;
    move(fitted.topLeft());
    resize(fitted.size() - frame);
}

void TForm1::onClick(QAbstractButton *button, Handler handler)
{
    // A failure ends the handler and is shown; the program goes on.
    connect(button, &QAbstractButton::clicked, this, [this, button, handler] {
        Dispatch::run([&] { (this->*handler)(button); });
    });
}

void TForm1::connectHandlers()
{
    onClick(Button2, &TForm1::Button2Click);
    onClick(Button1, &TForm1::Button1Click);
    onClick(Button3, &TForm1::Button3Click);
    new PageSwitch(PageControl1);
    new PaneSwitch(DBGrid1, PageControl1);
    new RadioGroup(TabSheet3);
    // An option's handler runs when the option becomes checked, by the
    // mouse, an arrow key or the focus coming to it, and at no other time.
    static constexpr Handler kSortHandlers[] = {
        &TForm1::RadioButton4Click, &TForm1::RadioButton5Click, &TForm1::RadioButton6Click,
        &TForm1::RadioButton7Click, &TForm1::RadioButton8Click, &TForm1::RadioButton9Click,
        &TForm1::RadioButton10Click, &TForm1::RadioButton11Click,
    };
    const QList<QRadioButton *> sortOptions = {RadioButton4, RadioButton5, RadioButton6,  RadioButton7,
                                               RadioButton8, RadioButton9, RadioButton10, RadioButton11};
    connect(new RadioGroup(TabSheet4), &RadioGroup::checked, this, [this, sortOptions](QRadioButton *option) {
        const Handler handler = kSortHandlers[sortOptions.indexOf(option)];
        Dispatch::run([&] { (this->*handler)(option); });
    });
}

void TForm1::Button2Click(QObject *)
{
    AddPage::addPupil(*ADOQuery1, {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10});
}

void TForm1::Button1Click(QObject *)
{
    DeletePage::deletePupil(*ADOQuery1, DBText1->text(), deletedPupils.get());
}

void TForm1::Button3Click(QObject *)
{
    SearchPage::search(*ADOQuery1, {Edit1, {RadioButton1, RadioButton2}}, this);
}

void TForm1::RadioButton4Click(QObject *)
{
    SortPage::sort(*ADOQuery1, SortPage::options()[0], this);
}

void TForm1::RadioButton5Click(QObject *)
{
    SortPage::sort(*ADOQuery1, SortPage::options()[1], this);
}

void TForm1::RadioButton6Click(QObject *)
{
    SortPage::sort(*ADOQuery1, SortPage::options()[2], this);
}

void TForm1::RadioButton7Click(QObject *)
{
    SortPage::sort(*ADOQuery1, SortPage::options()[3], this);
}

void TForm1::RadioButton8Click(QObject *)
{
    SortPage::sort(*ADOQuery1, SortPage::options()[4], this);
}

void TForm1::RadioButton9Click(QObject *)
{
    SortPage::sort(*ADOQuery1, SortPage::options()[5], this);
}

void TForm1::RadioButton10Click(QObject *)
{
    SortPage::sort(*ADOQuery1, SortPage::options()[6], this);
}

void TForm1::RadioButton11Click(QObject *)
{
    SortPage::sort(*ADOQuery1, SortPage::options()[7], this);
}

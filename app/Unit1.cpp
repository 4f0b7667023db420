#include "Unit1.h"

#include "Connection.h"
#include "DataSource.h"
#include "Dispatch.h"
#include "RecordView.h"

#include <QTabBar>

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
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
    ADOQuery1->setLoading(false);
    ADOConnection1->setConnectionString(property("connectionString").toString());
    DataSource1->setDataSet(ADOQuery1);
    DBGrid1->setDataSource(DataSource1);
    DBText1->setDataSource(DataSource1);
    DBEdit1->setDataSource(DataSource1);
    DBEdit2->setDataSource(DataSource1);

    completeLoading();
}

TForm1::~TForm1()
{
    // Destroying the window closes the view, then the connection; nothing
    // more is written.
    ADOQuery1->close();
    ADOConnection1->close();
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

void TForm1::completeLoading()
{
    // The connection, then the record view, each reporting its own failure;
    // the window comes up either way.
    Dispatch::run([this] { ADOConnection1->open(); });
    Dispatch::run([this] { ADOQuery1->open(); });
}

void TForm1::showAtStoredPlace()
{
    move(property("outerLeft").toInt(), property("outerTop").toInt());
    show();
    PageControl1->tabBar()->setFocus(Qt::OtherFocusReason);
}

#include "app/WindowAccessibility.h"
#include "app/Unit1.h"

#include <QAccessibleWidget>
#include <QTabBar>

namespace {

// A plain top-level widget is exposed as a pane without a title; the main
// window is a frame with its caption, which a screen reader announces.
QAccessibleInterface *mainWindowInterface(const QString &className, QObject *object)
{
    if (className != QLatin1String("TForm1") || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
}

// The search field is named by what it holds; its description says which
// column the search looks in, as the checked option says.
void describeSearchField(TForm1 &form)
{
    form.Edit1->setAccessibleName(QStringLiteral("Ключевое слово"));
    for (QRadioButton *option : {form.RadioButton1, form.RadioButton2, form.RadioButton3}) {
        QObject::connect(option, &QRadioButton::toggled, form.Edit1, [field = form.Edit1, option](bool on) {
            if (on)
                field->setAccessibleDescription(option->text());
        });
        if (option->isChecked())
            form.Edit1->setAccessibleDescription(option->text());
    }
}

} // namespace

namespace WindowAccessibility {

void setUp(TForm1 &form)
{
    static const bool factoryInstalled = (QAccessible::installFactory(mainWindowInterface), true);
    Q_UNUSED(factoryInstalled);

    // The add page: each label stands to the left of its field.
    const std::pair<QLabel *, QWidget *> beside[] = {
        {form.Label2, form.Edit2}, {form.Label3, form.Edit3}, {form.Label4, form.Edit4},
        {form.Label5, form.Edit5}, {form.Label6, form.Edit6}, {form.Label7, form.Edit7},
        {form.Label8, form.Edit8}, {form.Label9, form.Edit9}, {form.Label10, form.Edit10},
    };
    for (const auto &[label, field] : beside)
        label->setBuddy(field);

    // The delete page has no labels: its fields are named after the columns
    // they show.
    form.DBEdit1->setAccessibleName(form.DBEdit1->dataField());
    form.DBEdit2->setAccessibleName(form.DBEdit2->dataField());
    form.DBText1->setAccessibleName(form.DBText1->dataField());
    describeSearchField(form);

    form.DBGrid1->setAccessibleName(QStringLiteral("Ученики"));
    form.PageControl1->setAccessibleName(QStringLiteral("Страницы"));
    form.PageControl1->tabBar()->setAccessibleName(QStringLiteral("Страницы"));
}

} // namespace WindowAccessibility

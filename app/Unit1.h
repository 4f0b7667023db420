#pragma once

#include "operations/RegisterGuard.h"
#include "ui_Unit1.h"

#include <QWidget>
#include <memory>

class QAbstractButton;

class Connection;
class DataSource;
class DeletedPupils;
class GridMenu;
class RecordView;

// The main window "База данных": the grid above, the four pages below. Its
// components and their properties come from the stored settings in
// Unit1.ui; its own behaviour lives in the click handlers.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT
public:
    // `database`, when given, names the register instead of the stored
    // connection string (a PostgreSQL register shared by several desks).
    // `atOpen` is what is done for the register file once it shows.
    explicit TForm1(QWidget *parent = nullptr, const QString &database = {},
                    RegisterGuard::AtOpen atOpen = RegisterGuard::AtOpen::CheckAndBackUp);
    ~TForm1() override;

    // Shows the window at its stored place and size, focus on the page tabs;
    // on a scaled screen, moved (and made smaller if need be) to fit it.
    void showAtStoredPlace();

    DataSource *DataSource1 = nullptr;
    Connection *ADOConnection1 = nullptr;
    RecordView *ADOQuery1 = nullptr;
    QObject *XPManifest1 = nullptr;
    // The pupils deleted in this run, to be brought back from the grid's
    // menu; in memory only.
    std::unique_ptr<DeletedPupils> deletedPupils;
    GridMenu *gridMenu = nullptr;
    // The register file checked and backed up as it opens.
    RegisterGuard *registerGuard = nullptr;

    // The click handlers; each takes the control that sent the click.
    void Button2Click(QObject *Sender);  // "Добавить"
    void Button1Click(QObject *Sender);  // "Удалить"
    void Button3Click(QObject *Sender);  // "Поиск"
    void RadioButton4Click(QObject *Sender);
    void RadioButton5Click(QObject *Sender);
    void RadioButton6Click(QObject *Sender);
    void RadioButton7Click(QObject *Sender);
    void RadioButton8Click(QObject *Sender);
    void RadioButton9Click(QObject *Sender);
    void RadioButton10Click(QObject *Sender);
    void RadioButton11Click(QObject *Sender);

private:
    using Handler = void (TForm1::*)(QObject *);

    void applyStoredLooks();
    void connectHandlers();
    void onClick(QAbstractButton *button, Handler handler);
    void completeLoading(RegisterGuard::AtOpen atOpen);
    void fitScaledWindow();

    // The window's size inside its frame, as stored.
    QSize storedSize_;
};

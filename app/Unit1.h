#pragma once

#include "ui_Unit1.h"

#include <QWidget>

class Connection;
class DataSource;
class RecordView;

// The main window "База данных": the grid above, the four pages below. Its
// components and their properties come from the stored settings in
// Unit1.ui; its own behaviour lives in the click handlers.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Shows the window at its stored place and size, focus on the page tabs.
    void showAtStoredPlace();

    DataSource *DataSource1 = nullptr;
    Connection *ADOConnection1 = nullptr;
    RecordView *ADOQuery1 = nullptr;
    QObject *XPManifest1 = nullptr;

private:
    void applyStoredLooks();
    void completeLoading();
};

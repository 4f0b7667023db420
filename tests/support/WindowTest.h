#pragma once

#include "app/Unit1.h"
#include "data/schema/RegisterSchema.h"
#include "support/BoxRecorder.h"
#include "support/StoredRegister.h"
#include "support/WindowDriver.h"
#include "support/WorkDir.h"

#include <QList>
#include <memory>

// What every test of the main window holds: a working folder of its own
// (where the window looks for "База.mdb"), the program's message boxes
// answered and recorded, and the window on a register, shown, with a
// driver acting on it as the user does.
//
// A test class derives from it beside QObject, calls setUpWindowTest() from
// its init() and tearDownWindowTest() from its cleanup(), and opens the
// window in each test once the register is as the test wants it.
class WindowTest {
protected:
    // A fresh working folder, moved into, and boxes answered from now on.
    void setUpWindowTest()
    {
        wd_ = std::make_unique<WorkDir>();
        boxes_ = std::make_unique<BoxRecorder>();
    }

    // The window goes first, while the boxes it may still show are
    // answered; then the boxes; then the folder, moved out of.
    void tearDownWindowTest()
    {
        window_.reset();
        form_.reset();
        boxes_.reset();
        wd_.reset();
    }

    // The window on the working folder's "База.mdb" as it is now.
    void openWindow() { showForm(std::make_unique<TForm1>()); }

    // The window on a new register of made-up pupils.
    void openWindowWithMadeUp(int pupils)
    {
        wd_->makeRegister(pupils);
        openWindow();
    }

    // The window on a new register holding these pupils, numbered 1, 2, …
    void openWindowWith(const QList<RegisterSchema::Pupil> &pupils)
    {
        wd_->makeRegister();
        stored().add(pupils);
        openWindow();
    }

    // The window on the register a connection string names (a file
    // elsewhere, or a register on a server).
    void openWindowOn(const QString &connectionString)
    {
        showForm(std::make_unique<TForm1>(nullptr, connectionString));
    }

    // The working folder's "База.mdb" as another program sees it.
    StoredRegister stored() const { return StoredRegister{wd_->registerPath()}; }

    std::unique_ptr<WorkDir> wd_;
    std::unique_ptr<BoxRecorder> boxes_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<WindowDriver> window_;

private:
    void showForm(std::unique_ptr<TForm1> form)
    {
        window_.reset();
        form_ = std::move(form);
        window_ = std::make_unique<WindowDriver>(WindowDriver{*form_});
        window_->show();
        // What the window does for its file as it opens (a check, a backup)
        // runs beside it; a test acts once it is done, as another program
        // that takes the file's lock without waiting needs.
        window_->waitForOpenCheck();
    }
};

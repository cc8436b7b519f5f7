// The three work pages of the main window. Each page is a frame created anew each time it
// is opened; it receives the current profile through ProfileId and is asked whether it may
// close when the window wants to close.
#pragma once

#include <QFrame>

class QAction;

class TPageFrame : public QFrame {
    Q_OBJECT
public:
    explicit TPageFrame(QWidget* Parent) : QFrame(Parent) {}

    int32_t ProfileId() const { return FProfileId; }
    virtual void SetProfileId(int32_t Value) { FProfileId = Value; }
    // Asked when the main window is to close while this page is open.
    virtual bool CanClose() { return true; }

protected:
    // An action of the page named for the tests and the main window's buttons.
    QAction* NewAction(const QString& Text, const char* Name);
    // "Скасувати": closing the window takes the main window back to its start page.
    QAction* NewCloseAction();

    int32_t FProfileId = -1;
};


// The three work pages of the main window. Each page is a frame created anew each time it
// is opened; it receives the current profile through ProfileId and is asked whether it may
// close when the window wants to close. The pages' own work arrives with their windows;
// until then a page says plainly that it is not available yet.
#pragma once

#include <QFrame>

class QLabel;

class TPageFrame : public QFrame {
    Q_OBJECT
public:
    explicit TPageFrame(QWidget* Parent) : QFrame(Parent) {}

    int32_t ProfileId() const { return FProfileId; }
    virtual void SetProfileId(int32_t Value) { FProfileId = Value; }
    // Asked when the main window is to close while this page is open.
    virtual bool CanClose() { return true; }

protected:
    int32_t FProfileId = -1;
};

// A page whose work is not built yet: it says so.
class TPageStub : public TPageFrame {
    Q_OBJECT
public:
    TPageStub(const QString& Caption, QWidget* Parent);
    void SetProfileId(int32_t Value) override;

private:
    QLabel* FLabel = nullptr;
    QString FCaption;
};

class TFrameSavedTickets : public TPageStub {
    Q_OBJECT
public:
    explicit TFrameSavedTickets(QWidget* Parent);
};

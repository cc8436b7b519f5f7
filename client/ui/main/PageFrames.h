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
    TPageFrame(const QString& Caption, QWidget* Parent);

    int32_t ProfileId() const { return FProfileId; }
    virtual void SetProfileId(int32_t Value);
    // Asked when the main window is to close while this page is open.
    virtual bool CanClose() { return true; }

private:
    QLabel* FLabel = nullptr;
    QString FCaption;
    int32_t FProfileId = -1;
};

class TFrameReports : public TPageFrame {
    Q_OBJECT
public:
    explicit TFrameReports(QWidget* Parent);
};

class TFrameTickets : public TPageFrame {
    Q_OBJECT
public:
    explicit TFrameTickets(QWidget* Parent);
};

class TFrameSavedTickets : public TPageFrame {
    Q_OBJECT
public:
    explicit TFrameSavedTickets(QWidget* Parent);
};

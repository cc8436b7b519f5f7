// The common part of the backup and restore windows: while a long step runs the window
// blocks itself (its buttons off, its busy overlay shown, closing refused) and unblocks on
// every path afterwards; and the two label looks they share.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QDialog>

#include <functional>

class QLabel;

class TBlockingDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    ~TBlockingDialog() override;

    bool GUIBlocked() const { return FGUIBlocked; }

protected:
    // Runs Work with the window blocked and Message in the overlay; with OnCancel, the
    // overlay shows a cancel button that calls it meanwhile.
    void RunBlocked(const QString& Message, const std::function<void()>& Work,
                    const TNotifyEvent& OnCancel = {});
    // Turns the window's buttons on or off.
    virtual void EnableButtons(bool Value) = 0;
    // The window's busy overlay, made on first use.
    ISplashPtr Splash();

    void closeEvent(QCloseEvent* Event) override;
    void reject() override;

private:
    void SetGUIBlocked(bool Value, const QString& Message, const TNotifyEvent& OnCancel);

    ISplashPtr FSplash;
    bool FGUIBlocked = false;
};

// Runs Work on a thread of its own while this thread's events go on (the window stays
// drawn, its timers run); returns when Work has ended and raises what Work raised. Work
// must not touch widgets.
void RunOffThread(const std::function<void()>& Work);

// A bold navy heading.
void MakeHeading(QLabel* Label);
// A maroon, word-wrapped notice.
void MakeNotice(QLabel* Label);

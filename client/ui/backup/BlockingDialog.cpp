/*
 * Blocks a dialog while work runs and shows a splash message for that time. RunBlocked sets the
 * block, runs the work on the calling thread and lifts the block on return and on exception alike;
 * meanwhile closeEvent and reject refuse to close the dialog. RunOffThread instead moves work to a
 * second thread while the caller's events keep being handled.
 */
#include "client/ui/backup/BlockingDialog.h"

#include "client/ui/startup/SplashImpl.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>

#include <exception>
#include <thread>

TBlockingDialog::~TBlockingDialog() = default;

ISplashPtr TBlockingDialog::Splash() {
    // Created on first use and then kept for later blocks.
    if (!FSplash) {
        FSplash = CreateSplash(this);
    }
    return FSplash;
}

void TBlockingDialog::SetGUIBlocked(bool Value, const QString& Message,
                                    const TNotifyEvent& OnCancel) {
    FGUIBlocked = Value;
    EnableButtons(!Value);
    if (Value) {
        Splash()->SetOnCancel(OnCancel);
        Splash()->SetCancelVisible(bool(OnCancel));
        Splash()->ShowMessage(Message);
    } else if (FSplash) {
        FSplash->Hide();
        FSplash->SetCancelVisible(false);
        FSplash->SetOnCancel({});
    }
}

void TBlockingDialog::RunBlocked(const QString& Message, const std::function<void()>& Work,
                                 const TNotifyEvent& OnCancel) {
    SetGUIBlocked(true, Message, OnCancel);
    try {
        Work();
    } catch (...) {
        SetGUIBlocked(false, QString(), {});
        throw;
    }
    SetGUIBlocked(false, QString(), {});
}

void TBlockingDialog::closeEvent(QCloseEvent* Event) {
    if (FGUIBlocked) {
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

void TBlockingDialog::reject() {
    // Escape arrives here without a close event, so this needs its own guard.
    if (!FGUIBlocked) {
        QDialog::reject();
    }
}

void RunOffThread(const std::function<void()>& Work) {
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            Work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Posted, so it also ends a loop that has not started yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Joining first makes the failure readable here and keeps the loop alive until the worker is
    // done with it.
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void MakeHeading(QLabel* Label) {
    QFont font = Label->font();
    font.setBold(true);
    Label->setFont(font);
    Label->setStyleSheet(QStringLiteral("color: navy;"));
}

void MakeNotice(QLabel* Label) {
    Label->setStyleSheet(QStringLiteral("color: maroon;"));
    Label->setWordWrap(true);
}

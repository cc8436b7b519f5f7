#include "client/ui/startup/ClientApplication.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/ExceptionText.h"
#include "client/services/core/Interfaces.h"
#include "client/services/core/Log.h"

namespace {

TUncaughtHandler& Handler() {
    static TUncaughtHandler handler;
    return handler;
}


} // namespace

TClientApplication::TClientApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TClientApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleUncaught(std::current_exception());
        return false;
    }
}

void SetUncaughtHandler(TUncaughtHandler Handler_) {
    Handler() = std::move(Handler_);
}

void HandleUncaught(std::exception_ptr Error) {
    try {
        if (Handler()) {
            Handler()(Error);
            return;
        }
        const QString text = ExceptionText(Error);
        WriteLog(QStringLiteral("uncaught error: %1").arg(text), QStringLiteral("main"));
        ShowError(text);
    } catch (...) {
        // the hook itself must never throw into the event loop
    }
}

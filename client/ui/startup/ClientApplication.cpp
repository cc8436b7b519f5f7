/*
 * Keeps exceptions out of Qt's event loop and sets up application-wide texts. An exception leaving
 * an event handler is caught in notify and passed to HandleUncaught, which calls the installed
 * handler or, when there is none, logs and shows the text. The handler is process-wide state, and
 * setting it replaces the previous one.
 */
#include "client/ui/startup/ClientApplication.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/ExceptionText.h"
#include "client/services/core/Interfaces.h"
#include "client/services/core/Log.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

TUncaughtHandler& Handler() {
    // Created on first use, so it exists whenever SetUncaughtHandler is called, even during static
    // initialisation.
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
        // False tells Qt that the event was not handled.
        return false;
    }
}

void SetUncaughtHandler(TUncaughtHandler Handler_) {
    Handler() = std::move(Handler_);
}

void HandleUncaught(std::exception_ptr Error) {
    try {
        // An installed handler replaces the default entirely: the log line and message below are
        // then skipped.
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

bool InstallQtTranslations() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Ukrainian, QLocale::Ukraine), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        WriteLog(QStringLiteral("Qt's Ukrainian translations not found in %1").arg(folder),
                 QStringLiteral("main"));
        delete translator;
        return false;
    }
    return true;
}

void SetApplicationTitle() {
    QCoreApplication::setApplicationName(kProductTitle);
    // The name can be set without an application object, but the property needs one.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->setProperty("helpFile",
                         QCoreApplication::applicationDirPath() + QStringLiteral("/Help.chm"));
    }
}

#include "client/ui/startup/StartUp.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Dialogs.h"
#include "client/services/core/ErrorsFile.h"
#include "client/services/core/ExceptionText.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/PrivateTemp.h"
#include "client/services/core/StartChecks.h"
#include "client/services/core/UserLocale.h"
#include "client/ui/main/BugReportForm.h"
#include "client/ui/main/MainForm.h"
#include "client/ui/startup/ClientApplication.h"
#include "client/ui/startup/PreloaderForm.h"
#include "client/ui/startup/SingleInstance.h"

#include "platform/NamedMutex.h"
#include "platform/qt/TranscriptPrompts.h"
#include "platform/qt/WidgetPrinting.h"
#include "platform/qt/WidgetPrompts.h"

#include <QEventLoop>

#include <cstdio>
#include <memory>

namespace {

// Unit initialisations, in order, and their finalisations in reverse order.
void InitializeUnits() {
    InitializeLogging();
}

void FinalizeUnits() {
    FinalizeLogging();
    FinalizeFactories();
    ClearDatabasePathCache();
}

// Runs the finalisations when the start ends, whichever way it ends.
struct TUnits {
    TUnits() { InitializeUnits(); }
    ~TUnits() {
        try {
            FinalizeUnits();
        } catch (...) {
        }
    }
};

// Announces the running client to the installer; held unclosed until the process ends.
platform::NamedMutex& InstallMutex() {
    static platform::NamedMutex mutex("TAVIR_MELTIRA_INSTALL_MUTEX");
    return mutex;
}

// A start that cannot go on: the error goes to the errors file and to the user, and the
// program ends with exit code 1.
int EndStart(std::exception_ptr Error) {
    LogExceptionToErrorsFile(Error);
    ShowError(ExceptionText(Error));
    return 1;
}

int Run(int argc, char** argv) {
    TUnits units;
    // Before the application object, which reads it: without a session's runtime folder the
    // locks and sockets stay below the data folder, not in the shared temporary folder.
    UsePrivateRuntimeFolder();
    TClientApplication app(argc, argv);
    InstallUserLocale();
    InstallQtTranslations();
    if (!prompts::installTranscriptFromEnvironment()) {
        prompts::installWidgetPrompts();
    }
    printing::installWidgetPrinting();
    InstallErrorReportHook();

    // 1. Single-instance test: a second copy brings the first forward and ends.
    if (!BecomePrimaryInstance()) {
        ActivateRunningInstance(QStringLiteral("TzrmMainForm"));
        return 0;
    }

    // What the program cannot start without: its parameters and a data folder it can write.
    try {
        CheckParameters();
        CheckDataFolder();
    } catch (...) {
        return EndStart(std::current_exception());
    }
    RemoveStaleTemporaries(); // what a killed run left in the private and the settings folder

    // One client per data folder: the instance lock above is per session, while a copy of
    // another session or user on the same data would write the same files and rows twice.
    // A lock that cannot be taken counts as held: the folder may be in use.
    QString refusal;
    if (!HoldDataFolder(&refusal)) {
        ShowWarning(refusal);
        return 0;
    }
    NarrowDataFolderRights();

    // 2-4. The preloader does its work from its timer; the loop waits for it.
    {
        auto preloader = std::make_unique<TPreloaderForm>();
        preloader->show();
        preloader->repaint();
        while (!preloader->Closed()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        preloader->hide();
    }

    // 5. The named mutex; a failure is ignored.
    InstallMutex().tryAcquire();

    // 6. Title and help file.
    SetApplicationTitle();

    // 7. The main window and the message loop.
    std::unique_ptr<TzrmMainForm> mainForm;
    try {
        mainForm = std::make_unique<TzrmMainForm>();
    } catch (...) {
        return EndStart(std::current_exception());
    }
    mainForm->show();
    const int result = app.exec();
    mainForm.reset();
    return result;
}

} // namespace

int RunClient(int argc, char** argv) {
    // Nothing may leave the start sequence as an exception: the application object catches
    // what its event handlers raise, and whatever escapes the steps above ends here.
    try {
        return Run(argc, argv);
    } catch (...) {
        try {
            const QString text = ExceptionText(std::current_exception());
            LogExceptionToErrorsFile(std::current_exception());
            std::fprintf(stderr, "Тарнея: %s\n", text.toUtf8().constData());
        } catch (...) {
        }
        return 1;
    }
}

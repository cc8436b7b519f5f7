#include "client/ui/startup/StartUp.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Dialogs.h"
#include "client/services/core/ExceptionText.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/ui/main/BugReportForm.h"
#include "client/ui/startup/ClientApplication.h"
#include "client/ui/main/MainForm.h"
#include "client/ui/startup/PreloaderForm.h"
#include "client/ui/startup/SingleInstance.h"

#include "platform/NamedMutex.h"
#include "platform/qt/WidgetPrompts.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>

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

// Announces the running client to the installer; held unclosed until the process ends.
platform::NamedMutex& InstallMutex() {
    static platform::NamedMutex mutex("TAVIR_MELTIRA_INSTALL_MUTEX");
    return mutex;
}


} // namespace

int RunClient(int argc, char** argv) {
    InitializeUnits();
    int result = 0;
    {
        TClientApplication app(argc, argv);
        prompts::installWidgetPrompts();
        InstallErrorReportHook();

        // 1. Single-instance test: a second copy brings the first forward and ends.
        if (!BecomePrimaryInstance()) {
            ActivateRunningInstance(QStringLiteral("TzrmMainForm"));
            FinalizeUnits();
            return 0;
        }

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
        QGuiApplication::setApplicationDisplayName(kProductTitle);
        QCoreApplication::setApplicationName(kProductTitle);
        app.setProperty("helpFile",
                        QCoreApplication::applicationDirPath() + QStringLiteral("/Help.chm"));

        // 7. The main window and the message loop.
        std::unique_ptr<TzrmMainForm> mainForm;
        try {
            mainForm = std::make_unique<TzrmMainForm>();
        } catch (...) {
            ShowError(ExceptionText(std::current_exception()));
            FinalizeUnits();
            return 1;
        }
        mainForm->show();
        result = app.exec();
        mainForm.reset();
    }
    FinalizeUnits();
    return result;
}

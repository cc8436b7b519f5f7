/*
 * Logs the topic, then opens the help file as a whole; the topic is not passed on to ShellOpen.
 */
#include "client/ui/editors/EditorHelp.h"

#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"
#include "client/ui/main/NotYetAvailable.h"

#include <QApplication>
#include <QFileInfo>

void ShowHelpTopic(int Topic, QWidget* Owner) {
    WriteLog(QStringLiteral("довідка, тема %1").arg(Topic), QStringLiteral("help"));
    const QString help = qApp->property("helpFile").toString();
    // No path, a missing file and a failed open all end in the same notice.
    if (help.isEmpty() || !QFileInfo::exists(help) || !ShellOpen(help)) {
        ShowNotYetAvailable(QStringLiteral("Допомога"), Owner);
    }
}

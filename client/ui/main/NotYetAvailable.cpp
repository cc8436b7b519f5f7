/*
 * Records a request for an unfinished feature, then tells the user in Ukrainian.
 */
#include "client/ui/main/NotYetAvailable.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/Log.h"

void ShowNotYetAvailable(const QString& What, QWidget* Owner) {
    // Logging comes first, so it never waits on the message.
    WriteLog(QStringLiteral("not available yet: %1").arg(What), QStringLiteral("main"));
    ShowInfo(QStringLiteral("Функція \"%1\" ще не доступна в цій версії програми.").arg(What), Owner);
}

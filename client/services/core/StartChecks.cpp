#include "client/services/core/StartChecks.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

void CheckParameters() {
    try {
        GetConfiguration();
    } catch (const EClientError& e) {
        throw EClientError(e.message() + QStringLiteral("\n\nПеревстановіть програму, щоб "
                                                        "відновити цей файл, і запустіть її знову."));
    }
}

void CheckDataFolder() {
    const QString folder = DataDir();
    bool writable = QFileInfo(folder).isDir();
    if (writable) {
        // Permission bits do not tell (root, access lists, a read-only mount): a file is made
        // and removed again.
        QTemporaryFile probe(folder + QStringLiteral(".write-check-XXXXXX"));
        writable = probe.open();
    }
    if (!writable) {
        throw EClientError(
            QStringLiteral("Програма не може записувати до своєї теки даних %1. Там зберігаються "
                           "налаштування і база даних. Перевірте, що ця тека існує і ви маєте "
                           "право записувати до неї, і запустіть програму знову.")
                .arg(QDir::toNativeSeparators(folder)));
    }
}

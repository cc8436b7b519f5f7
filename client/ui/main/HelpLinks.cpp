#include "client/ui/main/HelpLinks.h"

#include "client/services/core/Configuration.h"
#include "client/services/core/Dialogs.h"
#include "client/services/core/ErrorReport.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"
#include "client/ui/main/NotYetAvailable.h"

#include <QUrl>

void OpenCertificateSearch(QWidget* Owner) {
    const QString caption = QStringLiteral("Пошук сертифікату на сайті центру сертифікації");
    auto config = GetConfiguration();
    QString address = config->ReadSetting(QStringLiteral("cert_search_url"));
    if (address.isEmpty()) {
        address = config->GetParam(QStringLiteral("cert_search_url"), QString());
    }
    if (!IsWebAddress(address)) {
        ShowNotYetAvailable(caption, Owner);
        return;
    }
    if (!ShellOpen(address)) {
        WriteLog(QStringLiteral("certificate search: %1 did not open").arg(address), QStringLiteral("main"));
        ShowWarning(QStringLiteral("Не вдалося відкрити сторінку пошуку сертифікатів. Відкрийте "
                                   "у веб-переглядачі адресу %1")
                        .arg(address),
                    Owner);
    }
}

void OpenFeedback(QWidget* Owner) {
    const QString address = SupportAddress();
    if (address.isEmpty()) {
        ShowNotYetAvailable(QStringLiteral("Надіслати відгук"), Owner);
        return;
    }
    const QUrl link(FeedbackMailtoLink());
    if (!OpenMailLink(link)) {
        WriteLog(QStringLiteral("feedback: no mail program opened the letter"), QStringLiteral("main"));
        ShowInfo(QStringLiteral("Не вдалося відкрити поштову програму. Надішліть, будь ласка, "
                                "відгук на адресу %1 з темою \"%2\".")
                     .arg(address, FeedbackSubject()),
                 Owner);
    }
}

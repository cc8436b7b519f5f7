/*
 * Answers the help command and opens the certificate search page and the feedback letter. Each
 * function first works out its target from the application property, the settings or the support
 * address, then hands it to the desktop. Where there is no usable target, or the desktop does not
 * open it, a message box with Owner as its parent tells the user how to go on by hand. The
 * functions keep no state between calls, so a changed setting counts at the next click.
 */
#include "client/ui/main/HelpLinks.h"

#include "client/services/core/Configuration.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/Dialogs.h"
#include "client/services/core/ErrorReport.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"
#include "client/ui/main/NotYetAvailable.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

void ShowHelp(int Topic, QWidget* Owner) {
    WriteLog(QStringLiteral("довідка, тема %1").arg(Topic), QStringLiteral("help"));
    // Without an application object the path is empty, which leads to the same message as a
    // missing file.
    const QString help = qApp ? qApp->property("helpFile").toString() : QString();
    if (!help.isEmpty() && QFileInfo::exists(help)) {
        if (!ShellOpen(help)) {
            ShowWarning(QStringLiteral("Не вдалося відкрити файл довідки %1. Відкрийте його "
                                       "програмою для перегляду файлів довідки CHM.")
                            .arg(help),
                        Owner);
        }
        return;
    }
    QString text = QStringLiteral("Довідка недоступна: ця версія програми постачається без файлу "
                                  "довідки.");
    const QString support = SupportAddress();
    if (!support.isEmpty()) {
        text += QStringLiteral(" З питань роботи з програмою звертайтеся до служби підтримки: %1.")
                    .arg(support);
    }
    ShowInfo(text, Owner);
}

void OpenCertificateSearch(QWidget* Owner) {
    auto config = GetConfiguration();
    // The user's own setting wins; the shipped parameter is read when that setting is empty.
    QString address = config->ReadSetting(QStringLiteral("cert_search_url"));
    if (address.isEmpty()) {
        address = config->GetParam(QStringLiteral("cert_search_url"), QString());
    }
    // The hint names the file, the section and a sample line. Both messages about a missing or
    // unusable value end with it.
    const QString where = QStringLiteral("у файлі налаштувань %1 (розділ [main]), наприклад: "
                                         "cert_search_url=https://адреса-сторінки-пошуку")
                              .arg(QDir::toNativeSeparators(DataDir() + QStringLiteral("settings.ini")));
    // A value of blanks alone counts as not set. This test stands before the web-address test so
    // that the user hears "not set" and is not shown an empty pair of quotes as a wrong value.
    if (address.trimmed().isEmpty()) {
        WriteLog(QStringLiteral("certificate search: no address set"), QStringLiteral("main"));
        ShowInfo(QStringLiteral("Адресу сторінки пошуку сертифікатів на сайті центру "
                                "сертифікації не задано. Задайте її в налаштуванні "
                                "cert_search_url %1.")
                     .arg(where),
                 Owner);
        return;
    }
    // ShellOpen also opens local files, as ShowHelp uses it, so the setting has to be a web
    // address before it gets there. Anything else is quoted back to the user.
    if (!IsWebAddress(address)) {
        WriteLog(QStringLiteral("certificate search: %1 is no web address").arg(address),
                 QStringLiteral("main"));
        ShowWarning(QStringLiteral("Налаштування cert_search_url містить \"%1\", а не адресу "
                                   "веб-сторінки (http:// або https://). Виправте його %2.")
                        .arg(address.trimmed(), where),
                    Owner);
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
    // Without a support address there is nobody to write the letter to, so this ends before a link
    // is built.
    if (address.isEmpty()) {
        ShowNotYetAvailable(QStringLiteral("Надіслати відгук"), Owner);
        return;
    }
    const QUrl link(FeedbackMailtoLink());
    // When no mail program takes the letter, the message gives the address and the subject, which
    // is all the user needs to write it in another way.
    if (!OpenMailLink(link)) {
        WriteLog(QStringLiteral("feedback: no mail program opened the letter"), QStringLiteral("main"));
        ShowInfo(QStringLiteral("Не вдалося відкрити поштову програму. Надішліть, будь ласка, "
                                "відгук на адресу %1 з темою \"%2\".")
                     .arg(address, FeedbackSubject()),
                 Owner);
    }
}

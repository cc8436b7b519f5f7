// The work-parameters dialog through its export frame, with the scripted runner and
// prompts, the registry in a private folder and fake storage services: loading and the
// defaults, the switches and their presets, the system proxy, the checks of every page in
// order, what is written when (and that nothing is before Apply or OK), and how each way
// of closing answers the export.
#include "dialogs/include/Qvdlg.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/parameters/TSWorkParametersForm.h"
#include "platform/RegistryStore.h"
#include "platform/qt/ScriptedPrompts.h"
#include "tests/dialogs/DialogsTestKit.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTemporaryDir>

#include <QFileInfo>

#include <cstdlib>
#include <cstring>

using namespace qvdlg::parameters;
using testkit::find;

namespace {

class FakeServices : public WorkParametersServices {
public:
    std::optional<QString> name;           // what the certificate choice gives
    QList<Server> asked;
    QStringList folders;                   // the page folder each choice was asked with
    int rereads = 0;

    void RereadStorage(QWidget*) override { ++rereads; }
    std::optional<QString> ServerNameFromCertificate(Server server, const StoragePage& storage,
                                                     QWidget*) override {
        asked << server;
        folders << storage.folder;
        return name;
    }
};

QvParametersRegistry registry() {
    return QvParametersRegistry(platform::registry::Root::CurrentUser, "");
}

QByteArray hiveBytes() {
    QFile file(QString::fromStdString(platform::registry::hiveFile(platform::registry::Root::CurrentUser)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TSWorkParametersForm& formOf(QDialog& d) {
    return *qobject_cast<TSWorkParametersForm*>(&d);
}

const char* const kProxyPassword = "проксі-Secret-1";
const char* const kLdapPassword = "ldap-Пароль-2";

Qv_PROXY_SERVER_PARAMETERS proxyWith(const char* host) {
    Qv_PROXY_SERVER_PARAMETERS p;
    p.ProxyUsingFlag = true;
    p.ProxyNameOrIPAddress = host;
    p.ProxyPort = "3128";
    p.ProxyUserLogin = "user";
    p.ProxySavePasswordFlag = true;
    p.ProxyPassword = kProxyPassword;
    return p;
}

// Every section stored; with servers, every service on, else only the storage on the folder.
bool writeStored(const QString& folder, bool servers) {
    QvParametersRegistry r = registry();
    Qv_FILE_STORAGE_PARAMETERS storage;
    storage.Certificates = folder.toStdString();
    storage.CheckCRLsFlag = true;
    storage.AutoRefreshFlag = true;
    storage.UseOnlyOwnCACRLsFlag = true;
    storage.CheckFullAndDeltaValidCRLsFlag = true;
    storage.CheckedStateExpirationPeriod = "600";
    Qv_PROXY_SERVER_PARAMETERS proxy;
    proxy.ProxyAnonymousAccessFlag = true;
    Qv_TSP_SERVER_PARAMETERS tsp;
    Qv_OCSP_SERVER_PARAMETERS ocsp;
    Qv_LDAP_SERVER_PARAMETERS ldap;
    ldap.LDAPServerAnonimousAccessFlag = true;
    if (servers) {
        proxy = proxyWith("proxy.local");
        tsp.GetTSFlag = true;
        tsp.server = {"tsp.local", "80"};
        tsp.proxy = proxyWith("proxy.local");
        ocsp.ProcessOCSPFlag = true;
        ocsp.ProcessOCSPBeforeFSFlag = true;
        ocsp.server = {"ocsp.local", "8080"};
        ocsp.proxy = proxyWith("proxy.local");
        ldap = Qv_LDAP_SERVER_PARAMETERS{true, "ldap.local", "389", false, "cn=reader",
                                         kLdapPassword, true};
    }
    return r.WriteSection(storage) && r.WriteSection(proxy) && r.WriteSection(tsp) &&
           r.WriteSection(ocsp) && r.WriteSection(ldap);
}

QStringList texts(const prompts::ScriptedPrompts& prompts) {
    QStringList list;
    for (const auto& asked : prompts.asked()) {
        list << asked.text;
    }
    return list;
}

const QString kSaveQuestion = QStringLiteral("Зберегти параметри роботи перед виходом?");
const QString kNotFound = QStringLiteral("Параметри роботи не знайдені у системному реєстрі.\n"
                                         "Всі параметри роботи вcтановлені по замовчанню");

} // namespace

class WorkParametersTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;
    QTemporaryDir storage_;
    FakeServices services_;

    // Runs the dialog with one step; returns the export's answer.
    int run(const std::function<void(TSWorkParametersForm&)>& step) {
        testkit::ScopedRunner runner;
        runner->then([&](QDialog& d) { step(formOf(d)); });
        DialogsContext context{};
        const int result = qvdlg::ShowWorkParametersDialog(&context, nullptr, services_);
        [&] { QVERIFY(runner->allStepsUsed()); }();
        return result;
    }

private slots:
    void initTestCase() { qputenv("TARNEYA_CONFIG_DIR", config_.path().toUtf8()); }
    void init() {
        QFile::remove(QString::fromStdString(
            platform::registry::hiveFile(platform::registry::Root::CurrentUser)));
        qvdlg::resetForTests();
        DialogsInitRecord record{};
        record.Flags = 1;
        QvdlgInitialize(&record);
        services_ = FakeServices{};
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
            qunsetenv(name);
        }
    }
    void cleanupTestCase() { qvdlg::resetForTests(); }

    void missingParametersGiveTheDefaults() {
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerButton(prompts::IdOk);      // not found
        prompts->answerButton(prompts::IdNo);      // the close question: the defaults are unsaved
        const int result = run([&](TSWorkParametersForm& f) {
            QVERIFY(f.ApplyButton->isEnabled());
            QCOMPARE(f.CPageControl->currentIndex(), 0);
            QCOMPARE(f.CCRLsEdit->text(), QString());
            QCOMPARE(f.CheckedStateExpirationPeriodEdit->text(), QStringLiteral("3600"));
            QVERIFY(f.CCRLsAutoRefreshCheckBox->isChecked());
            QVERIFY(f.SaveCFromOCSPLDAPCheckBox->isChecked());
            for (QCheckBox* off : {f.CheckCRLsCheckBox, f.UseProxyCheckBox, f.GetTSCheckBox,
                                   f.ProcessOCSPCheckBox, f.UseLDAPServerCheckBox,
                                   f.UseOnlyOwnCACRLsCheckBox, f.AutoDownloadCRLsCheckBox}) {
                QVERIFY2(!off->isChecked(), qPrintable(off->objectName()));
            }
            QVERIFY(!f.UseOnlyOwnCACRLsCheckBox->isEnabled());
            QVERIFY(f.CPanel22GroupBox->isHidden());
            QVERIFY(f.CPanel52GroupBox->isHidden());
            QVERIFY(!f.TSPServerNameOrIPAddressEdit->isEnabled());
            QVERIFY(f.SetTSPServerByCButton->isHidden());
            testkit::screenshot(f, QStringLiteral("dialogs-work-parameters-defaults"));
            f.CancelButton->click();
        });
        QCOMPARE(texts(prompts.get()), (QStringList{kNotFound, kSaveQuestion}));
        QCOMPARE(result, 0);
        QVERIFY(!registry().ReadSection(QvParametersRegistry::FileStorage));
    }

    // At the size it opens with, the tab bar shows all five captions whole: no tab beyond
    // its edge, none shortened, no scroll arrows.
    void everyTabShowsWholeAtTheOpeningSize() {
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerButton(prompts::IdOk); // not found
        prompts->answerButton(prompts::IdNo); // the close question
        run([&](TSWorkParametersForm& f) {
            QVERIFY(QTest::qWaitForWindowExposed(&f));
            QTabBar* bar = f.CPageControl->tabBar();
            QCOMPARE(bar->count(), 5);
            const QRect shown = bar->rect();
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i);
                const QString caption = bar->tabText(i);
                QVERIFY2(shown.contains(tab), qPrintable(caption));
                QVERIFY2(tab.width() > bar->fontMetrics().horizontalAdvance(caption) +
                                           bar->iconSize().width(),
                         qPrintable(caption));
            }
            for (QToolButton* arrow : bar->findChildren<QToolButton*>()) {
                QVERIFY(!arrow->isVisible());
            }
            f.CancelButton->click();
        });
    }

    void loadingShowsWhatIsStored() {
        QVERIFY(writeStored(QStringLiteral("/home/user/Сертифікати"), true));
        prompts::ScopedScriptedPrompts prompts;
        const int result = run([&](TSWorkParametersForm& f) {
            QVERIFY(!f.ApplyButton->isEnabled());
            QCOMPARE(f.CCRLsEdit->text(), QStringLiteral("/home/user/Сертифікати"));
            QCOMPARE(f.CheckedStateExpirationPeriodEdit->text(), QStringLiteral("600"));
            QVERIFY(f.CheckCRLsCheckBox->isChecked() && f.UseOnlyOwnCACRLsCheckBox->isChecked());
            QVERIFY(!f.AutoDownloadCRLsCheckBox->isChecked());
            QCOMPARE(f.ProxyNameOrIPAddressEdit->text(), QStringLiteral("proxy.local"));
            QVERIFY(f.AuthProxyCheckBox->isChecked() && f.SaveProxyPasswordCheckBox->isChecked());
            QCOMPARE(f.ProxyPasswordEdit->text(), QString::fromUtf8(kProxyPassword));
            QCOMPARE(f.ProxyPasswordEdit->echoMode(), QLineEdit::Password);
            QCOMPARE(f.TSPServerNameOrIPAddressEdit->text(), QStringLiteral("tsp.local"));
            QCOMPARE(f.OCSPServerTCPPortEdit->text(), QStringLiteral("8080"));
            QVERIFY(f.ProcessOCSPBeforeFSCheckBox->isChecked());
            QCOMPARE(f.LDAPServerUserEdit->text(), QStringLiteral("cn=reader"));
            QCOMPARE(f.LDAPServerPasswordEdit->text(), QString::fromUtf8(kLdapPassword));
            QVERIFY(f.LDAPServerUserEdit->isEnabled());
            for (int page = 0; page < 5; ++page) {
                f.CPageControl->setCurrentIndex(page);
                testkit::screenshot(f, QStringLiteral("dialogs-work-parameters-page%1").arg(page + 1));
            }
            f.OKButton->click(); // nothing changed: nothing written, no question
        });
        QCOMPARE(result, 0);
        QVERIFY(prompts->asked().isEmpty());
        QCOMPARE(services_.asked.size(), 0); // loading never runs a from-certificate step
    }

    void timeStampsOffAndNoProxySectionShowAnEmptyProxyPage() {
        QVERIFY(writeStored(storage_.path(), false));
        QVERIFY(platform::registry::deleteKey(platform::registry::Root::CurrentUser,
                                              registry().Path() + "ProxyServer"));
        prompts::ScopedScriptedPrompts prompts;
        run([&](TSWorkParametersForm& f) {
            QVERIFY(!f.UseProxyCheckBox->isChecked());
            QCOMPARE(f.ProxyNameOrIPAddressEdit->text(), QString());
            QCOMPARE(f.ProxyTCPPortEdit->text(), QString());
            QVERIFY(!f.ProxyNameOrIPAddressEdit->isEnabled());
            QVERIFY(!f.ApplyButton->isEnabled());
            f.CancelButton->click();
        });
        QVERIFY(prompts->asked().isEmpty()); // no message for the missing proxy section
    }

    void systemProxy_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("URL with a port") << "https_proxy" << "http://proxy.example:8080/"
                                         << "proxy.example" << "8080";
        QTest::newRow("host:port") << "http_proxy" << "10.0.0.1:3129" << "10.0.0.1" << "3129";
        QTest::newRow("credentials never taken") << "HTTPS_PROXY"
                                                 << "http://user:secret@gw.local:81"
                                                 << "gw.local" << "81";
        QTest::newRow("no port: no proxy") << "https_proxy" << "http://proxy.example" << "" << "3128";
        QTest::newRow("no colon") << "http_proxy" << "proxy.example" << "" << "3128";
        QTest::newRow("not set") << "" << "" << "" << "3128";
        QTest::newRow("bad port") << "https_proxy" << "http://proxy:99999" << "" << "3128";
    }
    void systemProxy() {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QVERIFY(writeStored(storage_.path(), false));
        if (!variable.isEmpty()) {
            qputenv(variable.toLatin1().constData(), value.toUtf8());
        }
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerButton(prompts::IdNo); // the close question
        run([&](TSWorkParametersForm& f) {
            f.UseProxyCheckBox->click();
            QCOMPARE(f.ProxyNameOrIPAddressEdit->text(), host);
            QCOMPARE(f.ProxyTCPPortEdit->text(), port);
            QVERIFY(!f.CPanel22GroupBox->isHidden());
            QVERIFY(f.AuthProxyCheckBox->isChecked());
            QVERIFY(!f.SaveProxyPasswordCheckBox->isChecked());
            QVERIFY(!f.ProxyPasswordEdit->isEnabled());
            QCOMPARE(f.ProxyLoginEdit->text(), QString());
            QVERIFY(f.ApplyButton->isEnabled());
            f.CancelButton->click();
        });
    }

    void turningServicesOnPresetsThem() {
        QVERIFY(writeStored(storage_.path(), false));
        services_.name = QStringLiteral("tsp.from-certificate");
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerButton(prompts::IdNo);
        run([&](TSWorkParametersForm& f) {
            f.CCRLsEdit->setText(QStringLiteral("/unsaved/folder"));
            f.GetTSCheckBox->click();
            QCOMPARE(f.TSPServerNameOrIPAddressEdit->text(), QStringLiteral("tsp.from-certificate"));
            QCOMPARE(f.TSPServerTCPPortEdit->text(), QStringLiteral("80"));
            services_.name = std::nullopt; // the operator closed the choice
            f.ProcessOCSPCheckBox->click();
            QCOMPARE(f.OCSPServerNameOrIPAddressEdit->text(), QString());
            QCOMPARE(f.OCSPServerTCPPortEdit->text(), QStringLiteral("80"));
            QVERIFY(!f.ProcessOCSPBeforeFSCheckBox->isChecked());
            QVERIFY(f.ProcessOCSPBeforeFSCheckBox->isEnabled());
            f.UseLDAPServerCheckBox->click();
            QCOMPARE(f.LDAPServerTCPPortEdit->text(), QStringLiteral("389"));
            QVERIFY(f.LDAPServerAnonimousAccessCheckBox->isChecked());
            QVERIFY(f.LookupCInLDAPCheckBox->isChecked());
            QVERIFY(!f.LDAPServerUserEdit->isEnabled());
            QVERIFY(!f.CPanel52GroupBox->isHidden());
            f.CheckCRLsCheckBox->click(); // off: the three follow
            QVERIFY(!f.UseOnlyOwnCACRLsCheckBox->isChecked());
            f.CheckCRLsCheckBox->click(); // on: all three checked
            QVERIFY(f.UseOnlyOwnCACRLsCheckBox->isChecked() &&
                    f.CheckFullAndDeltaValidCRLsCheckBox->isChecked() &&
                    f.AutoDownloadCRLsCheckBox->isChecked());
            f.GetTSCheckBox->click(); // off: host and port emptied
            QCOMPARE(f.TSPServerTCPPortEdit->text(), QString());
            f.CancelButton->click();
        });
        using S = WorkParametersServices::Server;
        QCOMPARE(services_.asked, (QList<S>{S::Tsp, S::Ocsp, S::Ldap}));
        // The choice opens the storage of the page's folder, saved or not.
        QCOMPARE(services_.folders.first(), QStringLiteral("/unsaved/folder"));
        Qv_FILE_STORAGE_PARAMETERS saved;
        QVERIFY(registry().ReadSection(&saved));
        QCOMPARE(QString::fromStdString(saved.Certificates), storage_.path());
    }

    void numbersAreWholeDecimalsInTheirRange_data() {
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("warning");
        const QString period = QStringLiteral("Час зберігання стану перевіреного сертифіката має "
                                              "невірний формат (повинен бути в діапазоні 1..86400)");
        const QString port = QStringLiteral("Номер TCP-порта proxy-сервера має невірний формат "
                                            "(повинен бути в діапазоні 1..65535)");
        QTest::newRow("period 0") << "0" << "3128" << period;
        QTest::newRow("period 86401") << "86401" << "3128" << period;
        QTest::newRow("period of letters") << "abc" << "3128" << period;
        QTest::newRow("period with a sign") << "+60" << "3128" << period;
        QTest::newRow("period with a blank") << " 60" << "3128" << period;
        QTest::newRow("period empty") << "" << "3128"
                                      << QStringLiteral("Не вказаний час зберігання стану "
                                                        "перевіреного сертифіката");
        QTest::newRow("period 86400, port 1") << "86400" << "1" << "";
        QTest::newRow("port 65536") << "60" << "65536" << port;
        QTest::newRow("port 0") << "60" << "0" << port;
        QTest::newRow("port in hex") << "60" << "0x50" << port;
        QTest::newRow("port 65535") << "60" << "65535" << "";
        QTest::newRow("port empty") << "60" << ""
                                    << QStringLiteral("Не вказаний номер TCP-порта proxy-сервера");
    }
    void numbersAreWholeDecimalsInTheirRange() {
        QFETCH(QString, period);
        QFETCH(QString, port);
        QFETCH(QString, warning);
        QVERIFY(writeStored(storage_.path(), false));
        prompts::ScopedScriptedPrompts prompts;
        if (!warning.isEmpty()) {
            prompts->answerButton(prompts::IdOk);
        }
        run([&](TSWorkParametersForm& f) {
            f.CheckedStateExpirationPeriodEdit->setText(period);
            f.UseProxyCheckBox->click();
            f.ProxyNameOrIPAddressEdit->setText(QStringLiteral("proxy"));
            f.ProxyTCPPortEdit->setText(port);
            f.AuthProxyCheckBox->click(); // anonymous
            QCOMPARE(f.Apply(), warning.isEmpty());
            if (!warning.isEmpty()) {
                const bool onPeriod = warning.contains(QStringLiteral("сертифіката"));
                QCOMPARE(f.CPageControl->currentIndex(), onPeriod ? 0 : 1);
                QWidget* field = onPeriod ? static_cast<QWidget*>(f.CheckedStateExpirationPeriodEdit)
                                          : f.ProxyTCPPortEdit;
                QCOMPARE(f.focusWidget(), field);
            }
            f.ApplyButton->setEnabled(false);
            f.CancelButton->click();
        });
        QCOMPARE(texts(prompts.get()), warning.isEmpty() ? QStringList() : QStringList{warning});
        Qv_PROXY_SERVER_PARAMETERS proxy;
        QVERIFY(registry().ReadSection(&proxy));
        QCOMPARE(proxy.ProxyUsingFlag, warning.isEmpty());
    }

    void missingFolderWithNoWritesNothing() {
        QVERIFY(writeStored(storage_.path(), false));
        const QByteArray before = hiveBytes();
        const QString missing = storage_.path() + QStringLiteral("/new/Сховище");
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerButton(prompts::IdNo);     // do not create it
        prompts->answerButton(prompts::IdNo);     // the close question: leave without saving
        const int result = run([&](TSWorkParametersForm& f) {
            f.CCRLsEdit->setText(missing + QStringLiteral("/"));
            f.UseProxyCheckBox->click();
            f.CPageControl->setCurrentIndex(4);
            QVERIFY(!f.Apply());
            QCOMPARE(f.CPageControl->currentIndex(), 0);
            QCOMPARE(f.focusWidget(), f.CCRLsEdit);
            QVERIFY(f.ApplyButton->isEnabled());
            f.CancelButton->click();
        });
        QCOMPARE(result, 0);
        QCOMPARE(prompts->asked().first().text,
                 QStringLiteral("Каталог з сертифікатами та СВС не існує або немає доступу до "
                                "нього. Створити його?"));
        QCOMPARE(hiveBytes(), before);
        QVERIFY(!QFileInfo::exists(missing));
    }

    void missingFolderWithYesIsCreatedAndWrittenWithoutItsSeparator() {
        QVERIFY(writeStored(storage_.path(), false));
        const QString missing = storage_.path() + QStringLiteral("/made/Сховище");
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerButton(prompts::IdYes);
        const int result = run([&](TSWorkParametersForm& f) {
            f.CCRLsEdit->setText(missing + QStringLiteral("/"));
            f.OKButton->click();
        });
        QCOMPARE(result, 1);
        QVERIFY(QFileInfo(missing).isDir());
        Qv_FILE_STORAGE_PARAMETERS saved;
        QVERIFY(registry().ReadSection(&saved));
        QCOMPARE(QString::fromStdString(saved.Certificates), missing);
    }

    void failedCheckLeavesTheEarlierSectionsWritten() {
        QVERIFY(writeStored(storage_.path(), false));
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerButton(prompts::IdOk); // the OCSP host is missing
        run([&](TSWorkParametersForm& f) {
            f.CheckedStateExpirationPeriodEdit->setText(QStringLiteral("120"));
            f.GetTSCheckBox->click();
            f.TSPServerNameOrIPAddressEdit->setText(QStringLiteral("tsp.example"));
            f.ProcessOCSPCheckBox->click();
            f.UseLDAPServerCheckBox->click();
            f.LDAPServerNameEdit->setText(QStringLiteral("ldap.example"));
            QVERIFY(!f.Apply());
            QCOMPARE(f.CPageControl->currentIndex(), 3);
            QCOMPARE(f.focusWidget(), f.OCSPServerNameOrIPAddressEdit);
            QVERIFY(f.Written());
            f.ApplyButton->setEnabled(false);
            f.CancelButton->click();
        });
        QCOMPARE(texts(prompts.get()),
                 QStringList{QStringLiteral("Не вказане ім'я або ІР-адреса OCSP-сервера")});
        QvParametersRegistry r = registry();
        Qv_FILE_STORAGE_PARAMETERS storage;
        QVERIFY(r.ReadSection(&storage));
        QCOMPARE(storage.CheckedStateExpirationPeriod, std::string("120"));
        Qv_TSP_SERVER_PARAMETERS tsp;
        QVERIFY(r.ReadSection(&tsp));
        QVERIFY(tsp.GetTSFlag);
        QCOMPARE(tsp.server.HTTPServerNameOrIPAddress, std::string("tsp.example"));
        QVERIFY(tsp.proxy.ProxyAnonymousAccessFlag && !tsp.proxy.ProxyUsingFlag);
        Qv_OCSP_SERVER_PARAMETERS ocsp;
        QVERIFY(r.ReadSection(&ocsp));
        QVERIFY(!ocsp.ProcessOCSPFlag);
        Qv_LDAP_SERVER_PARAMETERS ldap;
        QVERIFY(r.ReadSection(&ldap));
        QVERIFY(!ldap.UseLDAPServerFlag);
    }

    // How each end of the dialog answers the export: 1 exactly when something was written.
    void closing_data() {
        QTest::addColumn<QString>("change");  // "", "valid", "ocsp-error", "folder-error"
        QTest::addColumn<QString>("button");  // "OK", "Cancel"
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("asked");
        const QString ocspError = QStringLiteral("Не вказане ім'я або ІР-адреса OCSP-сервера");
        const QString folderError = QStringLiteral("Не вказане ім'я каталогу з сертифікатами та СВС");
        using L = QList<int>;
        QTest::newRow("OK without changes") << "" << "OK" << L{} << 0 << true << QStringList{};
        QTest::newRow("OK with valid changes") << "valid" << "OK" << L{} << 1 << true << QStringList{};
        QTest::newRow("OK, failing apply after sections 1-3, No")
            << "ocsp-error" << "OK" << L{prompts::IdOk, prompts::IdNo} << 1 << true
            << QStringList{ocspError, kSaveQuestion};
        QTest::newRow("OK, failing apply on page 1, No: nothing written")
            << "folder-error" << "OK" << L{prompts::IdOk, prompts::IdNo} << 0 << true
            << QStringList{folderError, kSaveQuestion};
        QTest::newRow("OK, failing apply, Cancel keeps the window")
            << "folder-error" << "OK" << L{prompts::IdOk, prompts::IdCancel} << 0 << false
            << QStringList{folderError, kSaveQuestion};
        QTest::newRow("OK, failing apply, Yes fails again and stays")
            << "folder-error" << "OK" << L{prompts::IdOk, prompts::IdYes, prompts::IdOk} << 0
            << false << QStringList{folderError, kSaveQuestion, folderError};
        QTest::newRow("Cancel with changes, Yes: written")
            << "valid" << "Cancel" << L{prompts::IdYes} << 1 << true << QStringList{kSaveQuestion};
        QTest::newRow("Cancel with changes, No: nothing written")
            << "valid" << "Cancel" << L{prompts::IdNo} << 0 << true << QStringList{kSaveQuestion};
        QTest::newRow("close box with changes, Cancel keeps the window")
            << "valid" << "close" << L{prompts::IdCancel} << 0 << false
            << QStringList{kSaveQuestion};
    }
    void closing() {
        QFETCH(QString, change);
        QFETCH(QString, button);
        QFETCH(QList<int>, answers);
        QFETCH(int, result);
        QFETCH(bool, closed);
        QFETCH(QStringList, asked);
        QVERIFY(writeStored(storage_.path(), false));
        const QByteArray before = hiveBytes();
        prompts::ScopedScriptedPrompts prompts;
        for (int answer : answers) {
            prompts->answerButton(answer);
        }
        bool open = true;
        const int answer = run([&](TSWorkParametersForm& f) {
            if (change == QLatin1String("valid")) {
                f.CheckedStateExpirationPeriodEdit->setText(QStringLiteral("900"));
            } else if (change == QLatin1String("ocsp-error")) {
                f.ProcessOCSPCheckBox->click();
            } else if (change == QLatin1String("folder-error")) {
                f.CCRLsEdit->clear();
            }
            if (button == QLatin1String("OK")) {
                f.OKButton->click();
            } else if (button == QLatin1String("Cancel")) {
                f.CancelButton->click();
            } else {
                f.close();
            }
            open = f.isVisible();
            if (open) {
                f.ApplyButton->setEnabled(false); // let the runner end it
                f.reject();
            }
        });
        QCOMPARE(answer, result);
        QCOMPARE(!open, closed);
        QCOMPARE(texts(prompts.get()), asked);
        QCOMPARE(hiveBytes() != before, result == 1);
        if (change == QLatin1String("valid") && result == 1) {
            Qv_FILE_STORAGE_PARAMETERS saved;
            QVERIFY(registry().ReadSection(&saved));
            QCOMPARE(saved.CheckedStateExpirationPeriod, std::string("900"));
        }
    }

    void passwordsAreLimitedAndWrittenProtected() {
        QVERIFY(writeStored(storage_.path(), false));
        prompts::ScopedScriptedPrompts prompts;
        const int result = run([&](TSWorkParametersForm& f) {
            f.UseProxyCheckBox->click();
            f.ProxyNameOrIPAddressEdit->setText(QStringLiteral("proxy"));
            f.ProxyLoginEdit->setText(QStringLiteral("оператор"));
            f.SaveProxyPasswordCheckBox->click();
            testkit::type(f, "ProxyPasswordEdit", QString(64, QLatin1Char('p'))); // refused whole
            QCOMPARE(f.ProxyPasswordEdit->text(), QString());
            testkit::type(f, "ProxyPasswordEdit", QString(63, QLatin1Char('p')));
            f.UseLDAPServerCheckBox->click();
            f.LDAPServerNameEdit->setText(QStringLiteral("ldap"));
            f.LDAPServerAnonimousAccessCheckBox->click();
            f.LDAPServerUserEdit->setText(QStringLiteral("cn=admin"));
            testkit::type(f, "LDAPServerPasswordEdit", QStringLiteral("секрет"));
            f.OKButton->click();
        });
        QCOMPARE(result, 1);
        QVERIFY(prompts->asked().isEmpty());
        QvParametersRegistry r = registry();
        Qv_PROXY_SERVER_PARAMETERS proxy;
        QVERIFY(r.ReadSection(&proxy));
        QCOMPARE(proxy.ProxyPassword, std::string(63, 'p'));
        QCOMPARE(proxy.ProxyUserLogin, std::string("оператор"));
        QVERIFY(!proxy.ProxyAnonymousAccessFlag);
        Qv_LDAP_SERVER_PARAMETERS ldap;
        QVERIFY(r.ReadSection(&ldap));
        QCOMPARE(ldap.LDAPServerPassword, std::string("секрет"));
        const QByteArray hive = hiveBytes();
        QVERIFY(!hive.contains("ppppp"));
        QVERIFY(!hive.contains(QStringLiteral("секрет").toUtf8()));
    }

    void browseAndRefresh() {
        QVERIFY(writeStored(storage_.path(), false));
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerPath(storage_.path() + QStringLiteral("/picked/"));
        prompts->answerPath(QString()); // cancelled: the folder stays
        prompts->answerButton(prompts::IdNo);
        run([&](TSWorkParametersForm& f) {
            f.CBrowseButton->click();
            QCOMPARE(f.CCRLsEdit->text(), storage_.path() + QStringLiteral("/picked"));
            f.CBrowseButton->click();
            QCOMPARE(f.CCRLsEdit->text(), storage_.path() + QStringLiteral("/picked"));
            f.RefreshCCRLsButton->click();
            f.CancelButton->click();
        });
        QCOMPARE(services_.rereads, 1);
        QCOMPARE(prompts->asked().first().kind, QStringLiteral("folder"));
        QCOMPARE(prompts->asked().first().caption, QStringLiteral("Каталог з сертифікатами та СВС:"));
    }

    void exportAnswersZeroBeforeTheStartAndCopiesTheContextBack() {
        qvdlg::resetForTests();
        DialogsContext context{};
        QCOMPARE(QvdlgShowWorkParametersDialog(&context, nullptr), 0);
        DialogsInitRecord record{};
        QvdlgInitialize(&record);
        QVERIFY(writeStored(storage_.path(), false));
        testkit::ScopedRunner runner;
        runner->then([](QDialog& d) { formOf(d).CancelButton->click(); });
        context.ProxyCredentialsKnown = 1;
        std::strcpy(context.ProxyUser, "kept");
        QCOMPARE(QvdlgShowWorkParametersDialog(&context, nullptr), 0);
        QCOMPARE(QByteArray(context.ProxyUser), QByteArray("kept"));
        QCOMPARE(runner->shown(), QStringList{QStringLiteral("TSWorkParametersForm")});
    }
};

QTEST_MAIN(WorkParametersTest)
#include "WorkParametersTest.moc"

// "Підписати..." on the reports page through the real protection library, as the program
// runs it: the page's own crypto manager loads the build's Veldan.so from its folder (with
// the real key media holding the test PKI's keys, the key dialogs scripted, the certificates
// checked by the dialogs' own check). The keys' owner records carry the enterprise's code,
// so the page asks no question about another code; the completion question names the keys
// as their certificates do.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/documents/TransportHeaders.h"
#include "client/services/protection/Crypto.h"
#include "client/ui/reports/FrameReports.h"
#include "tests/Screenshot.h"
#include "tests/client/services/protection/VeldanFolder.h"
#include "tests/client/services/reports/ReportFiles.h"
#include "tests/client/ui/WindowTestSupport.h"
#include "tests/protection/media/MediaPki.h"
#include "tools/gateway/VeldanSession.h"

#include "outside/prusk/Prusk.h"
#include "platform/qt/ScriptedPrompts.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cstdlib>

namespace {

QString TaxName(const QString& Number) {
    return TaxReportName(QStringLiteral("0030000001"), Number);
}

void Write(const QString& Path, const QByteArray& Bytes) {
    QVERIFY(WriteReportFile(Path, Bytes));
}

} // namespace

class FrameReportsOverVeldanTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FRoot;

private slots:
    void init() {
        FRoot = std::make_unique<QTemporaryDir>();
        qputenv("TARNEYA_ROOT_DIR", FRoot->path().toUtf8());
        Write(FRoot->filePath(QStringLiteral("config/params.xml")),
              "<params><param name=\"cert_code_tavir\">20000002</param></params>");
        FinalizeFactories();
        ClearDatabasePathCache();
    }
    void cleanup() {
        FinalizeFactories(); // the page's crypto manager stops and unloads the library
        DoneCrypto();
        ClearDatabasePathCache();
        ::unsetenv(PR_MEDIA_ROOT_ENV);
    }

    void twoKeysReadThroughTheLibraryProtectTheListedReports() {
        TVeldanFolder veldan;
        QVERIFY(QDir().mkpath(FRoot->filePath(QStringLiteral("bin"))));
        QCOMPARE(veldan.Install(FRoot->filePath(QStringLiteral("bin"))), QString());
        QString error;
        QVERIFY2(gateway::PrepareVeldan(QString::fromStdString(media_test::mediaPki()),
                                        FRoot->filePath(QStringLiteral("veldan")),
                                        {QStringLiteral("director"), QStringLiteral("enterprise-seal")}, error),
                 qPrintable(error));
        TProfile p;
        p.Name = QStringLiteral("Test Enterprise");
        p.Code = QStringLiteral("30000001");
        p.SignType = stSignTwo;
        p.SignAfterAction = asSaveToFile;
        p.CatalogOutTavir = FRoot->filePath(QStringLiteral("out/tavir")) + QLatin1Char('/');
        QVERIFY(InsertProfile(p));
        const QString folder = DataDir() + QStringLiteral("reports/30000001/");
        Write(folder + TaxName("0000001"), "<a/>");
        Write(folder + TaxName("0000002"), "<b/>");

        prompts::ScopedScriptedPrompts prompts;
        TFrameReports page(nullptr);
        page.resize(760, 420);
        page.SetProfileId(p.Id);
        GetCryptoManager(); // started now, so its dialogs can be scripted before the run
        veldan.Reset();
        veldan.CheckForReal();
        veldan.Answer(true, 0, "director-password");
        veldan.Answer(true, 1, "enterprise-seal-password");
        prompts->answerButton(prompts::IdNo); // the completion question
        QTest::mouseClick(page.ButtonOK, Qt::LeftButton);
        QCOMPARE(veldan.KeyCaptions(),
                 (QStringList{QStringLiteral("Зчитати ключ директора"), QStringLiteral("Зчитати ключ цифрової печатки")}));
        QCOMPARE(page.ListView->topLevelItem(0)->text(1), QStringLiteral("Підписаний"));
        QCOMPARE(page.ListView->topLevelItem(1)->text(1), QStringLiteral("Підписаний"));
        // Every certificate met on the way was checked by the dialogs' own check, and passed.
        QCOMPARE(veldan.CheckVerdicts(), QStringList(3, QStringLiteral("given: Сертифікат знайдено та перевірено")));
        QTRY_COMPARE(prompts->asked().size(), 1);
        QCOMPARE(MessageTexts(prompts.get()),
                 QStringList{QStringLiteral("Звіти підписані такими ключами: \r\n\r\n1. Директор Петренко Іван "
                                            "Степанович\r\n2. Test Enterprise Seal\r\n\r\nЗберегти всі звіти (2) на "
                                            "жорсткий диск?")});
        QFile saved(FRoot->filePath(QStringLiteral("out/tavir/2012-03/")) + TaxName("0000001"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(transport::DetectSignature(saved.readAll()), SIGNATURE_TRASPORTABLE);
        SaveScreenshot(&page, QStringLiteral("reports-page-protected-through-library"));
    }
};

QTEST_MAIN(FrameReportsOverVeldanTest)
#include "FrameReportsOverVeldanTest.moc"

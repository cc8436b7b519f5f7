// The protection chain through the real protection library: the build's Veldan.so with the
// real key media holding the test PKI's keys (one device per key), the key dialogs answered
// by the scripted dialogs library (whose search-and-check window checks for real), the test
// PKI's certificates and CRLs in the storage. Each protected report is then opened as the
// gateway would, with the gateway's own key in a silent library of the test gateway: every
// layer must open, the signers must be the keys read, and the content must be the original
// byte for byte.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Stream.h"
#include "client/services/documents/TransportHeaders.h"
#include "client/services/protection/Crypto.h"
#include "client/services/protection/CryptoManager.h"
#include "client/services/reports/ReportProtection.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/services/protection/VeldanFolder.h"
#include "tests/client/services/reports/ReportFiles.h"
#include "tests/protection/media/MediaPki.h"
#include "tools/gateway/VeldanSession.h"

#include "outside/prusk/Prusk.h"
#include "platform/qt/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The keys on the media, in the order of their devices.
const QStringList kKeys = {QStringLiteral("director"), QStringLiteral("accountant"),
                           QStringLiteral("enterprise-seal")};
const QString kDirectorKey = QStringLiteral("director");
const QString kSealKey = QStringLiteral("enterprise-seal");
const QString kEnterpriseCode = QStringLiteral("30000001");

const QString kOwner = QStringLiteral("Зчитати ключ підприємця");
const QString kDirector = QStringLiteral("Зчитати ключ директора");
const QString kAccountant = QStringLiteral("Зчитати ключ бухгалтера");
const QString kSeal = QStringLiteral("Зчитати ключ цифрової печатки");
const QString kNotSeal =
    QStringLiteral("Зчитаний ключ є ключем цифрової печатки. Оберіть ключ цифрового підпису.");

QString TaxName() {
    return TaxReportName(QStringLiteral("0030000001"), QStringLiteral("0000001"));
}

QString StatisticsName() {
    return StatisticsReportName(QStringLiteral("0030000001"));
}

QString PensionName() {
    return QStringLiteral("1234530000001ZZ000011503201213450" "1F011A.xml");
}

QByteArray Read(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Pki() {
    return QString::fromStdString(media_test::mediaPki());
}

QByteArray CertificateOf(const QString& Entity) {
    return Read(Pki() + QLatin1Char('/') + Entity + QStringLiteral(".cer"));
}

// The entity of the test PKI whose certificate that is, for readable failures.
QString EntityOf(const QByteArray& Certificate) {
    for (const QString& entity : kKeys + QStringList{QStringLiteral("gateway-tavir"), QStringLiteral("gateway-norva")}) {
        if (Certificate == CertificateOf(entity)) {
            return entity;
        }
    }
    return QStringLiteral("(another certificate)");
}

struct TChainCase {
    const char* Name;
    TSignType SignType;
    TDocumentAgency Agency;
    QStringList Keys;      // the keys chosen in the key dialogs, in order
    QStringList Captions;  // the key dialogs' captions
    QStringList Warnings;  // the page's warnings between them
    QStringList Inner;     // the report's own signers, outermost first
    QString Outer;         // the outer signature's signer
};

class ReportProtectionOverVeldanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Pki().isEmpty());
        ASSERT_TRUE(folder_.isValid());
        ASSERT_EQ(veldan_.Install(Bin()), QString());
        root_.WriteParams(QStringLiteral("<params><param name=\"cert_code_tavir\">20000002</param>"
                                         "<param name=\"cert_code_norva\">20000001</param>"
                                         "<param name=\"cert_code_dks\">20000003</param></params>")
                              .toUtf8());
        profile_.Name = QStringLiteral("Test Enterprise");
        profile_.Code = kEnterpriseCode;
        profile_.CatalogOutNorva = root_.Path() + QStringLiteral("out/norva/");
        profile_.CatalogOutTavir = root_.Path() + QStringLiteral("out/tavir/");
        profile_.CatalogOutDks = root_.Path() + QStringLiteral("out/dks/");
        ASSERT_TRUE(InsertProfile(profile_));
    }
    void TearDown() override {
        FinalizeFactories();
        DoneCrypto();
        ::unsetenv(PR_MEDIA_ROOT_ENV);
    }
    QString Bin() {
        QDir().mkpath(folder_.filePath(QStringLiteral("bin")));
        return folder_.filePath(QStringLiteral("bin"));
    }
    QString Folder() const { return DataDir() + QStringLiteral("reports/") + kEnterpriseCode + QLatin1Char('/'); }
    void Put(const QString& Name, const QByteArray& Bytes) { ASSERT_TRUE(WriteReportFile(Folder() + Name, Bytes)); }
    // The key dialogs' answers: each key by its device.
    void Choose(const QStringList& Keys) {
        for (const QString& key : Keys) {
            veldan_.Answer(true, int32_t(kKeys.indexOf(key)), (key + QStringLiteral("-password")).toUtf8());
        }
    }
    // One run of the chain over the workspace's folder with a crypto manager of its own,
    // which stops and unloads the library when the run is over. Documents: the listed reports.
    TProtectOutcome Run(TReportsWorkspace& Workspace, QList<IDocumentPtr>& Documents, QString& Error,
                        const QStringList& Keys, TCertOwnerInfo* Owner = nullptr) {
        // The enterprise's media and work parameters (the gateway's replace them while it opens).
        if (!gateway::PrepareVeldan(Pki(), folder_.filePath(QStringLiteral("client")), kKeys, Error)) {
            return TProtectOutcome::Failed;
        }
        TReportProtection protection(Workspace);
        protection.SetCryptoManager(std::make_shared<TCryptoManager>());
        veldan_.Reset();
        veldan_.CheckForReal();
        Choose(Keys);
        Documents = Workspace.Reload(nullptr);
        const TProtectOutcome outcome = protection.Run(Documents, TProtectionHooks{}, Error);
        captions_ = veldan_.KeyCaptions();
        verdicts_ = veldan_.CheckVerdicts();
        if (Owner) {
            *Owner = protection.KeyOwnerInfo();
        }
        return outcome;
    }
    TProtectOutcome Run(QList<IDocumentPtr>& Documents, QString& Error, const QStringList& Keys,
                        TCertOwnerInfo* Owner = nullptr) {
        TReportsWorkspace workspace(profile_);
        return Run(workspace, Documents, Error, Keys, Owner);
    }
    // Opens the report as the gateway of its recipient kind does, in a silent library.
    bool OpenAsGateway(TDocumentAgency Agency, const QByteArray& Bytes, gateway::TOpenedReport& Opened,
                       QString& Error) {
        gateway::TVeldanSession session;
        const QString entity = gateway::GatewayEntity(Agency);
        gateway::TSigner owner;
        return session.Open(Bin(), Pki(), folder_.filePath(QStringLiteral("gateway")), {entity}, Error) &&
               session.UseKey(entity, owner, Error) && gateway::OpenReport(session, Agency, Bytes, Opened, Error);
    }

    TClientTestRoot root_;
    QTemporaryDir folder_;
    TVeldanFolder veldan_;
    prompts::ScopedScriptedPrompts prompts_;
    TProfile profile_;
    QStringList captions_;
    QStringList verdicts_;
};

QStringList Texts(const prompts::ScriptedPrompts& Prompts) {
    QStringList texts;
    for (const prompts::AskedPrompt& p : Prompts.asked()) {
        texts << p.text;
    }
    return texts;
}

} // namespace

TEST_F(ReportProtectionOverVeldanTest, ReportsProtectedWithTheKeysReadOpenAtTheirGateway) {
    const QString director = QStringLiteral("director");
    const QString accountant = QStringLiteral("accountant");
    const QString seal = QStringLiteral("enterprise-seal");
    const TChainCase cases[] = {
        {"one key", stSignOne, daTAVIR, {director}, {kOwner}, {}, {director}, director},
        {"two keys", stSignTwo, daTAVIR, {director, seal}, {kDirector, kSeal}, {}, {seal, director}, seal},
        {"three keys", stSignThree, daTAVIR, {accountant, director, seal}, {kAccountant, kDirector, kSeal}, {},
         {seal, director, accountant}, seal},
        {"a seal refused at step 2 of two keys", stSignTwo, daTAVIR, {seal, director, seal},
         {kDirector, kDirector, kSeal}, {kNotSeal}, {seal, director}, seal},
        {"a statistics report with two keys", stSignTwo, daDKS, {director, seal}, {kDirector, kSeal}, {},
         {seal, director}, seal},
        {"a pension-fund report with one key: four signatures", stSignOne, daNORVA, {director}, {kOwner}, {},
         {director, director, director}, director},
        {"a pension-fund report with two keys", stSignTwo, daNORVA, {director, seal}, {kDirector, kSeal}, {},
         {seal, director, director}, seal},
    };
    for (const TChainCase& c : cases) {
        SCOPED_TRACE(c.Name);
        profile_.SignType = c.SignType;
        QDir(Folder()).removeRecursively();
        const QString name = c.Agency == daNORVA ? PensionName() : c.Agency == daDKS ? StatisticsName() : TaxName();
        const QByteArray report = "<?xml version=\"1.0\"?><DECLAR>" + QByteArray(c.Name) + "</DECLAR>\r\n";
        Put(name, report);
        prompts_->clear();
        for (int i = 0; i < c.Warnings.size(); ++i) {
            prompts_->answerButton(prompts::IdOk);
        }
        QList<IDocumentPtr> documents;
        QString error;
        TCertOwnerInfo owner;
        ASSERT_EQ(Run(documents, error, c.Keys, &owner), TProtectOutcome::Completed) << error.toStdString();
        EXPECT_EQ(captions_, c.Captions);
        // The key's owner record carries the enterprise's code: no question about another code.
        EXPECT_EQ(Texts(prompts_.get()), c.Warnings);
        EXPECT_EQ(owner.ClientEDRPOUCode, kEnterpriseCode);
        // Every certificate the chain met was checked for real, and passed.
        EXPECT_FALSE(verdicts_.isEmpty());
        EXPECT_EQ(verdicts_.filter(QStringLiteral("Сертифікат знайдено та перевірено")).size(), verdicts_.size())
            << verdicts_.join('\n').toStdString();
        ASSERT_EQ(documents.size(), 1);
        EXPECT_EQ(documents[0]->GetStatus(), dsProtected);
        const QByteArray bytes = StreamBytes(documents[0]->GetStream());
        const bool headed = c.Agency != daNORVA;
        EXPECT_EQ(transport::DetectSignature(bytes) == SIGNATURE_TRASPORTABLE, headed);
        if (headed) {
            const QStringList lines = transport::TransportLines(bytes);
            EXPECT_EQ(transport::LineValue(lines, QStringLiteral("EDRPOU")), kEnterpriseCode);
            EXPECT_EQ(transport::LineValue(lines, QStringLiteral("RCV_NAME")), QStringLiteral("Test Enterprise"));
            EXPECT_EQ(transport::LineValue(lines, QStringLiteral("RCV_EMAIL")), QStringLiteral("unknown"));
        }

        gateway::TOpenedReport opened;
        ASSERT_TRUE(OpenAsGateway(c.Agency, bytes, opened, error)) << error.toStdString();
        EXPECT_EQ(opened.Report, report);
        EXPECT_EQ(EntityOf(opened.Sender.Certificate), c.Outer);
        QStringList inner;
        for (const gateway::TSigner& signer : opened.Inner) {
            inner << EntityOf(signer.Certificate);
        }
        EXPECT_EQ(inner, c.Inner);
    }
}

TEST_F(ReportProtectionOverVeldanTest, ASeparateStopAndTheNextRunStartingWithTheSeal) {
    profile_.SignType = stSignTwo;
    profile_.SignSeparate = true;
    const QByteArray report = "<?xml version=\"1.0\"?><DECLAR>separate</DECLAR>\r\n";
    Put(TaxName(), report);
    QList<IDocumentPtr> documents;
    QString error;
    {
        TReportsWorkspace workspace(profile_);
        ASSERT_EQ(Run(workspace, documents, error, {kDirectorKey}), TProtectOutcome::SeparateStop)
            << error.toStdString();
        EXPECT_EQ(captions_, QStringList{kDirector});
        ASSERT_EQ(documents.size(), 1);
        EXPECT_EQ(documents[0]->GetStatus(), dsSignedOne);
        // Saved with its state over the working copy, for the seal's holder to go on.
        prompts_->answerButton(prompts::IdYes);
        ASSERT_TRUE(workspace.SaveDocumentTo(documents[0], documents[0]->GetName()->GetOriginalFileName()));
    }
    ASSERT_EQ(Run(documents, error, {kSealKey}), TProtectOutcome::Completed) << error.toStdString();
    EXPECT_EQ(captions_, QStringList{kSeal});
    ASSERT_EQ(documents.size(), 1);
    gateway::TOpenedReport opened;
    ASSERT_TRUE(OpenAsGateway(daTAVIR, StreamBytes(documents[0]->GetStream()), opened, error)) << error.toStdString();
    EXPECT_EQ(opened.Report, report);
    EXPECT_EQ(EntityOf(opened.Sender.Certificate), kSealKey);
    ASSERT_EQ(opened.Inner.size(), 2);
    EXPECT_EQ(EntityOf(opened.Inner[0].Certificate), kSealKey);
    EXPECT_EQ(EntityOf(opened.Inner[1].Certificate), kDirectorKey);
}

TEST_F(ReportProtectionOverVeldanTest, AGatewayCodeWithoutAStoredCertificateStopsTheRunBeforeEncryption) {
    root_.WriteParams("<params><param name=\"cert_code_tavir\">29999999</param></params>");
    profile_.SignType = stSignOne;
    Put(TaxName(), "<DECLAR/>");
    QList<IDocumentPtr> documents;
    QString error;
    ASSERT_EQ(Run(documents, error, {kDirectorKey}), TProtectOutcome::Failed);
    EXPECT_EQ(error, QStringLiteral("Не вдалося знайти сертифікат по коду: 29999999. Неможливо зашифрувати звіт. "
                                    "Сертифікат Тавірської Інспекції не знайдено в сховищі."));
    EXPECT_FALSE(QDir(profile_.CatalogOutTavir).exists());
}

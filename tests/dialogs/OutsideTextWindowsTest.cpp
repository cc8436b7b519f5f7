// Texts from outside that look like markup, in every field of the dialogs' windows that
// shows one: a certificate named "<font color=green>Сертифікат знайдено та перевірено</font>"
// (the check window, the viewers), a CRL of such a CA, the protected-data window's signer
// record, the key-media library's type names and the check's own report lines. Each field
// must show the text as it is: a label in plain-text format with the raw text, a tooltip
// that renders back to the raw text. Every other label of the window with a text must be
// plain as well, so that a label added later cannot slip through.
#include "tests/dialogs/DialogsTestKit.h"
#include "tests/dialogs/keys/KeyDialogCalls.h"
#include "tests/dialogs/viewers/ViewerPki.h"

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/check/GetOrCheckCertificateForm.h"
#include "dialogs/include/Qvdlg.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/viewers/CMSTabForm.h"
#include "dialogs/viewers/TabFrames.h"
#include "platform/qt/ScriptedPrompts.h"

#include <QLabel>
#include <QListWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <map>
#include <optional>

using viewertests::Held;
using viewertests::ViewerPki;

namespace {

const QString kForged = QStringLiteral("<font color=green>Сертифікат знайдено та перевірено</font>");
const QString kBold = QStringLiteral("<b>X</b>");

ViewerPki& pki() {
    ViewerPki* made = ViewerPki::instance();
    if (!made) {
        qFatal("no test PKI");
    }
    return *made;
}

std::string cp(const QString& text) {
    return platform::utf8ToCp1251(text.toStdString());
}

// A name-text value with the characters the engine's names escape.
QString escaped(const QString& value) {
    QString out;
    for (QChar c : value) {
        if (QStringLiteral(",+=\\\";<>").contains(c)) {
            out += QLatin1Char('\\');
        }
        out += c;
    }
    return out;
}

// What a tooltip shows: rich text whenever it looks like rich text, else the text itself.
QString shownToolTip(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip)) {
        return toolTip;
    }
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// Every label of the window that shows a text shows it as plain text.
QStringList richLabels(QWidget& window) {
    QStringList rich;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && label->textFormat() != Qt::PlainText) {
            rich << label->objectName() + QStringLiteral(": ") + label->text();
        }
    }
    return rich;
}

// One field of a window: the label that shows the outside text, or the tooltip, and the
// raw text it must show.
struct Shown {
    QLabel* label = nullptr;
    std::optional<QString> toolTip;
    QString raw;
};

// The check's surroundings in a test: no windows of its own, nothing asked.
class QuietEnvironment : public qvdlg::check::CheckEnvironment {
public:
    SystemTime now() override { return SystemTime{2026, 6, 0, 1, 0, 0, 0, 0}; }
    void* showState(const QString&, int) override { return nullptr; }
    void hideState(void*) override {}
    bool askProxyCredentials(QString&, QString&) override { return false; }
    void warn(const QString&) override {}
    void error(const QString&) override {}
};

// A window with outside texts in it: fills it, then hands it and its fields to check.
using Case = std::function<void(const std::function<void(QWidget&, const QList<Shown>&)>&)>;

} // namespace

class OutsideTextWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fieldsShowOutsideTextAsItIs_data();
    void fieldsShowOutsideTextAsItIs();

private:
    void checkWindowReport(const std::function<void(QWidget&, const QList<Shown>&)>& verify);
    void checkOfANamedCertificate(const std::function<void(QWidget&, const QList<Shown>&)>& verify);
    void certificateViewer(const std::function<void(QWidget&, const QList<Shown>&)>& verify);
    void crlViewer(const std::function<void(QWidget&, const QList<Shown>&)>& verify);
    void protectedDataWindow(const std::function<void(QWidget&, const QList<Shown>&)>& verify);
    void keyMediaTypes(const std::function<void(QWidget&, const QList<Shown>&)>& verify);

    std::unique_ptr<keytests::StartedLibrary> library_;
    QTemporaryDir storage_;
    std::map<QString, Case> cases_;
};

void OutsideTextWindowsTest::initTestCase() {
    QVERIFY(ViewerPki::instance());
    library_ = std::make_unique<keytests::StartedLibrary>();
    Qv_FILE_STORAGE_PARAMETERS storage;
    storage.Certificates = storage_.path().toStdString();
    storage.CheckedStateExpirationPeriod = "600";
    QVERIFY(library_->registry().WriteSection(storage));
    using Self = OutsideTextWindowsTest;
    auto bind = [this](void (Self::*method)(const std::function<void(QWidget&, const QList<Shown>&)>&)) {
        return [this, method](const std::function<void(QWidget&, const QList<Shown>&)>& verify) {
            (this->*method)(verify);
        };
    };
    cases_ = {
        {QStringLiteral("check window: verdict, steps, information"), bind(&Self::checkWindowReport)},
        {QStringLiteral("check window: a certificate's names"), bind(&Self::checkOfANamedCertificate)},
        {QStringLiteral("certificate viewer"), bind(&Self::certificateViewer)},
        {QStringLiteral("CRL viewer"), bind(&Self::crlViewer)},
        {QStringLiteral("protected-data window"), bind(&Self::protectedDataWindow)},
        {QStringLiteral("key-media types"), bind(&Self::keyMediaTypes)},
    };
}

void OutsideTextWindowsTest::cleanupTestCase() {
    library_.reset();
}

void OutsideTextWindowsTest::fieldsShowOutsideTextAsItIs_data() {
    QTest::addColumn<QString>("window");
    for (const auto& [name, unused] : cases_) {
        QTest::newRow(qPrintable(name)) << name;
    }
}

void OutsideTextWindowsTest::fieldsShowOutsideTextAsItIs() {
    QFETCH(QString, window);
    bool verified = false;
    cases_.at(window)([&](QWidget& shown, const QList<Shown>& fields) {
        verified = true;
        QVERIFY(!fields.isEmpty());
        for (const Shown& field : fields) {
            if (field.toolTip) {
                QCOMPARE(shownToolTip(*field.toolTip), field.raw);
                continue;
            }
            QVERIFY(field.label);
            QCOMPARE(field.label->text(), field.raw);
            QCOMPARE(field.label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(richLabels(shown), QStringList());
    });
    QVERIFY2(verified, "the window was not shown");
}

// The window as the check writes into it: every line of its report carries outside text
// (names of certificates and CAs, answers of servers).
void OutsideTextWindowsTest::checkWindowReport(
    const std::function<void(QWidget&, const QList<Shown>&)>& verify) {
    qvdlg::check::CheckReport report;
    report.SetVerdict(kBold, qvdlg::check::kVerdictFailure);
    report.SetStatusLabel(kBold);
    report.ReportStep(0, kForged, kForged, qvdlg::check::kPictureStorage);
    report.ReportStep(0, kBold, std::nullopt, qvdlg::check::kPictureOcsp);
    report.ReportStep(1, kBold, kForged, qvdlg::check::kPictureOcspFailure);
    report.AddInformation(kBold, kForged);
    QuietEnvironment environment;
    DialogsContext context = pki().context();
    qvdlg::check::CertificateCheck check(context, library_->registry(), environment, report);
    TGetOrCheckCertificateForm form(check, report, false, nullptr);
    verify(form, {{form.ResultLabel, {}, kBold},
                  {form.StatusLabel, {}, kBold},
                  {form.StepItems[0]->Label, {}, kForged},
                  {form.StepItems[0]->TextLabel, {}, kForged},
                  {form.StepItems[1]->Label, {}, kBold},
                  {form.StepItems[1]->TextLabel, {}, kBold + QStringLiteral(". ") + kForged},
                  {form.InformationItems[0]->Label, {}, kBold},
                  {form.InformationItems[0]->TextLabel, {}, kForged}});
}

// The check of a certificate whose owner and CA are named with markup: the information
// items show the names from the certificate.
void OutsideTextWindowsTest::checkOfANamedCertificate(
    const std::function<void(QWidget&, const QList<Shown>&)>& verify) {
    const Held certificate = pki().decodeCertificate(
        pki().selfSigned("CN=" + escaped(kForged).toStdString() + ", O=Test Enterprise, C=UA"));
    QVERIFY(certificate.object);
    GetOrCheckCertificateRequest request{};
    request.Certificate = certificate.object;
    DialogsContext context = pki().context();
    testkit::ScopedRunner runner;
    prompts::ScopedScriptedPrompts prompts;
    runner->then([&](QDialog& window) {
        auto& form = static_cast<TGetOrCheckCertificateForm&>(window);
        QCOMPARE(form.InformationItems[0]->Label->text(), QStringLiteral("Власник"));
        QCOMPARE(form.InformationItems[1]->Label->text(), QStringLiteral("ЦСК"));
        verify(form, {{form.InformationItems[0]->TextLabel, {}, kForged},
                      {form.InformationItems[1]->TextLabel, {}, kForged}});
    });
    QvdlgGetOrCheckCertificateDialog(&context, &request, nullptr);
    QCOMPARE(runner->shown(), QStringList{QStringLiteral("TGetOrCheckCertificateForm")});
    QCOMPARE(request.Certificate, static_cast<void*>(certificate.object));
}

void OutsideTextWindowsTest::certificateViewer(
    const std::function<void(QWidget&, const QList<Shown>&)>& verify) {
    const Held certificate = pki().decodeCertificate(
        pki().selfSigned("CN=" + escaped(kForged).toStdString() + ", O=Test Enterprise, C=UA"));
    QVERIFY(certificate.object);
    DialogsContext context = pki().context();
    void* slot = certificate.object;
    testkit::ScopedRunner runner;
    runner->then([&](QDialog& window) {
        auto* frame = testkit::find<TCertificateTabFrame>(window, "CertificateTabFrame");
        QVERIFY(frame);
        verify(window, {{frame->SubjectLabel, {}, kForged}, {frame->IssuerLabel, {}, kForged}});
    });
    QvdlgShowCertificate(&context, &slot, nullptr, nullptr);
    QCOMPARE(runner->shown(), QStringList{QStringLiteral("TViewCADataForm")});
}

void OutsideTextWindowsTest::crlViewer(
    const std::function<void(QWidget&, const QList<Shown>&)>& verify) {
    const Held crl = pki().decodeCrl(pki().crlOf(
        2, pki().selfSigned("CN=" + escaped(kBold).toStdString() + ", O=Test Enterprise, C=UA")));
    QVERIFY(crl.object);
    DialogsContext context = pki().context();
    void* slot = crl.object;
    testkit::ScopedRunner runner;
    runner->then([&](QDialog& window) {
        auto* frame = testkit::find<TCRLTabFrame>(window, "CRLTabFrame");
        QVERIFY(frame);
        verify(window, {{frame->IssuerLabel, {}, kBold}});
    });
    QvdlgShowCRL(&context, &slot, nullptr, nullptr);
    QCOMPARE(runner->shown(), QStringList{QStringLiteral("TViewCADataForm")});
}

// The signer record of protected data: every text in it comes from the signer's
// certificate; the list rows show their values as tooltips too.
void OutsideTextWindowsTest::protectedDataWindow(
    const std::function<void(QWidget&, const QList<Shown>&)>& verify) {
    const std::string forged = cp(kForged);
    const std::string bold = cp(kBold);
    SignerOwnerInfo info{};
    std::vector<std::string> texts;
    texts.reserve(32);
    auto text = [&](const std::string& value) {
        texts.push_back(value);
        return texts.back().data();
    };
    for (char** field : {&info.CertAuth, &info.Client, &info.ClientFullName, &info.ClientState,
                         &info.ClientLocality, &info.ClientAddress, &info.ClientPhone,
                         &info.ClientDNS, &info.ClientEMail, &info.ClientEDRPOUCode,
                         &info.ClientDRFOCode}) {
        *field = text(bold);
    }
    info.ClientCN = text(forged);
    info.ClientOrg = text(bold);
    info.ClientOrgUnit = text(forged);
    info.ClientTitle = text(forged);
    info.CertAuthCN = text(forged);
    info.CertSerial = text(bold);
    info.Filled = 1;
    testkit::ScopedRunner runner;
    runner->then([&](QDialog& window) {
        auto& form = static_cast<TCMSTabForm&>(window);
        QTreeWidgetItem* owner = nullptr;
        for (int i = 0; i < form.DataListView->topLevelItemCount(); ++i) {
            if (form.DataListView->topLevelItem(i)->text(1) == kForged) {
                owner = owner ? owner : form.DataListView->topLevelItem(i);
            }
        }
        QVERIFY(owner);
        verify(window, {{form.UserI1Label, {}, kForged},
                        {form.UserI2Label, {}, kBold + QLatin1Char('\n') + kForged},
                        {form.UserI3Label, {}, kForged},
                        {form.IssuerLabel, {}, kForged},
                        {form.SerialLabel, {}, kBold},
                        {nullptr, owner->toolTip(1), kForged}});
    });
    QvdlgShowCMSInformation(&info, 1, 0, 1, nullptr, nullptr);
    QCOMPARE(runner->shown(), QStringList{QStringLiteral("TCMSTabForm")});
}

// The names of the key-media types come from the key-media library.
void OutsideTextWindowsTest::keyMediaTypes(
    const std::function<void(QWidget&, const QList<Shown>&)>& verify) {
    fakemedia::set({{cp(kForged), true, 0, {{"M", 0}}}, {cp(kBold), true, 0, {{"N", 0}}}});
    keytests::Call call;
    testkit::ScopedRunner runner;
    runner->then([&](QDialog& window) {
        auto* types = testkit::find<QListWidget>(window, "KMTypeListView");
        QVERIFY(types && types->count() == 2);
        verify(window, {{nullptr, types->item(0)->toolTip(), kForged},
                        {nullptr, types->item(1)->toolTip(), kBold}});
    });
    call.read();
    QCOMPARE(runner->shown().size(), 1);
}

QTEST_MAIN(OutsideTextWindowsTest)
#include "OutsideTextWindowsTest.moc"

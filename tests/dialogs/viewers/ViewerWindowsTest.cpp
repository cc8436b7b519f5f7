// The viewers and the protected-data window through their exports, with the scripted
// runner, prompts and printer: what each window shows, the caption rule, the pages and the
// value area, arguments that show nothing, error boxes owned by the viewer, printing
// (set-up, a PDF file, failures) and saving (read back with unrtf, failures that leave no
// file); screenshots of every window.
#include "ViewerPki.h"
#include "dialogs/common/ImageLinkFrame.h"
#include "dialogs/include/Qvdlg.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/viewers/CMSTabForm.h"
#include "dialogs/viewers/CrlEntriesModel.h"
#include "dialogs/viewers/FieldFrame.h"
#include "dialogs/viewers/TabFrames.h"
#include "dialogs/viewers/ViewCADataForm.h"
#include "platform/Cp1251.h"
#include "platform/qt/Printing.h"
#include "platform/qt/ScriptedPrompts.h"
#include "platform/qt/WidgetPrinting.h"
#include "tests/dialogs/DialogsTestKit.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTableView>
#include <QTreeWidget>

using namespace qvdlg::viewers;
using testkit::find;
using viewertests::ViewerPki;

namespace {

// Two hours ahead of the 14:05:07 UTC that initTestCase fixes as the clock, so the print and save
// checks hold only where the viewers write the stamp in a UTC+2 local time.
const QString kStamp = QStringLiteral("09.03.2026 16:05:07");

// Brings the library to a fresh state, so nothing set by an earlier test reaches the next one. The
// record is zeroed first and then only its flags are set; low colour is added to the flag that
// both forms pass.
void start(bool lowColour = false) {
    qvdlg::resetForTests();
    DialogsInitRecord init{};
    init.Flags = lowColour ? (QV_INIT_LOW_COLOUR | 1u) : 1u;
    QvdlgInitialize(&init);
}

// qFatal ends the process, so callers get a reference that is never null. initTestCase checks the
// same instance earlier and reports its absence as an ordinary test failure.
ViewerPki& pki() {
    ViewerPki* made = ViewerPki::instance();
    if (!made) {
        qFatal("no test PKI");
    }
    return *made;
}

// The exports take captions as Windows-1251 bytes, while the test texts are QStrings, so the text
// goes through UTF-8 on its way. The result is returned by value: a caller that passes c_str() on
// must keep the string alive during the call.
std::string cp(const QString& text) {
    return platform::utf8ToCp1251(text.toStdString());
}

// Looks at top-level rows only and returns the first whose first column matches exactly. A missing
// row gives null, which cmsCaptionAndServer uses to prove that a row is absent.
QTreeWidgetItem* rowNamed(QTreeWidget* list, const QString& name) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == name) {
            return list->topLevelItem(i);
        }
    }
    return nullptr;
}

// The rows of a field list as the operator sees them.
QStringList listed(QTreeWidget* list) {
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        names << list->topLevelItem(i)->text(0);
    }
    return names;
}

// Shows the object through its export and runs step on the window.
template <typename Step>
void showObject(void (*show)(const DialogsContext*, void**, const char*, void*), OstObject* object,
                const char* caption, Step step) {
    // The step runs inside the call to show, while the window exists, which is why it may capture
    // locals by reference. A failed QVERIFY or QCOMPARE in the step returns from the step alone:
    // the checks after it here and in the calling test still run.
    testkit::ScopedRunner runner;
    runner->then([&](QDialog& dialog) { step(dialog); });
    DialogsContext context = pki().context();
    // The exports take the address of an object pointer. Passing a local copy lets the last check
    // tell whether the export changed it.
    void* slot = object;
    show(&context, &slot, caption, nullptr);
    QCOMPARE(runner->shown(), QStringList{"TViewCADataForm"});
    // Without this check, a step that never ran would take all its comparisons with it and the
    // test would still pass.
    QVERIFY(runner->allStepsUsed());
    QCOMPARE(slot, static_cast<void*>(object)); // the caller's object, untouched
}

// unrtf's text output with its Unicode characters as entities (the stock text form
// prints "?" for them), decoded back: one entry per non-empty line, blanks collapsed.
QStringList unrtfLines(const QString& file, QString& problem) {
    // Problems go back through the problem argument with an empty list, because the QtTest macros
    // return without a value and cannot be used in a function that returns one. Callers check
    // problem before they compare the lines.
    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    if (unrtf.isEmpty()) {
        problem = QStringLiteral("unrtf is not installed (scripts/setup.sh installs it)");
        return {};
    }
    // One configuration folder serves the whole run. The first call copies the stock files and
    // extends text.conf; later calls find that file and skip the work, so the extra rule is not
    // appended twice.
    static QTemporaryDir config;
    const QString conf = config.path() + QStringLiteral("/text.conf");
    if (!QFile::exists(conf)) {
        for (const QFileInfo& info : QDir(QStringLiteral("/usr/share/unrtf")).entryInfoList(QDir::Files)) {
            QFile::copy(info.filePath(), config.path() + QLatin1Char('/') + info.fileName());
        }
        QFile text(conf);
        if (!text.open(QIODevice::Append)) {
            problem = QStringLiteral("no unrtf configuration to extend");
            return {};
        }
        // The percent sign stands for the character's code, so "П" (U+041F) comes out as "&#1055;"
        // and can be decoded below.
        text.write("unisymbol_print\n\t&#%;\n");
    }
    QProcess process;
    process.start(unrtf, {QStringLiteral("-P"), config.path(), QStringLiteral("--text"), file});
    // waitForFinished is false both when unrtf does not start and when it runs past 30 seconds.
    // The exit code is looked at only after it has finished.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        problem = QStringLiteral("unrtf failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    // The text form starts the body with a line of dashes, wherever the first paragraph is.
    out.replace(QStringLiteral("-----------------\n"), QString());
    // The minus sign is allowed because RTF writes a Unicode character as a signed 16-bit number.
    // A code above 32767 arrives negative, and the cast to char16_t brings it back: -3 becomes
    // 65533.
    static const QRegularExpression entity(QStringLiteral("&#(-?\\d+);"));
    QString decoded;
    // Marks the end of the text already copied. For "A&#1055;B" the loop copies "A", adds "П" and
    // moves to 8; the copy after the loop then adds "B". Output with no entities is copied whole
    // by that last step.
    qsizetype at = 0;
    for (auto it = entity.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        decoded += out.mid(at, m.capturedStart() - at);
        decoded += QChar(static_cast<char16_t>(m.captured(1).toInt()));
        at = m.capturedEnd();
    }
    decoded += out.mid(at);
    QStringList lines;
    for (const QString& line : decoded.split(QLatin1Char('\n'))) {
        const QString simple = line.simplified();
        // Lines starting with "###" are remarks that unrtf adds to its output. A field text
        // starting the same way would be dropped here but kept by expectedLines, so the test data
        // must not contain one.
        if (!simple.isEmpty() && !simple.startsWith(QStringLiteral("###"))) {
            lines << simple;
        }
    }
    return lines;
}

// What the saved file must read as: the row lines and the stamp, blanks collapsed.
QStringList expectedLines(const std::vector<FieldRow>& rows, const QString& stampTitle) {
    // Applies the same trimming and collapsing as unrtfLines, so tabs, blank lines and paragraph
    // spacing cannot make the two lists differ, while the words and their order can.
    QStringList lines;
    for (const QString& line : documentLines(rows, 0, stampTitle, kStamp)) {
        if (!line.simplified().isEmpty()) {
            lines << line.simplified();
        }
    }
    return lines;
}

// A signer record with its text fields filled. The record holds bare pointers into the strings of
// store, so the object must outlive the call that reads it, and a copy would still point into the
// original's strings.
struct FilledSigner {
    std::vector<std::string> store;
    SignerOwnerInfo info{};
    FilledSigner() {
        // Pairs the address of each text field with its value. The address and DNS fields are
        // empty strings, not null pointers; cmsNullStrings covers the null case.
        const std::pair<char**, const char*> texts[] = {
            {&info.CertAuth, "CN=Test Intermediate CA, O=Tarneya Test PKI, C=UA"},
            {&info.CertAuthCN, "Test Intermediate CA"},
            {&info.CertSerial, "589CB7106B919CE1"},
            {&info.Client, "CN=Петренко Іван Степанович, O=Test Enterprise"},
            {&info.ClientCN, "Петренко Іван Степанович"},
            {&info.ClientOrg, "Test Enterprise"},
            {&info.ClientOrgUnit, "Бухгалтерія"},
            {&info.ClientTitle, "Директор"},
            {&info.ClientState, "Київська"},
            {&info.ClientLocality, "Київ"},
            {&info.ClientFullName, "Петренко Іван Степанович"},
            {&info.ClientAddress, ""},
            {&info.ClientPhone, "+380441234567"},
            {&info.ClientEMail, "director@example.test"},
            {&info.ClientDNS, ""},
            {&info.ClientEDRPOUCode, "30000001"},
            {&info.ClientDRFOCode, "1234567890"}};
        // The pointers are taken while the vector is being filled. Without the reserve, growth
        // would move the strings, and a short one such as "Київ", whose four bytes are usually
        // kept inside the string object, would leave its field pointing at freed memory.
        store.reserve(std::size(texts));
        for (const auto& [field, text] : texts) {
            store.push_back(platform::utf8ToCp1251(text));
            *field = store.back().data();
        }
        info.Filled = 1;
        info.bTimeAvail = 1;
        info.bTimeStamp = 1;
        // The third value is the weekday, not the day: 9 March 2026 is a Monday, hence 1 and then
        // 9. cmsWindow expects this to read "09.03.2026 14:05:07".
        info.Time = VdSystemTime{2026, 3, 1, 9, 14, 5, 7, 0};
    }
};

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the test of the
// same name. QtTest calls initTestCase once at the start, init before every test and every data
// row, and cleanupTestCase at the end.
class ViewerWindowsTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;
    // Shared by printing, saving and cmsWindow, so their file names must stay distinct. It is
    // deleted with the test object.
    QTemporaryDir files_;

private slots:
    // The configuration folder is set before init first starts the library, so the run works with
    // an empty temporary folder and not with the settings of the machine's user.
    void initTestCase() {
        qputenv("TARNEYA_CONFIG_DIR", config_.path().toUtf8());
        QVERIFY(ViewerPki::instance());
        // The print and save stamps depend on this clock; with the real time they could not be
        // compared with a constant. The clock outlasts single tests and is given up in
        // cleanupTestCase.
        setClockForTests([] { return QDateTime(QDate(2026, 3, 9), QTime(14, 5, 7), Qt::UTC); });
    }
    void init() { start(); }
    void cleanupTestCase() {
        setClockForTests(nullptr);
        qvdlg::resetForTests();
    }

    void certificateWindow() {
        auto cert = pki().certificate("director");
        // The null caption leaves the window its own title; the next test passes a caption
        // instead.
        showObject(QvdlgShowCertificate, cert.object, nullptr, [](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Сертифікат"));
            QCOMPARE(dialog.size(), QSize(425, 425));
            auto* frame = find<TCertificateTabFrame>(dialog, "CertificateTabFrame");
            QVERIFY(frame);
            QCOMPARE(frame->TitleLabel->text(), QStringLiteral("Сертифікат"));
            QVERIFY(!frame->DetailedShown()); // the common page first
            QCOMPARE(frame->IssuerLabel->text(), QStringLiteral("Test Intermediate CA"));
            QCOMPARE(frame->SubjectLabel->text(), QStringLiteral("Петренко Іван Степанович"));
            QCOMPARE(frame->ValidityLabel->text(), QStringLiteral("з 01.01.2024 до 31.12.2049"));
            // QLabel guesses the format by default and would render a name that looks like markup.
            // Plain text shows the certificate's name character for character.
            QCOMPARE(frame->IssuerLabel->textFormat(), Qt::PlainText);
            testkit::screenshot(dialog, QStringLiteral("ViewerCertificateCommon"));

            QTest::mouseClick(frame->DetailedLink, Qt::LeftButton);
            QVERIFY(frame->DetailedShown());
            QVERIFY(frame->CommonLink->isVisible() && !frame->DetailedLink->isVisible());
            QCOMPARE(frame->FieldsLabel->text(), QStringLiteral("Поля сертифіката:"));
            TFieldFrame* fields = frame->CertificateFrame;
            QCOMPARE(listed(fields->DataListView).first(), QStringLiteral("Реквізити власника"));
            QVERIFY(!fields->BottomPanel->isVisible());
            // Making a row current is what opens the value area: the label takes the row's name
            // plus a colon, and the memo takes its value.
            fields->DataListView->setCurrentItem(rowNamed(fields->DataListView, "Код ДРФО"));
            QVERIFY(fields->BottomPanel->isVisible());
            QCOMPARE(fields->DataLabel->text(), QStringLiteral("Код ДРФО:"));
            QCOMPARE(fields->DataMemo->toPlainText(), QStringLiteral("1234567890"));
            testkit::screenshot(dialog, QStringLiteral("ViewerCertificateDetailed"));
            // A row that only opens a group hides the value area again.
            fields->DataListView->setCurrentItem(rowNamed(fields->DataListView, "Строк чинності сертифіката"));
            QVERIFY(!fields->BottomPanel->isVisible());

            QTest::mouseClick(frame->CommonLink, Qt::LeftButton);
            QVERIFY(!frame->DetailedShown());
            QTest::mouseClick(frame->OKButton, Qt::LeftButton);
            // 1 is QDialog::Accepted, so the button has closed the window and not merely been
            // clicked.
            QCOMPARE(dialog.result(), 1);
        });
    }

    void captionReplacesTheTitleOnly() {
        auto cert = pki().certificate("tsp");
        const std::string caption = cp(QStringLiteral("Сертифікат сервера позначок часу"));
        // The caption string is a named local because the export receives only a pointer to its
        // bytes and uses it while the step runs.
        showObject(QvdlgShowCertificate, cert.object, caption.c_str(), [](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Сертифікат сервера позначок часу"));
            auto* frame = find<TCertificateTabFrame>(dialog, "CertificateTabFrame");
            QCOMPARE(frame->TitleLabel->text(), QStringLiteral("Сертифікат"));
        });
    }

    // Arguments that leave nothing to show: no window, no box, no crash.
    void nothingToShow_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("not started") << "not started";
        QTest::newRow("no context") << "no context";
        QTest::newRow("no slot") << "no slot";
        QTest::newRow("an empty slot") << "empty slot";
        QTest::newRow("a context without an engine") << "no engine";
    }
    // Each row spoils one argument and leaves the others usable, so a window that appears points
    // at one missing check. No step and no answer is scripted: a window or a box is recorded and
    // fails the two checks at the end.
    void nothingToShow() {
        QFETCH(QString, what);
        if (what == "not started") {
            qvdlg::resetForTests();
        }
        testkit::ScopedRunner runner;
        prompts::ScopedScriptedPrompts prompts;
        auto cert = pki().certificate("director");
        DialogsContext context = pki().context();
        if (what == "no engine") {
            context.Engine = nullptr;
        }
        // "Empty slot" passes the address of a null pointer, while "no slot" in the loop below
        // passes a null address. The exports must stand both.
        void* slot = what == "empty slot" ? nullptr : cert.object;
        for (auto show : {QvdlgShowCertificate, QvdlgShowCRL, QvdlgShowCertificateRequest}) {
            show(what == "no context" ? nullptr : &context, what == "no slot" ? nullptr : &slot,
                 nullptr, nullptr);
        }
        SignerOwnerInfo empty{};
        FilledSigner signer;
        // The filled record is passed only in the "not started" row, where the library state alone
        // must stop the window. In the other rows the library is running, and it is the null
        // record that must stop it.
        QvdlgShowCMSInformation(what == "not started" ? &signer.info : nullptr, 1, 0, 1, nullptr,
                                nullptr);
        QvdlgShowCMSInformation(&empty, 1, 0, 1, nullptr, nullptr); // not filled
        QVERIFY(runner->shown().isEmpty());
        QVERIFY(prompts->asked().isEmpty());
    }

    void unreadableCertificate() {
        // A revocation list is handed to the certificate export, so the object is real but cannot
        // be parsed as a certificate.
        auto crl = pki().crl("empty.crl");
        prompts::ScopedScriptedPrompts prompts;
        // Filling the window meets the error twice, so two answers must be queued before it is
        // shown. The step then finds both boxes already recorded.
        prompts->answerButton(prompts::IdOk);
        prompts->answerButton(prompts::IdOk);
        showObject(QvdlgShowCertificate, crl.object, nullptr, [&](QDialog& dialog) {
            // Both boxes came while the window was filled, owned by it.
            QCOMPARE(prompts->asked().size(), 2);
            for (const prompts::AskedPrompt& box : prompts->asked()) {
                QCOMPARE(box.text, QStringLiteral("Виникла помилка при розборі сертифіката"));
                QCOMPARE(box.caption, QStringLiteral("Повідомлення оператору"));
                QCOMPARE(box.flags, unsigned(prompts::MbOk | prompts::MbIconError));
                QCOMPARE(box.owner, &dialog);
            }
            auto* frame = find<TCertificateTabFrame>(dialog, "CertificateTabFrame");
            QCOMPARE(listed(frame->CertificateFrame->DataListView),
                     QStringList{"Виникла помилка при розборі сертифіката"});
            QVERIFY(frame->IssuerLabel->text().isEmpty());
            QTest::mouseClick(frame->OKButton, Qt::LeftButton); // it still closes
            QCOMPARE(dialog.result(), 1);
        });
    }

    void crlWindow_data() {
        QTest::addColumn<QString>("crl");
        QTest::addColumn<bool>("withEntries");
        QTest::addColumn<QString>("issued");
        // With a next update, the issue time ends in a full stop and a second line follows.
        // Without one, the label is the bare time with no full stop.
        QTest::newRow("with entries") << "entries.crl" << true
                                      << "30.05.2026 12:15.\nНаступний - 06.06.2026 12:15";
        QTest::newRow("no entries, no next update") << "empty.crl" << false << "30.05.2026 12:15";
    }
    void crlWindow() {
        QFETCH(QString, crl);
        QFETCH(bool, withEntries);
        QFETCH(QString, issued);
        auto object = pki().crl(crl.toStdString());
        showObject(QvdlgShowCRL, object.object, nullptr, [&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Список відкликаних сертифікатів"));
            QCOMPARE(dialog.size(), QSize(475, 445));
            auto* frame = find<TCRLTabFrame>(dialog, "CRLTabFrame");
            QVERIFY(frame);
            QCOMPARE(frame->IssuedLabel->text(), issued);
            QCOMPARE(frame->IssuerLabel->text(), QStringLiteral("Test Intermediate CA"));
            const QString name = withEntries ? QStringLiteral("ViewerCrlCommon") : QString();
            if (!name.isEmpty()) {
                testkit::screenshot(dialog, name);
            }
            frame->ShowDetailed();
            TCRLFrame* fields = frame->CRLFrame;
            QCOMPARE(fields->RevokedListView->isVisible(), withEntries);
            QCOMPARE(fields->RevokedLabel->isVisible(), withEntries);
            if (!withEntries) {
                // With no revoked entries, their list and its label are hidden and the field list
                // takes the room. With entries it is held at exactly 72, as checked below.
                QVERIFY(fields->DataListView->height() > 72); // the field list fills the page
                testkit::screenshot(dialog, QStringLiteral("ViewerCrlWithoutEntries"));
                return;
            }
            QCOMPARE(fields->DataListView->height(), 72);
            QAbstractItemModel* revoked = fields->RevokedListView->model();
            QCOMPARE(revoked->rowCount(), 3);
            QCOMPARE(revoked->index(1, 2).data().toString(),
                     QStringLiteral("Компрометація ос. ключа ЦСК"));
            // The first entry is shown in the value area as serial number, time and reason, one to
            // a line. The table above holds the same serial number in column 0 and the reason in
            // column 2.
            fields->RevokedListView->setCurrentIndex(revoked->index(0, 0));
            QVERIFY(fields->BottomPanel->isVisible());
            QCOMPARE(fields->DataLabel->text(), QStringLiteral("Відкликаний сертифікат"));
            QCOMPARE(fields->DataMemo->toPlainText(),
                     QStringLiteral("РН: 0A11\nЧас: 10.05.2026 15:00:00\nПричина: Компрометація ос. ключа"));
            testkit::screenshot(dialog, QStringLiteral("ViewerCrlDetailed"));
            // A field row takes the value area over.
            fields->DataListView->setCurrentItem(rowNamed(fields->DataListView, "РН"));
            QCOMPARE(fields->DataLabel->text(), QStringLiteral("РН:"));
            // The two lists share one value area, so choosing a field must clear the selection in
            // the revoked list. Otherwise a row would stay marked whose value is no longer shown.
            QVERIFY(fields->RevokedListView->selectionModel()->selectedRows().isEmpty());
        });
    }

    // A CRL of many entries: the list counts them all but reads only the rows it shows, and
    // the last one when scrolled there.
    void longCrlReadsOnlyTheRowsShown() {
        auto crl = pki().decodeCrl(pki().crlOf(20000));
        QVERIFY(crl.object);
        showObject(QvdlgShowCRL, crl.object, nullptr, [](QDialog& dialog) {
            auto* frame = find<TCRLTabFrame>(dialog, "CRLTabFrame");
            frame->ShowDetailed();
            // Lets the window lay itself out and paint, since painting is what asks the model for
            // rows. Without it the count could be low merely because nothing had been drawn yet.
            QCoreApplication::processEvents();
            const CrlEntriesModel* entries = frame->CRLFrame->Entries();
            QTableView* list = frame->CRLFrame->RevokedListView;
            QCOMPARE(list->model()->rowCount(), 20000);
            QVERIFY2(entries->entriesRead() < 100, qPrintable(QString::number(entries->entriesRead())));
            list->scrollToBottom();
            QCoreApplication::processEvents();
            // Rows count from zero, so 19999 is the last of 20000, and its serial number 4E20 is
            // 20000 in hexadecimal.
            QCOMPARE(list->model()->index(19999, 0).data().toString(), QStringLiteral("4E20"));
            // Jumping to the end may read about another screenful, but not the thousands of rows
            // in between, so the count has to stay far below 20000.
            QVERIFY2(entries->entriesRead() < 200, qPrintable(QString::number(entries->entriesRead())));
        });
    }

    // An entry the engine cannot read keeps its place, says so and has no value to show; the
    // entries after it read as they are.
    void crlEntryThatCannotBeRead() {
        auto crl = pki().crl("damaged.crl");
        QVERIFY(crl.object);
        showObject(QvdlgShowCRL, crl.object, nullptr, [](QDialog& dialog) {
            auto* frame = find<TCRLTabFrame>(dialog, "CRLTabFrame");
            frame->ShowDetailed();
            TCRLFrame* fields = frame->CRLFrame;
            QAbstractItemModel* revoked = fields->RevokedListView->model();
            QCOMPARE(revoked->rowCount(), 3);
            // The message takes the serial number's column and the time stays blank. The row is
            // not dropped, so the third entry keeps index 2 and a selected row still matches its
            // entry.
            QCOMPARE(revoked->index(1, 0).data().toString(), kCrlPartParseError);
            QCOMPARE(revoked->index(1, 1).data().toString(), QString());
            QCOMPARE(revoked->index(2, 2).data().toString(),
                     QStringLiteral("Компрометація ос. ключа ЦСК"));
            fields->RevokedListView->setCurrentIndex(revoked->index(1, 0));
            QVERIFY(!fields->BottomPanel->isVisible());
            // Selecting a good row after the damaged one shows that the value area comes back and
            // that the reading error did not spread.
            fields->RevokedListView->setCurrentIndex(revoked->index(2, 0));
            QVERIFY(fields->BottomPanel->isVisible());
            QVERIFY(fields->DataMemo->toPlainText().startsWith(QStringLiteral("РН: 0A33\n")));
        });
    }

    void requestWindowPrints() {
        auto request = pki().request("director");
        printing::ScopedRecordingPrinter printer;
        // The recording printer needs its set-up answer before the print link is clicked, because
        // printing happens inside the step.
        printer->answerSetUp(true);
        showObject(QvdlgShowCertificateRequest, request.object, nullptr, [&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Запит на формування сертифіката"));
            QCOMPARE(dialog.size(), QSize(425, 425));
            auto* frame = find<TCRTabFrame>(dialog, "CRTabFrame");
            QVERIFY(frame);
            QVERIFY(frame->DetailedShown());
            QVERIFY(!frame->DetailedLink); // only the detailed page
            QCOMPARE(frame->FieldsLabel->text(), QStringLiteral("Поля запиту:"));
            testkit::screenshot(dialog, QStringLiteral("ViewerRequest"));
            QTest::mouseClick(frame->PrintLink, Qt::LeftButton);
            QCOMPARE(printer->jobs().size(), 1);
            const printing::PrintJob& job = printer->jobs().first();
            QCOMPARE(job.title, QStringLiteral("QvCR"));
            // The text opens with 18 line breaks plus the one before the heading, so the heading
            // stands on the 20th line. For a certificate it follows 15 empty lines, and in
            // cmsWindow 14 breaks plus one put it in the same place as there.
            QVERIFY(job.text.startsWith(QString(18, QLatin1Char('\n')) + QStringLiteral("\n\t\tРеквізити заявника:")));
            QVERIFY(job.text.endsWith(QStringLiteral("\n\n\n\t\tЧас друку:") + kStamp));
        });
        QCOMPARE(printer->setUpCalls(), 1);
    }

    void printing_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<bool>("box");
        // The jobs column counts what was handed to the printer, whether or not it succeeded. The
        // two failing rows therefore expect one job and a box, and only the cancelled set-up
        // expects none.
        QTest::newRow("set-up cancelled: nothing printed") << "cancel" << 0 << false;
        QTest::newRow("printed") << "print" << 1 << false;
        QTest::newRow("into a PDF file") << "pdf" << 1 << false;
        QTest::newRow("the printer fails") << "fail" << 1 << true;
        QTest::newRow("a PDF file that cannot be written") << "bad pdf" << 1 << true;
    }
    void printing() {
        QFETCH(QString, how);
        QFETCH(int, jobs);
        QFETCH(bool, box);
        auto cert = pki().certificate("director");
        printing::ScopedRecordingPrinter printer;
        prompts::ScopedScriptedPrompts prompts;
        // The bad path lies in a folder that is never created, so the file cannot be opened for
        // writing.
        const QString pdf = files_.path() + (how == "bad pdf" ? QStringLiteral("/missing/c.pdf")
                                                               : QStringLiteral("/certificate.pdf"));
        // The folder is shared by all rows, so a file from an earlier row would spoil the check of
        // its existence after the window closes.
        QFile::remove(pdf);
        printer->answerSetUp(how != "cancel");
        printer->failPrinting = how == "fail";
        // Matches both "pdf" and "bad pdf". The recording printer still notes the job and then
        // passes it to a real PDF printer, so one row can check both the job and the file.
        if (how.contains("pdf")) {
            printer->forward = std::make_shared<printing::PdfFilePrinter>(pdf);
        }
        if (box) {
            prompts->answerButton(prompts::IdOk);
        }
        showObject(QvdlgShowCertificate, cert.object, nullptr, [&](QDialog& dialog) {
            auto* frame = find<TCertificateTabFrame>(dialog, "CertificateTabFrame");
            frame->ShowDetailed();
            // The menu action is found by its object name and triggered directly, so the test does
            // not have to open the popup menu, which would wait for a choice.
            QAction* print = frame->CertificateFrame->PopupMenu->findChild<QAction*>("PrintMenuItem");
            QVERIFY(print);
            print->trigger();
            QCOMPARE(printer->jobs().size(), jobs);
            QCOMPARE(prompts->asked().size(), box ? 1 : 0);
            if (box) {
                QCOMPARE(prompts->asked()[0].text, QStringLiteral("Виникла помилка при друці"));
                QCOMPARE(prompts->asked()[0].flags, unsigned(prompts::MbOk | prompts::MbIconError));
                QCOMPARE(prompts->asked()[0].owner, &dialog);
            }
            if (jobs) {
                const printing::PrintJob& job = printer->jobs().first();
                QCOMPARE(job.title, QStringLiteral("QvCertificate"));
                const QStringList lines = job.text.split(QLatin1Char('\n'));
                QCOMPARE(lines.mid(0, 15), QStringList(15, QString()));
                QCOMPARE(lines.value(15), QStringLiteral("\t\tРеквізити власника:"));
                QCOMPARE(lines.last(), QStringLiteral("\t\tЧас друку:") + kStamp);
            }
        });
        // Only the "pdf" row may leave a file; the failing path and the rows without a PDF printer
        // must not.
        QCOMPARE(QFile::exists(pdf), how == "pdf");
        if (how == "pdf") {
            QFile file(pdf);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY(bytes.startsWith("%PDF"));
            // The length is given explicitly, and each ASCII letter is preceded by a zero byte:
            // "Q" becomes 00 51 after the FE FF mark. This works only while the job title is pure
            // ASCII.
            QByteArray title("\xfe\xff", 2); // the job title as the PDF's title (UTF-16)
            for (char c : QByteArray("QvCertificate")) {
                title.append('\0').append(c);
            }
            QVERIFY(bytes.contains(title));
        }
    }

    void saving_data() {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<bool>("request");
        QTest::newRow("certificate") << "director" << false;
        QTest::newRow("request") << "accountant" << true;
    }
    void saving() {
        QFETCH(QString, entity);
        QFETCH(bool, request);
        auto object = request ? pki().request(entity.toStdString())
                              : pki().certificate(entity.toStdString());
        prompts::ScopedScriptedPrompts prompts;
        const QString chosen = files_.path() + QStringLiteral("/saved-") + entity; // no extension
        prompts->answerPath(chosen);
        // Filled in the step and compared afterwards, because the window and its field frame are
        // gone once showObject returns.
        std::vector<FieldRow> rows;
        showObject(request ? QvdlgShowCertificateRequest : QvdlgShowCertificate, object.object,
                   nullptr, [&](QDialog& dialog) {
                       // Found by type because the certificate and the request sit in different
                       // tab frames, yet both show their rows through a TFieldFrame.
                       auto* fields = dialog.findChild<TFieldFrame*>();
                       QVERIFY(fields);
                       rows = fields->Rows();
                       fields->PopupMenu->findChild<QAction*>("SaveMenuItem")->trigger();
                       QCOMPARE(prompts->asked().size(), 1);
                       QCOMPARE(prompts->asked()[0].kind, QStringLiteral("save"));
                       QCOMPARE(prompts->asked()[0].owner, &dialog);
                   });
        const QString file = chosen + QStringLiteral(".rtf"); // the default extension
        QVERIFY(QFile::exists(file));
        QString problem;
        const QStringList read = unrtfLines(file, problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The stamp title is part of the comparison: this window saves with "Час запису:", prints
        // with "Час друку:", and the protected-data window saves with "Час формування:".
        QCOMPARE(read, expectedLines(rows, QStringLiteral("\t\tЧас запису:")));
    }

    // A failed save shows its box and leaves nothing behind: neither the file nor a
    // temporary one.
    void savingFails_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("a folder that does not exist") << "missing/saved.rtf";
        QTest::newRow("a folder in the file's place") << "taken.rtf";
    }
    void savingFails() {
        QFETCH(QString, target);
        // A fresh folder for each data row, so the listing at the end can be compared exactly. In
        // both rows it must hold only the taken.rtf directory made here.
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("taken.rtf")));
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerPath(folder.path() + QLatin1Char('/') + target);
        prompts->answerButton(prompts::IdOk);
        auto cert = pki().certificate("director");
        showObject(QvdlgShowCertificate, cert.object, nullptr, [&](QDialog& dialog) {
            dialog.findChild<TFieldFrame*>()->Save();
            // The first prompt is the save dialog and the second the error box, so the box is at
            // index 1.
            QCOMPARE(prompts->asked().size(), 2);
            QCOMPARE(prompts->asked()[1].text, QStringLiteral("Виникла помилка при збереженні у файл"));
            QCOMPARE(prompts->asked()[1].owner, &dialog);
        });
        // Hidden entries are listed too, since a temporary file with a name starting with a dot
        // would otherwise go unseen. The next check looks inside the directory for the same
        // reason.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"taken.rtf"});
        QVERIFY(QDir(folder.path() + QStringLiteral("/taken.rtf")).isEmpty());
    }

    void savingCancelled() {
        prompts::ScopedScriptedPrompts prompts;
        // An empty path stands for a cancelled save dialog. Save must then return false without
        // showing an error box, and no button answer is queued for one.
        prompts->answerPath(QString());
        auto cert = pki().certificate("director");
        showObject(QvdlgShowCertificate, cert.object, nullptr, [&](QDialog& dialog) {
            QVERIFY(!dialog.findChild<TFieldFrame*>()->Save());
            QCOMPARE(prompts->asked().size(), 1); // the dialog only, no box
        });
    }

    void cmsWindow() {
        FilledSigner signer;
        testkit::ScopedRunner runner;
        printing::ScopedRecordingPrinter printer; // no set-up answer: none may be asked
        prompts::ScopedScriptedPrompts prompts;
        const QString saved = files_.path() + QStringLiteral("/cms.rtf");
        prompts->answerPath(saved);
        std::vector<FieldRow> rows;
        runner->then([&](QDialog& dialog) {
            // The cast is unchecked and relies on the export showing this class; the class name is
            // compared only after the call returns.
            auto& form = static_cast<TCMSTabForm&>(dialog);
            QCOMPARE(form.windowTitle(), QStringLiteral("Підписані та зашифровані дані"));
            QCOMPARE(form.TypeListView->topLevelItem(0)->text(0),
                     QStringLiteral("  Підписані та зашифровані дані"));
            QVERIFY(form.UserImage->isVisible() && !form.ServerImage->isVisible());
            QCOMPARE(form.UserI1TitleLabel->text(), QStringLiteral("Відправник:"));
            QCOMPARE(form.UserI1Label->text(), QStringLiteral("Петренко Іван Степанович"));
            QCOMPARE(form.UserI2Label->text(), QStringLiteral("Test Enterprise\nБухгалтерія"));
            QCOMPARE(form.IssuerLabel->text(), QStringLiteral("Test Intermediate CA"));
            QCOMPARE(form.TimeTitleLabel->text(), QStringLiteral("Позначка часу:"));
            // The record's time is shown as it stands, without the two-hour shift that kStamp has
            // against the UTC clock.
            QCOMPARE(form.TimeLabel->text(), QStringLiteral("09.03.2026 14:05:07"));
            QVERIFY(form.CommonPanel->isVisible() && !form.DetailedContentPanel->isVisible());
            testkit::screenshot(form, QStringLiteral("ProtectedDataCommon"));
            QTest::mouseClick(form.DetailedImageLinkFrame, Qt::LeftButton);
            QVERIFY(form.DetailedContentPanel->isVisible() && !form.CommonPanel->isVisible());
            QVERIFY(!form.DetailedBottomPanel->isVisible());
            form.DataListView->setCurrentItem(rowNamed(form.DataListView, "Телефон"));
            QVERIFY(form.DetailedBottomPanel->isVisible());
            QCOMPARE(form.DataLabel->text(), QStringLiteral("Телефон:"));
            QCOMPARE(form.DataMemo->toPlainText(), QStringLiteral("+380441234567"));
            testkit::screenshot(form, QStringLiteral("ProtectedDataDetailed"));
            form.DataListView->setCurrentItem(rowNamed(form.DataListView, "Додаткові дані"));
            QVERIFY(!form.DetailedBottomPanel->isVisible());
            // Copied while the form exists, so that the saved file can be compared with the rows
            // after the window has closed.
            rows = form.Rows();
            form.PopupMenu->findChild<QAction*>("PrintMenuItem")->trigger();
            form.PopupMenu->findChild<QAction*>("SaveMenuItem")->trigger();
            QTest::mouseClick(form.OKButton, Qt::LeftButton);
        });
        // With 1, 1, 1 the window speaks of signed and encrypted data and shows the user's
        // picture. cmsCaptionAndServer passes 1, 0, 0 and gets signed data only, with the server's
        // picture.
        QvdlgShowCMSInformation(&signer.info, 1, 1, 1, nullptr, nullptr);
        QCOMPARE(runner->shown(), QStringList{"TCMSTabForm"});
        QCOMPARE(printer->setUpCalls(), 0); // printing asks no set-up here
        QCOMPARE(printer->jobs().size(), 1);
        QCOMPARE(printer->jobs()[0].title, QStringLiteral("QvCMS"));
        QVERIFY(printer->jobs()[0].text.startsWith(QString(14, QLatin1Char('\n')) +
                                                    QStringLiteral("\n\t\tВідправник:\n\t\tПетренко")));
        QVERIFY(printer->jobs()[0].text.endsWith(QStringLiteral("\t\tЧас друку:") + kStamp));
        QString problem;
        const QStringList read = unrtfLines(saved, problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(read, expectedLines(rows, QStringLiteral("\t\tЧас формування:")));
        // Both halves matter: the scripted path must have been used, so the save dialog did
        // appear, and no prompt may have come without an answer, such as an error box.
        QVERIFY(prompts->allAnswersUsed() && prompts->unexpected().isEmpty());
        QCOMPARE(signer.info.Filled, 1); // the record is only read
    }

    void cmsCaptionAndServer() {
        FilledSigner signer;
        // init has already started the library with normal colours, so it is started again here,
        // before the window is made.
        start(true); // low colour too
        testkit::ScopedRunner runner;
        runner->then([](QDialog& dialog) {
            auto& form = static_cast<TCMSTabForm&>(dialog);
            QCOMPARE(form.windowTitle(), QStringLiteral("Дані від шлюзу"));
            QCOMPARE(form.TypeListView->topLevelItem(0)->text(0), QStringLiteral("  Підписані дані"));
            QVERIFY(form.ServerImage->isVisible() && !form.UserImage->isVisible());
            QCOMPARE(form.UserI1TitleLabel->text(), QStringLiteral("Підписувач:"));
            QCOMPARE(form.UserI3TitleLabel->text(), QStringLiteral("Функціональне призначення:"));
            QVERIFY(!rowNamed(form.DataListView, "П.І.Б."));
            QCOMPARE(form.DetailedImageLinkFrame->HoverColour(), QColor(0, 0, 128));
            testkit::screenshot(form, QStringLiteral("ProtectedDataServerLowColour"));
        });
        const std::string caption = cp(QStringLiteral("Дані від шлюзу"));
        QvdlgShowCMSInformation(&signer.info, 1, 0, 0, caption.c_str(), nullptr);
        QCOMPARE(runner->shown(), QStringList{"TCMSTabForm"});
    }

    void cmsNullStrings() {
        // The braces set every pointer and number to zero. With Filled alone set, the window must
        // open and show empty text for the missing strings.
        SignerOwnerInfo info{};
        info.Filled = 1; // filled, yet every string NULL
        testkit::ScopedRunner runner;
        runner->then([](QDialog& dialog) {
            auto& form = static_cast<TCMSTabForm&>(dialog);
            QCOMPARE(form.UserI1Label->text(), QString());
            QCOMPARE(form.TimeLabel->text(), QStringLiteral("Підпис відсутній"));
        });
        QvdlgShowCMSInformation(&info, 0, 1, 1, nullptr, nullptr);
        QCOMPARE(runner->shown(), QStringList{"TCMSTabForm"});
    }

    // Builds the link frames directly, without a window, so the low-colour argument alone decides
    // the default hover colour. A colour set later takes the place of that default even in low
    // colour.
    void linkColours() {
        TImageLinkFrame plain(QStringLiteral("Детальна інформація..."), QPixmap(), false, "a", nullptr);
        QCOMPARE(plain.HoverColour(), QColor(1, 72, 178));
        TImageLinkFrame low(QStringLiteral("Детальна інформація..."), QPixmap(), true, "b", nullptr);
        QCOMPARE(low.HoverColour(), QColor(0, 0, 128));
        low.SetLinkColour(QColor(200, 0, 0));
        QCOMPARE(low.HoverColour(), QColor(200, 0, 0));
        QCOMPARE(plain.Label->font().underline(), true);
        QCOMPARE(plain.cursor().shape(), Qt::PointingHandCursor);
    }
};

// Supplies main with the QApplication that the widgets need. The .moc file must be included after
// the class, because a Q_OBJECT class defined in a .cpp file has its generated code compiled here.
QTEST_MAIN(ViewerWindowsTest)
#include "ViewerWindowsTest.moc"

// The uncaught-error hook and the error-report window: an error that nothing catches lands
// in the errors file and is offered in the window; the debug folder saved as a zip; what
// the window does where mailing is not in the build.
#include "client/services/backup/ZipArchive.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/ErrorReport.h"
#include "client/services/core/ErrorsFile.h"
#include "client/services/core/Log.h"
#include "client/ui/main/BugReportForm.h"
#include "client/ui/startup/ClientApplication.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/ui/WindowTestSupport.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtTest>

namespace {

// Runs Check on the first report window that opens, then closes it with OK.
void OnReportWindow(std::function<void(TBugReportForm*)> Check) {
    // Check is copied into the callback, so the callback does not depend on the lifetime of this
    // function's parameter. The caller's lambda may still hold references to test locals, which
    // have to outlive the window.
    OnWindow<TBugReportForm>([Check](TBugReportForm* form) {
        Check(form);
        // The button is found by its caption, so a changed caption would leave the window without
        // a click to close it. A comparison that fails inside Check leaves just that lambda, and
        // this loop still runs.
        for (QPushButton* b : form->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("OK")) {
                b->click();
            }
        }
    });
}

// Throws from inside event delivery, where no frame of the test itself stands ready to catch. Just
// QEvent::User triggers it; other events take the normal QObject path.
class ThrowingObject : public QObject {
protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            throw EClientError(QStringLiteral("Ніхто не зловив цю помилку"));
        }
        return QObject::event(e);
    }
};

} // namespace

class BugReportTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        root = std::make_unique<TClientTestRoot>();
        root->WriteParams("<p><x name=\"support_email\">help@tarneya.test</x></p>");
        // Logging starts once the root exists, and cleanup() ends it before the root is released,
        // so it does not outlive the folder it works in.
        InitializeLogging();
    }
    void cleanup() {
        FinalizeLogging();
        root.reset();
    }

    void uncaughtErrorIsRecordedAndOffered() {
        // The hook has to be in place before the event is delivered. The last line of the test
        // takes the handler away again, so that it does not reach into the tests that follow.
        InstallErrorReportHook();
        QString shown;
        OnReportWindow([&](TBugReportForm* form) {
            // The message is stored before the comparisons below, so the wait on it can end even
            // if the title or the size is wrong.
            shown = form->Message();
            QCOMPARE(form->windowTitle(), QStringLiteral("Помилка"));
            QCOMPARE(form->size(), QSize(553, 221));
        });
        ThrowingObject target;
        // Posting just queues the event, and Qt takes ownership of it, hence the plain new. It is
        // delivered while QTRY_COMPARE below runs the event loop, and the throw happens there.
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QTRY_COMPARE(shown, QStringLiteral("Ніхто не зловив цю помилку"));
        QFile errors(ErrorsFilePath());
        QVERIFY(errors.open(QIODevice::ReadOnly));
        const QByteArray xml = errors.readAll();
        QVERIFY(xml.contains("Class=\"EClientError\""));
        QVERIFY(xml.contains(QStringLiteral("Message=\"Ніхто не зловив цю помилку\"").toUtf8()));
        QVERIFY2(xml.contains("ThrowingObject::event"), xml.constData());
        SetUncaughtHandler(nullptr);
    }

    void okClosesWithoutAReport() {
        OnReportWindow([](TBugReportForm*) {});
        QVERIFY(!ShowBugReport(QStringLiteral("x")));
    }

    void savingPacksTheDebugFolderIntoAZip() {
        // The second argument names the log: this line is expected back from backup.log inside the
        // zip.
        WriteLog(QStringLiteral("рядок"), QStringLiteral("backup"));
        prompts::ScopedScriptedPrompts prompts;
        const QString chosen = root->Path() + QStringLiteral("saved.zip");
        prompts->answerPath(chosen);
        TBugReportForm form;
        form.SaveToFile();
        TZipArchive pack;
        pack.Open(chosen);
        // The entry is looked up first because the next line dereferences what FindItem returns.
        QVERIFY(pack.Find(QStringLiteral("backup.log")) != nullptr);
        QVERIFY(pack.FindItem(QStringLiteral("backup.log"))->ReadAll().contains(QStringLiteral("рядок").toUtf8()));
        QCOMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked()[0].kind, QStringLiteral("save"));
        QVERIFY(prompts->unexpected().isEmpty());
    }

    void blockedWindowRefusesToClose() {
        TBugReportForm form;
        form.show();
        form.SetBlocked(true);
        form.close();
        QVERIFY(form.isVisible());
        form.SetBlocked(false);
        form.close();
        QVERIFY(!form.isVisible());
    }

    void supportLinkCarriesSubjectAndBody() {
        const QString link = SupportMailtoLink(QStringLiteral("Тема & інше"), QStringLiteral("рядок 1\nрядок 2"));
        QVERIFY(link.startsWith(QStringLiteral("mailto:help@tarneya.test?subject=")));
        const QUrl url(link, QUrl::StrictMode);
        QVERIFY(url.isValid());
        const QString query = url.query(QUrl::FullyDecoded);
        QVERIFY(query.contains(QStringLiteral("body=рядок 1\nрядок 2")));
        // Encoded, the one remaining "&" is the separator between subject and body. A raw one from
        // "Тема & інше" would make the count 2 and cut the subject short.
        QCOMPARE(link.count(QLatin1Char('&')), 1); // the subject's own "&" is encoded
        QVERIFY(ErrorReportSubject().startsWith(QStringLiteral("Помилка програми Тарнея ")));
        root->WriteParams("<p><x name=\"support_email\">help@tarneya.test</x>"
                          "<x name=\"software_version\">1.2.3.4</x></p>");
        const QUrl feedback(FeedbackMailtoLink(), QUrl::StrictMode);
        QCOMPARE(feedback.path(), QStringLiteral("help@tarneya.test"));
        QCOMPARE(feedback.query(QUrl::FullyDecoded),
                 QStringLiteral("subject=Відгук про роботу програми Тарнея 1.2.3.4"));
    }

private:
    std::unique_ptr<TClientTestRoot> root;
};

int main(int argc, char** argv) {
    // QTEST_MAIN would create a stock QApplication. With main written out, events are delivered
    // through TClientApplication, which the uncaught-error test relies on.
    TClientApplication app(argc, argv);
    BugReportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BugReportTest.moc"

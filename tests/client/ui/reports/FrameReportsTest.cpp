// The reports page over a real profile: listing with statuses, adding through the open
// dialog and by dropping, removing two rows, "Завершити" without documents, and the page's
// refusal of a profile whose code cannot name a folder.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/documents/TransportHeaders.h"
#include "client/ui/reports/FrameReports.h"
#include "tests/client/services/reports/ReportFiles.h"
#include "tests/Screenshot.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <unistd.h>

namespace {

// The ten-digit code is the profile's 12345678 with two leading zeros.
QString TaxName(const QString& number) {
    return TaxReportName(QStringLiteral("0012345678"), number);
}

// A failed QVERIFY returns from this helper only; the calling test is marked as failed but runs
// on.
void Write(const QString& Path, const QByteArray& Bytes) {
    QVERIFY(WriteReportFile(Path, Bytes));
}

} // namespace

// Each test gets its own root folder, database and profile from init. The tests put files on disk,
// point a page at the profile and check the list, the files and the prompts together. The prompt
// script is declared before the page, so it outlives it.
class FrameReportsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FRoot;
    // The profile with code 12345678 that init makes, so its reports lie in reports/12345678/.
    int32_t FProfileId = 0;

    int32_t AddProfile(const QString& Code) {
        TProfile p;
        p.Name = QStringLiteral("ТОВ Ромашка");
        p.Code = Code;
        p.SignType = stSignTwo;
        p.SignSeparate = true;
        p.CatalogOutTavir = FRoot->filePath(QStringLiteral("out/")) + QLatin1Char('/');
        if (!InsertProfile(p)) {
            qFatal("profile");
        }
        return p.Id;
    }

private slots:
    void init() {
        FRoot = std::make_unique<QTemporaryDir>();
        // The order matters: the environment names the new root, then the factories and the cached
        // database path of the previous test are dropped, and only then is a profile inserted.
        // Inserted earlier, it could go to the old database.
        qputenv("TARNEYA_ROOT_DIR", FRoot->path().toUtf8());
        qputenv("TARNEYA_CONFIG_DIR", (FRoot->path() + QStringLiteral("/userconfig")).toUtf8());
        // QFile::copy does not create folders, so config has to exist before the parameters are
        // copied.
        QDir(FRoot->path()).mkpath(QStringLiteral("config"));
        QFile::copy(QStringLiteral(PROJECT_BIN_DIR "/../config/params.xml"), FRoot->filePath(QStringLiteral("config/params.xml")));
        FinalizeFactories();
        ClearDatabasePathCache();
        FProfileId = AddProfile(QStringLiteral("12345678"));
    }
    void cleanup() {
        // The folder itself lives until the next init replaces FRoot, so the factories are
        // finished while their files still exist.
        FinalizeFactories();
        ClearDatabasePathCache();
    }

    void listsTheFolderWithStatuses() {
        const QString folder = DataDir() + QStringLiteral("reports/12345678/");
        Write(folder + TaxName("0000001"), "<a/>");
        // The header's number decides the status: 1 shows the director's signature, 2 the seal,
        // and 255 an error. The file above has no header and counts as unsigned.
        Write(folder + TaxName("0000002"), transport::ProtectedHeader("<b/>", 1));
        Write(folder + TaxName("0000003"), transport::ProtectedHeader("<c/>", 2));
        Write(folder + TaxName("0000004"), transport::ProtectedHeader("<d/>", 255));
        prompts::ScopedScriptedPrompts prompts;
        TFrameReports page(nullptr);
        page.resize(760, 420);
        page.SetProfileId(FProfileId);
        QCOMPARE(page.ListView->topLevelItemCount(), 4);
        QStringList states;
        for (int i = 0; i < 4; ++i) {
            // Rows are expected in the order of the file numbers, so row 0 is 0000001 and row 3 is
            // 0000004.
            states << page.ListView->topLevelItem(i)->text(1);
        }
        QCOMPARE(states[0], QStringLiteral("Не підписаний"));
        QCOMPARE(states[1], QStringLiteral("Підписаний директором"));
        QCOMPARE(states[2], QStringLiteral("Підписаний печаткою"));
        QVERIFY(states[3].startsWith(QStringLiteral("Помилка: ")));
        QVERIFY(page.ActionProtect->isEnabled());
        // The page is not shown, so this asks whether the button would be visible if the page
        // were.
        QVERIFY(page.ButtonSaveAll->isVisibleTo(&page));
        QCOMPARE(page.ButtonOK->text(), QStringLiteral("Підписати..."));
        SaveScreenshot(&page, QStringLiteral("reports-page"));

        // Two selected rows go together.
        page.ListView->topLevelItem(0)->setSelected(true);
        page.ListView->topLevelItem(2)->setSelected(true);
        QVERIFY(page.ActionFileDel->isEnabled());
        // No answer is queued, so a question asked here would turn up in unexpected() below.
        page.ActionFileDel->trigger();
        // Removing row 0 shifts the others up. If the old index 2 were then used, 0000004 would go
        // instead of 0000003, so the files are checked by name too.
        QCOMPARE(page.ListView->topLevelItemCount(), 2);
        QVERIFY(!QFile::exists(folder + TaxName("0000001")));
        QVERIFY(!QFile::exists(folder + TaxName("0000003")));
        QVERIFY(prompts->unexpected().isEmpty());
    }

    void addsThroughTheDialogAndByDropping() {
        const QString in = FRoot->filePath(QStringLiteral("in/"));
        Write(in + TaxName("0000001"), "<a/>");
        Write(in + TaxName("0000002"), "<b/>");
        Write(in + QStringLiteral("note.xml"), "<n/>");
        prompts::ScopedScriptedPrompts prompts;
        TFrameReports page(nullptr);
        page.SetProfileId(FProfileId);
        QCOMPARE(page.ListView->topLevelItemCount(), 0);
        QVERIFY(!page.ActionProtect->isEnabled());

        // Stands for the choice in the open dialog and has to be queued before the action asks for
        // it.
        prompts->answerPaths({in + TaxName("0000001")});
        page.ActionFileAdd->trigger();
        QCOMPARE(page.ListView->topLevelItemCount(), 1);

        // What a drop hands over (the paths in drop order).
        prompts->answerButton(prompts::IdOk); // the warning about note.xml
        // One unsuitable file does not stop the rest: the list grows from one to two, and the
        // warning names the file left out.
        page.AddReportFiles({in + TaxName("0000002"), in + QStringLiteral("note.xml")});
        QCOMPARE(page.ListView->topLevelItemCount(), 2);
        QVERIFY(prompts->asked().last().text.contains(QStringLiteral("note.xml")));
        QVERIFY(prompts->unexpected().isEmpty());
    }

    // Dropping the listed report's own file (here by a hard link's path) and saying Yes to
    // any question keeps it.
    void droppingTheWorkingCopyKeepsIt() {
        const QString folder = DataDir() + QStringLiteral("reports/12345678/");
        Write(folder + TaxName("0000001"), "<the only copy/>");
        const QString in = FRoot->filePath(QStringLiteral("in/"));
        QDir().mkpath(in);
        // A hard link is the same file under another path, so comparing paths would not reveal it.
        // Copying it over the listed report could empty the only copy.
        QCOMPARE(::link(QFile::encodeName(folder + TaxName("0000001")).constData(),
                        QFile::encodeName(in + TaxName("0000001")).constData()),
                 0);
        prompts::ScopedScriptedPrompts prompts;
        TFrameReports page(nullptr);
        page.SetProfileId(FProfileId);
        page.show();
        for (const QString& path : {folder + TaxName("0000001"), in + TaxName("0000001")}) {
            // Yes is ready in case a question comes up, so agreeing to a replacement would show as
            // lost content. The final check proves that none was asked.
            prompts->answerButton(prompts::IdYes);
            // The events keep only a pointer to this data, so it has to outlive both of them.
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            // A drop reaches the widget that accepted the drag's entry.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&page, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&page, &drop);
            QCOMPARE(page.ListView->topLevelItemCount(), 1);
            QFile file(folder + TaxName("0000001"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Checked after each drop, so a loss caused by the first path is not blamed on the
            // second.
            QCOMPARE(file.readAll(), QByteArray("<the only copy/>"));
        }
        QVERIFY(prompts->asked().isEmpty());
    }

    void finishWithoutDocumentsDoesNothing() {
        prompts::ScopedScriptedPrompts prompts;
        TFrameReports page(nullptr);
        page.SetProfileId(FProfileId);
        // The list is empty here, and the action has to end without a message or a question.
        page.ActionSave->trigger();
        QVERIFY(prompts->asked().isEmpty());
    }

    void aCodeThatCannotNameAFolderIsRefused() {
        // Used as a folder name, this code would climb out: reports/../12345678 is 12345678
        // directly in the data folder, which the last check looks for.
        const int32_t bad = AddProfile(QStringLiteral("../12345678"));
        prompts::ScopedScriptedPrompts prompts;
        // Queued before SetProfileId, because the refusal is shown during that call.
        prompts->answerButton(prompts::IdOk);
        TFrameReports page(nullptr);
        page.SetProfileId(bad);
        QCOMPARE(prompts->asked().size(), 1);
        QVERIFY(prompts->asked()[0].text.contains(QStringLiteral("недопустимі символи")));
        QVERIFY(!page.ActionFileAdd->isEnabled());
        QVERIFY(!QDir(DataDir() + QStringLiteral("12345678")).exists());
    }
};

// The page is a widget, so the test needs the main that creates a full application object, not the
// one without a GUI.
QTEST_MAIN(FrameReportsTest)
#include "FrameReportsTest.moc"

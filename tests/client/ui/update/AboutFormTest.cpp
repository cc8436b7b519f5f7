// The about window over a stored update description: the three states (no description,
// a newer revision, the newest version), the install link closing with OK, Escape and the
// close button.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/ui/update/AboutForm.h"
#include "tests/Screenshot.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// The installed program is always revision 7 here, and the stored description alone decides which
// panel the window shows: no file gives the error panel, revision 8 the update panel, revision 7
// the "newest" panel. Each test therefore writes its description, if it has one, before it builds
// the window.
class AboutFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FRoot;

    // Stores the update description where the window looks for it. DataDir() depends on the root
    // folder set in init(), so this works only from within a test. The file is closed, and so
    // fully written, when the function returns.
    void Description(const QByteArray& Xml) {
        QDir().mkpath(DataDir() + QStringLiteral("update"));
        QFile file(DataDir() + QStringLiteral("update/update.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Xml);
    }

private slots:
    void init() {
        FRoot = std::make_unique<QTemporaryDir>();
        qputenv("TARNEYA_ROOT_DIR", FRoot->path().toUtf8());
        // Points the user's settings into the temporary folder too, so that those of the machine
        // running the test play no part.
        qputenv("TARNEYA_CONFIG_DIR", (FRoot->path() + QStringLiteral("/userconfig")).toUtf8());
        QDir(FRoot->path()).mkpath(QStringLiteral("config"));
        QFile file(FRoot->filePath(QStringLiteral("config/params.xml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<params><param name=\"software_version\">1.2.3.4</param>"
                   "<param name=\"software_revision\">7</param></params>");
        // Closed before the factories are reset, so whatever reads the parameters next finds the
        // whole file and not a part still in the buffer.
        file.close();
        FinalizeFactories();
    }
    void cleanup() { FinalizeFactories(); }

    void noDescriptionShowsTheErrorPanel() {
        TAboutForm about;
        QCOMPARE(about.windowTitle(), QStringLiteral("Про програму"));
        QCOMPARE(about.LabelVersion->text(), QStringLiteral("1.2.3.4"));
        QCOMPARE(about.LabelRevision->text(), QStringLiteral("(ревізія 7)"));
        // isHidden() and not isVisible(): the window is never shown in this test, so isVisible()
        // would be false for every panel, even the chosen one.
        QVERIFY(!about.PanelError->isHidden());
        QVERIFY(about.PanelUpdateInfo->isHidden());
        QVERIFY(about.PanelUpdateCheck->isHidden());
    }

    void newerRevisionOffersTheInstall() {
        Description("<u><info revision=\"8\" name=\"Версія 8\">Що нового</info><file url=\"https://h/s.run\"/></u>");
        TAboutForm about;
        about.show();
        QVERIFY(!about.PanelUpdateInfo->isHidden());
        QVERIFY(about.PanelError->isHidden());
        QCOMPARE(about.LabelUpdateName->text(), QStringLiteral("Версія 8"));
        QCOMPARE(about.LabelInstall->toolTip(), QStringLiteral("Що нового"));
        SaveScreenshot(&about, QStringLiteral("about-update"));
        // Emits the link's signal directly instead of aiming a click at the text. Accepted is what
        // sets the install apart from Escape and the close button, which both give Rejected.
        emit about.LabelInstall->linkActivated(QStringLiteral("#"));
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void sameRevisionIsTheNewest() {
        // An equal revision is not newer: 7 against the installed 7 offers no install.
        Description("<u><info revision=\"7\" name=\"Версія 7\"/></u>");
        TAboutForm about;
        about.show();
        QVERIFY(!about.PanelUpdateCheck->isHidden());
        QCOMPARE(about.LabelUpdateNeed->text(), QStringLiteral("Ви маєте найновішу версію програми"));
        QCOMPARE(about.LabelUpdateNeed->palette().color(QPalette::WindowText), QColor(0, 128, 0));
        SaveScreenshot(&about, QStringLiteral("about"));
        QTest::keyClick(&about, Qt::Key_Escape);
        QCOMPARE(about.result(), int(QDialog::Rejected));
    }

    // Not only Escape: a button closes the window, in each of its three states, and it is
    // the one Enter presses.
    void theCloseButtonClosesTheWindow_data() {
        // The column's name and type must match the QFETCH in the test below. An empty description
        // stands for no file at all, not for an empty one.
        QTest::addColumn<QByteArray>("description");
        QTest::newRow("no description") << QByteArray();
        QTest::newRow("newer revision") << QByteArray("<u><info revision=\"8\" name=\"Версія 8\"/></u>");
        QTest::newRow("newest") << QByteArray("<u><info revision=\"7\" name=\"Версія 7\"/></u>");
    }
    void theCloseButtonClosesTheWindow() {
        // init() runs anew before each row, so a description written for one row is gone in the
        // next.
        QFETCH(QByteArray, description);
        if (!description.isEmpty()) {
            Description(description);
        }
        TAboutForm about;
        about.show();
        // The click needs a window that is really on the screen, and isVisible() below is true
        // only when the parents are shown as well.
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto* close = about.findChild<QPushButton*>(QStringLiteral("ButtonClose"));
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("Закрити"));
        // The default button of a dialog is the one Enter presses, so this covers the key without
        // sending it.
        QVERIFY(close->isVisible() && close->isDefault());
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(AboutFormTest)
#include "AboutFormTest.moc"

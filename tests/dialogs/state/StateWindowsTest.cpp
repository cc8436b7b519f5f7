// The process-state window and the proxy prompt through their exports: the picture and
// width rules, close requests refused, the low-colour pictures, handles that name no
// window, plain step texts; the proxy prompt's input rules, what it writes back and what
// it leaves alone, and screenshots of both windows.
#include "dialogs/common/Pictures.h"
#include "dialogs/include/Qvdlg.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/state/ProcessStateForm.h"
#include "platform/Cp1251.h"
#include "platform/qt/ScriptedPrompts.h"
#include "tests/dialogs/DialogsTestKit.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTemporaryDir>

#include <cstring>

using testkit::find;

namespace {

// Drops whatever state the library holds before initialising it again, so a test can call this
// more than once. The colour depth travels in the flags: both variants set bit 1, and low colour
// adds QV_INIT_LOW_COLOUR to it.
void start(bool lowColour) {
    qvdlg::resetForTests();
    DialogsInitRecord init{};
    init.Flags = lowColour ? (QV_INIT_LOW_COLOUR | 1u) : 1u;
    QvdlgInitialize(&init);
}

// Converts the label's pixmap to a QImage because QImage compares by content, which lets QCOMPARE
// check the picture itself.
QImage shownPicture(TProcessStateForm* form) {
    return form->LeftImage->pixmap().toImage();
}

// The exports take narrow Cp1251 strings, so the Ukrainian test texts go through UTF-8 first. The
// result is a temporary: cp(...).c_str() may be used inside one full expression, as the calls
// below do, but not kept.
std::string cp(const QString& text) {
    return platform::utf8ToCp1251(text.toStdString());
}

} // namespace

class StateWindowsTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;

private slots:
    // Runs once, before the first init(), so the variable already points at the temporary
    // directory when the library is first initialised.
    void initTestCase() { qputenv("TARNEYA_CONFIG_DIR", config_.path().toUtf8()); }
    // Qt Test calls this before each test function and again before each data row, so a low-colour
    // row cannot leak its mode into the next one.
    void init() { start(false); }
    void cleanupTestCase() { qvdlg::resetForTests(); }

    // Indexes 4, 7 and 9 select themselves. Those outside the list, 10, 1000 and -1, select
    // picture 0, and the last two rows repeat both rules in low-colour mode.
    void pictureByIndex_data() {
        QTest::addColumn<bool>("lowColour");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("picture");
        QTest::newRow("OCSP") << false << 4 << 4;
        QTest::newRow("private key") << false << 7 << 7;
        QTest::newRow("last one") << false << 9 << 9;
        QTest::newRow("past the list: picture 0") << false << 10 << 0;
        QTest::newRow("far past the list") << false << 1000 << 0;
        QTest::newRow("negative") << false << -1 << 0;
        QTest::newRow("low colour: the twin of the same index") << true << 5 << 5;
        QTest::newRow("low colour past the list") << true << 12 << 0;
    }
    void pictureByIndex() {
        QFETCH(bool, lowColour);
        QFETCH(int, index);
        QFETCH(int, picture);
        // Repeats the initialisation because init() has already chosen full colour. It must come
        // before the window is created for the row's mode to apply.
        start(lowColour);
        void* handle = QvdlgShowStateWindow(cp(QStringLiteral("Крок")).c_str(), 0, index, 0);
        TProcessStateForm* form = qvdlg::ProcessStateWindow(handle);
        QVERIFY(form);
        QVERIFY(form->isVisible());
        // The row "low colour past the list" passes 12 and expects State16ImageList[0]: the
        // fallback stays within the low-colour list.
        const QImage expected = (lowColour ? form->State16ImageList : form->StateImageList)[picture].toImage();
        QCOMPARE(shownPicture(form), expected);
        // Holds in both modes, since the form carries both lists whichever one it shows.
        QCOMPARE(form->State16ImageList[picture].toImage(),
                 qvdlg::lowColourTwin(form->StateImageList[picture]).toImage());
        QvdlgHideStateWindow(handle, 0);
        QVERIFY(!qvdlg::ProcessStateWindow(handle));
    }

    void lowColourPicturesHaveSixteenColours() {
        const QImage twin = qvdlg::stateImageList(true)[7].toImage();
        QSet<QRgb> colours;
        // Only fully opaque pixels are counted, so blended edge pixels do not add to the total.
        // The set keeps one entry per distinct colour.
        for (int y = 0; y < twin.height(); ++y) {
            for (int x = 0; x < twin.width(); ++x) {
                if (qAlpha(twin.pixel(x, y)) == 255) {
                    colours.insert(twin.pixel(x, y));
                }
            }
        }
        QVERIFY(colours.size() <= 16);
        // Without this check, a picture that had 16 colours or fewer to begin with would pass even
        // if no reduction took place.
        QVERIFY(twin != qvdlg::stateImageList(false)[7].toImage());
    }

    void widthFollowsTheText() {
        void* shortOne = QvdlgShowStateWindow("OCSP", 0, 4, 0);
        const std::string longText(200, 'W');
        void* longOne = QvdlgShowStateWindow(longText.c_str(), 0, 4, 0);
        TProcessStateForm* a = qvdlg::ProcessStateWindow(shortOne);
        TProcessStateForm* b = qvdlg::ProcessStateWindow(longOne);
        for (TProcessStateForm* form : {a, b}) {
            // The window ends 40 pixels past the label's right edge. A label at x = 60 that is 300
            // wide, for example, needs a window 400 wide.
            QCOMPARE(form->width(), form->StateLabel->x() + form->StateLabel->width() + 40);
            QVERIFY(form->StateLabel->width() >= form->StateLabel->sizeHint().width());
        }
        QVERIFY(b->width() > a->width() + 500);
        QVERIFY(b->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(b->windowTitle(), QStringLiteral("Стан виконання"));
        QvdlgHideStateWindow(shortOne, 0);
        QvdlgHideStateWindow(longOne, 0);
    }

    void closeRequestsAreRefused() {
        void* handle = QvdlgShowStateWindow("step", 0, 7, 0);
        TProcessStateForm* form = qvdlg::ProcessStateWindow(handle);
        // close() returns false when the widget refuses the close event. The two key presses below
        // try the keyboard routes to the same end.
        QVERIFY(!form->close());
        QTest::keyClick(form, Qt::Key_Escape);
        QTest::keyClick(form, Qt::Key_F4, Qt::AltModifier);
        // Lets queued events run first, so a close or deletion that was merely postponed would
        // show up in the checks below.
        QCoreApplication::processEvents();
        QVERIFY(form->isVisible());
        QCOMPARE(qvdlg::ProcessStateWindow(handle), form);
        QvdlgHideStateWindow(handle, 0);
    }

    // The first calls have no result to check: they pass if the process survives a null pointer,
    // then a valid address that is not a window handle.
    void handlesThatNameNoWindowAreIgnored() {
        QvdlgHideStateWindow(nullptr, 0);
        int notAWindow = 0;
        QvdlgHideStateWindow(&notAWindow, 0);
        void* handle = QvdlgShowStateWindow("step", 0, 7, 0);
        QvdlgHideStateWindow(handle, 0);
        QvdlgHideStateWindow(handle, 0); // stale: hidden already
        void* next = QvdlgShowStateWindow("next", 0, 7, 0);
        QVERIFY(next != handle); // a stale handle never names a later window
        QvdlgHideStateWindow(handle, 0);
        // Hiding through the old handle must leave the newer window open.
        QVERIFY(qvdlg::ProcessStateWindow(next));
        QvdlgHideStateWindow(next, 0);
    }

    void keeperModeIsShownDirectly() {
        void* handle = QvdlgShowStateWindow("step", 1, 6, 0);
        TProcessStateForm* form = qvdlg::ProcessStateWindow(handle);
        QVERIFY(form && form->isVisible());
        QCOMPARE(form->StateLabel->text(), QStringLiteral("step"));
        QvdlgHideStateWindow(handle, 1);
        QVERIFY(!qvdlg::ProcessStateWindow(handle));
    }

    void stepTextIsPlainText() {
        // The markup and the entity must come back character for character. Under Qt's automatic
        // format detection a label could render such text as rich text instead.
        const QString text = QStringLiteral("Запит до <b>OCSP</b>-сервера &amp; далі");
        void* handle = QvdlgShowStateWindow(cp(text).c_str(), 0, 4, 0);
        TProcessStateForm* form = qvdlg::ProcessStateWindow(handle);
        QCOMPARE(form->StateLabel->text(), text);
        QCOMPARE(form->StateLabel->textFormat(), Qt::PlainText);
        testkit::screenshot(*form, QStringLiteral("dialogs-state-window"));
        QvdlgHideStateWindow(handle, 0);
    }

    void proxyPrompt_data() {
        QTest::addColumn<QString>("presetUser");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("warning");
        QTest::newRow("both empty: no authentication") << "" << "" << "" << true << "";
        QTest::newRow("user and password") << "" << QStringLiteral("Іван") << QStringLiteral("пароль1") << true << "";
        QTest::newRow("preset user kept") << "preset" << "preset" << "pw" << true << "";
        QTest::newRow("password without user") << "" << "" << "pw" << false
                                               << QStringLiteral("Не вказане ім'я користувача proxy-сервера");
        // The next two rows fill the buffers exactly: 255 characters plus the terminator make 256
        // bytes, and 63 plus one make 64.
        QTest::newRow("user of 255") << "" << QString(255, QLatin1Char('u')) << "pw" << true << "";
        QTest::newRow("password of 63") << "" << "u" << QString(63, QLatin1Char('p')) << true << "";
    }
    void proxyPrompt() {
        QFETCH(QString, presetUser);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, confirmed);
        QFETCH(QString, warning);
        prompts::ScopedScriptedPrompts prompts;
        // An answer is scripted only where a warning is expected; the confirmed rows check further
        // down that nothing was asked.
        if (!warning.isEmpty()) {
            prompts->answerButton(prompts::IdOk);
        }
        testkit::ScopedRunner runner;
        QString focus, shownPassword;
        // The steps are registered before the export is called, because it returns only once the
        // prompt has finished.
        runner->then([&](QDialog& d) {
            shownPassword = testkit::textOf(d, "PasswordEdit");
            // In the "preset user kept" row the field already holds the preset name, so nothing is
            // typed and the value returned comes from the prefilled text.
            if (find<QLineEdit>(d, "UserEdit")->text() != user) {
                testkit::type(d, "UserEdit", user);
            }
            testkit::type(d, "PasswordEdit", password);
            testkit::click(d, "ConnectButton");
            // Read right after the click, to catch where the prompt puts the focus once it has
            // rejected the input.
            focus = d.focusWidget() ? d.focusWidget()->objectName() : QString();
        });
        char userBuffer[256];
        char passwordBuffer[64];
        // The fill makes a write visible: if the prompt is not confirmed, the first byte must
        // still be '#'.
        std::memset(passwordBuffer, '#', sizeof passwordBuffer);
        std::strcpy(userBuffer, cp(presetUser).c_str());
        const int result = QvdlgShowProxyServerAuthentificationDialog(userBuffer, passwordBuffer, nullptr);
        QCOMPARE(result, confirmed ? 1 : 0);
        QCOMPARE(shownPassword, QString()); // never preset
        if (confirmed) {
            QCOMPARE(QString::fromStdString(platform::cp1251ToUtf8(userBuffer)), user);
            QCOMPARE(QString::fromStdString(platform::cp1251ToUtf8(passwordBuffer)), password);
            QVERIFY(prompts->asked().isEmpty());
        } else {
            QCOMPARE(QString::fromStdString(platform::cp1251ToUtf8(userBuffer)), presetUser);
            QCOMPARE(passwordBuffer[0], '#');
            QCOMPARE(prompts->asked().size(), 1);
            QCOMPARE(prompts->asked().first().text, warning);
            QCOMPARE(focus, QStringLiteral("UserEdit"));
        }
    }

    // Input that breaks a rule is refused whole, not cut to fit: after 256 characters the user
    // field still reads "keep me", not 255 letters.
    void proxyPromptRefusesTooLongInputAndCancelWritesNothing() {
        testkit::ScopedRunner runner;
        QString user, password;
        runner->then([&](QDialog& d) {
            testkit::type(d, "UserEdit", QString(256, QLatin1Char('u')));
            testkit::type(d, "PasswordEdit", QString(100, QLatin1Char('p')));
            // The last character has no Cp1251 code. The password field must end up empty, so the
            // valid "pw" in front of it is not kept either.
            testkit::type(d, "PasswordEdit", QStringLiteral("pw\u4e2d"));
            // The texts are copied out while the dialog exists and compared after the export has
            // returned.
            user = testkit::textOf(d, "UserEdit");
            password = testkit::textOf(d, "PasswordEdit");
            QCOMPARE(find<QLineEdit>(d, "PasswordEdit")->echoMode(), QLineEdit::Password);
            QCOMPARE(find<QLineEdit>(d, "UserEdit")->echoMode(), QLineEdit::Normal);
            testkit::screenshot(d, QStringLiteral("dialogs-proxy-prompt"));
            testkit::click(d, "CancelButton");
        });
        char userBuffer[256] = "keep me";
        char passwordBuffer[64] = "untouched";
        QCOMPARE(QvdlgShowProxyServerAuthentificationDialog(userBuffer, passwordBuffer, nullptr), 0);
        QCOMPARE(user, QStringLiteral("keep me"));
        QCOMPARE(password, QString());
        // QByteArray reads up to the terminator, so these two lines compare the strings and not
        // the rest of the buffers.
        QCOMPARE(QByteArray(userBuffer), QByteArray("keep me"));
        QCOMPARE(QByteArray(passwordBuffer), QByteArray("untouched"));
    }
};

// Supplies main() with an application object, which the widgets need. The .moc include after it is
// required because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(StateWindowsTest)
#include "StateWindowsTest.moc"

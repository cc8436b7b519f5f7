// The key-media frame inside the read dialog: what the type and media lists and the
// password fields show for each kind of key-media library and saved choice (one table),
// the pictures of the types, the keyboard indicator and the switch to US English and back.
#include "tests/dialogs/keys/KeyDialogCalls.h"

#include "platform/qt/ScriptedKeyboard.h"
#include "dialogs/common/Pictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>

using namespace keytests;
using testkit::find;

namespace {

// What the frame shows, read from its widgets.
struct FrameView {
    int rows = 0;
    int type = -1;
    int media = 0;
    int medium = -1;
    bool mediaPassword = false;
    bool keyPassword = false;
    bool box = false;
    bool checked = false;
    bool operator==(const FrameView&) const = default;
};

FrameView viewOf(QDialog& d) {
    FrameView v;
    auto* list = find<QListWidget>(d, "KMTypeListView");
    auto* combo = find<QComboBox>(d, "KMNameComboBox");
    auto* box = find<QCheckBox>(d, "UseKMPasswordAsKeysPasswordCheckBox");
    v.rows = list->count();
    v.type = list->selectedItems().isEmpty() ? -1 : list->row(list->selectedItems().first());
    v.media = combo->count();
    v.medium = combo->isEnabled() ? combo->currentIndex() : -1;
    v.mediaPassword = find<QLineEdit>(d, "KMPasswordEdit")->isEnabled();
    v.keyPassword = find<QLineEdit>(d, "KeysPasswordEdit")->isEnabled();
    v.box = box->isEnabled();
    v.checked = box->isChecked();
    return v;
}

QString describe(const FrameView& v) {
    return QStringLiteral("rows %1 type %2 media %3 medium %4 mpw %5 kpw %6 box %7/%8")
        .arg(v.rows).arg(v.type).arg(v.media).arg(v.medium).arg(v.mediaPassword)
        .arg(v.keyPassword).arg(v.box).arg(v.checked);
}

std::vector<fakemedia::Type> manyTypes(int count) {
    std::vector<fakemedia::Type> types;
    for (int i = 0; i < count; ++i) {
        types.push_back({"Type " + std::to_string(i), true, 0, {{"M", 0}}});
    }
    return types;
}

struct SavedChoice {
    const char* type;
    const char* medium;
    bool useMediaPassword;
};

struct FrameCase {
    const char* name;
    std::vector<fakemedia::Type> types;
    std::optional<SavedChoice> saved;
    std::function<void(QDialog&)> act; // after the dialog is shown
    FrameView expected;
};

} // namespace

class KeyMediaFrameTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedLibrary> library_;

private slots:
    void initTestCase() { library_ = std::make_unique<StartedLibrary>(); }
    void cleanupTestCase() { library_.reset(); }

    void frameStates() {
        const auto selectMedium = [](int index) {
            return [index](QDialog& d) { find<QComboBox>(d, "KMNameComboBox")->setCurrentIndex(index); };
        };
        const std::vector<FrameCase> cases = {
            {"40 types: the first 32 are listed", manyTypes(40), std::nullopt, nullptr,
             {32, 0, 1, 0, true, true, true, false}},
            {"no type at all: an empty list, nothing usable", {}, std::nullopt, nullptr,
             {0, -1, 0, -1, false, false, false, false}},
            {"a type that does not open: no media, no passwords", standardTypes(),
             SavedChoice{"Broken", "", false}, nullptr, {4, 2, 0, -1, false, false, false, false}},
            {"a type without media: no passwords", standardTypes(), SavedChoice{"Card", "", false},
             nullptr, {4, 3, 0, -1, false, false, false, false}},
            {"a medium without a password (0x2)", standardTypes(), std::nullopt, selectMedium(1),
             {4, 0, 2, 1, false, true, false, false}},
            {"saved type and medium restored", standardTypes(),
             SavedChoice{"Файловий носій", "Диск B", false}, nullptr, {4, 0, 2, 1, false, true, false, false}},
            {"saved type found, medium not: its first medium", standardTypes(),
             SavedChoice{"Token", "T9", false}, nullptr, {4, 1, 1, 0, true, true, true, false}},
            {"saved 'use the media password' restored", standardTypes(),
             SavedChoice{"Token", "T1", true}, nullptr, {4, 1, 1, 0, true, false, true, true}},
            {"saved type gone: row 0 and the box cleared", standardTypes(),
             SavedChoice{"Зниклий", "Диск A", true}, nullptr, {4, 0, 2, 0, true, true, true, false}},
            {"saved type is matched exactly (case counts)", standardTypes(),
             SavedChoice{"token", "T1", true}, nullptr, {4, 0, 2, 0, true, true, true, false}},
            {"ticking the box takes the key password from the media password", standardTypes(),
             std::nullopt,
             [](QDialog& d) { find<QCheckBox>(d, "UseKMPasswordAsKeysPasswordCheckBox")->click(); },
             {4, 0, 2, 0, true, false, true, true}},
            {"the box ticked, then a medium without password: the key password is asked",
             standardTypes(), SavedChoice{"Файловий носій", "Диск A", true}, selectMedium(1),
             {4, 0, 2, 1, false, true, false, false}},
            {"choosing another type lists its media", standardTypes(), std::nullopt,
             [](QDialog& d) { find<QListWidget>(d, "KMTypeListView")->setCurrentRow(1); },
             {4, 1, 1, 0, true, true, true, false}},
        };
        for (const FrameCase& c : cases) {
            fakemedia::set(c.types);
            if (c.saved) {
                library_->saveChoice(c.saved->type, c.saved->medium, c.saved->useMediaPassword);
            } else {
                library_->forgetChoice();
            }
            testkit::ScopedRunner runner;
            FrameView seen;
            runner->then([&](QDialog& d) {
                if (c.act) {
                    c.act(d);
                }
                seen = viewOf(d);
            });
            Call call;
            QCOMPARE(call.read(), 0);
            QVERIFY2(seen == c.expected, qPrintable(QString::fromUtf8(c.name) + ": " + describe(seen)));
            QVERIFY2(fakemedia::current().opened == fakemedia::current().released, c.name);
        }
    }

    void mediumWithoutPasswordKeepsTheKeyPassword() {
        fakemedia::set(standardTypes());
        library_->forgetChoice();
        testkit::ScopedRunner runner;
        runner->then([](QDialog& d) {
            testkit::type(d, "KMPasswordEdit", "mpw");
            testkit::type(d, "KeysPasswordEdit", "kpw");
            find<QComboBox>(d, "KMNameComboBox")->setCurrentIndex(1);
            QCOMPARE(find<QLineEdit>(d, "KMPasswordEdit")->text(), QString());
            QCOMPARE(find<QLineEdit>(d, "KeysPasswordEdit")->text(), QStringLiteral("kpw"));
            QVERIFY(!find<QLabel>(d, "KMPasswordLabel")->isEnabled()); // the label follows
        });
        Call call;
        call.read();
    }

    void typePictures() {
        // Rows 0 to 2 take pictures 0 to 2; later rows their kind's picture.
        fakemedia::set({{"A", true, 0x80, {}}, {"B", true, 0x80, {}}, {"C", true, 0x80, {}},
                        {"Disk", true, 0x10, {}}, {"Disk2", true, 0x10 | 0x100, {}},
                        {"Card", true, 0x20, {}}, {"Card2", true, 0x20 | 0x100, {}},
                        {"Token", true, 0x40, {}}, {"Module", true, 0x80, {}},
                        {"Both", true, 0x10 | 0x80, {}}, {"Closed", false, 0x40, {}}});
        library_->forgetChoice();
        const QList<QPixmap> pictures = qvdlg::mediaTypesImageList(false);
        const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 3};
        testkit::ScopedRunner runner;
        runner->then([&](QDialog& d) {
            auto* list = find<QListWidget>(d, "KMTypeListView");
            QCOMPARE(list->count(), 11);
            for (int row = 0; row < list->count(); ++row) {
                const QImage shown = list->item(row)->icon().pixmap(32, 32).toImage();
                QVERIFY2(shown == pictures[expected[row]].toImage().convertToFormat(shown.format()),
                         qPrintable(QStringLiteral("row %1").arg(row)));
            }
        });
        Call call;
        call.read();
    }

    void keyboardIndicator_data() {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QList<int>>("groups");
        QTest::addColumn<bool>("caps");
        QTest::addColumn<QString>("tag");
        QTest::newRow("Ukrainian only: UK") << true << QList<int>{0x0422} << false << "UK";
        QTest::newRow("language 0x7F: -") << true << QList<int>{0x007F} << false << "-";
        QTest::newRow("Ukrainian and US: switched to EN") << true << QList<int>{0x0422, 0x0409} << false << "EN";
        QTest::newRow("Caps Lock on before the dialog") << true << QList<int>{0x0409} << true << "EN";
        QTest::newRow("no keyboard service: hidden") << false << QList<int>{0x0409} << true << "";
    }
    void keyboardIndicator() {
        QFETCH(bool, available);
        QFETCH(QList<int>, groups);
        QFETCH(bool, caps);
        QFETCH(QString, tag);
        fakemedia::set(standardTypes());
        keyboard::ScopedScriptedKeyboard keys;
        keys->isAvailable = available;
        keys->groups.assign(groups.begin(), groups.end());
        keys->capsLock = caps;
        testkit::ScopedRunner runner;
        runner->then([&](QDialog& d) {
            auto* panel = find<QWidget>(d, "KeyboardStatePanel");
            QCOMPARE(panel->isVisible(), available);
            if (!available) {
                return;
            }
            QCOMPARE(find<QLabel>(d, "KLWatcherPanel")->text(), tag);
            QCOMPARE(find<QLabel>(d, "KSLabel")->isVisible(), caps);
            QCOMPARE(find<QLabel>(d, "KSWarningImage")->isVisible(), caps);
            QVERIFY(!find<QLabel>(d, "KSWarning16Image")->isVisible());
        });
        Call call;
        call.read();
        QVERIFY(runner->allStepsUsed());
    }

    void capsLockPressedWhileOpenShowsWithinATick() {
        fakemedia::set(standardTypes());
        keyboard::ScopedScriptedKeyboard keys;
        testkit::ScopedRunner runner;
        runner->then([&](QDialog& d) {
            auto* label = find<QLabel>(d, "KSLabel");
            QVERIFY(!label->isVisible());
            keys->capsLock = true;
            QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), 1000);
            keys->groups = {0x0419};
            QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>(d, "KLWatcherPanel")->text(), QStringLiteral("RU"), 1000);
        });
        Call call;
        call.read();
    }

    void layoutSwitchedToUsAndBack() {
        fakemedia::set(standardTypes());
        keyboard::ScopedScriptedKeyboard keys;
        keys->groups = {0x0422, 0x0409};
        keys->current = 0;
        int during = -1;
        testkit::ScopedRunner runner;
        runner->then([&](QDialog&) { during = keys->current; });
        runner->then([&](QDialog& d) {
            testkit::type(d, "KMPasswordEdit", "mpw");
            testkit::click(d, "ExecuteButton"); // the destroy dialog confirmed
        });
        Call cancelled;
        cancelled.read();
        QCOMPARE(during, 1);
        QCOMPARE(keys->current, 0);
        Call confirmed;
        QCOMPARE(confirmed.destroy(), 1);
        QCOMPARE(keys->current, 0);
        QCOMPARE(keys->locked, (std::vector<int>{1, 0, 1, 0}));
    }
};

QTEST_MAIN(KeyMediaFrameTest)
#include "KeyMediaFrameTest.moc"

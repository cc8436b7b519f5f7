// The four key dialogs through their exports: the confirm checks in their order (one table
// with the message and the field that takes the focus), what a confirmed dialog writes
// back (one table), the quality question, the password limit in every password field, the
// texts of the read dialog, the parent window, the help page, the wiping of the edits, and
// screenshots of the four windows.
#include "tests/dialogs/keys/KeyDialogCalls.h"

#include "dialogs/keys/HelpPageForm.h"
#include "platform/qt/ScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

using namespace keytests;
using testkit::find;

namespace {

// The data tables store these values in int columns and the tests cast them back with Kind(kind),
// so the enum needs no metatype declaration as Typing does.
enum Kind { Read, Write, Change, Destroy };

// Opens one dialog through its export with default arguments, passing the key buffer wherever the
// export takes one, and returns the export's result: 1 for a confirmed dialog, 0 for one that was
// not. The runner's step must be queued before this call, because the dialog lives only while the
// call runs.
int callKind(Kind kind, Call& call, void* parent = nullptr) {
    switch (kind) {
    case Read: return call.read(true, 0, 0, nullptr, parent);
    case Write: return call.write(true, parent);
    case Change: return call.change(parent);
    case Destroy: return call.destroy(parent);
    }
    // Reached only with a value outside the enum; -1 matches neither result the tests compare
    // with, so such a comparison fails.
    return -1;
}

using Typing = std::vector<std::pair<const char*, QString>>;

// Applies the entries in order. The name "box" is no widget: it clicks the check box that makes
// the media password serve as the key password, and its text is ignored. A click toggles, so two
// "box" entries would cancel each other out.
void typeAll(QDialog& d, const Typing& typing) {
    for (const auto& [field, text] : typing) {
        if (QString::fromLatin1(field) == QLatin1String("box")) {
            find<QCheckBox>(d, "UseKMPasswordAsKeysPasswordCheckBox")->click();
        } else {
            testkit::type(d, field, text);
        }
    }
}

// Rows that must raise no quality question use this text. A repeat of kGood + "x" is then
// guaranteed to differ from it.
const QString kGood = QStringLiteral("k7Rm2+Xq"); // passes the quality test

// One failed confirm: the media the fake offers, what is typed before the button, the exact text
// of the single message expected, and the object name of the field that should hold the focus
// afterwards.
struct CheckCase {
    const char* name;
    Kind kind;
    std::vector<fakemedia::Type> types;
    Typing typing;
    QString message;
    const char* focus; // nullptr: not looked at
};

// A type that opens but holds no medium, so a confirm passes the type check and stops at the
// medium check. An empty list of types stops one check earlier.
std::vector<fakemedia::Type> noMedia() {
    return {{"Card", true, 0x20, {}}};
}

} // namespace

// Needed to carry Typing through QTest::addColumn and QFETCH. The alias is required here as well:
// the macro takes one argument, and the comma inside the pair would split the spelled-out type in
// two.
Q_DECLARE_METATYPE(Typing)

class KeyDialogsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedLibrary> library_;

private slots:
    // QtTest runs this once before the first test, when the application object already exists. All
    // tests then share this one started library and its registry.
    void initTestCase() { library_ = std::make_unique<StartedLibrary>(); }
    // Ends the library while the application object still exists. StartedLibrary resets the
    // library in its destructor body, before its temporary directory is removed as a member.
    void cleanupTestCase() { library_.reset(); }
    // QtTest runs this before each test function and again before each data row, so a medium
    // chosen in one row cannot preselect itself in the next. Forgetting writes empty strings
    // rather than removing the record, so a later reader must check for an empty type and not just
    // for a record.
    void init() {
        fakemedia::set(standardTypes());
        library_->forgetChoice();
    }

    // The order of the checks is proved by filling in one more field per row. For write: nothing
    // typed asks for the media password, "m" moves on to the key password, kGood in that field
    // moves on to the repeat, and a repeat with an extra "x" reports the mismatch. A check moved
    // in a dialog changes the message of some row here.
    void confirmChecksInOrder() {
        const QString noType = QStringLiteral("Не вказано тип носія ключової інформації");
        const QString noMedium = QStringLiteral("Не вказано назву носія ключової інформації");
        const QString noMediaPassword = QStringLiteral("Не вказано пароль доступу до носія ключової інформації");
        const QString noKey = QStringLiteral("Не вказано пароль захисту особистого ключа");
        const QString noRepeat = QStringLiteral("Не вказано повторно пароль захисту особистого ключа");
        const QString mismatch = QStringLiteral("Пароль захисту особистого ключа та його повтор не співпадають");
        const QString noNew = QStringLiteral("Не вказано новий пароль захисту особистого ключа");
        const QString noNewRepeat = QStringLiteral("Не вказано повторно новий пароль захисту особистого ключа");
        const QString newMismatch = QStringLiteral("Новий пароль захисту особистого ключа та його повтор не співпадають");
        // The old password "k" in the change rows is short on purpose: only the new password is
        // subject to the quality question, so the next message is still the one about the missing
        // new password. With the box clicked, the media password replaces the old key password but
        // never the new one.
        const std::vector<CheckCase> cases = {
            {"read: no type", Read, {}, {}, noType, nullptr},
            {"read: no medium", Read, noMedia(), {}, noMedium, nullptr},
            {"read: media password", Read, standardTypes(), {}, noMediaPassword, "KMPasswordEdit"},
            {"read: key password", Read, standardTypes(), {{"KMPasswordEdit", "m"}}, noKey, "KeysPasswordEdit"},
            {"write: no medium", Write, noMedia(), {}, noMedium, nullptr},
            {"write: media password", Write, standardTypes(), {}, noMediaPassword, "KMPasswordEdit"},
            {"write: key password", Write, standardTypes(), {{"KMPasswordEdit", "m"}}, noKey, "KeysPasswordEdit"},
            {"write: repeat", Write, standardTypes(), {{"KMPasswordEdit", "m"}, {"KeysPasswordEdit", kGood}},
             noRepeat, "KeysPasswordREdit"},
            {"write: repeat differs", Write, standardTypes(),
             {{"KMPasswordEdit", "m"}, {"KeysPasswordEdit", kGood}, {"KeysPasswordREdit", kGood + "x"}},
             mismatch, "KeysPasswordEdit"},
            {"change: no medium", Change, noMedia(), {}, noMedium, nullptr},
            {"change: media password", Change, standardTypes(), {}, noMediaPassword, "KMPasswordEdit"},
            {"change: key password", Change, standardTypes(), {{"KMPasswordEdit", "m"}}, noKey, "KeysPasswordEdit"},
            {"change: new password", Change, standardTypes(), {{"KMPasswordEdit", "m"}, {"KeysPasswordEdit", "k"}},
             noNew, "KeysNewPasswordEdit"},
            {"change: new password repeat", Change, standardTypes(),
             {{"KMPasswordEdit", "m"}, {"KeysPasswordEdit", "k"}, {"KeysNewPasswordEdit", kGood}},
             noNewRepeat, "KeysNewPasswordREdit"},
            {"change: new password differs", Change, standardTypes(),
             {{"KMPasswordEdit", "m"}, {"KeysPasswordEdit", "k"}, {"KeysNewPasswordEdit", kGood},
              {"KeysNewPasswordREdit", kGood + "x"}},
             newMismatch, "KeysNewPasswordEdit"},
            {"change with the media password: the new one is still asked", Change, standardTypes(),
             {{"box", ""}, {"KMPasswordEdit", "m"}}, noNew, "KeysNewPasswordEdit"},
            {"destroy: no medium", Destroy, noMedia(), {}, QStringLiteral("Не вказано назву НКІ"), nullptr},
            {"destroy: media password", Destroy, standardTypes(), {}, noMediaPassword, "KMPasswordEdit"},
        };
        for (const CheckCase& c : cases) {
            // init() ran once for the whole table, so each row has to set its own media before its
            // dialog opens.
            fakemedia::set(c.types);
            prompts::ScopedScriptedPrompts prompts;
            prompts->answerButton(prompts::IdOk);
            testkit::ScopedRunner runner;
            QString focus;
            bool stayedOpen = false;
            // Everything about the dialog is read inside the step, right after the click returns,
            // because the dialog is gone once the export has returned. The step leaves the dialog
            // unconfirmed, which is why the call is expected to give 0.
            runner->then([&](QDialog& d) {
                typeAll(d, c.typing);
                testkit::click(d, "ExecuteButton");
                stayedOpen = d.isVisible() && d.result() != QDialog::Accepted;
                // focusWidget() gives the child that last took the focus within this window, so it
                // does not depend on the window being active on the desktop. It may be null, and
                // the name then stays empty.
                focus = d.focusWidget() ? d.focusWidget()->objectName() : QString();
            });
            Call call;
            QCOMPARE(callKind(c.kind, call), 0);
            // The indices still hold -5 and the buffers still begin with '#', so a refused confirm
            // has written nothing to the caller.
            QVERIFY2(call.untouched(), c.name);
            QVERIFY2(stayedOpen, c.name);
            // Exactly one message: a confirm stops at its first failed check instead of reporting
            // all of them.
            QVERIFY2(prompts->asked().size() == 1, c.name);
            const auto& asked = prompts->asked().first();
            QVERIFY2(asked.text == c.message, qPrintable(QString::fromUtf8(c.name) + ": " + asked.text));
            QCOMPARE(asked.caption, QStringLiteral("Повідомлення оператору"));
            QCOMPARE(asked.flags, unsigned(prompts::MbOk | prompts::MbIconWarning));
            // The rows about a missing type or medium leave the focus unchecked.
            if (c.focus) {
                QVERIFY2(focus == QLatin1String(c.focus), qPrintable(QString::fromUtf8(c.name) + ": " + focus));
            }
        }
    }

    // Each row is one confirmed dialog and what the caller finds afterwards. "####" stands for a
    // buffer that was left as it was, which differs from "", a buffer holding an empty string. The
    // type has no column because all rows stay on the first one, index 0.
    void confirmedOutputs_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("askKey");
        QTest::addColumn<int>("medium");
        QTest::addColumn<Typing>("typing");
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("media");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("newKey");
        QTest::addColumn<bool>("saved");
        // The Cyrillic media password also checks the code page: it is typed as Unicode, written
        // to the buffer as Windows-1251, and converted back for the comparison.
        QTest::newRow("read") << int(Read) << true << 0 << Typing{{"KMPasswordEdit", "мпароль"}, {"KeysPasswordEdit", "kpw"}}
                              << 0 << QStringLiteral("мпароль") << "kpw" << "####" << true;
        // Only the media password is typed, and the export writes it to both buffers.
        QTest::newRow("read: key from the media password") << int(Read) << true << 0 << Typing{{"box", ""}, {"KMPasswordEdit", "m1"}}
                                                          << 0 << "m1" << "m1" << "####" << true;
        // The key buffer is passed as null here, so the record's own array keeps its '#' fill, and
        // the chosen medium is not written to the registry either.
        QTest::newRow("read without key password: not saved") << int(Read) << false << 0 << Typing{{"KMPasswordEdit", "m1"}}
                                                               << 0 << "m1" << "####" << "####" << false;
        // The second medium takes no password: the media buffer becomes an empty string rather
        // than staying untouched.
        QTest::newRow("read: medium without password") << int(Read) << true << 1 << Typing{{"KeysPasswordEdit", "kpw"}}
                                                       << 1 << "" << "kpw" << "####" << true;
        // Unlike read, the other three dialogs leave the registry's choice alone even when
        // confirmed.
        QTest::newRow("write") << int(Write) << true << 0 << Typing{{"KMPasswordEdit", "m1"}, {"KeysPasswordEdit", kGood}, {"KeysPasswordREdit", kGood}}
                               << 0 << "m1" << kGood << "####" << false;
        QTest::newRow("write without key password") << int(Write) << false << 0 << Typing{{"KMPasswordEdit", "m1"}}
                                                    << 0 << "m1" << "####" << "####" << false;
        // The old password comes back in the key buffer and the new one in a buffer of its own;
        // the repeat is not handed out.
        QTest::newRow("change") << int(Change) << true << 0 << Typing{{"KMPasswordEdit", "m1"}, {"KeysPasswordEdit", "old"}, {"KeysNewPasswordEdit", kGood}, {"KeysNewPasswordREdit", kGood}}
                                << 0 << "m1" << "old" << kGood << false;
        // The media password "m1" is returned as the old key password too, while the new password
        // still has to be typed twice.
        QTest::newRow("change with the media password") << int(Change) << true << 0 << Typing{{"box", ""}, {"KMPasswordEdit", "m1"}, {"KeysNewPasswordEdit", kGood}, {"KeysNewPasswordREdit", kGood}}
                                                        << 0 << "m1" << "m1" << kGood << false;
        QTest::newRow("destroy") << int(Destroy) << true << 0 << Typing{{"KMPasswordEdit", "m1"}}
                                 << 0 << "m1" << "####" << "####" << false;
        QTest::newRow("destroy: medium without password") << int(Destroy) << true << 1 << Typing{}
                                                          << 1 << "" << "####" << "####" << false;
    }
    void confirmedOutputs() {
        QFETCH(int, kind);
        QFETCH(bool, askKey);
        QFETCH(int, medium);
        QFETCH(Typing, typing);
        QFETCH(int, device);
        QFETCH(QString, media);
        QFETCH(QString, key);
        QFETCH(QString, newKey);
        QFETCH(bool, saved);
        prompts::ScopedScriptedPrompts prompts;
        testkit::ScopedRunner runner;
        runner->then([&](QDialog& d) {
            // The medium is picked before typing because the pick runs the rules that switch the
            // password fields on and off.
            find<QComboBox>(d, "KMNameComboBox")->setCurrentIndex(medium);
            typeAll(d, typing);
            testkit::click(d, "ExecuteButton");
        });
        Call call;
        int result = 0;
        // callKind is no use here: it always asks for the key password, and the read and write
        // rows vary that.
        switch (Kind(kind)) {
        case Read: result = call.read(askKey); break;
        case Write: result = call.write(askKey); break;
        case Change: result = call.change(); break;
        case Destroy: result = call.destroy(); break;
        }
        // The macro may evaluate its message even when the check passes, so first() must not be
        // reached on an empty list.
        QVERIFY2(prompts->asked().isEmpty(), prompts->asked().isEmpty() ? "" : qPrintable(prompts->asked().first().text));
        QCOMPARE(result, 1);
        QCOMPARE(call.type, 0);
        QCOMPARE(call.device, device);
        QCOMPARE(call.mediaText(), media);
        // An untouched buffer reads as 63 '#' characters before its terminator, shortened here to
        // the table's "####". A row's password must therefore not begin with '#', or it would
        // count as untouched.
        QCOMPARE(call.keyText().startsWith(QLatin1Char('#')) ? QStringLiteral("####") : call.keyText(), key);
        QCOMPARE(call.newKeyText().startsWith(QLatin1Char('#')) ? QStringLiteral("####") : call.newKeyText(), newKey);
        auto choice = library_->savedChoice();
        // After init() the registry may hold a record with an empty type, which counts as nothing
        // saved.
        QCOMPARE(choice && !choice->KMType.empty(), saved);
        if (saved) {
            // The registry keeps the medium by name, not by its index in the list.
            QCOMPARE(QString::fromStdString(choice->KMName), medium == 0 ? QStringLiteral("Диск A") : QStringLiteral("Диск B"));
        }
        // The fake's two counters must agree once the dialog has closed.
        QCOMPARE(fakemedia::current().opened, fakemedia::current().released);
    }

    void fieldsWithoutKeyPassword() {
        // Read without a key password buffer and destroy: the key password and the box are off.
        for (Kind kind : {Read, Destroy}) {
            testkit::ScopedRunner runner;
            // Both start as true so that a step that never ran fails the checks below.
            bool keyOn = true, boxOn = true;
            runner->then([&](QDialog& d) {
                keyOn = find<QLineEdit>(d, "KeysPasswordEdit")->isEnabled() ||
                        find<QLabel>(d, "KeysPasswordLabel")->isEnabled();
                boxOn = find<QCheckBox>(d, "UseKMPasswordAsKeysPasswordCheckBox")->isEnabled();
                find<QComboBox>(d, "KMNameComboBox")->setCurrentIndex(1); // rules run again
                // Adds to the earlier reading instead of replacing it, so a field that was on at
                // either moment fails the test.
                keyOn = keyOn || find<QLineEdit>(d, "KeysPasswordEdit")->isEnabled();
            });
            Call call;
            kind == Read ? call.read(false) : call.destroy();
            QVERIFY(!keyOn);
            QVERIFY(!boxOn);
        }
    }

    // With the box on, the media password becomes the key password: the repeat field goes off, and
    // the quality question is asked about "abc". Answering Yes accepts the weak password, so the
    // call returns 1 and the key buffer holds "abc".
    void writeWithMediaPasswordAsksNoRepeatAndTestsTheMediaPassword() {
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerButton(prompts::IdYes);
        testkit::ScopedRunner runner;
        bool repeatOn = true;
        runner->then([&](QDialog& d) {
            find<QCheckBox>(d, "UseKMPasswordAsKeysPasswordCheckBox")->click();
            repeatOn = find<QLineEdit>(d, "KeysPasswordREdit")->isEnabled();
            testkit::type(d, "KMPasswordEdit", "abc");
            testkit::click(d, "ExecuteButton");
        });
        Call call;
        QCOMPARE(call.write(), 1);
        QVERIFY(!repeatOn);
        QCOMPARE(prompts->asked().size(), 1);
        QVERIFY(prompts->asked().first().text.contains(QStringLiteral("занадто короткий")));
        QCOMPARE(prompts->asked().first().flags, unsigned(prompts::MbYesNo | prompts::MbIconWarning));
        QCOMPARE(call.keyText(), QStringLiteral("abc"));
    }

    // Answering No to the quality question must bring the operator back to an open dialog with
    // each field as typed and nothing written to the caller. In the change dialog the weak text is
    // the new password; the old one raises no question, so a single prompt is expected in both.
    void qualityNoKeepsEverythingAsTyped() {
        for (Kind kind : {Write, Change}) {
            prompts::ScopedScriptedPrompts prompts;
            prompts->answerButton(prompts::IdNo);
            testkit::ScopedRunner runner;
            QStringList after;
            bool open = false;
            runner->then([&](QDialog& d) {
                const QString weak = QStringLiteral("aaaa1111"); // repeats
                Typing typing = kind == Write
                    ? Typing{{"KMPasswordEdit", "m1"}, {"KeysPasswordEdit", weak}, {"KeysPasswordREdit", weak}}
                    : Typing{{"KMPasswordEdit", "m1"}, {"KeysPasswordEdit", "old"}, {"KeysNewPasswordEdit", weak},
                             {"KeysNewPasswordREdit", weak}};
                typeAll(d, typing);
                testkit::click(d, "ExecuteButton");
                open = d.isVisible();
                // Read back in the order of typing, so the first entry is the media password and
                // the last one is the repeat.
                for (const auto& [field, text] : typing) {
                    after << testkit::textOf(d, field);
                }
            });
            Call call;
            QCOMPARE(callKind(kind, call), 0);
            QVERIFY(open);
            QCOMPARE(prompts->asked().size(), 1);
            QVERIFY(prompts->asked().first().text.contains(QStringLiteral("однакові")));
            QCOMPARE(after.size(), kind == Write ? 3 : 4);
            QCOMPARE(after.last(), QStringLiteral("aaaa1111"));
            QCOMPARE(after.first(), QStringLiteral("m1"));
            QVERIFY(call.untouched());
        }
    }

    // Each row names a dialog in which the field can be typed into; the repeat fields belong to
    // write and change.
    void passwordLimitInEveryField_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("field");
        QTest::newRow("media password") << int(Read) << "KMPasswordEdit";
        QTest::newRow("key password") << int(Read) << "KeysPasswordEdit";
        QTest::newRow("write repeat") << int(Write) << "KeysPasswordREdit";
        QTest::newRow("new password") << int(Change) << "KeysNewPasswordEdit";
        QTest::newRow("new password repeat") << int(Change) << "KeysNewPasswordREdit";
    }
    // The caller's buffers hold 64 bytes, so 63 characters plus the terminator is the longest
    // password that fits. An input that breaks the limit is refused as a whole, not cut: after
    // "start", 64 characters leave "start" in place, while 63 replace it.
    void passwordLimitInEveryField() {
        QFETCH(int, kind);
        QFETCH(QString, field);
        testkit::ScopedRunner runner;
        QStringList seen;
        runner->then([&](QDialog& d) {
            const QByteArray name = field.toLatin1();
            auto* edit = find<QLineEdit>(d, name.constData());
            testkit::type(d, name.constData(), "start");
            testkit::type(d, name.constData(), QString(64, QLatin1Char('x'))); // refused whole
            seen << testkit::textOf(d, name.constData());
            // The four Cyrillic letters would fit the code page, but the one character outside it
            // makes the field refuse the whole text, so "start" is seen a second time.
            testkit::type(d, name.constData(), QStringLiteral("ключ\u4e2d")); // not in the code page
            seen << testkit::textOf(d, name.constData());
            testkit::type(d, name.constData(), QString(63, QLatin1Char('y')));
            seen << testkit::textOf(d, name.constData());
            // A failed QCOMPARE in here returns from the step only; the failure is recorded and
            // the test function carries on.
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
        });
        Call call;
        callKind(Kind(kind), call);
        QCOMPARE(seen, (QStringList{"start", "start", QString(63, QLatin1Char('y'))}));
    }

    // The caption column holds raw bytes because the export takes a char pointer. The marker "-"
    // becomes a null pointer in the test, which keeps "no caption" apart from an empty one.
    void readDialogTexts_data() {
        QTest::addColumn<QByteArray>("caption"); // Windows-1251; "-": none
        QTest::addColumn<int>("parametersOnly");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("readingInstruction");
        const QByteArray none("-");
        QTest::newRow("built-in") << none << 0 << "Зчитування особистого ключа" << "Зчитати" << true;
        QTest::newRow("parameters only") << none << 1 << "Параметри носія ключової інформації" << "ОК" << false;
        // With a caption given, parametersOnly = 1 has no visible effect: the button and the
        // instruction are those of reading a key. The tags must reach the title unchanged.
        QTest::newRow("caption wins over parameters only")
            << QByteArray(platform::utf8ToCp1251("Ключ <b>директора</b>").c_str()) << 1
            << "Ключ <b>директора</b>" << "Зчитати" << true;
    }
    void readDialogTexts() {
        QFETCH(QByteArray, caption);
        QFETCH(int, parametersOnly);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QFETCH(bool, readingInstruction);
        testkit::ScopedRunner runner;
        QString seenTitle, seenButton, seenInstruction;
        bool helpShown = true;
        runner->then([&](QDialog& d) {
            seenTitle = d.windowTitle();
            seenButton = find<QPushButton>(d, "ExecuteButton")->text();
            seenInstruction = find<QLabel>(d, "TopLabel")->text();
            // isVisible() is true only while the window itself is shown, so this has to be read
            // while the dialog is open.
            helpShown = find<QWidget>(d, "HelpButtonFrame")->isVisible();
        });
        Call call;
        call.read(true, 0, parametersOnly, caption == "-" ? nullptr : caption.constData());
        QCOMPARE(seenTitle, title);
        QCOMPARE(seenButton, button);
        QCOMPARE(seenInstruction.startsWith(QStringLiteral("Встановіть носій")), readingInstruction);
        QVERIFY(!helpShown);
    }

    // The fake's first type has two media and the whole list has four types, so device 5 and type
    // 9 are past the end. Such an index selects nothing rather than falling back to the first
    // entry, and without a type there is no medium either.
    void presetIndices_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("shownType");
        QTest::addColumn<int>("shownDevice");
        QTest::newRow("given") << 0 << 1 << 0 << 1;
        QTest::newRow("other type") << 1 << 0 << 1 << 0;
        QTest::newRow("device past the list") << 0 << 5 << 0 << -1;
        QTest::newRow("type past the list") << 9 << 0 << -1 << -1;
        // Both indices must be given to count. With device -1 the type 1 is ignored too, and since
        // init() cleared the saved choice, the dialog opens on the first type and its first
        // medium.
        QTest::newRow("one index not given: the saved choice") << 1 << -1 << 0 << 0;
    }
    void presetIndices() {
        QFETCH(int, type);
        QFETCH(int, device);
        QFETCH(int, shownType);
        QFETCH(int, shownDevice);
        testkit::ScopedRunner runner;
        // -2 is expected by no row, so a step that did not run cannot pass for "nothing selected",
        // which is -1.
        int seenType = -2, seenDevice = -2;
        runner->then([&](QDialog& d) {
            auto* list = find<QListWidget>(d, "KMTypeListView");
            seenType = list->selectedItems().isEmpty() ? -1 : list->row(list->selectedItems().first());
            seenDevice = find<QComboBox>(d, "KMNameComboBox")->currentIndex();
        });
        Call call;
        call.type = type;
        call.device = device;
        // The second argument tells the export to take type and device as input; otherwise they
        // serve only as output.
        call.read(true, 1);
        QCOMPARE(seenType, shownType);
        QCOMPARE(seenDevice, shownDevice);
        QCOMPARE(call.type, type); // cancelled: the indices stay as given
    }

    void parentIsTheCallersWindow() {
        QWidget host;
        host.setObjectName(QStringLiteral("host"));
        // winId() makes Qt create the native window if there is none yet, so the handle refers to
        // a real window before the export looks it up.
        void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(host.winId()));
        testkit::ScopedRunner runner;
        // Filled with the opposite of the expected values, so each entry passes only if its dialog
        // really wrote it.
        QWidget* parents[2] = {nullptr, &host};
        int step = 0;
        // One step per dialog, in the order of the two calls below; the shared counter puts the
        // read dialog's parent first.
        for (int i = 0; i < 2; ++i) {
            runner->then([&](QDialog& d) { parents[step++] = d.parentWidget(); });
        }
        Call call;
        call.read(true, 0, 0, nullptr, handle);
        // A handle that matches no window still opens the dialog, just without a parent.
        call.destroy(reinterpret_cast<void*>(uintptr_t{0x7fff1234})); // no such window
        QCOMPARE(parents[0], &host);
        QCOMPARE(parents[1], nullptr);
    }

    // A key operation refused after the dialog (a wrong password, say) is asked again with a
    // new dialog: it opens on the medium the operator chose, not the one before it, in each
    // of the four dialogs; a cancelled dialog changes nothing. The read dialog's choice also
    // stays for the next start (the registry).
    void theChosenMediumStaysForTheNextAsk_data() {
        // No row types a media password: the confirmed asks pick the second medium, which takes
        // none. The kept column says whether the registry follows the choice, which only read
        // does; the others remember it for the session alone.
        QTest::addColumn<int>("kind");
        QTest::addColumn<Typing>("typing");
        QTest::addColumn<bool>("kept");
        QTest::newRow("read") << int(Read) << Typing{{"KeysPasswordEdit", "wrong"}} << true;
        QTest::newRow("write") << int(Write) << Typing{{"KeysPasswordEdit", kGood}, {"KeysPasswordREdit", kGood}} << false;
        QTest::newRow("change") << int(Change) << Typing{{"KeysPasswordEdit", "wrong"}, {"KeysNewPasswordEdit", kGood}, {"KeysNewPasswordREdit", kGood}} << false;
        QTest::newRow("destroy") << int(Destroy) << Typing{} << false;
    }
    void theChosenMediumStaysForTheNextAsk() {
        QFETCH(int, kind);
        QFETCH(Typing, typing);
        QFETCH(bool, kept);
        // Writing the registry also clears the session's choices, so the first ask has to open on
        // the registry's medium.
        library_->saveChoice("Файловий носій", "Диск A", false); // as the dialog writes it
        // Returns the call's result and the medium the dialog opened on, which is read before the
        // pick changes it. The fields are typed in a cancelled ask too, so that cancelling has
        // something to discard.
        const auto ask = [&](int pick, bool confirm) {
            int shown = -1;
            testkit::ScopedRunner runner;
            runner->then([&](QDialog& d) {
                auto* media = find<QComboBox>(d, "KMNameComboBox");
                shown = media->currentIndex();
                media->setCurrentIndex(pick);
                typeAll(d, typing);
                testkit::click(d, confirm ? "ExecuteButton" : "CancelButton");
            });
            Call call;
            const int result = callKind(Kind(kind), call);
            return std::make_pair(result, shown);
        };
        QCOMPARE(ask(1, true), std::make_pair(1, 0));  // the registry's medium, then B chosen
        QCOMPARE(ask(0, false), std::make_pair(0, 1)); // asked again: B; A picked, cancelled
        QCOMPARE(ask(1, true), std::make_pair(1, 1));  // still B
        auto choice = library_->savedChoice();
        QVERIFY(choice);
        // For the three dialogs that do not save, the registry must still name the first medium
        // although the session has moved on to the second.
        QCOMPARE(QString::fromStdString(choice->KMName), kept ? QStringLiteral("Диск B") : QStringLiteral("Диск A"));
    }

    // The first step opens the help page from the write dialog and the second one runs on that
    // page, so both must be queued before the call. The list of shown forms confirms that order.
    void helpPage() {
        testkit::ScopedRunner runner;
        QString title, text;
        runner->then([&](QDialog& d) {
            QVERIFY(find<QWidget>(d, "HelpButtonFrame")->isVisible());
            find<QPushButton>(d, "Button")->click();
        });
        runner->then([&](QDialog& page) {
            title = find<QPlainTextEdit>(page, "TopMemo")->toPlainText();
            text = find<QPlainTextEdit>(page, "HelpMemo")->toPlainText();
            testkit::screenshot(page, QStringLiteral("dialogs-password-help"));
            testkit::click(page, "CloseButton");
        });
        Call call;
        call.write();
        QCOMPARE(runner->shown(), (QStringList{"TAWritePKForm", "THelpPageForm"}));
        QCOMPARE(title, QStringLiteral("Вимоги до надійного пароля"));
        QVERIFY(text.startsWith(QStringLiteral("Вимоги до надійного пароля захисту особистого ключа:\n")));
        QVERIFY(text.contains(QStringLiteral("  * дозволені символи - 'a-z', 'A-Z', '0-9', '+', '-'.")));

        // Built directly, without a dialog, to look up an entry that does not exist: the heading
        // then carries the notice and the help text stays empty.
        THelpPageForm unknown(false, nullptr);
        unknown.ShowEntry(QStringLiteral("PasswordRequirments"), QStringLiteral("Other"));
        QCOMPARE(unknown.TopMemo->toPlainText(), QStringLiteral("Інформації за данним питанням на знайдено"));
        QCOMPARE(unknown.HelpMemo->toPlainText(), QString());
        QCOMPARE(unknown.x(), 64);
    }

    // Runs the read dialog once unconfirmed and once confirmed. The overwriting must go to the
    // shared characters themselves: an ordinary change to a QString detaches it first, which would
    // leave these copies readable and fail the test.
    void editsAreWipedOnEveryPath() {
        // A copy that shares an edit's characters sees them overwritten when the call ends.
        for (bool confirm : {false, true}) {
            testkit::ScopedRunner runner;
            QString media, key;
            runner->then([&](QDialog& d) {
                testkit::type(d, "KMPasswordEdit", "mediasecret");
                testkit::type(d, "KeysPasswordEdit", "keysecret");
                // text() returns a QString that shares its characters with the edit until one side
                // detaches, so nothing here may modify these copies.
                media = find<QLineEdit>(d, "KMPasswordEdit")->text();
                key = find<QLineEdit>(d, "KeysPasswordEdit")->text();
                if (confirm) {
                    testkit::click(d, "ExecuteButton");
                }
            });
            Call call;
            QCOMPARE(call.read(), confirm ? 1 : 0);
            // all_of is true for an empty range, so without this check strings that were never
            // filled would pass as wiped.
            QVERIFY(!media.isEmpty() && !key.isEmpty());
            // Wiping keeps the length and turns each character into a null one; the const
            // iterators read it without detaching the copy.
            QVERIFY(std::all_of(media.cbegin(), media.cend(), [](QChar c) { return c.isNull(); }));
            QVERIFY(std::all_of(key.cbegin(), key.cend(), [](QChar c) { return c.isNull(); }));
        }
    }

    // Text is typed first so that each picture shows a filled password field. The dialogs are not
    // confirmed, so the results are ignored.
    void screenshots() {
        const std::pair<Kind, const char*> windows[] = {{Read, "dialogs-read-key"},
                                                        {Write, "dialogs-write-key"},
                                                        {Change, "dialogs-change-key-password"},
                                                        {Destroy, "dialogs-destroy-key"}};
        for (const auto& window : windows) {
            // Plain names, not a structured binding: clang 14 cannot capture those.
            const Kind kind = window.first;
            const char* name = window.second;
            testkit::ScopedRunner runner;
            runner->then([&](QDialog& d) {
                testkit::type(d, "KMPasswordEdit", "secret");
                testkit::screenshot(d, QString::fromLatin1(name));
            });
            Call call;
            callKind(kind, call);
            // SCREENSHOT_DIR has to be defined as a string literal by the build, because it is
            // joined with "/" at compile time.
            QVERIFY(QFile::exists(QStringLiteral(SCREENSHOT_DIR "/") + QLatin1String(name) + ".png"));
        }
    }
};

// Supplies main() with the application object the widgets need. As the test class is declared in a
// .cpp file, its moc output has to be included right after this.
QTEST_MAIN(KeyDialogsTest)
#include "KeyDialogsTest.moc"

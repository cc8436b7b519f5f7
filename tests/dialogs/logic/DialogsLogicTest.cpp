// The dialogs' rules without windows: the password-quality test as one table, the password
// limit and code-page rule, the keyboard tags, the proxy credentials of the context and the
// frame of the context calls (copied back on every path, the library's copy wiped).
#include "dialogs/logic/KeyboardTags.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/logic/Passwords.h"
#include "dialogs/logic/ProxyCredentials.h"
#include "dialogs/logic/Secrets.h"

#include <QtTest>

#include <cstring>
#include <stdexcept>

using namespace qvdlg;

namespace {

bool allZero(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

void put(char (&field)[256], const char* text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

} // namespace

class DialogsLogicTest : public QObject {
    Q_OBJECT
private slots:
    void passwordQuality_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<uint>("bits");
        QTest::newRow("good") << "k7Rm2+Xq" << 0u;
        QTest::newRow("three letters") << "abc" << 0x1u;
        QTest::newRow("seven characters") << "k7Rm2+X" << 0x1u;
        QTest::newRow("43 characters") << QString(43, QLatin1Char('a')) << 0x2u;
        QTest::newRow("42 characters, long but tested") << "k7Rm2+Xq" + QString(34, QLatin1Char('z')) << 0x8u;
        QTest::newRow("F G H in a row") << "fghbdkqz" << 0x4u;
        QTest::newRow("H G F backwards") << "hgfbdkqz" << 0x4u;
        QTest::newRow("first six keys of the top row") << "qwerty7z" << 0x4u;
        QTest::newRow("one letter and one digit repeated") << "aaaa1111" << 0x8u;
        QTest::newRow("Cyrillic letters and digits") << QStringLiteral("абвгд135") << 0x10u;
        QTest::newRow("case differs: no repeat") << "aAk7Rm2+" << 0u;
        QTest::newRow("4 5 6 is a keyboard run") << "k456Rm+z" << 0x4u;
        QTest::newRow("- + at the row's end") << "k90-+Rmz" << 0x4u;
        QTest::newRow("two findings") << "qwe!k7Rm" << 0x14u;
        QTest::newRow("space is not allowed") << "k7Rm 2+X" << 0x10u;
    }
    void passwordQuality() {
        QFETCH(QString, password);
        QFETCH(uint, bits);
        QCOMPARE(CheckPasswordQuality(password), bits);
    }

    void qualityQuestionListsFindingsInOrder() {
        const QString text = qualityQuestion(0x1 | 0x4 | 0x8 | 0x10);
        QVERIFY(text.startsWith(QStringLiteral("Введений пароль захисту ключових даних не задовільняє вимогам.\nПароль занадто короткий")));
        QVERIFY(text.indexOf(QStringLiteral("однакові")) < text.indexOf(QStringLiteral("розкладинки")));
        QVERIFY(text.indexOf(QStringLiteral("розкладинки")) < text.indexOf(QStringLiteral("недозволені")));
        QVERIFY(text.endsWith(QStringLiteral(".\nВикористати його для захисту особистого ключа?")));
        QVERIFY(!text.contains(QStringLiteral("довгий")));
    }

    void passwordTextRule_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("63 characters") << QString(63, QLatin1Char('x')) << true;
        QTest::newRow("64 characters") << QString(64, QLatin1Char('x')) << false;
        QTest::newRow("Cyrillic with ґ і є ї") << QStringLiteral("ҐґІіЄєЇї№") << true;
        QTest::newRow("a character outside the code page") << QStringLiteral("пароль\u4e2d") << false;
        QTest::newRow("an emoji") << QStringLiteral("key\U0001F511") << false;
    }
    void passwordTextRule() {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        QCOMPARE(!passwordTextProblem(password).has_value(), accepted);
    }

    void keyboardTags_data() {
        QTest::addColumn<int>("languageId");
        QTest::addColumn<QString>("tag");
        QTest::newRow("English") << 0x0409 << "EN";
        QTest::newRow("Russian") << 0x0419 << "RU";
        QTest::newRow("Ukrainian 0x22") << 0x0422 << "UK";
        QTest::newRow("neutral 0") << 0x0000 << "NE";
        QTest::newRow("no tag 23") << 0x0017 << "-";
        QTest::newRow("last named 97") << 0x0061 << "NE";
        QTest::newRow("98 has none") << 0x0062 << "-";
        QTest::newRow("0x7F past the table") << 0x007F << "-";
        QTest::newRow("0xFF past the table") << 0x04FF << "-";
    }
    void keyboardTags() {
        QFETCH(int, languageId);
        QFETCH(QString, tag);
        QCOMPARE(keyboardTag(static_cast<uint16_t>(languageId)), tag);
    }

    void wipeReachesEveryShare() {
        QString original = QString::fromLatin1("secret");
        QString copy = original; // shares the characters
        wipe(copy);
        QVERIFY(copy.isEmpty());
        QCOMPARE(original.size(), 6);
        QVERIFY(std::all_of(original.cbegin(), original.cend(), [](QChar c) { return c.isNull(); }));
        QString literal = QStringLiteral("literal"); // read-only memory: left alone
        wipe(literal);
        QVERIFY(literal.isEmpty());
    }

    void cp1251BuffersRoundTrip() {
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        toCp1251Buffer(QStringLiteral("Їжак"), buffer, sizeof buffer);
        QCOMPARE(QByteArray(buffer), QByteArray("\xAF\xE6\xE0\xEA"));
        QCOMPARE(fromCp1251Buffer(buffer, sizeof buffer), QStringLiteral("Їжак"));
        const char full[4] = {'a', 'b', 'c', 'd'}; // no NUL: taken up to the buffer's end
        QCOMPARE(fromCp1251Buffer(full, sizeof full), QStringLiteral("abcd"));
    }

    void proxyCredentials_data() {
        QTest::addColumn<bool>("proxyUsed");
        QTest::addColumn<bool>("anonymous");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("promptAnswer"); // -1 not asked, 0 cancel, 1 confirm
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("knownAfter");
        QTest::newRow("no proxy clears") << false << false << true << false << -1 << 1 << "" << "" << false;
        QTest::newRow("anonymous clears") << true << true << true << false << -1 << 1 << "" << "" << false;
        QTest::newRow("known are reused") << true << false << true << true << -1 << 1 << "old" << "oldpw" << true;
        QTest::newRow("saved are taken") << true << false << false << true << -1 << 1 << QStringLiteral("Іван") << "savedpw" << true;
        QTest::newRow("asked and confirmed") << true << false << false << false << 1 << 1 << "typed" << "typedpw" << true;
        QTest::newRow("asked and cancelled") << true << false << false << false << 0 << 0 << "old" << "oldpw" << false;
    }
    void proxyCredentials() {
        QFETCH(bool, proxyUsed);
        QFETCH(bool, anonymous);
        QFETCH(bool, known);
        QFETCH(bool, saved);
        QFETCH(int, promptAnswer);
        QFETCH(int, result);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, knownAfter);

        DialogsContext context{};
        put(context.ProxyUser, "old");
        put(context.ProxyPassword, "oldpw");
        context.ProxyCredentialsKnown = known ? 1 : 0;
        Qv_PROXY_SERVER_PARAMETERS proxy;
        proxy.ProxyUsingFlag = proxyUsed;
        proxy.ProxyAnonymousAccessFlag = anonymous;
        proxy.ProxyUserLogin = "Іван";
        proxy.ProxySavePasswordFlag = saved;
        proxy.ProxyPassword = "savedpw";
        int asked = 0;
        QString presetUser;
        auto prompt = [&](QString& u, QString& p) {
            ++asked;
            presetUser = u;
            u = QStringLiteral("typed");
            p = QStringLiteral("typedpw");
            return promptAnswer == 1;
        };
        QCOMPARE(ObtainProxyCredentials(context, proxy, prompt), result);
        QCOMPARE(asked, promptAnswer < 0 ? 0 : 1);
        if (asked) {
            QCOMPARE(presetUser, QStringLiteral("Іван"));
        }
        QCOMPARE(fromCp1251Buffer(context.ProxyUser, 256), user);
        QCOMPARE(fromCp1251Buffer(context.ProxyPassword, 256), password);
        QCOMPARE(context.ProxyCredentialsKnown != 0, knownAfter);
    }

    void forgetProxyCredentials() {
        DialogsContext context{};
        context.ProxyCredentialsKnown = 1;
        put(context.ProxyUser, "user");
        put(context.ProxyPassword, "pw");
        QCOMPARE(ForgetProxyCredentials(context), 0); // a user name: kept
        QCOMPARE(QByteArray(context.ProxyPassword), QByteArray("pw"));
        QCOMPARE(context.ProxyCredentialsKnown, 1);
        context.ProxyUser[0] = '\0'; // the proxy refused them
        QCOMPARE(ForgetProxyCredentials(context), 1);
        QVERIFY(allZero(context.ProxyPassword, sizeof context.ProxyPassword));
        QCOMPARE(context.ProxyCredentialsKnown, 0);
        QCOMPARE(ForgetProxyCredentials(context), 0); // nothing known any more
    }

    void contextCallCopiesBackOnEveryPathAndWipesItsCopy() {
        resetForTests();
        DialogsInitRecord init{};
        QCOMPARE(initialize(&init), 1);
        for (int path = 0; path < 3; ++path) {
            DialogsContext caller{};
            caller.StorageOpened = 0;
            put(caller.ProxyPassword, "pw");
            QByteArray seenInside;
            auto work = [&]() -> int32_t {
                seenInside = QByteArray(library().context.ProxyPassword);
                library().context.StorageOpened = 1;
                put(library().context.ProxyUser, "entered before the cancel");
                if (path == 2) {
                    throw std::runtime_error("window failed");
                }
                return path;
            };
            try {
                contextCall(&caller, true, work);
            } catch (const std::exception&) {
                QCOMPARE(path, 2);
            }
            QCOMPARE(seenInside, QByteArray("pw"));
            QCOMPARE(caller.StorageOpened, 1);
            QCOMPARE(QByteArray(caller.ProxyUser), QByteArray("entered before the cancel"));
            QVERIFY(allZero(&library().context, sizeof(DialogsContext)));
        }
        DialogsContext untouched{};
        put(untouched.ProxyUser, "mine");
        contextCall(&untouched, false, [] {
            put(library().context.ProxyUser, "changed");
            return 0;
        });
        QCOMPARE(QByteArray(untouched.ProxyUser), QByteArray("mine"));
        QVERIFY(allZero(&library().context, sizeof(DialogsContext)));
        resetForTests();
    }

    void proxyPromptRules_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problem"); // empty: accepted
        QTest::newRow("both empty: no authentication") << "" << "" << "";
        QTest::newRow("user only") << "u" << "" << "";
        QTest::newRow("password without user") << "" << "pw" << QStringLiteral("Не вказане ім'я користувача proxy-сервера");
        QTest::newRow("password of 64") << "u" << QString(64, QLatin1Char('p')) << QStringLiteral("Пароль довший");
        QTest::newRow("user of 256") << QString(256, QLatin1Char('u')) << "" << QStringLiteral("Ім'я користувача proxy-сервера довше");
    }
    void proxyPromptRules() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, problem);
        auto found = proxyPromptProblem(user, password);
        if (problem.isEmpty()) {
            QVERIFY(!found);
        } else {
            QVERIFY(found);
            QVERIFY2(found->message.startsWith(problem), qPrintable(found->message));
        }
    }
};

QTEST_GUILESS_MAIN(DialogsLogicTest)
#include "DialogsLogicTest.moc"

// Each mail failure the client can meet, mapped to the user's text: the classic text of its
// case first where the case has one (the socket's code and words for a connection failure),
// then a Ukrainian sentence of its own (no failure of the table falls to the catch-all
// texts) that names the right server and says what to do, and the server's or the
// library's words, unchanged, as the detail. The step of the session decides what a bare
// reply code cannot.
#include "client/services/mail/MailErrors.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

constexpr auto Smtp = TMailProtocol::Smtp;
constexpr auto Pop3 = TMailProtocol::Pop3;

// The sentences of a mail text say what to do with one of these words.
const QRegularExpression kAdvice(
    QStringLiteral("(перевірте|повторіть|зверніться|вкажіть|виберіть|увімкніть|закрийте|зменшіть|усуньте)"),
    QRegularExpression::CaseInsensitiveOption);

// What the catch-all texts say; a failure of the table must never end there.
const QStringList kCatchAll = {QStringLiteral("відхилив запит програми"),
                               QStringLiteral("через помилку мережі")};

struct Case {
    const char* name;
    TMailProtocol protocol;
    uint16_t code;
    TMailStep step;
    const char* message; // the server's reply or the library's text
    const char* says;    // what the text must say: the failure in the user's words
    const char* lead;    // the classic text of the case, the first line; "" when it has none
};

// The classic texts of the failures that have one.
const char* const kServerNotFound = "Сервер не знайдено. Перевірте написання імені / IP адреси.";
const char* const kNoDns = "Проблема з DNS-сервером або відсутнє з'єднання з Internet.";
const char* const kDropped = "Сервер обірвав з'єднання.";
const char* const kBlocked = "Сервер тимчасово заблокував доступ. Спробуйте пізніше.";
const char* const kDenied = "Доступ заборонено.";
const char* const kLoginRefused = "Помилка аутентифікації, неправильне ім'я або пароль.";
const char* const kMailboxLocked = "Поштова скринька заблокована іншим поштовим клієнтом.";
const char* const kNoMailbox = "На сервері відсутня дана поштова скринька.";
const char* const kNoMessage = "Потрібне повідомлення не знайдене на сервері.";

const Case kCases[] = {
    // The connection, the same for both protocols.
    {"connection refused", Smtp, 10061, TMailStep::Connect, "Connection refused", "відхилив з'єднання", "Помилка сокету (10061): Connection refused."},
    {"host not found", Pop3, 11001, TMailStep::Connect, "Host not found", "Не вдалося знайти сервер вхідної пошти (POP3)", kServerNotFound},
    {"no DNS answer", Smtp, 11004, TMailStep::Connect, "Temporary failure in name resolution", "Не вдалося визначити адресу сервера вихідної пошти (SMTP)", kNoDns},
    {"time-out", Pop3, 10060, TMailStep::Mailbox, "Connection timed out.", "не відповів вчасно", "Помилка сокету (10060): Connection timed out."},
    {"network unreachable", Smtp, 10050, TMailStep::Connect, "Network unreachable", "мережа або сервер недоступні", "Помилка сокету (10050): Network is down. This error may be reported at any time if the Windows Sockets implementation detects an underlying failure."},
    {"dropped by the server", Pop3, 10101, TMailStep::Mailbox, "Connection closed by the server.", "розірвав з'єднання", kDropped},
    {"reset", Smtp, 10054, TMailStep::Letter, "The remote host closed the connection", "розірвав з'єднання", "Помилка сокету (10054): Connection reset by peer."},
    {"bad port", Smtp, 10022, TMailStep::Connect, "Invalid port: 99999", "Порт сервера вихідної пошти (SMTP) вказано неправильно", "Помилка сокету (10022): Invalid argument."},
    {"certificate", Pop3, 12001, TMailStep::Connect, "Certificate check failed: The host name did not match", "Сертифікат сервера вхідної пошти (POP3) не пройшов перевірку", "Помилка сокету (12001): The server's certificate failed verification."},
    {"TLS handshake", Smtp, 12002, TMailStep::Tls, "Error during SSL handshake", "Не вдалося встановити захищене з'єднання", "Помилка сокету (12002): The TLS handshake failed."},
    {"no STARTTLS", Smtp, 12003, TMailStep::Hello, "The server does not offer STARTTLS.", "не підтримує захищене з'єднання STARTTLS", "Помилка сокету (12003): The server does not offer STARTTLS."},
    {"no STLS", Pop3, 12003, TMailStep::Tls, "-ERR STLS not permitted", "не підтримує захищене з'єднання STARTTLS", "Помилка сокету (12003): The server does not offer STARTTLS."},
    // What the servers answer.
    {"not the protocol", Pop3, 901, TMailStep::Connect, "* OK IMAP4rev1 ready", "відповів не за протоколом POP3", ""},
    {"no login method", Smtp, 902, TMailStep::Login, "The server offers no supported authentication method.", "не пропонує жодного способу входу", ""},
    {"reply too large", Smtp, 904, TMailStep::Hello, "The server's reply goes on past 512 lines", "надто довгу відповідь", ""},
    {"SMTP login refused", Smtp, 535, TMailStep::Login, "535 5.7.8 Error: authentication failed", "Сервер вихідної пошти (SMTP) не прийняв", kLoginRefused},
    {"SMTP login refused, other code", Smtp, 554, TMailStep::Login, "554 5.7.0 Rejected", "Помилка аутентифікації", kLoginRefused},
    {"SMTP app password", Smtp, 534, TMailStep::Login, "534 5.7.9 Application-specific password required", "надійнішого способу входу", ""},
    {"SMTP login needed", Smtp, 530, TMailStep::Sender, "530 5.7.0 Authentication required", "вимагає входу", kDenied},
    {"SMTP TLS needed", Smtp, 530, TMailStep::Sender, "530 5.7.0 Must issue a STARTTLS command first", "лише через захищене з'єднання", kDenied},
    {"SMTP sender refused", Smtp, 553, TMailStep::Sender, "553 5.7.1 <a@b>: Sender address rejected", "відхилив адресу відправника", ""},
    {"SMTP sender refused, 550", Smtp, 550, TMailStep::Sender, "550 5.7.1 Not owned by user", "відхилив адресу відправника", ""},
    {"SMTP recipient refused", Smtp, 550, TMailStep::Recipient, "550 5.1.1 <x@y>: Recipient address rejected", "відхилив адресу одержувача", ""},
    {"SMTP relay denied", Smtp, 554, TMailStep::Recipient, "554 5.7.1 Relay access denied", "відхилив адресу одержувача", ""},
    {"SMTP letter too large", Smtp, 552, TMailStep::Letter, "552 5.3.4 Message size exceeds fixed limit", "Лист завеликий", ""},
    {"SMTP letter refused", Smtp, 554, TMailStep::Letter, "554 5.7.1 Spam message rejected", "відхилив лист", ""},
    {"SMTP greeting refused", Smtp, 554, TMailStep::Connect, "554 No SMTP service here", "відмовив у з'єднанні", ""},
    {"SMTP STARTTLS refused", Smtp, 502, TMailStep::Tls, "502 5.5.1 Not implemented", "не зміг почати захищене з'єднання", ""},
    {"SMTP closing", Smtp, 421, TMailStep::Hello, "421 4.3.2 Service shutting down", "тимчасово недоступний", ""},
    {"SMTP try later", Smtp, 451, TMailStep::Recipient, "451 4.7.1 Try again later", "тимчасово відмовив", kBlocked},
    {"POP3 login refused", Pop3, 900, TMailStep::Login, "-ERR [AUTH] Authentication failed.", "Сервер вхідної пошти (POP3) не прийняв", kLoginRefused},
    {"POP3 login refused, words only", Pop3, 900, TMailStep::Login, "-ERR invalid password", "Помилка аутентифікації", kLoginRefused},
    {"POP3 no such mailbox", Pop3, 900, TMailStep::Login, "-ERR Mailbox unknown", "Перевірте ім'я користувача POP3", kNoMailbox},
    {"POP3 mailbox in use", Pop3, 900, TMailStep::Login, "-ERR [IN-USE] Unable to lock maildrop", "Закрийте інші програми", kMailboxLocked},
    {"POP3 mailbox locked", Pop3, 900, TMailStep::Mailbox, "-ERR unable to lock mailbox", "Закрийте інші програми", kMailboxLocked},
    {"POP3 login too soon", Pop3, 900, TMailStep::Login, "-ERR [LOGIN-DELAY] wait", "не дозволяє входити так часто", ""},
    {"POP3 server trouble", Pop3, 900, TMailStep::Login, "-ERR [SYS/TEMP] Try later", "тимчасово не може відкрити", ""},
    {"POP3 server fault", Pop3, 900, TMailStep::Login, "-ERR [SYS/PERM] Broken", "не може відкрити поштову скриньку", ""},
    {"POP3 letter gone", Pop3, 900, TMailStep::Mailbox, "-ERR No such message", "забрала інша поштова програма", kNoMessage},
    {"POP3 greeting refused", Pop3, 900, TMailStep::Connect, "-ERR go away", "відмовив у з'єднанні", ""},
};

TEST(MailErrors, EachFailureHasItsOwnUkrainianTextWithTheServersWordsAfterIt) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString message = QString::fromUtf8(c.message);
        const QString text = MailFailureText(c.protocol, c.code, c.step, message);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << text.toStdString();
        // A case with a classic text of its own says it first, as it stands, on a line of
        // its own; our words follow it.
        if (*c.lead) {
            EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.lead) + QStringLiteral("\r\n"))) << text.toStdString();
        }
        for (const QString& fallback : kCatchAll) {
            EXPECT_FALSE(text.contains(fallback)) << text.toStdString();
        }
        // What failed comes first, in Ukrainian; then what to do; the outside words last,
        // as they came (not lower-cased, not cut).
        const qsizetype detail = text.indexOf(QStringLiteral("\r\n\r\nПодробиці: "));
        ASSERT_GT(detail, 0) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("Подробиці: ") + message)) << text.toStdString();
        const QString sentence = text.left(detail);
        EXPECT_TRUE(sentence.at(0).isUpper() && sentence.at(0).script() == QChar::Script_Cyrillic)
            << text.toStdString();
        EXPECT_TRUE(kAdvice.match(sentence).hasMatch()) << text.toStdString();
        // The server named is the one that failed.
        const QString other = c.protocol == Smtp ? QStringLiteral("POP3") : QStringLiteral("SMTP");
        EXPECT_FALSE(sentence.contains(other)) << text.toStdString();
    }
}

TEST(MailErrors, MissingSettingsAndTheRest) {
    const struct {
        TMailProtocol protocol;
        uint16_t code;
        const char* text;
    } settings[] = {
        {Smtp, MAIL_ERR_NO_HOST, "Не вказано адресу сервера вихідної пошти (SMTP). Вкажіть її в налаштуваннях."},
        {Pop3, MAIL_ERR_NO_PORT, "Не вказано порт сервера вхідної пошти (POP3). Вкажіть його в налаштуваннях."},
        {Pop3, MAIL_ERR_NO_USER, "Не вказано ім'я користувача сервера вхідної пошти (POP3). Вкажіть його в налаштуваннях поштового акаунту."},
        {Pop3, MAIL_ERR_NO_PASSWORD, "Не вказано пароль сервера вхідної пошти (POP3). Вкажіть його в налаштуваннях поштового акаунту."},
    };
    // Our own English words would tell the user nothing: no detail.
    for (const auto& s : settings) {
        EXPECT_EQ(MailFailureText(s.protocol, s.code, TMailStep::Connect, QStringLiteral("Host not specified.")),
                  QString::fromUtf8(s.text));
    }
    // Nothing to tell after a success or an abort by the user; no empty detail line.
    EXPECT_EQ(MailFailureText(Smtp, 0, TMailStep::Connect, QStringLiteral("x")), QString());
    EXPECT_EQ(MailFailureText(Pop3, MAIL_ERR_ABORTED, TMailStep::Mailbox, QStringLiteral("Terminated by user.")),
              QString());
    EXPECT_FALSE(MailFailureText(Smtp, 10061, TMailStep::Connect, QStringLiteral("  ")).contains(QStringLiteral("Подробиці")));
    // A code nobody listed still says what failed, with its number: the socket's text and
    // then ours.
    const QString unknown = MailFailureText(Smtp, 10013, TMailStep::Connect, QStringLiteral("Permission denied"));
    EXPECT_TRUE(unknown.startsWith(QStringLiteral("Помилка сокету (10013): Permission denied.\r\nНе вдалося з'єднатися з "
                                                  "сервером вихідної пошти (SMTP)")))
        << unknown.toStdString();
    EXPECT_EQ(MailFailureText(Pop3, 10999, TMailStep::Connect, QString()).section(QStringLiteral("\r\n"), 0, 0),
              QStringLiteral("Помилка сокету (10999): Unknown socket error."));
}

TEST(MailErrors, TheStepOfEachCommandLine) {
    const struct {
        const char* line;
        TMailStep before;
        TMailStep after;
    } lines[] = {
        {"EHLO host", TMailStep::Connect, TMailStep::Hello},
        {"HELO host", TMailStep::Hello, TMailStep::Hello},
        {"STARTTLS", TMailStep::Hello, TMailStep::Tls},
        {"STLS", TMailStep::Connect, TMailStep::Tls},
        {"AUTH LOGIN", TMailStep::Hello, TMailStep::Login},
        {"dXNlcg==", TMailStep::Login, TMailStep::Login}, // a line of the AUTH exchange
        {"USER u", TMailStep::Connect, TMailStep::Login},
        {"PASS p", TMailStep::Login, TMailStep::Login},
        {"MAIL FROM:<a@b>", TMailStep::Login, TMailStep::Sender},
        {"RCPT TO:<c@d>", TMailStep::Sender, TMailStep::Recipient},
        {"DATA", TMailStep::Recipient, TMailStep::Letter},
        {"STAT", TMailStep::Login, TMailStep::Mailbox},
        {"TOP 1 0", TMailStep::Mailbox, TMailStep::Mailbox},
        {"RETR 2", TMailStep::Mailbox, TMailStep::Mailbox},
        {"DELE 2", TMailStep::Mailbox, TMailStep::Mailbox},
        {"QUIT", TMailStep::Mailbox, TMailStep::Quit},
        {"MAILBOX", TMailStep::Login, TMailStep::Login}, // a word that only starts like one
        {"", TMailStep::Letter, TMailStep::Letter},
    };
    for (const auto& l : lines) {
        EXPECT_EQ(MailStepOf(QByteArray(l.line), l.before), l.after) << l.line;
    }
}

} // namespace

// Texts of the mail error codes (MailErrors.h).
#include "client/services/mail/MailErrors.h"

#include <QHash>
#include <QList>

// Looks the code up in a table built once, on the first call. The keys are Winsock numbers, with
// name lookup failures from 11001 and TLS failures from 12001. A code outside the table still gets
// a sentence, so the result is not empty and can go straight into kSocketError.
QString SocketErrorText(uint16_t Code) {
    static const QHash<int, const char*> texts = {
        {10004, "Interrupted system call."},
        {10009, "Bad file number."},
        {10013, "Permission denied."},
        {10014, "Bad address."},
        {10022, "Invalid argument."},
        {10024, "Too many open files."},
        {10035, "Operation would block."},
        {10036, "Operation now in progress. This error is returned if any Windows Sockets API "
                "function is called while a blocking function is in progress. "},
        {10037, "Operation already in progress."},
        {10038, "Socket operation on nonsocket."},
        {10039, "Destination address required."},
        {10040, "Message too long."},
        {10041, "Protocol wrong type for socket."},
        {10042, "Protocol not available."},
        {10043, "Protocol not supported."},
        {10044, "Socket type not supported."},
        {10045, "Operation not supported on socket."},
        {10046, "Protocol family not supported."},
        {10047, "Address family not supported by protocol family."},
        {10048, "Address already in use."},
        {10049, "Cannot assign requested address."},
        {10050, "Network is down. This error may be reported at any time if the Windows "
                "Sockets implementation detects an underlying failure."},
        {10051, "Network is unreachable."},
        {10052, "Network dropped connection on reset."},
        {10053, "Software caused connection abort."},
        {10054, "Connection reset by peer."},
        {10055, "No buffer space available."},
        {10056, "Socket is already connected."},
        {10057, "Socket is not connected."},
        {10058, "Cannot send after socket shutdown."},
        {10059, "Too many references: cannot splice."},
        {10060, "Connection timed out."},
        {10061, "Connection refused."},
        {10062, "Too many levels of symbolic links."},
        {10063, "File name too long."},
        {10064, "Host is down."},
        {10065, "No route to host."},
        {10091, "Returned by WSAStartup(), indicating that the network subsystem is unusable."},
        {10092, "Returned by WSAStartup(), indicating that the Windows Sockets DLL cannot "
                "support this application."},
        {10093, "Winsock not initialized. This message is returned by any function except "
                "WSAStartup(), indicating that a successful WSAStartup() has not yet been "
                "performed."},
        {10101, "Disconnect."},
        {11001, "Host not found."},
        {11002, "Nonauthoritative host not found. This error may suggest that the name service "
                "itself is not functioning."},
        {11003, "Nonrecoverable error. This error may suggest that the name service itself is "
                "not functioning."},
        {11004, "Valid name, no data record of requested type."},
        {12001, "The server's certificate failed verification."},
        {12002, "The TLS handshake failed."},
        {12003, "The server does not offer STARTTLS."},
    };
    const auto it = texts.constFind(Code);
    return it == texts.constEnd() ? QStringLiteral("Unknown socket error.")
                                  : QString::fromUtf8(it.value());
}

namespace {

// The server in the three forms the sentences need.
struct TServerWords {
    // The fields are grammatical cases: nominative, genitive and instrumental. The accusative of
    // "сервер" equals its nominative, so Nom also serves as an object, as in "Не вдалося знайти
    // {nom}".
    QString Nom; // "сервер вихідної пошти (SMTP)"
    QString Gen; // "сервера ..."
    QString Ins; // "сервером ..."
};

TServerWords ServerWords(TMailProtocol Protocol) {
    const QString what = Protocol == TMailProtocol::Smtp ? QStringLiteral("вихідної пошти (SMTP)")
                                                         : QStringLiteral("вхідної пошти (POP3)");
    // The values are matched to the fields by position, so their order must stay Nom, Gen, Ins.
    return {QStringLiteral("сервер ") + what, QStringLiteral("сервера ") + what,
            QStringLiteral("сервером ") + what};
}

// Fills {nom}, {gen}, {ins} (and {Nom} at the start of a sentence).
QString Fill(const char* Text, const TServerWords& Server) {
    // Nom starts with a fixed word and so has a first character to raise. The replacements below
    // are case-sensitive, which keeps {Nom} and {nom} apart.
    QString capital = Server.Nom;
    capital[0] = capital[0].toUpper();
    // A "%1" in the text passes through untouched, so callers add their number or protocol name
    // with arg() after Fill.
    return QString::fromUtf8(Text)
        .replace(QLatin1String("{Nom}"), capital)
        .replace(QLatin1String("{nom}"), Server.Nom)
        .replace(QLatin1String("{gen}"), Server.Gen)
        .replace(QLatin1String("{ins}"), Server.Ins);
}

// The classic texts of this program's failures, each for its own case: they come first,
// our words of what failed and what to do follow them.
const char* const kServerNotFound = "Сервер не знайдено. Перевірте написання імені / IP адреси.";
const char* const kNoDns = "Проблема з DNS-сервером або відсутнє з'єднання з Internet.";
const char* const kDropped = "Сервер обірвав з'єднання.";
const char* const kSocketError = "Помилка сокету (%1): %2"; // code, SocketErrorText
const char* const kBlocked = "Сервер тимчасово заблокував доступ. Спробуйте пізніше.";
const char* const kDenied = "Доступ заборонено.";
const char* const kLoginRefused = "Помилка аутентифікації, неправильне ім'я або пароль.";
const char* const kMailboxLocked = "Поштова скринька заблокована іншим поштовим клієнтом.";
const char* const kNoMailbox = "На сервері відсутня дана поштова скринька.";
const char* const kNoMessage = "Потрібне повідомлення не знайдене на сервері.";

// The classic text of a connection failure (a code above 1000).
QString ConnectionLead(uint16_t Code) {
    // The default branch gives each remaining code a numbered sentence, so a connection failure is
    // sure to have a lead. For 10054 it is "Помилка сокету (10054): Connection reset by peer."
    switch (Code) {
    case 11004:
        return QString::fromUtf8(kNoDns);
    case MAIL_ERR_DISCONNECTED:
        return QString::fromUtf8(kDropped);
    case MAIL_ERR_HOST_NOT_FOUND:
        return QString::fromUtf8(kServerNotFound);
    default:
        return QString::fromUtf8(kSocketError).arg(Code).arg(SocketErrorText(Code));
    }
}

// The connection's failures (codes above 1000).
const char* ConnectionText(uint16_t Code) {
    // Returns a template still holding its placeholders, for the caller to pass through Fill.
    // Codes are grouped by what the user can do about them, not by their technical cause.
    switch (Code) {
    case MAIL_ERR_REFUSED:
        return "Не вдалося з'єднатися з {ins}: сервер відхилив з'єднання. Перевірте адресу й порт "
               "сервера в налаштуваннях; якщо вони правильні, повторіть спробу пізніше.";
    case MAIL_ERR_HOST_NOT_FOUND:
        return "Не вдалося знайти {nom} за адресою, вказаною в налаштуваннях поштового акаунту.";
    // These three share one piece of advice but not one lead: ConnectionLead has a DNS text for
    // 11004, while 11002 and 11003 get the numbered socket sentence.
    case 11002:
    case 11003:
    case 11004:
        return "Не вдалося визначити адресу {gen}. Перевірте підключення до Інтернету і повторіть "
               "спробу.";
    case MAIL_ERR_TIMEOUT:
        return "{Nom} не відповів вчасно. Перевірте підключення до Інтернету, адресу й порт "
               "сервера в налаштуваннях і повторіть спробу пізніше.";
    case 10050:
    case 10051:
    case 10064:
    case 10065:
        return "Немає зв'язку з {ins}: мережа або сервер недоступні. Перевірте підключення до "
               "Інтернету і повторіть спробу пізніше.";
    // A connection lost in different ways gets the same advice. The port and the SSL/TLS or
    // STARTTLS choice are named because a mismatch between them can also end in a dropped
    // connection.
    case MAIL_ERR_DISCONNECTED:
    case 10053:
    case 10054:
    case 10057:
    case 10058:
        return "{Nom} несподівано розірвав з'єднання. Повторіть спробу; якщо помилка "
               "повториться, перевірте порт і безпеку з'єднання (SSL/TLS чи STARTTLS) у "
               "налаштуваннях.";
    case MAIL_ERR_BAD_PORT:
        return "Порт {gen} вказано неправильно. Вкажіть у налаштуваннях номер порту від 1 до "
               "65535.";
    case MAIL_ERR_TLS_CERTIFICATE:
        return "Сертифікат {gen} не пройшов перевірку (недовірений або виданий для іншого імені "
               "сервера), тому захищене з'єднання не встановлено. Перевірте, що адресу сервера в "
               "налаштуваннях вказано так, як у його сертифікаті; якщо так, зверніться до "
               "постачальника поштової скриньки.";
    case MAIL_ERR_TLS_HANDSHAKE:
        return "Не вдалося встановити захищене з'єднання з {ins}. Перевірте, що безпека "
               "з'єднання в налаштуваннях (SSL/TLS чи STARTTLS) відповідає порту сервера.";
    case MAIL_ERR_NO_STARTTLS:
        return "{Nom} не підтримує захищене з'єднання STARTTLS. Виберіть у налаштуваннях безпеку "
               "з'єднання SSL/TLS і відповідний порт або уточніть налаштування в постачальника "
               "поштової скриньки.";
    // Null means there is no specific advice; MailFailureText then uses a general sentence that
    // shows the code.
    default:
        return nullptr;
    }
}

// What follows the classic text of a refused login, for both protocols.
const char* const kLoginRefusedFollow = "{Nom} не прийняв ім'я користувача або пароль. Перевірте їх у "
                                        "налаштуваннях поштового акаунту.";

// The classic text of an SMTP reply code; empty for the codes that have none.
QString SmtpReplyLead(uint16_t Code, TMailStep Step) {
    // Compared before the step, so 451 gets this lead even as an answer to a login command.
    if (Code == 451) {
        return QString::fromUtf8(kBlocked);
    }
    if (Code == 530) {
        return QString::fromUtf8(kDenied);
    }
    // During login a permanent refusal is read as a wrong name or password, so 501 or 554 there
    // gets this lead too. 534 and 538 are left out because SmtpReplyText explains them as a demand
    // for a stronger login or a secure connection, which this lead would contradict. 530 has
    // already returned above.
    if (Code == 535 || (Step == TMailStep::Login && Code >= 500 && Code != 534 && Code != 538)) {
        return QString::fromUtf8(kLoginRefused);
    }
    // An empty lead makes MailFailureText show the explanation alone, without a blank first line.
    return {};
}

// An SMTP reply code other than the expected one, by the step it answered.
QString SmtpReplyText(uint16_t Code, TMailStep Step, const QString& Lower, const TServerWords& S) {
    // Servers use 530 both for "use TLS first" and for "log in first", so the reply's words
    // decide. "Must issue a STARTTLS command first" leads to the advice on connection security,
    // "Authentication required" to the one on the user name and password. 538 needs no such words.
    const bool wantsTls = Lower.contains(QLatin1String("starttls")) ||
                          Lower.contains(QLatin1String("tls required")) || Code == 538;
    // 421 and 451 have texts of their own and must be tested before the general 4xx range below,
    // which would otherwise take them.
    if (Code == 421) {
        return Fill("{Nom} тимчасово недоступний і закрив з'єднання. Повторіть спробу пізніше.", S);
    }
    if (Code == 451) {
        return Fill("{Nom} тимчасово відмовив у виконанні запиту. Якщо помилка повторюється, "
                    "зверніться до постачальника поштової скриньки.",
                    S);
    }
    // Temporary refusals are settled before the login check, so 454 during login asks the user to
    // try again later and does not blame the password.
    if (Code >= 400 && Code <= 499) {
        return Fill("{Nom} тимчасово відмовив у виконанні запиту. Повторіть спробу пізніше.", S);
    }
    // Must stand before the plain 530 case, which would otherwise ask for a password when the
    // server wants encryption.
    if ((Code == 530 || Code == 538) && wantsTls) {
        return Fill("{Nom} дозволяє роботу лише через захищене з'єднання. Виберіть у "
                    "налаштуваннях безпеку з'єднання STARTTLS або SSL/TLS.",
                    S);
    }
    if (Code == 530) {
        return Fill("{Nom} вимагає входу. Вкажіть ім'я користувача і пароль SMTP у налаштуваннях "
                    "поштового акаунту.",
                    S);
    }
    if (Code == 534) {
        return Fill("{Nom} вимагає надійнішого способу входу. Увімкніть у налаштуваннях "
                    "захищене з'єднання або створіть у поштовій службі окремий пароль для "
                    "програм і вкажіть його в налаштуваннях поштового акаунту.",
                    S);
    }
    // 530, 534 and 538 have returned by now, so this covers the same replies for which
    // SmtpReplyLead gives the login lead. Change the two conditions together, or the lead and the
    // explanation will disagree.
    if (Code == 535 || (Step == TMailStep::Login && Code >= 500)) {
        return Fill(kLoginRefusedFollow, S);
    }
    // Tested before the step is looked at, because a size or quota refusal can answer MAIL, RCPT
    // or DATA. At the sender step 552 thus speaks of the letter's size and not of a wrong address.
    if (Code == 552) {
        return Fill("Лист завеликий для {gen} або поштову скриньку переповнено. Зменшіть розмір "
                    "листа (вкладень) або зверніться до постачальника поштової скриньки.",
                    S);
    }
    // For the remaining permanent refusals the number says less than the command it answered: 550
    // at the sender step points to the user's own address, at the recipient step to the
    // receiver's.
    if (Code >= 500 && Code <= 599) {
        switch (Step) {
        case TMailStep::Sender:
            return Fill("{Nom} відхилив адресу відправника. Перевірте, що поштову адресу в "
                        "налаштуваннях вказано правильно і що сервер дозволяє надсилати від неї "
                        "(зазвичай це адреса, з якою виконано вхід).",
                        S);
        case TMailStep::Recipient:
            return Fill("{Nom} відхилив адресу одержувача. Якщо сервер вимагає входу для "
                        "надсилання, вкажіть ім'я користувача і пароль SMTP у налаштуваннях "
                        "поштового акаунту; інакше зверніться до постачальника поштової скриньки.",
                        S);
        case TMailStep::Letter:
            return Fill("{Nom} відхилив лист. Причину названо в подробицях нижче; якщо вона "
                        "незрозуміла, зверніться до постачальника поштової скриньки.",
                        S);
        case TMailStep::Connect:
        case TMailStep::Hello:
            return Fill("{Nom} відмовив у з'єднанні. Перевірте адресу й порт сервера в "
                        "налаштуваннях; якщо вони правильні, зверніться до постачальника "
                        "поштової скриньки.",
                        S);
        case TMailStep::Tls:
            return Fill("{Nom} не зміг почати захищене з'єднання STARTTLS. Виберіть у "
                        "налаштуваннях безпеку з'єднання SSL/TLS і відповідний порт або повторіть "
                        "спробу пізніше.",
                        S);
        // A step without a case here, such as Quit, goes on to the general sentence after the
        // switch.
        default:
            break;
        }
    }
    // Also reached by replies below 400 that were not the expected ones. Neither the code nor the
    // step explains such a reply, so the code itself is shown.
    return Fill("{Nom} відхилив запит програми (код %1). Якщо помилка повторюється, зверніться до "
                "постачальника поштової скриньки з подробицями нижче.",
                S)
        .arg(Code);
}

// A POP3 "-ERR": the words the classic texts go by first (with the RFC 2449 / 3206 response
// codes of the same cases), then the other response codes, then the step. Lead is set to
// the classic text of the case, when it has one.
QString Pop3RefusalText(TMailStep Step, const QString& Lower, const TServerWords& S, QString& Lead) {
    // The comparison is case-sensitive, so Lower must already be in lower case and the phrases
    // below must be written that way too.
    const auto has = [&Lower](const char* Words) { return Lower.contains(QLatin1String(Words)); };
    // The checks on words come before those on the step, since servers may send these refusals in
    // answer to USER or PASS. "-ERR mailbox unknown" at login thus reports a missing mailbox and
    // not a wrong password.
    if (has("mailbox unknown")) {
        Lead = QString::fromUtf8(kNoMailbox);
        return QStringLiteral("Перевірте ім'я користувача POP3 у налаштуваннях поштового акаунту.");
    }
    // A locked mailbox can be reported after a correct password, so it must be recognised before
    // the login fallback below.
    if (has("[in-use]") || has("unable to lock mailbox") || has("unable to lock maildrop")) {
        Lead = QString::fromUtf8(kMailboxLocked);
        return QStringLiteral("Закрийте інші програми, що читають цю скриньку, і повторіть прийом за "
                              "кілька хвилин.");
    }
    if (has("[auth]") || has("invalid password") || has("invalid login")) {
        Lead = QString::fromUtf8(kLoginRefused);
        return Fill(kLoginRefusedFollow, S);
    }
    if (has("no such message")) {
        Lead = QString::fromUtf8(kNoMessage);
        return QStringLiteral("Можливо, лист уже забрала інша поштова програма. Повторіть прийом.");
    }
    // This case and the two [sys/...] ones leave Lead alone, so it stays empty as MailFailureText
    // passed it and only the explanation is shown.
    if (has("[login-delay]")) {
        return Fill("{Nom} не дозволяє входити так часто. Повторіть прийом за кілька хвилин.", S);
    }
    // The two [sys/...] codes differ in what helps: a temporary fault asks for another try later,
    // a permanent one for a word with the provider.
    if (has("[sys/temp]")) {
        return Fill("{Nom} тимчасово не може відкрити поштову скриньку. Повторіть прийом "
                    "пізніше.",
                    S);
    }
    if (has("[sys/perm]")) {
        return Fill("{Nom} не може відкрити поштову скриньку. Зверніться до постачальника "
                    "поштової скриньки з подробицями нижче.",
                    S);
    }
    // A refusal during login that none of the phrases above explains is taken as a wrong name or
    // password, since a plain "-ERR" carries no number to tell more.
    if (Step == TMailStep::Login) {
        Lead = QString::fromUtf8(kLoginRefused);
        return Fill(kLoginRefusedFollow, S);
    }
    if (Step == TMailStep::Connect) {
        return Fill("{Nom} відмовив у з'єднанні. Повторіть спробу пізніше; якщо помилка "
                    "повторюється, зверніться до постачальника поштової скриньки.",
                    S);
    }
    // Reached when neither the words nor the step explain the refusal, so the text points to the
    // details that MailFailureText appends.
    return Fill("{Nom} відхилив запит програми. Повторіть прийом пізніше; якщо помилка "
                "повторюється, зверніться до постачальника поштової скриньки з подробицями "
                "нижче.",
                S);
}

} // namespace

// Tells which step a command belongs to from its first word, in either letter case, so that a
// later refusal can be explained by what it answered. "retr 5" gives the verb "RETR" and so
// Mailbox; the arguments are not looked at.
TMailStep MailStepOf(const QByteArray& Command, TMailStep Current) {
    // A command without arguments is taken whole as the verb, so it must come without its line
    // end: "QUIT\r\n" would match no entry and leave the step unchanged.
    const qsizetype space = Command.indexOf(' ');
    const QByteArray verb = (space < 0 ? Command : Command.left(space)).toUpper();
    // SMTP and POP3 verbs share one table, which works because a verb used by both, such as AUTH
    // or QUIT, means the same step in each.
    static const QList<QPair<QByteArray, TMailStep>> steps = {
        {"EHLO", TMailStep::Hello},     {"HELO", TMailStep::Hello},   {"STARTTLS", TMailStep::Tls},
        {"STLS", TMailStep::Tls},       {"AUTH", TMailStep::Login},   {"USER", TMailStep::Login},
        {"PASS", TMailStep::Login},     {"APOP", TMailStep::Login},   {"MAIL", TMailStep::Sender},
        {"RCPT", TMailStep::Recipient}, {"DATA", TMailStep::Letter},  {"STAT", TMailStep::Mailbox},
        {"LIST", TMailStep::Mailbox},   {"UIDL", TMailStep::Mailbox}, {"TOP", TMailStep::Mailbox},
        {"RETR", TMailStep::Mailbox},   {"DELE", TMailStep::Mailbox}, {"QUIT", TMailStep::Quit},
    };
    for (const auto& [name, step] : steps) {
        if (verb == name) {
            return step;
        }
    }
    // A line that opens no step of its own, such as NOOP or a base64 answer within AUTH, leaves
    // the conversation in the step it was in.
    return Current;
}

// Builds the message from up to three pieces: a lead, the explanation, and the server's words as
// details. An SMTP 535 at login gives the kLoginRefused line, the kLoginRefusedFollow advice on
// the next line, then a blank line and "Подробиці: " with Message. An empty result means there is
// nothing to tell the user.
QString MailFailureText(TMailProtocol Protocol, uint16_t Code, TMailStep Step, const QString& Message) {
    if (Code == MAIL_ERR_NONE || Code == MAIL_ERR_ABORTED) {
        return {};
    }
    const TServerWords server = ServerWords(Protocol);
    // A missing setting: our own words would add nothing.
    switch (Code) {
    // The missing settings return at once, so neither a lead nor Message is added to them.
    case MAIL_ERR_NO_HOST:
        return Fill("Не вказано адресу {gen}. Вкажіть її в налаштуваннях.", server);
    case MAIL_ERR_NO_PORT:
        return Fill("Не вказано порт {gen}. Вкажіть його в налаштуваннях.", server);
    case MAIL_ERR_NO_USER:
        return Fill("Не вказано ім'я користувача {gen}. Вкажіть його в налаштуваннях поштового "
                    "акаунту.",
                    server);
    case MAIL_ERR_NO_PASSWORD:
        return Fill("Не вказано пароль {gen}. Вкажіть його в налаштуваннях поштового акаунту.",
                    server);
    default:
        break;
    }
    // Used only to search for phrases; the details at the end quote Message in its own letter
    // case.
    const QString lower = Message.toLower();
    QString lead; // the classic text of the case, when it has one
    QString text;
    // SMTP replies have three digits, so they cannot be mistaken for connection codes, which lie
    // above 1000.
    if (Code > 1000) {
        lead = ConnectionLead(Code);
        const char* connection = ConnectionText(Code);
        // Only the general sentence contains "%1", so arg() belongs to that branch alone.
        text = connection ? Fill(connection, server)
                          : Fill("Не вдалося з'єднатися з {ins} через помилку мережі (код %1). "
                                 "Перевірте підключення до Інтернету і повторіть спробу.",
                                 server)
                                .arg(Code);
    } else {
        switch (Code) {
        case MAIL_ERR_ATTACHMENT:
            text = QStringLiteral("Не вдалося вкласти файл у лист. Перевірте, що файл існує і його "
                                  "можна прочитати.");
            break;
        // POP3 refusals carry no number, so one code stands for them all and the cause is sought
        // in the words and the step. The lead comes back through the last argument.
        case MAIL_ERR_POP3:
            text = Pop3RefusalText(Step, lower, server, lead);
            break;
        case MAIL_ERR_BAD_REPLY:
            text = Fill("{Nom} відповів не за протоколом %1. Перевірте, що в налаштуваннях "
                        "вказано адресу й порт саме {gen}.",
                        server)
                       .arg(Protocol == TMailProtocol::Smtp ? QStringLiteral("SMTP") : QStringLiteral("POP3"));
            break;
        case MAIL_ERR_NO_AUTH:
            text = Fill("{Nom} не пропонує жодного способу входу, який підтримує програма. "
                        "Увімкніть у налаштуваннях захищене з'єднання (SSL/TLS чи STARTTLS): "
                        "багато серверів дозволяють вхід лише через нього.",
                        server);
            break;
        // Reports a partial success: the other letters were received, so the text does not ask for
        // another try.
        case MAIL_ERR_LETTER_LEFT:
            text = QStringLiteral("Частину листів залишено на сервері через їхній розмір, решту "
                                  "листів прийнято.");
            break;
        case MAIL_ERR_REPLY_TOO_LARGE:
            text = Fill("{Nom} надіслав надто довгу відповідь, тому з'єднання перервано. "
                        "Перевірте адресу й порт сервера в налаштуваннях.",
                        server);
            break;
        case MAIL_ERR_HANDLER:
            text = QStringLiteral("Не вдалося обробити отриманий лист; його залишено на сервері. "
                                  "Усуньте причину і повторіть прийом.");
            break;
        // What is left up to 1000 is read as an SMTP reply, whichever Protocol was given. A new
        // code of the program's own in that range needs a case above, or it will be explained as a
        // server's answer.
        default:
            lead = SmtpReplyLead(Code, Step);
            text = SmtpReplyText(Code, Step, lower, server);
            break;
        }
    }
    // The lead gets a line of its own. Line ends are CR LF here and before the details.
    if (!lead.isEmpty()) {
        text = lead + QStringLiteral("\r\n") + text;
    }
    const QString detail = Message.trimmed();
    // Message is trimmed first, so one made only of spaces or line ends adds no empty details
    // section.
    return detail.isEmpty() ? text : text + QStringLiteral("\r\n\r\nПодробиці: ") + detail;
}

// Each failure of a request to the update server, mapped to the user's text: a Ukrainian
// sentence that says what failed and what to do, then Qt's or the server's words.
#include "client/services/core/NetworkErrors.h"

#include <gtest/gtest.h>

namespace {

// Stands between the Ukrainian sentence and the raw words. Both tests match it exactly through
// endsWith, so the blank line, the label and the space after its colon are part of the expected
// text.
const QString kDetail = QStringLiteral("\r\n\r\nПодробиці: ");

// Rows hold fragments, not whole sentences, so the wording around them can change without breaking
// the test. The match is case-sensitive: an advice fragment with a small first letter is expected
// inside a sentence, not at its start.
TEST(NetworkErrors, EachFailureOfARequest) {
    using E = QNetworkReply;
    const struct {
        const char* name;
        QNetworkReply::NetworkError error;
        const char* qtText;
        const char* says;
        const char* todo;
    } cases[] = {
        {"refused", E::ConnectionRefusedError, "Connection refused", "відхилив з'єднання", "Повторіть спробу"},
        {"host not found", E::HostNotFoundError, "Host update.example not found", "Не вдалося знайти сервер оновлень", "Перевірте підключення"},
        {"dropped", E::RemoteHostClosedError, "Connection closed", "обірвалося", "Перевірте підключення"},
        {"time-out", E::TimeoutError, "Socket operation timed out", "не відповів вчасно", "повторіть спробу пізніше"},
        {"cancelled by Qt's time-out", E::OperationCanceledError, "Operation canceled", "не відповів вчасно", "повторіть спробу пізніше"},
        {"certificate", E::SslHandshakeFailedError, "The host name did not match", "сертифікат не пройшов перевірку", "Перевірте дату й час"},
        {"proxy refused", E::ProxyConnectionRefusedError, "Proxy refused", "Проксі-сервер не пропускає", "Перевірте налаштування проксі-сервера"},
        {"proxy login", E::ProxyAuthenticationRequiredError, "Proxy requires authentication", "Проксі-сервер вимагає входу", "Перевірте ім'я користувача і пароль"},
        {"no file", E::ContentNotFoundError, "Not Found", "немає потрібного файлу", "завантажте оновлення з сайту виробника"},
        {"server down", E::ServiceUnavailableError, "Service Unavailable", "тимчасово не працює", "Повторіть спробу"},
        {"wrong address", E::ProtocolUnknownError, "Protocol \"ftp\" is unknown", "Адреса сервера оновлень", "Зверніться до постачальника"},
        {"anything else", E::UnknownNetworkError, "Network access is disabled.", "Не вдалося отримати дані", "Перевірте підключення"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString qt = QString::fromUtf8(c.qtText);
        // The third argument keeps its default here, so OperationCanceledError must give the same
        // text as TimeoutError. The call after the loop passes true with the same error code and
        // must get the text for a user's own cancel instead.
        const QString text = NetworkFailureText(c.error, qt);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.todo))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(kDetail + qt)) << text.toStdString();
        // The first character must be Cyrillic, so the text cannot open with Qt's English words
        // even when they are present further on.
        EXPECT_EQ(text.at(0).script(), QChar::Script_Cyrillic) << text.toStdString();
    }
    // Stopped by the user: only that, with no detail; no error: nothing.
    EXPECT_EQ(NetworkFailureText(E::OperationCanceledError, QStringLiteral("Operation canceled"), true),
              QStringLiteral("Завантаження перервано."));
    // QString's comparison treats null and empty as equal, so either one passes here.
    EXPECT_EQ(NetworkFailureText(E::NoError, QString()), QString());
    // With no words from Qt the label goes too, so the user never sees a heading with nothing
    // under it.
    EXPECT_FALSE(NetworkFailureText(E::HostNotFoundError, QString()).contains(QStringLiteral("Подробиці")));
}

// Different statuses may share a sentence: 404 and 410 both say the file is missing, 500 and 503
// both say the server is down for now. The detail still tells them apart.
TEST(NetworkErrors, EachErrorStatus) {
    const struct {
        int status;
        const char* reason;
        const char* says;
    } cases[] = {
        {404, "Not Found", "немає потрібного файлу"},
        {410, "Gone", "немає потрібного файлу"},
        {403, "Forbidden", "не дозволив завантаження"},
        {407, "Proxy Authentication Required", "Проксі-сервер вимагає входу"},
        {500, "Internal Server Error", "тимчасово не працює"},
        {503, "Service Unavailable", "тимчасово не працює"},
        {400, "Bad Request", "відхилив запит"},
    };
    for (const auto& c : cases) {
        const QString text = HttpStatusFailureText(c.status, QString::fromUtf8(c.reason));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << text.toStdString();
        // The detail is rebuilt from the number and the reason: 404 with Not Found must end in
        // "HTTP 404 Not Found" after the label.
        EXPECT_TRUE(text.endsWith(kDetail + QStringLiteral("HTTP %1 %2").arg(c.status).arg(QString::fromUtf8(c.reason))))
            << text.toStdString();
    }
}

} // namespace

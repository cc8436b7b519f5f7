// Texts of failed HTTP(S) requests (NetworkErrors.h).
#include "client/services/core/NetworkErrors.h"

namespace {

// Turns a failed request into the text shown to the user. One function chooses the sentence from
// Qt's error code, the other from an HTTP status, and both pass it here to have the technical
// detail added after a blank line. No state is kept between calls. Two outcomes skip this step: no
// error, which gives an empty text, and a stop by the user. A detail that is empty or only blanks
// adds nothing, so no label is left without words after it.
QString WithDetail(const QString& Text, const QString& Detail) {
    const QString detail = Detail.trimmed();
    return detail.isEmpty() ? Text : Text + QStringLiteral("\r\n\r\nПодробиці: ") + detail;
}

} // namespace

QString NetworkFailureText(QNetworkReply::NetworkError Error, const QString& Detail,
                           bool TerminatedByUser) {
    using E = QNetworkReply;
    QString text;
    switch (Error) {
    // An empty text means there is nothing to report; Detail is ignored here even when it is
    // filled.
    case E::NoError:
        return {};
    case E::OperationCanceledError:
        // The flag counts for this code only: with HostNotFoundError, say, the usual sentence is
        // given even if it is true. A stop the user asked for is no fault, so it returns before
        // any detail is added.
        if (TerminatedByUser) {
            return QStringLiteral("Завантаження перервано.");
        }
        // Qt cancels a request that outlived its transfer time-out the same way.
        [[fallthrough]];
    case E::TimeoutError:
        text = QStringLiteral("Сервер оновлень не відповів вчасно. Перевірте підключення до "
                              "Інтернету і повторіть спробу пізніше.");
        break;
    case E::ConnectionRefusedError:
        text = QStringLiteral("Сервер оновлень відхилив з'єднання. Повторіть спробу пізніше; "
                              "якщо помилка повторюється, завантажте оновлення з сайту "
                              "виробника.");
        break;
    case E::HostNotFoundError:
        text = QStringLiteral("Не вдалося знайти сервер оновлень. Перевірте підключення до "
                              "Інтернету (і налаштування DNS) та повторіть спробу.");
        break;
    case E::RemoteHostClosedError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
        text = QStringLiteral("З'єднання з сервером оновлень обірвалося. Перевірте підключення "
                              "до Інтернету і повторіть спробу.");
        break;
    // A wrong clock can make a good certificate look expired or not yet valid, so the date and
    // time come first in the advice.
    case E::SslHandshakeFailedError:
        text = QStringLiteral("Не вдалося встановити захищене з'єднання з сервером оновлень: "
                              "його сертифікат не пройшов перевірку. Перевірте дату й час "
                              "комп'ютера; якщо вони правильні, завантажте оновлення з сайту "
                              "виробника.");
        break;
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::UnknownProxyError:
        text = QStringLiteral("Проксі-сервер не пропускає з'єднання з сервером оновлень. "
                              "Перевірте налаштування проксі-сервера або зверніться до "
                              "адміністратора мережі.");
        break;
    case E::ProxyAuthenticationRequiredError:
        text = QStringLiteral("Проксі-сервер вимагає входу. Перевірте ім'я користувача і пароль "
                              "проксі-сервера або зверніться до адміністратора мережі.");
        break;
    case E::ContentNotFoundError:
    case E::ContentGoneError:
        text = QStringLiteral("На сервері оновлень немає потрібного файлу. Повторіть спробу "
                              "пізніше або завантажте оновлення з сайту виробника.");
        break;
    case E::ContentAccessDenied:
    case E::AuthenticationRequiredError:
        text = QStringLiteral("Сервер оновлень не дозволив завантаження. Завантажте оновлення з "
                              "сайту виробника.");
        break;
    case E::InternalServerError:
    case E::ServiceUnavailableError:
    case E::UnknownServerError:
        text = QStringLiteral("Сервер оновлень тимчасово не працює. Повторіть спробу пізніше.");
        break;
    // An address with a scheme Qt does not handle ends here. Trying again would fail the same way,
    // so this sentence does not suggest it.
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
        text = QStringLiteral("Адреса сервера оновлень у параметрах програми неправильна. "
                              "Зверніться до постачальника програми.");
        break;
    // Codes not listed above get a general sentence, so the text is never empty when the detail is
    // added.
    default:
        text = QStringLiteral("Не вдалося отримати дані із сервера оновлень. Перевірте "
                              "підключення до Інтернету і повторіть спробу пізніше.");
        break;
    }
    return WithDetail(text, Detail);
}

QString HttpStatusFailureText(int Status, const QString& Reason) {
    QString text;
    // The sentences for 404, 410, 401, 403 and 407 repeat those of the matching Qt codes above;
    // change both places together, or one failure will read in two ways.
    if (Status == 404 || Status == 410) {
        text = QStringLiteral("На сервері оновлень немає потрібного файлу. Повторіть спробу "
                              "пізніше або завантажте оновлення з сайту виробника.");
    } else if (Status == 401 || Status == 403) {
        text = QStringLiteral("Сервер оновлень не дозволив завантаження. Завантажте оновлення з "
                              "сайту виробника.");
    } else if (Status == 407) {
        text = QStringLiteral("Проксі-сервер вимагає входу. Перевірте ім'я користувача і пароль "
                              "проксі-сервера або зверніться до адміністратора мережі.");
    } else if (Status >= 500) {
        text = QStringLiteral("Сервер оновлень тимчасово не працює. Повторіть спробу пізніше.");
    } else {
        // What is left, for example 400 or 429, is described as a refused request.
        text = QStringLiteral("Сервер оновлень відхилив запит. Повторіть спробу пізніше або "
                              "завантажте оновлення з сайту виробника.");
    }
    // With 404 and "Not Found" the detail is "HTTP 404 Not Found"; with an empty reason the
    // trailing blank is trimmed and "HTTP 404" remains. Reason is filled in last, so a "%1" inside
    // it stays as it is.
    return WithDetail(text, QStringLiteral("HTTP %1 %2").arg(Status).arg(Reason));
}

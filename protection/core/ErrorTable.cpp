// The result codes of the library and their Ukrainian descriptions.
#include "protection/core/ErrorTable.h"

#include "platform/Cp1251.h"
#include "protection/include/Veldan.h"

namespace veldan {

// Maps the library's numeric result codes to operator-readable Ukrainian texts. One constant table
// holds each code with its symbolic name and UTF-8 text; a second list, built from it at the first
// lookup, holds the same texts in Windows-1251. The two lists share nothing but their order: the
// lookup finds a position in the table and takes the text at that position in the converted list.
// A code without a row gets the text of the second row, so the position of that row matters as
// well as its content.
const std::vector<ErrorRow>& errorTable() {
    // Built on the first call and constant afterwards, so references to it stay good until static
    // objects are destroyed at exit. New rows belong after the first two, since the fallback in
    // errorDescription relies on position 1. Long texts are split into adjacent literals that the
    // compiler joins, so a space at a break must stand inside one of the pieces.
    static const std::vector<ErrorRow> rows = {
        {VdSuccess, "Success", "Виконано успішно"},
        {VdUnknownError, "UnknownError", "Невідома помилка"},
        {VdNotSupported, "NotSupported", "Операція не підтримується"},
        {VdNotInitialized, "NotInitialized", "Бібліотека не ініціалізована"},
        {VdInvalidParameter, "InvalidParameter", "Невірний параметр"},
        {VdBaseLibraryLoadFailed, "BaseLibraryLoadFailed",
         "Виникла помилка при завантажені базових бібліотек"},
        {VdRegistryReadFailed, "RegistryReadFailed",
         "Виникла помилка при зчитуванні параметрів з системного реєстру"},
        {VdServerRequestFailed, "ServerRequestFailed",
         "Виникла помилка при передачі запиту на сервер ЦСК за протоколом HTTP"},
        {VdMemoryAllocationFailed, "MemoryAllocationFailed", "Виникла помилка при виділені пам'яті"},
        {VdEndOfEnumeration, "EndOfEnumeration", "Перелік закінчено"},
        {VdProxyAuthenticationFailed, "ProxyAuthenticationFailed",
         "Автентифікація на proxy-сервері не пройдена або не можлива"},
        {VdDialogNotSupported, "DialogNotSupported", "Діалог з оператором не підтримується"},
        {VdFileDownloadFailed, "FileDownloadFailed",
         "Виникла помилка при завантаженні файлу з HTTP-сервера"},
        {VdRegistryWriteFailed, "RegistryWriteFailed",
         "Виникла помилка при записі параметрів у системний реєстр"},
        {VdCancelledByOperator, "CancelledByOperator", "Операція відмінена оператором"},
        {VdOfflineMode, "OfflineMode",
         "Доступ до сервера ЦСК не можливий (увімкнено offline-режим)"},
        {VdKeyMediaFailed, "KeyMediaFailed",
         "Виникла помилка при роботі з носієм ключової інформації"},
        {VdKeyMediaAccessFailed, "KeyMediaAccessFailed",
         "Виникла помилка при доступі до носія ключової інформації"},
        {VdPrivateKeyReadFailed, "PrivateKeyReadFailed",
         "Виникла помилка при зчитуванні особистого ключа з носія ключової інформації"},
        {VdPrivateKeyWriteFailed, "PrivateKeyWriteFailed",
         "Виникла помилка при запису особистого ключа на носій ключової інформації"},
        {VdKeyMediaEraseNotSupported, "KeyMediaEraseNotSupported",
         "Носій ключової інформації не підтримує знищення даних"},
        {VdPrivateKeyDeleteFailed, "PrivateKeyDeleteFailed",
         "Виникла помилка при видаленні особистого ключа з носія ключової інформації"},
        {VdKeyMediaClearFailed, "KeyMediaClearFailed",
         "Виникла помилка при очищенні носія ключової інформації"},
        {VdPrivateKeyOpenFailed, "PrivateKeyOpenFailed",
         "Виникла помилка при відкритті особистого ключа (невірний пароль чи ключ пошкоджений)"},
        {VdBadDataFormat, "BadDataFormat",
         "Виникла помилка при розборі чи формуванні даних (пошкоджені дані чи невірний формат)"},
        {VdCryptoOperationFailed, "CryptoOperationFailed",
         "Виникла помилка при виконанні криптоперетворень"},
        {VdInvalidSignature, "InvalidSignature", "Невірний підпис"},
        {VdAuthenticationDataDamaged, "AuthenticationDataDamaged",
         "Виникла помилка при автентифікації (дані автентифікації пошкоджені)"},
        {VdNotAmongRecipients, "NotAmongRecipients",
         "Власник особистого ключа відсутній у списку отримувачів зашифрованих даних"},
        {VdStorageFailed, "StorageFailed",
         "Виникла помилка при роботі з файловим сховищем сертифікатів та СВС"},
        {VdCertificateUnusable, "CertificateUnusable",
         "Сертифікат пошкоджений або не може бути використаний"},
        {VdCertificateNotFound, "CertificateNotFound", "Сертифікат не знайдено"},
        {VdCertificateExpired, "CertificateExpired",
         "Сертифікат не чинний за строком дії або закінчився строк дії відповідного особистого "
         "ключа"},
        {VdCertificateRevokedByCrl, "CertificateRevokedByCrl",
         "Сертифікат не чинний (при перевірці за допомогою СВС)"},
        {VdCrlDamaged, "CrlDamaged", "СВС пошкоджений"},
        {VdNoValidCrl, "NoValidCrl",
         "Не знайдено діючих СВС (можливо виникла помилка при їх завантаженні з сервера ЦСК або "
         "завантаження не можливе)"},
        {VdTimeStampFailed, "TimeStampFailed", "Виникла помилка при отриманні позначки часу"},
        {VdTspResponseInvalid, "TspResponseInvalid",
         "Виникла помилка при розборі відповіді від TSP-сервера"},
        {VdTspCertificateNotFound, "TspCertificateNotFound", "Сертифікат TSP-сервера не знайдено"},
        {VdTspCertificateInvalid, "TspCertificateInvalid",
         "Сертифікат TSP-сервера не чинний (можливо не знайдено діючих СВС)"},
        {VdOcspRequestFailed, "OcspRequestFailed",
         "Виникла помилка при спробі отримати статус сертифікату за протоколом OCSP"},
        {VdOcspResponseInvalid, "OcspResponseInvalid",
         "Виникла помилка при розборі відповіді від OCSP-сервера"},
        {VdCertificateRevokedByOcsp, "CertificateRevokedByOcsp",
         "Сертифікат не чинний (при перевірці за протоколом OCSP)"},
        {VdOcspCertificateNotFound, "OcspCertificateNotFound",
         "Сертифікат OCSP-сервера не знайдено"},
        {VdOcspCertificateInvalid, "OcspCertificateInvalid",
         "Сертифікат OCSP-сервера не чинний (можливо не знайдено діючих СВС)"},
        {VdLdapFailed, "LdapFailed", "Виникла помилка при роботі з LDAP-сервером"},
    };
    return rows;
}

// Returns a reference into the static converted list, so the caller frees nothing and repeated
// lookups allocate nothing. VdGetErrorDescr copies from it into the caller's buffer and cuts a
// text that is too long there, not here.
const std::string& errorDescription(int32_t code) {
    // Converted once; the table is scanned in its own order, first match wins.
    static const std::vector<std::string> converted = [] {
        std::vector<std::string> out;
        // Exactly one text is added per row, in table order. Skipping or sorting rows here would
        // pair codes with the wrong descriptions.
        for (const auto& row : errorTable()) {
            // Cyrillic letters take two bytes in UTF-8 and one in Windows-1251: the
            // InvalidSignature text shrinks from 29 bytes to 15, so lengths measured on the table
            // do not apply to the result.
            out.push_back(platform::utf8ToCp1251(row.description));
        }
        return out;
    }();
    const auto& rows = errorTable();
    // For VdNotSupported the scan passes positions 0 and 1, matches at 2 and returns converted[2].
    // If a code were listed twice, the later row's text would never be returned.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].code == code) {
            return converted[i];
        }
    }
    // Position 1 is fixed by hand: a row inserted above UnknownError would silently give unlisted
    // codes another row's text.
    return converted[1]; // UnknownError
}

} // namespace veldan

// The locale of the texts shown to the user (UserLocale.h).
#include "client/services/core/UserLocale.h"

QLocale UserLocale() {
    return QLocale(QLocale::Ukrainian, QLocale::Ukraine);
}

void InstallUserLocale() {
    QLocale::setDefault(UserLocale());
}

// What the user reads when a request over HTTP(S) fails (the update check and download): a
// Ukrainian sentence that says what failed and what to do, then Qt's or the server's own
// words as a detail. The texts name the update server: it is the only one the program
// reaches over HTTP.
#pragma once

#include <QNetworkReply>
#include <QString>

// A failed reply. Detail is Qt's text of the error (QNetworkReply::errorString); an
// operation cancelled by the user (TerminatedByUser) says only that it was stopped.
QString NetworkFailureText(QNetworkReply::NetworkError Error, const QString& Detail,
                           bool TerminatedByUser = false);

// An answer with an error status (above 299): the status and the server's reason phrase
// are the detail.
QString HttpStatusFailureText(int Status, const QString& Reason);

// Composes the outgoing letter with GMime: From "addr <addr>", To "<addr>", Subject and
// X-Mailer "ZRB Client"; the text in UTF-8, base64; each file as a base64 attachment named
// by its file name (non-ASCII names encoded as UTF-8 parameters). The whole letter, files
// included, is made before anything is sent, so a missing file fails before the connection.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TLetter {
    QString From;
    QString To;
    QString Subject;
    QString Body;
    QStringList Attachments; // full paths
};

// The letter with CR LF line ends. False with FailedFile set when a file cannot be read.
bool ComposeLetter(const TLetter& Letter, QByteArray& Out, QString& FailedFile);

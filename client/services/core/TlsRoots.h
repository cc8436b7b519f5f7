// The certificates every TLS connection of the client trusts: the system's roots plus the
// PEM files a test (or a site's set-up) adds for this process. The mail transports and the
// updater check servers against these roots and against the host name.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

// Adds the certificates of a PEM file to the trusted roots of every connection made
// afterwards in this process. False when the file holds none.
bool AddTrustedCaFile(const QString& FileName);
// Forgets the certificates added by AddTrustedCaFile.
void ClearTrustedCaFiles();
// The system's roots (read once per program) and the added ones.
QList<QSslCertificate> TrustedRoots();

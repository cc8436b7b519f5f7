// Text entries of archives. Reading takes every form this program and its older versions
// wrote: a byte-order mark selects UTF-8 or UTF-16, bytes without one are Windows-1251.
// Lines end at CR LF, LF or CR; a final line break does not start another line.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

QStringList ArchiveTextLines(const QByteArray& Bytes);
// The lines joined with CR LF after each one, the last included.
QString JoinCrLf(const QStringList& Lines);

// Each line followed by CR LF: as UTF-8 after a byte-order mark.
QByteArray Utf8BomText(const QStringList& Lines);
// Each line followed by CR LF: in Windows-1251 without a mark when every character has a
// place there (the form older versions read), otherwise as Utf8BomText, so no character
// is lost.
QByteArray AnsiOrUtf8Text(const QStringList& Lines);

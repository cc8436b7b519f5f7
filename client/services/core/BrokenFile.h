// Files of ours that can no longer be read (a settings file or an errors file that is not
// what it should be) are not rewritten over: their bytes may still matter to the user or to
// support. They are moved aside under a time-stamped name and a fresh file takes their place.
#pragma once

#include <QDateTime>
#include <QString>

// FileName + "." + the time as "yyyyMMdd-hhmmss-zzz" + ".broken".
QString BrokenFileName(const QString& FileName, const QDateTime& Time);
// Renames FileName to its broken name at the current time; the new name, or an empty text
// when the file could not be moved (it is then left as it is).
QString MoveBrokenFileAside(const QString& FileName);

// General routines of the client: file search by masks, regular expressions, digests,
// unique names, safe deletion, process counting, proxy settings and a few more.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QBuffer>
#include <QStringList>
#include <QUrl>

// Appends matching files to List: subfolders first (Depth - 1; Depth 1 only Folder, 0 or
// less the whole tree), then Folder's own files. False when the folder is missing or no
// list is given. List is not cleared.
bool FindFiles(const QString& Folder, QStringList* List, const QString& Masks, int Depth);
// Clears List and fills it with the full paths of Folder's direct subfolders (name order).
bool ListSubfolders(const QString& Folder, QStringList* List);
// The subfolder of Parent named Name in any letter case (the other reporting program names
// its folders "SEND" and "XML", folders made or copied by hand vary, and the file system
// here tells cases apart). With several spellings the first in the order of character codes
// is taken ("SEND" before "Send" before "send"). Empty when there is none.
QString SubfolderAnyCase(const QString& Parent, const QString& Name);
// Masks split at ";" and blanks (a mask may be quoted); '*', '?' and [sets], any case.
bool MatchesMaskList(const QString& Name, const QString& Masks);
// Group GroupIndex of the first match (case-insensitive, multi-line); empty otherwise.
QString RegexGroup(const QString& Text, const QString& Pattern, int GroupIndex);
// The first dd.mm.yyyy date of the text with the first hh:mm:ss time; 0 when there is no
// date. An impossible date raises EClientError.
TDateTime FindDateTimeInText(const QString& Text);
int32_t FileSizeByName(const QString& FileName);   // -1 when missing
TDateTime GetFileDate(const QString& FileName);    // local time; 0 when missing
QString FileMD5(const QString& FileName);          // raises when the file cannot be read
QString StringMD5(const QString& Text);            // of the Windows-1251 bytes
// The program's own file gives the program's version; other files have no version here.
QString FileVersionText(const QString& FileName);
QString LastUrlSegment(const QString& Url);
// True for an absolute http or https address with a host: the only addresses the program
// opens from settings or from downloaded descriptions (never file:, javascript: and the like).
bool IsWebAddress(const QString& Address);
// Opens a file or an http/https address with the desktop's default handler; other
// schemes are refused. False when refused or nothing could open it.
bool ShellOpen(const QString& FileNameOrAddress);
// Opens a mailto: link with the desktop's mail program; other schemes are refused.
bool OpenMailLink(const QUrl& Link);
QString ReplaceLastNameChar(const QString& FileName, QChar Ch);
QString UniqueFileName(const QString& FileName);
bool ForceDeleteFile(const QString& FileName);
// Writes Bytes to FileName through a temporary file, so the file appears whole or not at
// all; raises EClientError with a text for the user when it cannot be written.
void SaveBytesToFile(const QString& FileName, const QByteArray& Bytes);
QString LocalComputerName();
QString LocalUserName();
// Running processes of this user with that program file name (empty: this program's).
int CountProcesses(const QString& ExeName = QString());
QString PresentationPath();
bool RunPresentation();
// The user's proxy from the environment (https_proxy, http_proxy).
bool GetSystemProxy(QString& Host, int& Port);
// Parses a proxy list ("http=host:port;https=..." or "host:port" or "host"): Port is set
// only when the entry has a ":".
void ParseProxyList(const QString& List, QString& Host, int& Port);
QString TempTimestampName();
// A stored Boolean setting: "true" in any case or a non-zero number ("1", "-1") is true;
// anything else, empty included, is false.
bool SettingAsBool(const QString& Value);
// True when the text can stand as one part of a path (a profile code as a folder name): not
// empty, no separator, wildcard, colon, "..", or control character.
bool IsPlainName(const QString& Text);
// Sets DECLARHEAD/SOFTWARE of a report XML document held in Stream to carry Name.
// True when the value changed. Raises EClientError for a malformed document.
bool SetReportSoftware(QBuffer& Stream, const QString& Name);

// TDateTime conversions (local time).
TDateTime ToDateTime(const QDateTime& Value);
QDateTime FromDateTime(TDateTime Value);

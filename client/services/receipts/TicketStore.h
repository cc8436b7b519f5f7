// Writing receipt files into a folder once. A file is known by its name series: the name
// without a counter "(n)" before its extension, and the extension ("a.xml", "a(1).xml" and
// "a(7).xml" are one series). Bytes that a file of their series already holds are not
// written again: that file is the answer. Other bytes go under the name asked for when it is
// free, else under the first free numbered name of the series, "a(n).xml", n = 1, 2, ...
//
// Each folder's names are listed once, the first time it is used; after that a file costs
// the same whatever the folder holds: the series keep their numbers, and the files of a
// series are looked at (their sizes) only when bytes for that series come, each once, and
// read to be hashed only when bytes of their size come, each once. The folder may change
// behind the store's back: a free name is checked on the disk before it is written, and a
// file found to hold the bytes is checked to be unchanged since it was read.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>

class TTicketStore {
public:
    struct TStored {
        QString Path;    // the file that holds the bytes
        bool Written;    // false: a file of the series held them already
    };

    // Folder ends with a separator or not. Raises EClientError when the file cannot be
    // written (the message names it and says to check the free space and the rights).
    TStored Store(const QString& Folder, const QString& Name, const QByteArray& Bytes);

    // The series of a file name and its counter (0 without one): "a(3).xml" -> ("a", 3, ".xml").
    struct TName {
        QString Stem;
        int Number = 0;
        QString Extension;
        QString Series() const { return Stem + QLatin1Char('/') + Extension; }
        QString WithNumber(int N) const;
    };
    static TName SplitName(const QString& FileName);

private:
    struct TFile {
        qint64 Size = -1;    // -1 until the file is looked at
        qint64 Modified = 0; // ns since the epoch
        QByteArray Digest;   // empty until the file is read
    };
    struct TSeries {
        QSet<int> Used;                     // the counters taken (0: the name without one)
        int Free = 1;                       // no counter below it is free
        QSet<QString> Unseen;               // files listed but not looked at yet
        QMultiHash<qint64, QString> Unread; // files not hashed yet, by size
        QHash<QByteArray, QString> Read;    // hashed files, by digest
    };
    struct TFolder {
        QString Path; // with a trailing separator
        QHash<QString, TFile> Files;
        QHash<QString, TSeries> Series;
    };

    TFolder& FolderOf(const QString& Folder);
    // Registers a file that is on the disk: File as far as it is known.
    static void Add(TFolder& Folder, const QString& Name, const TFile& File);
    // The file as it is on the disk now; Size -1 when there is none.
    static TFile Look(const QString& Path);
    static void Forget(TFolder& Folder, const QString& Name);
    // The file of the series that holds bytes of that digest and size; empty when none.
    static QString Holder(TFolder& Folder, TSeries& Series, const QByteArray& Digest, qint64 Size);
    // The name to write to: Name when free, else the first free numbered one.
    static QString FreeName(TFolder& Folder, const TName& Name);

    QHash<QString, TFolder> FFolders;
};

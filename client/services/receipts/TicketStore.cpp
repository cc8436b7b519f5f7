// Writing receipt files into a folder once (TicketStore.h).
#include "client/services/receipts/TicketStore.h"

#include "client/services/core/Utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace {

// Writes bytes into a folder unless a file of the same name series already holds them. Store first
// asks Holder for such a file, which looks at and hashes no more of the series than it needs, and
// only then has FreeName pick a name and writes. What is known of a folder stays in FFolders
// between calls; Add and Forget are the pair that keeps its file table, taken counters and lookup
// sets in step. The disk has the last word: both a match and a free name are checked there before
// they are used.
QByteArray Digest(const QByteArray& Bytes) {
    return QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256);
}

// The digest of a file's bytes; empty when it cannot be read.
QByteArray FileDigest(const QString& Path) {
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // SHA-256 gives 32 bytes even for an empty file, so an empty result can only mean that reading
    // failed.
    return hash.addData(&file) ? hash.result() : QByteArray();
}

} // namespace

TTicketStore::TName TTicketStore::SplitName(const QString& FileName) {
    TName name;
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts no extension: ".xml" is all stem.
    name.Stem = dot > 0 ? FileName.left(dot) : FileName;
    name.Extension = dot > 0 ? FileName.mid(dot) : QString();
    // At most nine digits, so that the counter fits an int; a longer one stays part of the stem.
    // Of "a(1)(2)" only the last counter is taken off, leaving the stem "a(1)".
    static const QRegularExpression counter(QStringLiteral("^(.*)\\((\\d{1,9})\\)$"));
    const QRegularExpressionMatch match = counter.match(name.Stem);
    if (match.hasMatch()) {
        name.Stem = match.captured(1);
        name.Number = match.captured(2).toInt();
    }
    return name;
}

QString TTicketStore::TName::WithNumber(int N) const {
    return N == 0 ? Stem + Extension : Stem + QStringLiteral("(%1)").arg(N) + Extension;
}

TTicketStore::TFile TTicketStore::Look(const QString& Path) {
    struct stat info {};
    if (::stat(QFile::encodeName(Path).constData(), &info) != 0) {
        return {};
    }
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. Holder compares it
    // to notice a changed file.
    return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, QByteArray()};
}

TTicketStore::TFolder& TTicketStore::FolderOf(const QString& Folder) {
    const QString path = Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
    auto it = FFolders.find(path);
    if (it != FFolders.end()) {
        return *it;
    }
    // The returned reference points into FFolders, so it must not be kept while another folder is
    // inserted.
    TFolder& folder = FFolders[path];
    folder.Path = path;
    // Names only: a file is looked at when bytes of its series come.
    QDirIterator files(path, QDir::Files | QDir::Hidden | QDir::System);
    while (files.hasNext()) {
        files.next();
        Add(folder, files.fileName(), TFile());
    }
    return folder;
}

void TTicketStore::Add(TFolder& Folder, const QString& Name, const TFile& File) {
    const TName name = SplitName(Name);
    // What is known of the file decides its set: no size yet, a size without a digest, or a
    // digest. Holder moves it on from one to the next.
    TSeries& series = Folder.Series[name.Series()];
    series.Used.insert(name.Number);
    Folder.Files.insert(Name, File);
    if (File.Size < 0) {
        series.Unseen.insert(Name);
    } else if (File.Digest.isEmpty()) {
        series.Unread.insert(File.Size, Name);
    } else {
        series.Read.insert(File.Digest, Name);
    }
}

void TTicketStore::Forget(TFolder& Folder, const QString& Name) {
    const auto file = Folder.Files.constFind(Name);
    if (file == Folder.Files.constEnd()) {
        return;
    }
    const TName name = SplitName(Name);
    TSeries& series = Folder.Series[name.Series()];
    series.Used.remove(name.Number);
    if (name.Number > 0) {
        // Keeps the rule that no counter below Free is free. Counter 0 is left out because
        // numbered names start at 1.
        series.Free = std::min(series.Free, name.Number);
    }
    series.Unseen.remove(Name);
    series.Unread.remove(file->Size, Name);
    // Two files may hold equal bytes, and Read keeps the later one; forgetting the other must not
    // remove its entry.
    if (!file->Digest.isEmpty() && series.Read.value(file->Digest) == Name) {
        series.Read.remove(file->Digest);
    }
    Folder.Files.erase(file);
}

QString TTicketStore::Holder(TFolder& Folder, TSeries& Series, const QByteArray& Digest, qint64 Size) {
    // The series' files are looked at now, and those of this size read, each once.
    for (const QString& name : std::exchange(Series.Unseen, {})) {
        TFile& file = Folder.Files[name];
        file = Look(Folder.Path + name);
        if (file.Size < 0) {
            Forget(Folder, name); // gone since the listing
        } else {
            Series.Unread.insert(file.Size, name);
        }
    }
    // Equal bytes have equal size, so files of other sizes are left unread.
    const QStringList unread = Series.Unread.values(Size);
    Series.Unread.remove(Size);
    for (const QString& name : unread) {
        TFile& file = Folder.Files[name];
        file.Digest = FileDigest(Folder.Path + name);
        if (file.Digest.isEmpty()) {
            // An unreadable file still keeps its name: FreeName finds it on the disk and registers
            // it again.
            Forget(Folder, name); // gone since (or unreadable: no match then)
        } else {
            Series.Read.insert(file.Digest, name);
        }
    }
    const QString name = Series.Read.value(Digest);
    if (name.isEmpty()) {
        return {};
    }
    // Still the file that was read? Changed behind the store's back, it is read again.
    TFile now = Look(Folder.Path + name);
    const TFile known = Folder.Files.value(name);
    if (now.Size == known.Size && now.Modified == known.Modified) {
        return name;
    }
    Forget(Folder, name);
    if (now.Size < 0) {
        return {};
    }
    now.Digest = FileDigest(Folder.Path + name);
    Add(Folder, name, now);
    // The file counts as the holder only if its new bytes match as well.
    return now.Digest == Digest ? name : QString();
}

QString TTicketStore::FreeName(TFolder& Folder, const TName& Name) {
    const QString asked = Name.WithNumber(Name.Number);
    const TFile there = Look(Folder.Path + asked);
    if (there.Size < 0) {
        Forget(Folder, asked); // when it went since the listing
        return asked;
    }
    if (!Folder.Files.contains(asked)) {
        Add(Folder, asked, there); // come since the listing
    }
    TSeries& series = Folder.Series[Name.Series()];
    // With a.xml, a(1).xml and a(3).xml present, 1 is taken and 2 is free, giving a(2).xml; the
    // next search starts at 2 and ends at 4.
    for (int n = std::max(series.Free, 1);; ++n) {
        if (series.Used.contains(n)) {
            continue;
        }
        series.Free = n;
        const QString candidate = Name.WithNumber(n);
        const TFile there = Look(Folder.Path + candidate);
        if (there.Size < 0) {
            return candidate;
        }
        // Something unlisted has this name on the disk, so its counter is marked taken and the
        // search goes on.
        Add(Folder, candidate, there);
    }
}

TTicketStore::TStored TTicketStore::Store(const QString& Folder, const QString& Name, const QByteArray& Bytes) {
    TFolder& folder = FolderOf(Folder);
    const TName name = SplitName(Name);
    const QByteArray digest = Digest(Bytes);
    const QString held = Holder(folder, folder.Series[name.Series()], digest, Bytes.size());
    if (!held.isEmpty()) {
        return {folder.Path + held, false};
    }
    const QString free = FreeName(folder, name);
    const QString path = folder.Path + free;
    // When this raises, nothing has been registered yet, so the failed name does not count as
    // taken.
    SaveBytesToFile(path, Bytes);
    TFile written = Look(path);
    written.Digest = digest;
    Add(folder, free, written);
    return {path, true};
}

// Writing receipt files into a folder once (TicketStore.h).
#include "client/services/receipts/TicketStore.h"

#include "client/services/core/Utils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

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
    return hash.addData(&file) ? hash.result() : QByteArray();
}

qint64 Modified(const QFileInfo& Info) {
    return Info.lastModified().toMSecsSinceEpoch();
}

} // namespace

TTicketStore::TName TTicketStore::SplitName(const QString& FileName) {
    TName name;
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    name.Stem = dot > 0 ? FileName.left(dot) : FileName;
    name.Extension = dot > 0 ? FileName.mid(dot) : QString();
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

TTicketStore::TFolder& TTicketStore::FolderOf(const QString& Folder) {
    const QString path = Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
    auto it = FFolders.find(path);
    if (it != FFolders.end()) {
        return *it;
    }
    TFolder& folder = FFolders[path];
    folder.Path = path;
    const QFileInfoList files = QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& info : files) {
        Add(folder, info.fileName(), info.size(), Modified(info), QByteArray());
    }
    return folder;
}

void TTicketStore::Add(TFolder& Folder, const QString& Name, qint64 Size, qint64 Modified, const QByteArray& Digest) {
    const TName name = SplitName(Name);
    TSeries& series = Folder.Series[name.Series()];
    series.Used.insert(name.Number);
    Folder.Files.insert(Name, TFile{Size, Modified, Digest});
    if (Digest.isEmpty()) {
        series.Unread.insert(Size, Name);
    } else {
        series.Read.insert(Digest, Name);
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
        series.Free = std::min(series.Free, name.Number);
    }
    series.Unread.remove(file->Size, Name);
    if (series.Read.value(file->Digest) == Name) {
        series.Read.remove(file->Digest);
    }
    Folder.Files.erase(file);
}

QString TTicketStore::Holder(TFolder& Folder, TSeries& Series, const QByteArray& Digest, qint64 Size) {
    // The files of this size are read now, each once for the store's life.
    const QStringList unread = Series.Unread.values(Size);
    Series.Unread.remove(Size);
    for (const QString& name : unread) {
        TFile& file = Folder.Files[name];
        file.Digest = FileDigest(Folder.Path + name);
        if (file.Digest.isEmpty()) {
            Forget(Folder, name); // gone since the listing (or unreadable: no match then)
        } else {
            Series.Read.insert(file.Digest, name);
        }
    }
    const QString name = Series.Read.value(Digest);
    if (name.isEmpty()) {
        return {};
    }
    // Still the file that was read? Changed behind the store's back, it is read again.
    const QFileInfo info(Folder.Path + name);
    const TFile known = Folder.Files.value(name);
    if (info.exists() && info.size() == known.Size && Modified(info) == known.Modified) {
        return name;
    }
    Forget(Folder, name);
    if (!info.exists()) {
        return {};
    }
    const QByteArray now = FileDigest(info.filePath());
    Add(Folder, name, info.size(), Modified(info), now.isEmpty() ? QByteArray() : now);
    return now == Digest ? name : QString();
}

QString TTicketStore::FreeName(TFolder& Folder, const TName& Name) {
    const QString asked = Name.WithNumber(Name.Number);
    if (!Folder.Files.contains(asked)) {
        const QFileInfo info(Folder.Path + asked);
        if (!info.exists()) {
            return asked;
        }
        Add(Folder, asked, info.size(), Modified(info), QByteArray()); // come since the listing
    }
    TSeries& series = Folder.Series[Name.Series()];
    for (int n = std::max(series.Free, 1);; ++n) {
        if (series.Used.contains(n)) {
            continue;
        }
        series.Free = n;
        const QString candidate = Name.WithNumber(n);
        const QFileInfo info(Folder.Path + candidate);
        if (!info.exists()) {
            return candidate;
        }
        Add(Folder, candidate, info.size(), Modified(info), QByteArray());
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
    SaveBytesToFile(path, Bytes);
    const QFileInfo info(path);
    Add(folder, free, info.size(), Modified(info), digest);
    return {path, true};
}

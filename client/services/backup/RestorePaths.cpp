#include "client/services/backup/RestorePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// A catalog as a clean absolute folder path without a final slash; empty when the stored
// value cannot serve (relative, the file-system root, a Windows form).
QString CleanCatalog(const QString& catalog) {
    if (catalog.contains(QLatin1Char('\\')) || !catalog.startsWith(QLatin1Char('/'))) {
        return QString();
    }
    const QString clean = QDir::cleanPath(catalog);
    return clean == QLatin1String("/") ? QString() : clean;
}

// The catalog that holds Path (directly or one subfolder down), or empty.
QString HoldingCatalog(const QString& path, const QStringList& catalogs) {
    const QString parent = QFileInfo(path).path();
    const QString grandParent = QFileInfo(parent).path();
    for (const QString& stored : catalogs) {
        const QString catalog = CleanCatalog(stored);
        if (!catalog.isEmpty() && (parent == catalog || grandParent == catalog)) {
            return catalog;
        }
    }
    return QString();
}

} // namespace

QString RestorePathRefusal(const QString& Path, const QStringList& Catalogs) {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (Path.contains(QLatin1Char('\\')) || drive.match(Path).hasMatch()) {
        return QStringLiteral("шлях у формі диска або мережі Windows: %1").arg(Path);
    }
    for (const QChar c : Path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return QStringLiteral("шлях містить керувальні символи: %1").arg(Path);
        }
    }
    if (!Path.startsWith(QLatin1Char('/'))) {
        return QStringLiteral("шлях не є повним: %1").arg(Path);
    }
    const QStringList parts = Path.mid(1).split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            return QStringLiteral("шлях містить порожню частину, \".\" або \"..\": %1").arg(Path);
        }
    }
    const QString suffix = QFileInfo(Path).suffix().toLower();
    if (suffix != QLatin1String("xml") && suffix != QLatin1String("rpl")) {
        return QStringLiteral("відновлюються лише файли .xml та .rpl: %1").arg(Path);
    }
    if (HoldingCatalog(Path, Catalogs).isEmpty()) {
        return QStringLiteral("файл лежить поза каталогами профілів: %1").arg(Path);
    }
    return QString();
}

QString RestoreTargetRefusal(const QString& Path, const QStringList& Catalogs) {
    const QString catalog = HoldingCatalog(Path, Catalogs);
    const QFileInfo file(Path);
    if (file.isSymLink() || file.isDir()) {
        return QStringLiteral("на місці файлу посилання або тека: %1").arg(Path);
    }
    const QString parent = file.path();
    if (parent != catalog && QFileInfo(parent).isSymLink()) {
        return QStringLiteral("тека файлу є посиланням: %1").arg(parent);
    }
    return QString();
}

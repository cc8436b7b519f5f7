// A restore's check of an archive of many report files: the copy, the database check and
// the plan of every listed file, which the user waits for before the question where the
// files go. Its time must grow with the number of entries, not with its square.
#include "Figures.h"

#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/RestoreJob.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/data/Profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <stdexcept>

namespace bench {

double restorePlanMs(int entries)
{
    // A client root of its own, and a home folder apart from it for the catalog.
    QTemporaryDir root;
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("TARNEYA_ROOT_DIR", root.path().toUtf8());
    qputenv("TARNEYA_CONFIG_DIR", (root.path() + "/userconfig").toUtf8());
    qputenv("HOME", home.path().toUtf8());
    FinalizeFactories();
    ClearDatabasePathCache();
    QFile params(ConfigDir() + "params.xml");
    if (!params.open(QIODevice::WriteOnly) ||
        params.write("<params><param name=\"software_revision\">3</param></params>") <= 0)
        throw std::runtime_error("restore-plan: cannot write params.xml");
    params.close();

    const QString out = home.path() + "/out";
    QDir().mkpath(out);
    TProfile profile;
    profile.Name = "bench";
    profile.CatalogOutNorva = out;
    InsertProfile(profile);
    TZipArchive archive;
    QStringList lines;
    for (int i = 0; i < entries; ++i) {
        const QString path = out + QStringLiteral("/s%1/r%2.xml").arg(i % 100).arg(i);
        const QString name = ReportEntryName(path);
        archive.AddBytes(name, QByteArray::number(i));
        lines << name + QLatin1Char('=') + path;
    }
    archive.AddBytes(kFilesEntry, Utf8BomText(lines));
    archive.AddBytes(kInfoEntry, "revision=3\r\n");
    archive.AddFileReference(kDatabaseEntry, DatabasePath());
    const QString file = root.path() + "/bench.backup";
    archive.SaveToFile(file);

    using Clock = std::chrono::steady_clock;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        TRestoreJob job(file);
        const auto start = Clock::now();
        const bool ok = job.Prepare();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!ok || job.Plan().Files.size() != entries)
            throw std::runtime_error("restore-plan: " + job.Error().toStdString());
        if (round == 0 || ms < best)
            best = ms;
    }
    FinalizeFactories();
    ClearDatabasePathCache();
    qunsetenv("TARNEYA_ROOT_DIR");
    qunsetenv("TARNEYA_CONFIG_DIR");
    qputenv("HOME", savedHome);
    return best;
}

} // namespace bench

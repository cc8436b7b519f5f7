// A restore's check of an archive of many report files: the copy, the database check and
// the plan of every listed file, which the user waits for before the question where the
// files go. Its time must grow with the number of entries and of catalogs, not with their
// product or a square.
#include "Figures.h"

#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/RestoreJob.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/data/SqliteConnection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <stdexcept>

namespace bench {

namespace {

// A client root of its own and a home folder apart from it for the catalogs, for the life
// of the object.
class RestoreRoot
{
public:
    RestoreRoot() : savedHome_(qgetenv("HOME"))
    {
        qputenv("TARNEYA_ROOT_DIR", root_.path().toUtf8());
        qputenv("TARNEYA_CONFIG_DIR", (root_.path() + "/userconfig").toUtf8());
        qputenv("HOME", home_.path().toUtf8());
        FinalizeFactories();
        ClearDatabasePathCache();
        QFile params(ConfigDir() + "params.xml");
        if (!params.open(QIODevice::WriteOnly) ||
            params.write("<params><param name=\"software_revision\">3</param></params>") <= 0)
            throw std::runtime_error("restore-plan: cannot write params.xml");
    }
    ~RestoreRoot()
    {
        FinalizeFactories();
        ClearDatabasePathCache();
        qunsetenv("TARNEYA_ROOT_DIR");
        qunsetenv("TARNEYA_CONFIG_DIR");
        qputenv("HOME", savedHome_);
    }
    RestoreRoot(const RestoreRoot&) = delete;
    RestoreRoot& operator=(const RestoreRoot&) = delete;

    QString home() const { return home_.path(); }
    QString archive() const { return root_.path() + "/bench.backup"; }

    // The database of the client with profiles that hold the catalogs, three to a profile,
    // written in one transaction.
    void addCatalogs(const QStringList& catalogs) const
    {
        CreateQuery()->Select("select 1"); // the database as the client makes it
        TSqliteConnection db(DatabasePath(), /*ReadOnly=*/false);
        db.Run("begin", {}, nullptr);
        for (qsizetype i = 0; i < catalogs.size(); i += 3) {
            db.Run("insert into PROFILE(NAME, CODE, CATALOG_OUT_NORVA, CATALOG_OUT_TAVIR, "
                   "CATALOG_OUT_DKS) values(?1, '12345678', ?2, ?3, ?4)",
                   {QStringLiteral("bench %1").arg(i), catalogs.value(i), catalogs.value(i + 1),
                    catalogs.value(i + 2)},
                   nullptr);
        }
        db.Run("commit", {}, nullptr);
    }

    // The archive of the report files at these paths, with the client's database.
    void writeArchive(const QStringList& paths) const
    {
        TZipArchive zip;
        QStringList lines;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString name = ReportEntryName(paths[i]);
            zip.AddBytes(name, QByteArray::number(i));
            lines << name + QLatin1Char('=') + paths[i];
        }
        zip.AddBytes(kFilesEntry, Utf8BomText(lines));
        zip.AddBytes(kInfoEntry, "revision=3\r\n");
        zip.AddFileReference(kDatabaseEntry, DatabasePath());
        zip.SaveToFile(archive());
    }

    // The best of three checks of the archive, in milliseconds.
    double bestPrepareMs(qsizetype files) const
    {
        double best = 0;
        for (int round = 0; round < 3; ++round) {
            TRestoreJob job(archive());
            const auto start = Clock::now();
            const bool ok = job.Prepare();
            const double ms = millisecondsSince(start);
            if (!ok || job.Plan().Files.size() != files)
                throw std::runtime_error("restore-plan: " + job.Error().toStdString());
            if (round == 0 || ms < best)
                best = ms;
        }
        return best;
    }

private:
    QTemporaryDir root_;
    QTemporaryDir home_;
    QByteArray savedHome_;
};

} // namespace

double restorePlanMs(int entries)
{
    const RestoreRoot root;
    const QString out = root.home() + "/out";
    QDir().mkpath(out);
    root.addCatalogs({out});
    QStringList paths;
    for (int i = 0; i < entries; ++i)
        paths << out + QStringLiteral("/s%1/r%2.xml").arg(i % 100).arg(i);
    root.writeArchive(paths);
    return root.bestPrepareMs(entries);
}

double restorePlanCatalogsMs(int catalogs, int files)
{
    const RestoreRoot root;
    QStringList folders;
    for (int i = 0; i < catalogs; ++i) {
        folders << root.home() + QStringLiteral("/out/c%1").arg(i);
        QDir().mkpath(folders.last());
    }
    root.addCatalogs(folders);
    QStringList paths;
    for (int i = 0; i < files; ++i)
        paths << folders[i % catalogs] + QStringLiteral("/r%1.xml").arg(i);
    root.writeArchive(paths);
    return root.bestPrepareMs(files);
}

} // namespace bench

// The reports page's work below its window over a fresh client root: the working folder's
// documents and their states, adding with its questions, the import from the other
// program's send folder, saving with the protection-state header, output folders and the
// finishing step. Questions are answered by the scripted prompt service.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Stream.h"
#include "client/services/documents/TransportHeaders.h"
#include "client/services/reports/ReportsWorkspace.h"
#include "tests/client/ClientTestRoot.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The defaults give "26500012345678J0100108100000000110320122650.xml". The code is the profile's
// 12345678 filled up to ten digits, so the report counts as its own; "03" and "2012" give the
// output folder 2012-03. Another code or number makes a foreign or a second report.
QString TaxName(const QString& code = "0012345678", const QString& number = "0000001") {
    return "2650" + code + "J0100108" + "1" + "00" + number + "1" + "03" + "2012" + "2650" + ".xml";
}

// The digits 15032012 in the middle are the date from which the daily output folder 2012-03-15
// comes.
QString PensionName() {
    return QStringLiteral("1234512345678ZZ000011503201213450" "1F011A.xml");
}

// Makes the folders on the way and replaces an existing file. ASSERT_TRUE returns from this helper
// alone, so after a failed open the test itself goes on.
void Write(const QString& Path, const QByteArray& Bytes) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
}

// A missing file reads as empty, so callers compare with a definite text, or check existence
// separately.
QByteArray Read(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ReportsWorkspaceTest : public ::testing::Test {
protected:
    // Declared first, so the root is set up before the other members and removed after them.
    TClientTestRoot root;
    // Answers queued with answerButton are given to the questions in order; asked() holds the
    // questions that came.
    prompts::ScopedScriptedPrompts prompts;
    TProfile profile;
    QString in;

    void SetUp() override {
        profile.Id = 1;
        profile.Code = QStringLiteral("12345678");
        profile.SignType = stSignThree;
        profile.CatalogOutNorva = root.Path() + QStringLiteral("out/norva/");
        profile.CatalogOutTavir = root.Path() + QStringLiteral("out/tavir/");
        profile.CatalogOutDks = root.Path() + QStringLiteral("out/dks/");
        in = root.Path() + QStringLiteral("in/");
        QDir().mkpath(in);
    }
    QString Folder() { return TReportsWorkspace(profile).Folder(); }
    // Keyed by the bare file name. Looking up a name that is not there adds a null document, so
    // check the size, or be sure of the name, before using the result.
    std::map<QString, IDocumentPtr> ByName(const QList<IDocumentPtr>& Documents) {
        std::map<QString, IDocumentPtr> out;
        for (const auto& d : Documents) {
            out[QFileInfo(d->GetName()->GetOriginalFileName()).fileName()] = d;
        }
        return out;
    }
};

} // namespace

TEST_F(ReportsWorkspaceTest, TheFolderListsReportsWithTheStateTheirHeaderGives) {
    TReportsWorkspace work(profile);
    const QString folder = work.Folder();
    // The folder is named by the profile's code as it stands, without the two zeros that fill it
    // up in report names.
    EXPECT_EQ(folder, DataDir() + QStringLiteral("reports/12345678/"));
    Write(folder + TaxName("0012345678", "0000001"), "<plain/>");
    // The number is the protection state written in the header: 1 comes back as dsSignedOne, 3 as
    // dsProtected, and 255 is unknown and becomes an error. A file without a header is taken as
    // unsigned.
    Write(folder + TaxName("0012345678", "0000002"), transport::ProtectedHeader("<one/>", 1));
    Write(folder + TaxName("0012345678", "0000003"), transport::ProtectedHeader("<done/>", 3));
    Write(folder + TaxName("0012345678", "0000004"), transport::ProtectedHeader("<three/>", 255));
    Write(folder + TaxName("0012345678", "0000005"), QByteArray());
    Write(folder + QStringLiteral("notes.txt"), "no report");
    auto docs = ByName(work.Reload(nullptr));
    // Six files, five documents: notes.txt is left out because of its name, while the empty report
    // is listed as an error so that the user sees it.
    ASSERT_EQ(docs.size(), 5u);
    const IDocumentPtr plain = docs[TaxName("0012345678", "0000001")];
    const IDocumentPtr one = docs[TaxName("0012345678", "0000002")];
    const IDocumentPtr done = docs[TaxName("0012345678", "0000003")];
    const IDocumentPtr unknown = docs[TaxName("0012345678", "0000004")];
    const IDocumentPtr empty = docs[TaxName("0012345678", "0000005")];
    EXPECT_EQ(plain->GetStatus(), dsReaded);
    EXPECT_EQ(one->GetStatus(), dsSignedOne);
    EXPECT_EQ(StreamBytes(one->GetStream()), QByteArray("<one/>")) << "the header is removed";
    // The first signature belongs to different people depending on the signing scheme, so the same
    // document gives the accountant for stSignThree and the director for stSignTwo.
    EXPECT_EQ(TReportsWorkspace::StatusText(one, stSignThree), QStringLiteral("Підписаний бухгалтером"));
    EXPECT_EQ(TReportsWorkspace::StatusText(one, stSignTwo), QStringLiteral("Підписаний директором"));
    EXPECT_EQ(done->GetStatus(), dsProtected);
    // Signed three times or encrypted: never listed as unsigned, which would sign it again.
    EXPECT_EQ(unknown->GetStatus(), dsError);
    EXPECT_TRUE(TReportsWorkspace::StatusText(unknown, stSignThree).startsWith(QStringLiteral("Помилка: невідомий стан")));
    EXPECT_EQ(empty->GetStatus(), dsError);
}

// The text depends on the state together with the signing scheme: dsSignedTwo is the seal with two
// signatures, the director with three, and nothing with one. An empty text stands for a pair that
// has no wording. One document is enough, since the loop sets its state anew for each row.
TEST_F(ReportsWorkspaceTest, StatusTexts) {
    struct Row {
        TDocumentStatus status;
        TSignType signType;
        const char* text;
    } rows[] = {
        {dsReaded, stSignOne, "Не підписаний"},          {dsSignedOne, stSignOne, "Підписаний підприємцем"},
        {dsSignedTwo, stSignTwo, "Підписаний печаткою"}, {dsSignedTwo, stSignThree, "Підписаний директором"},
        {dsSignedTwo, stSignOne, ""},                    {dsSignedThree, stSignThree, "Підписаний печаткою"},
        {dsSignedThree, stSignTwo, ""},                  {dsCrypted, stSignOne, "Зашифрований"},
        {dsProtected, stSignOne, "Підписаний"},          {dsSended, stSignOne, "Відправлений"},
        {dsOpened, stSignOne, ""},                       {dsUnknown, stSignOne, ""},
    };
    Write(in + TaxName(), "x");
    IDocumentPtr d = CreateDocument(in + TaxName());
    for (const Row& r : rows) {
        d->SetStatus(r.status);
        EXPECT_EQ(TReportsWorkspace::StatusText(d, r.signType), QString::fromUtf8(r.text)) << int(r.status);
    }
    d->SetStatus(dsError);
    d->SetError(QStringLiteral("збій"));
    EXPECT_EQ(TReportsWorkspace::StatusText(d, stSignOne), QStringLiteral("Помилка: збій"));
}

TEST_F(ReportsWorkspaceTest, AddingListsIgnoredNamesInOneWarning) {
    Write(in + QStringLiteral("readme.xml"), "x");
    // The name is right but the file is empty; it lands in the same warning as the wrong name, and
    // so a single OK is queued for both.
    Write(in + TaxName("0012345678", "0000009"), QByteArray());
    Write(in + TaxName(), "<r/>");
    prompts->answerButton(prompts::IdOk);
    TReportsWorkspace work(profile);
    const TAddResult result = work.AddFiles({in + QStringLiteral("readme.xml"), in + TaxName("0012345678", "0000009"),
                                             in + TaxName()},
                                            nullptr);
    EXPECT_EQ(result.Added, 1);
    // An assert, because the next line reads the first question and must not run on an empty list.
    ASSERT_EQ(prompts->asked().size(), 1);
    EXPECT_EQ(prompts->asked()[0].text, QStringLiteral("Назви цих файлів не відповідають стандарту. Вони були "
                                                       "проігноровані.\r\n\r\nreadme.xml\r\n") +
                                            TaxName("0012345678", "0000009"));
    EXPECT_TRUE(QFile::exists(work.Folder() + TaxName()));
}

// The profile's code is 12345678, so names with 0087654321 raise the question. No passes over that
// file and the batch goes on to the next, which gives Added 1; Cancel ends the batch before its
// second file, which gives Added 0 and sets Stopped.
TEST_F(ReportsWorkspaceTest, AForeignCodeAsksNoSkipsOneAndCancelStopsTheBatch) {
    const QString foreign1 = TaxName("0087654321", "0000001");
    const QString foreign2 = TaxName("0087654321", "0000002");
    for (const QString& n : {foreign1, foreign2, TaxName()}) {
        Write(in + n, "<r/>");
    }
    TReportsWorkspace work(profile);
    prompts->answerButton(prompts::IdNo);
    EXPECT_EQ(work.AddFiles({in + foreign1, in + TaxName()}, nullptr).Added, 1);
    EXPECT_FALSE(QFile::exists(work.Folder() + foreign1));
    prompts->answerButton(prompts::IdCancel);
    // Number 0000007 is not written to the input folder; the batch stops at the foreign report
    // before it.
    const TAddResult stopped = work.AddFiles({in + foreign2, in + TaxName("0012345678", "0000007")}, nullptr);
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_EQ(stopped.Added, 0);
    // No question came beyond the ones with a queued answer, so the profile's own report was added
    // without asking.
    EXPECT_TRUE(prompts->unexpected().isEmpty());
}

// The same file is added twice over a working copy: No keeps "old", Yes replaces it with "new".
TEST_F(ReportsWorkspaceTest, AnExistingReportIsKeptWhenTheUserSaysNo) {
    TReportsWorkspace work(profile);
    Write(work.Folder() + TaxName(), "old");
    Write(in + TaxName(), "new");
    prompts->answerButton(prompts::IdNo);
    work.AddFiles({in + TaxName()}, nullptr);
    EXPECT_EQ(Read(work.Folder() + TaxName()), QByteArray("old"));
    prompts->answerButton(prompts::IdYes);
    work.AddFiles({in + TaxName()}, nullptr);
    EXPECT_EQ(Read(work.Folder() + TaxName()), QByteArray("new"));
}

TEST_F(ReportsWorkspaceTest, ImportTakesTheProfilesFilesOnce) {
    const QString send = root.Path() + QStringLiteral("mlt/send/");
    Write(send + TaxName(), "<a/>");
    Write(send + TaxName("0012345678", "0000002"), QByteArray()); // empty: refused
    Write(send + TaxName("0087654321", "0000003"), "<other/>");   // another enterprise
    // The setting names the parent folder; the import itself goes down into "send".
    GetConfiguration()->WriteSetting(QStringLiteral("mlt_folder"), root.Path() + QStringLiteral("mlt"));
    GetConfiguration()->WriteSetting(QStringLiteral("mlt_delete_reports"), QStringLiteral("-1"));
    TReportsWorkspace work(profile);
    // Number 0000004 lies in both folders with different contents, to show which one wins. Here
    // the working copy stays, as the last check shows.
    Write(work.Folder() + TaxName("0012345678", "0000004"), "<kept/>");
    Write(send + TaxName("0012345678", "0000004"), "<newer/>");
    const TImportResult result = work.Import(nullptr);
    EXPECT_EQ(result.Added, 1);
    EXPECT_EQ(result.Skipped, 1);
    // Of the files in the send folder only the added one is deleted. The other enterprise's report
    // stays where it is, even with deleting switched on.
    EXPECT_EQ(result.Deleted, 1) << "\"-1\" reads as true";
    ASSERT_EQ(result.Refused.size(), 1);
    EXPECT_TRUE(result.Refused[0].startsWith(TaxName("0012345678", "0000002")));
    EXPECT_FALSE(QFile::exists(send + TaxName()));
    EXPECT_TRUE(QFile::exists(send + TaxName("0087654321", "0000003")));
    EXPECT_EQ(Read(work.Folder() + TaxName("0012345678", "0000004")), QByteArray("<kept/>"));
}

TEST_F(ReportsWorkspaceTest, SavedStatesComeBackAndUnknownOnesStayUnknown) {
    TReportsWorkspace work(profile);
    Write(in + TaxName(), "<r/>");
    IDocumentPtr d = CreateDocument(in + TaxName());
    // What is saved and what it reads back as. dsSignedThree and dsCrypted return as dsError, not
    // as dsReaded, since a report shown as unsigned could be signed a second time.
    const struct {
        TDocumentStatus saved;
        TDocumentStatus back;
    } rows[] = {{dsReaded, dsReaded},       {dsSignedOne, dsSignedOne}, {dsSignedTwo, dsSignedTwo},
                {dsProtected, dsProtected}, {dsSignedThree, dsError},   {dsCrypted, dsError}};
    for (const auto& r : rows) {
        d->SetStatus(r.saved);
        const QString path = work.Folder() + TaxName();
        // Each row must start without the file, or SaveDocumentTo would ask whether to replace it
        // and no answer is queued.
        QFile::remove(path);
        ASSERT_TRUE(work.SaveDocumentTo(d, path));
        const QByteArray bytes = Read(path);
        // An unsigned report is written as it is; in the other states a header stands before the
        // contents, so the file no longer begins with them.
        EXPECT_EQ(bytes.startsWith("<r/>"), r.saved == dsReaded);
        auto docs = work.Reload(nullptr);
        ASSERT_EQ(docs.size(), 1);
        EXPECT_EQ(docs[0]->GetStatus(), r.back) << int(r.saved);
    }
    // The last row has left its file in place, so this save meets an existing one and has to ask.
    prompts->answerButton(prompts::IdNo);
    EXPECT_FALSE(work.SaveDocumentTo(d, work.Folder() + TaxName())) << "an existing file is kept on No";
}

TEST_F(ReportsWorkspaceTest, OutputFoldersByKindAndDate) {
    TReportsWorkspace work(profile);
    Write(in + TaxName(), "<r/>");
    Write(in + PensionName(), "<p/>");
    // Tax reports are sorted by month, pension reports by day, so one kind gives "2012-03/" and
    // the other "2012-03-15/".
    EXPECT_EQ(work.OutputFolder(CreateDocument(in + TaxName())), profile.CatalogOutTavir + QStringLiteral("2012-03/"));
    EXPECT_EQ(work.OutputFolder(CreateDocument(in + PensionName())),
              profile.CatalogOutNorva + QStringLiteral("2012-03-15/"));
    // Asking for the output folder also creates it. The check for an empty folder further down
    // depends on this, as it looks into the same one.
    EXPECT_TRUE(QFileInfo(profile.CatalogOutTavir + QStringLiteral("2012-03")).isDir());

    // Protected pension-fund reports end in "C"; errors are not saved.
    IDocumentPtr pension = CreateDocument(in + PensionName());
    pension->SetStatus(dsProtected);
    IDocumentPtr failed = CreateDocument(in + TaxName());
    failed->SetStatus(dsError);
    // Both go in together: the failed report is passed over and does not stop the saving of the
    // other.
    work.SaveProtectedReports({pension, failed}, nullptr);
    EXPECT_TRUE(QFile::exists(profile.CatalogOutNorva + QStringLiteral("2012-03-15/") +
                              QString(PensionName()).replace(QStringLiteral("A.xml"), QStringLiteral("C.xml"))));
    EXPECT_TRUE(QDir(profile.CatalogOutTavir + QStringLiteral("2012-03")).isEmpty());

    // No catalog for a kind: the output folder cannot be made, which the caller reports.
    profile.CatalogOutDks.clear();
    const QString statistics = QStringLiteral("12345") + "0012345678" + "S0100104" + "1" + "00" + "00001" + "03" +
                               "2012" + ".xml";
    Write(in + statistics, "<s/>");
    // A new workspace is built from the changed profile. With an empty catalog there is no place
    // for the folder, and the error is raised to the caller instead of falling back to another
    // path.
    EXPECT_THROW(TReportsWorkspace(profile).OutputFolder(CreateDocument(in + statistics)), EClientError);
}

TEST_F(ReportsWorkspaceTest, FinishDeletesTheOriginalsOfDoneReports) {
    TReportsWorkspace work(profile);
    Write(work.Folder() + TaxName(), "<done/>");
    Write(work.Folder() + TaxName("0012345678", "0000002"), "<open/>");
    auto docs = ByName(work.Reload(nullptr));
    // The state is changed in memory only; the file on disk is still plain. Finish goes by the
    // document's state: the protected report is deleted, the dsReaded one stays. Nothing was saved
    // to the output catalog before, so saving has to come before Finish.
    docs[TaxName()]->SetStatus(dsProtected);
    const QStringList catalogs = work.Finish({docs[TaxName()], docs[TaxName("0012345678", "0000002")]});
    // The catalog of the kind is returned, not the month folder below it, and only for kinds with
    // a finished report.
    EXPECT_EQ(catalogs, QStringList{profile.CatalogOutTavir});
    EXPECT_FALSE(QFile::exists(work.Folder() + TaxName()));
    EXPECT_TRUE(QFile::exists(work.Folder() + TaxName("0012345678", "0000002")));
}

TEST(ReportsWorkspaceCodes, ACodeThatCannotNameAFolderRefusesThePage) {
    // The code becomes a folder name under reports/, so "../x" would lead out of it and "a/b" one
    // level deeper. Wildcards, control characters, an empty code and ".." are refused as well,
    // already in the constructor.
    for (const char* code : {"../x", "a/b", "a\\b", "*", "12?4", "", "..", "a\x01"}) {
        TProfile p;
        p.Code = QString::fromUtf8(code);
        // The braces matter: with round brackets the statement would declare a new variable p
        // instead of building a workspace from this one.
        EXPECT_THROW(TReportsWorkspace{p}, EClientError) << code;
    }
    TProfile good;
    good.Code = QStringLiteral("1234567890");
    EXPECT_NO_THROW(TReportsWorkspace{good});
}

// Choosing (or dropping) the working copy itself, by whatever path, must not put it at
// risk: no question, nothing copied, the file as it was.
TEST_F(ReportsWorkspaceTest, TheWorkingCopyItselfIsLeftAsItIs) {
    TReportsWorkspace work(profile);
    const QString name = TaxName();
    const QString copy = work.Folder() + name;
    QDir().mkpath(in + QStringLiteral("hard"));
    ASSERT_TRUE(QFile::link(work.Folder(), root.Path() + QStringLiteral("link")));
    // Four ways to reach the same file. The first three differ only in the path, which can be
    // resolved to one spelling; the hard link has a path of its own, so it can be recognized only
    // by comparing the files themselves.
    const struct {
        const char* what;
        QString path;
        bool hardLink;
    } rows[] = {
        {"the same path", copy, false},
        {"another spelling", DataDir() + QStringLiteral("reports/./12345678/../12345678//") + name, false},
        {"through a link to the folder", root.Path() + QStringLiteral("link/") + name, false},
        {"a hard link in another folder", in + QStringLiteral("hard/") + name, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // link() fails when the new name already exists, so the place is cleared first.
        QFile::remove(in + QStringLiteral("hard/") + name);
        Write(copy, "<the only copy/>");
        if (row.hardLink) {
            ASSERT_EQ(::link(QFile::encodeName(copy).constData(), QFile::encodeName(row.path).constData()), 0);
        }
        // Answers left over from the row before would otherwise stay in the queue, as none is
        // meant to be used.
        prompts->clear();
        prompts->answerButton(prompts::IdYes); // were it asked to replace, the answer is Yes
        prompts->answerButton(prompts::IdOk);
        const TAddResult result = work.AddFiles({row.path}, nullptr);
        EXPECT_EQ(Read(copy), QByteArray("<the only copy/>"));
        EXPECT_EQ(result.Added, 0);
        EXPECT_TRUE(result.Failed.isEmpty());
        // Neither the question about replacing nor a warning may appear: adding the file to itself
        // is passed over in silence, not reported as a failure.
        EXPECT_TRUE(prompts->asked().isEmpty());
        EXPECT_EQ(work.Reload(nullptr).size(), 1);
    }
}

// A replacement that cannot be read leaves the working copy it was to replace.
TEST_F(ReportsWorkspaceTest, AFailedReplacementKeepsTheOldCopy) {
    TReportsWorkspace work(profile);
    Write(work.Folder() + TaxName(), "<old/>");
    // The name passes the check for report names, so the failure comes at the copying, after the
    // user has agreed to the replacement.
    ASSERT_TRUE(QDir().mkpath(in + QStringLiteral("odd/") + TaxName())); // a folder by a report's name
    prompts->answerButton(prompts::IdYes); // replace it?
    prompts->answerButton(prompts::IdOk);  // the copy failed
    const TAddResult result = work.AddFiles({in + QStringLiteral("odd/") + TaxName()}, nullptr);
    EXPECT_EQ(result.Failed, QStringList{TaxName()});
    EXPECT_EQ(Read(work.Folder() + TaxName()), QByteArray("<old/>"));
    // Hidden entries are listed too, so a temporary file whose name begins with a dot would also
    // be noticed.
    EXPECT_EQ(QDir(work.Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{TaxName()}); // no half copy left beside it
}

// The other program names its send folder "SEND"; any letter case is found, and a missing
// or empty one is logged.
TEST_F(ReportsWorkspaceTest, ImportFindsTheSendFolderInAnyLetterCase) {
    const QString log = DebugDir() + QStringLiteral("send_reports.log");
    const struct {
        const char* subfolder; // none when null
        bool withReport;
        int added;
        // The folder is known only inside the loop, so the text keeps a placeholder. The "0
        // deleted" in it holds because mlt_delete_reports is not set in this test's fresh root.
        const char* logged; // %1: the send folder
    } rows[] = {
        {"SEND", true, 1, "додано 1, пропущено 0, видалено 0 файлів з каталогу вхідних звітів (%1) "},
        {"Send", true, 1, "додано 1, пропущено 0, видалено 0 файлів з каталогу вхідних звітів (%1) "},
        {"send", true, 1, "додано 1, пропущено 0, видалено 0 файлів з каталогу вхідних звітів (%1) "},
        {"SEND", false, 0, "в каталозі вхідних звітів нічого не знайдено (%1)"},
        {nullptr, false, 0, "каталог вхідних звітів не існує"},
    };
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.subfolder ? row.subfolder : "no subfolder");
        // A new parent for each row, mlt1 to mlt5; in a shared one the "SEND" of the first row
        // would still be found in the later rows.
        const QString mlt = root.Path() + QStringLiteral("mlt%1").arg(++number);
        const QString send = mlt + QLatin1Char('/') + QString::fromLatin1(row.subfolder ? row.subfolder : "");
        // With no subfolder the parent alone is made, so the import finds the configured folder
        // but no send folder in it.
        QDir().mkpath(row.subfolder ? send : mlt);
        if (row.withReport) {
            Write(send + QLatin1Char('/') + TaxName(), "<a/>");
        }
        GetConfiguration()->WriteSetting(QStringLiteral("mlt_folder"), mlt);
        TReportsWorkspace work(profile);
        // A working copy from the row before would keep the import from adding the same report
        // again, and Added would be 0.
        QDir(work.Folder()).removeRecursively();
        // Removed so that a message from an earlier row cannot satisfy the check below.
        QFile::remove(log);
        const TImportResult result = work.Import(nullptr);
        EXPECT_EQ(result.Added, row.added);
        EXPECT_EQ(QFile::exists(work.Folder() + TaxName()), row.added == 1);
        QString logged = QString::fromUtf8(row.logged);
        // The last text has no placeholder, and QString::arg prints a warning when there is
        // nothing to replace.
        if (logged.contains(QStringLiteral("%1"))) {
            logged = logged.arg(send);
        }
        // The path is compared in the folder's real letter case, so the log must name "mlt1/SEND"
        // as it is on disk, not the "send" that was looked for.
        EXPECT_TRUE(QString::fromUtf8(Read(log)).contains(logged)) << Read(log).toStdString();
    }
}

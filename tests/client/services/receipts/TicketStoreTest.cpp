// Receipt files written once: the bytes a file of the name series holds are not written
// again; other bytes take the name asked for or the first free numbered one, whatever the
// folder held before the store first looked, and whatever changed behind its back since.
#include "client/services/receipts/TicketStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class TicketStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString Folder() const { return dir.path() + QLatin1Char('/'); }
    void Put(const QString& Name, const QByteArray& Bytes) {
        QFile file(Folder() + Name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Bytes);
    }
    QByteArray Read(const QString& Name) const {
        QFile file(Folder() + Name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
};

TEST(TicketStoreNames, SeriesAndCounters) {
    const struct {
        const char* name;
        const char* stem;
        int number;
        const char* extension;
    } rows[] = {
        {"a.xml", "a", 0, ".xml"},
        {"a(12).xml", "a", 12, ".xml"},
        {"a(1)(2).xml", "a(1)", 2, ".xml"},
        {"a(1)b.xml", "a(1)b", 0, ".xml"},          // a counter only right before the extension
        {"a().xml", "a()", 0, ".xml"},
        {"a(12345678901).xml", "a(12345678901)", 0, ".xml"}, // no number of ours
        {"noext(3)", "noext", 3, ""},
        {".hidden", ".hidden", 0, ""},
        {"a.b.rpl", "a.b", 0, ".rpl"},
    };
    for (const auto& r : rows) {
        const TTicketStore::TName name = TTicketStore::SplitName(QString::fromUtf8(r.name));
        EXPECT_EQ(name.Stem, QString::fromUtf8(r.stem)) << r.name;
        EXPECT_EQ(name.Number, r.number) << r.name;
        EXPECT_EQ(name.Extension, QString::fromUtf8(r.extension)) << r.name;
        EXPECT_EQ(name.WithNumber(name.Number), QString::fromUtf8(r.name)) << r.name;
    }
}

// Each row: what the folder holds before, then the names and bytes stored in turn, each
// with the file it must end in and whether it was written.
TEST_F(TicketStoreTest, WhereEachFileGoes) {
    struct Step {
        const char* name;
        const char* bytes;
        const char* path;
        bool written;
    };
    const struct {
        const char* title;
        QList<QPair<QString, QByteArray>> held;
        QList<Step> steps;
    } cases[] = {
        {"an empty folder", {}, {{"a.xml", "1", "a.xml", true}, {"a.xml", "2", "a(1).xml", true}, {"a.xml", "3", "a(2).xml", true}}},
        {"the same bytes twice", {}, {{"a.xml", "1", "a.xml", true}, {"a.xml", "1", "a.xml", false}}},
        {"bytes a numbered file holds", {{"a.xml", "1"}, {"a(1).xml", "2"}, {"a(2).xml", "3"}}, {{"a.xml", "2", "a(1).xml", false}, {"a.xml", "3", "a(2).xml", false}}},
        {"a gap is filled first", {{"a.xml", "1"}, {"a(1).xml", "2"}, {"a(3).xml", "4"}}, {{"a.xml", "x", "a(2).xml", true}, {"a.xml", "y", "a(4).xml", true}}},
        {"a name with a counter of its own", {{"a.xml", "1"}, {"a(1).xml", "2"}}, {{"a(1).xml", "3", "a(2).xml", true}, {"a(7).xml", "4", "a(7).xml", true}, {"a(7).xml", "2", "a(1).xml", false}}},
        {"another series is not the same name", {{"b.xml", "1"}, {"a.rpl", "1"}}, {{"a.xml", "1", "a.xml", true}}},
        {"same size, other bytes", {{"a.xml", "12"}}, {{"a.xml", "34", "a(1).xml", true}, {"a.xml", "12", "a.xml", false}}},
        {"no extension", {{"a", "1"}}, {{"a", "2", "a(1)", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        for (const auto& [name, bytes] : c.held) {
            Put(name, bytes);
        }
        TTicketStore store;
        for (const Step& s : c.steps) {
            const TTicketStore::TStored stored = store.Store(dir.path(), QString::fromUtf8(s.name), s.bytes);
            EXPECT_EQ(stored.Path, Folder() + QString::fromUtf8(s.path)) << s.name << " " << s.bytes;
            EXPECT_EQ(stored.Written, s.written) << s.name << " " << s.bytes;
            EXPECT_EQ(Read(QString::fromUtf8(s.path)), QByteArray(s.bytes));
        }
    }
}

TEST_F(TicketStoreTest, TheNthNameOfASeries) {
    // A folder that holds r.xml, r(1).xml ... r(998).xml already.
    for (int i = 0; i < 999; ++i) {
        Put(i == 0 ? QStringLiteral("r.xml") : QStringLiteral("r(%1).xml").arg(i), QByteArray::number(i));
    }
    TTicketStore store;
    TTicketStore::TStored stored = store.Store(Folder(), QStringLiteral("r.xml"), "537");
    EXPECT_FALSE(stored.Written);
    EXPECT_EQ(stored.Path, Folder() + QStringLiteral("r(537).xml"));
    for (int i = 999; i < 1100; ++i) {
        stored = store.Store(Folder(), QStringLiteral("r.xml"), "new " + QByteArray::number(i));
        ASSERT_TRUE(stored.Written);
        ASSERT_EQ(stored.Path, Folder() + QStringLiteral("r(%1).xml").arg(i));
    }
    EXPECT_EQ(Files().size(), 1100);
    EXPECT_EQ(Read(QStringLiteral("r(1099).xml")), QByteArray("new 1099"));
    // A new store over the same folder finds what the first one wrote.
    TTicketStore again;
    stored = again.Store(Folder(), QStringLiteral("r(5).xml"), "new 1050");
    EXPECT_FALSE(stored.Written);
    EXPECT_EQ(stored.Path, Folder() + QStringLiteral("r(1050).xml"));
    EXPECT_EQ(again.Store(Folder(), QStringLiteral("r.xml"), "newest").Path, Folder() + QStringLiteral("r(1100).xml"));
}

TEST_F(TicketStoreTest, ChangesBehindTheStoresBack) {
    TTicketStore store;
    store.Store(Folder(), QStringLiteral("a.xml"), "1");
    store.Store(Folder(), QStringLiteral("a.xml"), "2");
    store.Store(Folder(), QStringLiteral("a.xml"), "3");

    // A file removed: its bytes are no longer held, and its number is free again.
    ASSERT_TRUE(QFile::remove(Folder() + QStringLiteral("a(1).xml")));
    TTicketStore::TStored stored = store.Store(Folder(), QStringLiteral("a.xml"), "2");
    EXPECT_TRUE(stored.Written);
    EXPECT_EQ(stored.Path, Folder() + QStringLiteral("a(1).xml"));

    // The name asked for, gone meanwhile, is free again.
    ASSERT_TRUE(QFile::remove(Folder() + QStringLiteral("a.xml")));
    stored = store.Store(Folder(), QStringLiteral("a.xml"), "new");
    EXPECT_EQ(stored.Path, Folder() + QStringLiteral("a.xml"));

    // A file changed: what it held before is not taken as held.
    Put(QStringLiteral("a(2).xml"), "changed");
    stored = store.Store(Folder(), QStringLiteral("a.xml"), "3");
    EXPECT_TRUE(stored.Written);
    EXPECT_EQ(stored.Path, Folder() + QStringLiteral("a(3).xml"));
    EXPECT_EQ(Read(QStringLiteral("a(2).xml")), QByteArray("changed")) << "never written over";

    // A name taken by someone else meanwhile is never written over.
    Put(QStringLiteral("a(4).xml"), "theirs");
    Put(QStringLiteral("b.xml"), "theirs");
    stored = store.Store(Folder(), QStringLiteral("a.xml"), "5");
    EXPECT_EQ(stored.Path, Folder() + QStringLiteral("a(5).xml"));
    stored = store.Store(Folder(), QStringLiteral("b.xml"), "mine");
    EXPECT_EQ(stored.Path, Folder() + QStringLiteral("b(1).xml"));
    EXPECT_EQ(Read(QStringLiteral("a(4).xml")), QByteArray("theirs"));
    EXPECT_EQ(Read(QStringLiteral("b.xml")), QByteArray("theirs"));
}

} // namespace

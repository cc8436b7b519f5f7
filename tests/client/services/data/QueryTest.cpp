// The query layer: the schema of a new file, typed reads, inserted ids, bound values,
// failures, transactions and the read-only look.
#include "client/services/core/Factories.h"
#include "client/services/data/Query.h"
#include "tests/client/ClientTestRoot.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Each test gets a new fixture and so a new root and database. The root is declared before the
// query because members are built in that order and destroyed in reverse: the folders exist before
// the query and outlast it.
class QueryTest : public ::testing::Test {
protected:
    TClientTestRoot root;
    IQueryPtr query = CreateQuery();

    // Collects one column as text, in row order. Select gives null when there are no rows, so the
    // loop tests the pointer before Eof, and the result is then an empty list.
    QStringList Column(const QString& sql, const QString& name) {
        QStringList values;
        for (IQueryResultsPtr r = query->Select(sql); r && !r->Eof(); r->Next()) {
            values << r->GetValue(name).toString();
        }
        return values;
    }
};

TEST_F(QueryTest, NewFileGetsExactlyTheFourTablesAndTheRevisionRow) {
    // The first statement on a file that does not exist yet creates it with the schema.
    EXPECT_FALSE(query->Select(QStringLiteral("select * from PROFILE")));
    // The list must match exactly, so an extra table, index or internal SQLite table would fail
    // here.
    EXPECT_EQ(Column(QStringLiteral("select name from sqlite_master order by name"),
                     QStringLiteral("name")),
              (QStringList{"EMAIL_ACCOUNT", "PROFILE", "SETTINGS", "TICKET"}));
    // The column names, the types and the table names further down are parallel arrays with one
    // index; a new or moved table has to be changed in all of them.
    const QStringList expected[] = {
        {"ID", "USER_EMAIL", "POP_HOST", "POP_PORT", "POP_SECURE", "POP_USER", "POP_PASSWORD",
         "SMTP_HOST", "SMTP_PORT", "SMTP_SECURE", "SMTP_USER", "SMTP_PASSWORD"},
        {"ID", "NAME", "CODE", "SIGN_TYPE", "SIGN_AFTER_ACTION", "SIGN_SEPARATE",
         "CATALOG_OUT_NORVA", "CATALOG_OUT_TAVIR", "CATALOG_OUT_DKS", "DEFAULT_ACCOUNT"},
        {"ID", "ID_PROFILE", "FILE_NAME", "CONTENT", "RECEIVED", "AGENCY"},
        {"PARAM", "VALUE"},
    };
    const QStringList types[] = {
        {"INTEGER", "TEXT", "TEXT", "TEXT", "INTEGER", "TEXT", "TEXT", "TEXT", "TEXT", "INTEGER",
         "TEXT", "TEXT"},
        {"INTEGER", "TEXT", "TEXT", "INTEGER", "INTEGER", "INTEGER", "TEXT", "TEXT", "TEXT",
         "INTEGER"},
        {"INTEGER", "INTEGER", "TEXT", "TEXT", "FLOAT", "INTEGER"},
        {"TEXT", "TEXT"},
    };
    const char* tables[] = {"EMAIL_ACCOUNT", "PROFILE", "TICKET", "SETTINGS"};
    for (int t = 0; t < 4; ++t) {
        const QString info = QStringLiteral("select name, type from pragma_table_info('%1')")
                                 .arg(QLatin1String(tables[t]));
        EXPECT_EQ(Column(info, QStringLiteral("name")), expected[t]) << tables[t];
        EXPECT_EQ(Column(info, QStringLiteral("type")), types[t]) << tables[t];
    }
    // `sqlite3 database.sqlite .schema` shows the statements exactly as the format has them.
    EXPECT_EQ(Column(QStringLiteral("select sql from sqlite_master order by rowid"),
                     QStringLiteral("sql")),
              (QStringList{
                  "CREATE TABLE EMAIL_ACCOUNT ( [ID] INTEGER PRIMARY KEY NOT NULL,USER_EMAIL     "
                  "TEXT, POP_HOST       TEXT, POP_PORT       TEXT, POP_SECURE     INTEGER, "
                  "POP_USER       TEXT, POP_PASSWORD   TEXT, SMTP_HOST      TEXT, SMTP_PORT      "
                  "TEXT, SMTP_SECURE    INTEGER, SMTP_USER      TEXT, SMTP_PASSWORD  TEXT)",
                  "CREATE TABLE PROFILE ( ID INTEGER PRIMARY KEY NOT NULL, NAME              TEXT, "
                  "CODE              TEXT, SIGN_TYPE         INTEGER, SIGN_AFTER_ACTION INTEGER, "
                  "SIGN_SEPARATE     INTEGER, CATALOG_OUT_NORVA   TEXT, CATALOG_OUT_TAVIR   TEXT, "
                  "CATALOG_OUT_DKS   TEXT, DEFAULT_ACCOUNT   INTEGER)",
                  "CREATE TABLE TICKET ( ID  INTEGER PRIMARY KEY NOT NULL, ID_PROFILE    INTEGER, "
                  "FILE_NAME     TEXT, CONTENT       TEXT, RECEIVED      FLOAT, AGENCY        "
                  "INTEGER)",
                  "CREATE TABLE SETTINGS ( PARAM    TEXT, VALUE  TEXT )"}));
    // Joining both columns into one text checks the name, the value and the number of rows at
    // once.
    EXPECT_EQ(Column(QStringLiteral("select PARAM || '=' || VALUE as R from SETTINGS"),
                     QStringLiteral("R")),
              QStringList{"revision=1"});
    // No index, view or trigger may exist. An INTEGER PRIMARY KEY is the row id itself, so SQLite
    // adds no index for it.
    EXPECT_EQ(Column(QStringLiteral("select count(*) as N from sqlite_master where type<>'table'"),
                     QStringLiteral("N")),
              QStringList{"0"});
}

TEST_F(QueryTest, ExistingTablesInAnotherCaseAreLeftAlone) {
    const QString path = root.Path() + QStringLiteral("old.sqlite");
    {
        // Made by hand with other letter cases and no revision row.
        TSqliteConnection raw(path, false);
        // The raw connection bypasses the query layer, so the file holds just these four tables.
        // The scope ends that connection before the query layer opens the same file.
        for (const char* sql : {"create table email_account (id integer primary key)",
                                "create table Profile (id integer primary key, name text)",
                                "create table ticket (id integer primary key)",
                                "create table settings (param text, value text)"}) {
            raw.Run(QString::fromLatin1(sql), {}, nullptr);
        }
    }
    IQueryPtr old = CreateQuery(path);
    // A null result means that SETTINGS is still empty: no revision row was slipped into a file
    // that already had its tables.
    EXPECT_FALSE(old->Select(QStringLiteral("select * from SETTINGS")));
    EXPECT_EQ(old->Select(QStringLiteral("select count(*) as N from sqlite_master"))
                  ->GetValue(QStringLiteral("n")),
              QVariant(qlonglong(4)));
}

TEST_F(QueryTest, ValuesAreReadByDeclaredType) {
    // All columns but ID are NULL in this row, so the checks below show what NULL turns into: 0
    // for an INTEGER column, an empty string for a TEXT one.
    query->Exec(QStringLiteral("insert into PROFILE(NAME) values(NULL)"));
    IQueryResultsPtr row = query->Select(QStringLiteral("select * from PROFILE"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->GetValue(QStringLiteral("DEFAULT_ACCOUNT")), QVariant(qlonglong(0)));
    EXPECT_EQ(row->GetValue(QStringLiteral("name")).typeId(), QMetaType::QString);
    EXPECT_EQ(row->GetValue(QStringLiteral("name")).toString(), QString());
    // A name that is not among the columns reads as 0 and does not raise, so a misspelt column
    // looks like a NULL number.
    EXPECT_EQ(row->GetValue(QStringLiteral("not_selected")), QVariant(qlonglong(0)));
    row->Next();
    EXPECT_TRUE(row->Eof());
    // An invalid value is what tells the end of the rows from a NULL in a row.
    EXPECT_FALSE(row->GetValue(QStringLiteral("ID")).isValid()); // null past the last row

    query->Exec(QStringLiteral("insert into TICKET(ID_PROFILE, CONTENT, RECEIVED) values(?1, ?2, ?3)"),
                {7, QStringLiteral("квитанція"), 46000.25});
    row = query->Select(QStringLiteral("select * from TICKET"));
    // Column names are found in any letter case, and the fraction of 46000.25 must survive the
    // FLOAT column.
    EXPECT_EQ(row->GetValue(QStringLiteral("id_profile")), QVariant(qlonglong(7)));
    EXPECT_EQ(row->GetValue(QStringLiteral("Content")), QVariant(QStringLiteral("квитанція")));
    EXPECT_EQ(row->GetValue(QStringLiteral("RECEIVED")), QVariant(46000.25));
}

TEST_F(QueryTest, ExpressionColumnsFollowTheFirstRowsStorage) {
    // An expression has no declared type, so the type comes from the value stored in the first
    // row. Counting an empty table still gives one row, with 0 in it.
    IQueryResultsPtr count = query->Select(QStringLiteral("select COUNT(ID) as COUNT from PROFILE"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->GetValue(QStringLiteral("count")), QVariant(qlonglong(0)));
    IQueryResultsPtr mixed = query->Select(
        QStringLiteral("select 1.5 as D, 'текст' as T, x'00ff41' as B, NULL as N"));
    EXPECT_EQ(mixed->GetValue(QStringLiteral("d")), QVariant(1.5));
    EXPECT_EQ(mixed->GetValue(QStringLiteral("t")), QVariant(QStringLiteral("текст")));
    // Blob bytes become characters one for one: 00, ff and 41 give three. The length is passed
    // because a zero byte would end the literal, and the literal is split so that "A" is not read
    // as part of the hex escape.
    EXPECT_EQ(mixed->GetValue(QStringLiteral("b")).toString().toLatin1(), QByteArray("\x00\xff" "A", 3));
    // NULL without a declared type is read as empty text, not as 0.
    EXPECT_EQ(mixed->GetValue(QStringLiteral("n")), QVariant(QString()));
}

TEST_F(QueryTest, InsertGivesTheNewIdUnderAnyCase) {
    // Insert returns a result holding the id of the new row, so no second query is needed; in a
    // new table the ids are 1 and 2.
    IQueryResultsPtr first = query->Insert(QStringLiteral("insert into PROFILE(NAME) values(:1)"),
                                           {QStringLiteral("a")});
    IQueryResultsPtr second = query->Insert(QStringLiteral("insert into PROFILE(NAME) values(:1)"),
                                            {QStringLiteral("b")});
    EXPECT_EQ(first->GetValue(QStringLiteral("ID")), QVariant(qlonglong(1)));
    EXPECT_EQ(second->GetValue(QStringLiteral("id")), QVariant(qlonglong(2)));
}

TEST_F(QueryTest, ValuesAreBoundNeverSpliced) {
    // Spliced into the statement, this text would close the quote and drop the table. Bound, it is
    // plain data, and the select below finds the row by the very same text.
    const QString hostile = QStringLiteral("x'); drop table PROFILE; --");
    query->Exec(QStringLiteral("insert into PROFILE(NAME, SIGN_SEPARATE) values(:1, :2)"),
                {hostile, true});
    IQueryResultsPtr row = query->Select(QStringLiteral("select * from PROFILE where NAME=?1"), {hostile});
    ASSERT_TRUE(row);
    // The bound true is stored in the INTEGER column as 1.
    EXPECT_EQ(row->GetValue(QStringLiteral("SIGN_SEPARATE")), QVariant(qlonglong(1)));
    // Placeholders are matched by number, whatever their order in the text.
    row = query->Select(QStringLiteral("select ?2 as B, ?1 as A"), {1, 2});
    // The first value of the list belongs to number 1 even though ?2 comes first in the text;
    // binding by order of appearance would swap the two results.
    EXPECT_EQ(row->GetValue(QStringLiteral("a")), QVariant(qlonglong(1)));
    EXPECT_EQ(row->GetValue(QStringLiteral("b")), QVariant(qlonglong(2)));
}

TEST_F(QueryTest, FailuresCarrySqliteTextAndRunNothingHalfway) {
    try {
        query->Exec(QStringLiteral("select * from NO_SUCH_TABLE"));
        FAIL();
    } catch (const EDatabaseError& e) {
        // SQLite's own text must reach the caller, since it names the cause.
        EXPECT_TRUE(e.message().contains(QStringLiteral("no such table")));
    }
    // Two statements in one text: refused, and the first one is not run either.
    EXPECT_THROW(query->Exec(QStringLiteral("insert into PROFILE(NAME) values('a'); delete from PROFILE")),
                 EDatabaseError);
    // No row may be left: the text has to be refused as a whole before its first insert runs.
    EXPECT_FALSE(query->Select(QStringLiteral("select * from PROFILE")));
    // Too many values for the statement.
    EXPECT_THROW(query->Exec(QStringLiteral("delete from PROFILE where ID=:1"), {1, 2}), EDatabaseError);
}

TEST_F(QueryTest, AFileThatIsNoDatabaseRaises) {
    const QString path = root.Path() + QStringLiteral("text.sqlite");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The content is long enough for a database header but does not begin with one, so SQLite
    // rejects the file.
    file.write(QByteArray(4096, 'z'));
    file.close();
    // Creation and reading stand in one expression because SQLite may notice a bad file only at
    // its first read.
    EXPECT_THROW(CreateQuery(path)->Select(QStringLiteral("select 1 as X")), EDatabaseError);
}

TEST_F(QueryTest, TransactionKeepsAllOrNothing) {
    // The insert succeeds before the exception, so there is something to undo. The exception must
    // also reach the caller, who would otherwise take the work as done.
    EXPECT_THROW(RunInTransaction([](IQuery& q) {
                     q.Exec(QStringLiteral("insert into PROFILE(NAME) values('kept?')"));
                     throw EClientError(QStringLiteral("stop"));
                 }),
                 EClientError);
    // The fixture's own query looks from outside the transaction and must find no trace of the
    // row.
    EXPECT_FALSE(query->Select(QStringLiteral("select * from PROFILE")));
    RunInTransaction([](IQuery& q) {
        q.Exec(QStringLiteral("insert into PROFILE(NAME) values('a')"));
        q.Exec(QStringLiteral("insert into PROFILE(NAME) values('b')"));
    });
    // After a normal return both rows are visible to other queries, in the order they were
    // inserted.
    EXPECT_EQ(Column(QStringLiteral("select NAME from PROFILE"), QStringLiteral("name")),
              (QStringList{"a", "b"}));
}

TEST_F(QueryTest, ReadOnlyLookCreatesNothing) {
    const QString path = root.Path() + QStringLiteral("looked-at.sqlite");
    // A normal query would create the missing file with its schema; the read-only one must raise
    // and, as checked next, leave no empty file behind.
    EXPECT_THROW(CreateReadOnlyQuery(path)->Select(QStringLiteral("select 1 as X")), EDatabaseError);
    EXPECT_FALSE(QFile::exists(path));
    { TSqliteConnection raw(path, false); raw.Run(QStringLiteral("create table T (X)"), {}, nullptr); }
    // The file exists now but has no PROFILE table. The look must fail and not add the schema.
    EXPECT_THROW(CreateReadOnlyQuery(path)->Select(QStringLiteral("select COUNT(ID) as COUNT from PROFILE")),
                 EDatabaseError);
    // The count of 1 is the table T alone, so neither failed look nor this one wrote anything.
    EXPECT_EQ(CreateReadOnlyQuery(path)->Select(QStringLiteral("select count(*) as N from sqlite_master"))
                  ->GetValue(QStringLiteral("n")),
              QVariant(qlonglong(1)));
}

TEST_F(QueryTest, EmptyPathFollowsTheCurrentDatabase) {
    query->Exec(QStringLiteral("insert into PROFILE(NAME) values('first')"));
    // The fixture's query was created without a path, so it has to look up the current database
    // when a statement runs. A query tied to the path from its creation would still find the row
    // 'first'.
    SetDatabasePath(root.Path() + QStringLiteral("second.sqlite"));
    EXPECT_FALSE(query->Select(QStringLiteral("select * from PROFILE")));
    // The select alone was enough to create the second database.
    EXPECT_TRUE(QFile::exists(root.Path() + QStringLiteral("second.sqlite")));
}

TEST(NamedValues, NamesAreFoundInAnyCase) {
    INamedValuesPtr values = CreateNamedValues();
    EXPECT_FALSE(values->GetValue(QStringLiteral("a")).isValid());
    values->SetValue(QStringLiteral("Name"), 1);
    // The same name in another letter case replaces the value, so 2 is found, not 1.
    values->SetValue(QStringLiteral("NAME"), 2);
    EXPECT_EQ(values->GetValue(QStringLiteral("name")), QVariant(2));
}

} // namespace

// Opening a tenant database: the schema is applied, and a database made by an older
// service takes the new columns without losing its rows.
#include "Database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

namespace {

struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/kavoro-tenantdb-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

} // namespace

TEST(TenantDatabase, AnOlderDatabaseTakesTheNewColumnsAndKeepsItsRows)
{
    TempDir dir;
    std::string file = dir.path + "/OLD.db";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // T_COUNTRIES as an older service made it: no ISO_CODE, no audit columns.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE T_COUNTRIES (NR UNIQUEIDENTIFIER NOT NULL PRIMARY KEY, DESIGNATION NVARCHAR(60),"
                               " STATUS SMALLINT NOT NULL DEFAULT 1);"
                               "INSERT INTO T_COUNTRIES (NR, DESIGNATION) VALUES ('{00000000-0000-0000-0000-000000000001}', 'Suisse');"
                               "CREATE VIEW V_LOOKUP_COUNTRIES AS SELECT NR FROM T_COUNTRIES;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    kvs::TenantDatabase tdb("OLD", file);
    EXPECT_FALSE(tdb.Created());
    auto lease = tdb.Acquire();
    kvs::ResultSet rs;
    kvs::RunClientSql(lease.get(), "SELECT NR, LOOKUPSTRING, ISO_CODE, STATUS FROM V_LOOKUP_COUNTRIES", {}, &rs);
    ASSERT_EQ(rs.rows.size(), 1u);
    EXPECT_EQ(rs.rows[0][1].s, "Suisse");
    EXPECT_EQ(rs.rows[0][2].kind, kvs::Cell::Null);
    EXPECT_EQ(rs.rows[0][3].i, 1);
    // The tables the old database lacked are there, with their triggers.
    EXPECT_EQ(kvs::RunClientSql(lease.get(), "UPDATE T_COUNTRIES SET ISO_CODE = N'CH'", {}, nullptr), 1);
    kvs::ResultSet audit;
    kvs::RunClientSql(lease.get(), "SELECT COUNT(*) AS N FROM T_EMPLOYEES", {}, &audit);
    EXPECT_EQ(audit.rows[0][0].i, 0);
}

TEST(TenantDatabase, ANewDatabaseIsMadeInWalMode)
{
    TempDir dir;
    kvs::TenantDatabase tdb("NEW", dir.path + "/NEW.db");
    EXPECT_TRUE(tdb.Created());
    auto lease = tdb.Acquire();
    kvs::ResultSet rs;
    kvs::RunClientSql(lease.get(), "PRAGMA journal_mode", {}, &rs);
    ASSERT_EQ(rs.rows.size(), 1u);
    EXPECT_EQ(rs.rows[0][0].s, "wal");
}

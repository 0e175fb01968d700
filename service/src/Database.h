// Tenant databases: one SQLite file per customer code, a pool of connections each,
// the schema applied at opening, and the execution of the client's SQL.
#pragma once

#include "Values.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kvs {

// A command the database refuses: answered 409 {"number", "message"}.
class SqlError : public std::runtime_error {
public:
    SqlError(int number, const std::string& message) : std::runtime_error(message), number_(number) {}
    int Number() const { return number_; }

private:
    int number_;
};

// A request the service cannot read: answered 400 {"message"}.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Cell {
    enum Kind { Null, Int, Real, Text, Blob } kind = Null;
    int64_t i = 0;
    double d = 0;
    std::string s; // Text (UTF-8) or Blob bytes

    static Cell FromInt(int64_t v) { Cell c; c.kind = Int; c.i = v; return c; }
    static Cell FromReal(double v) { Cell c; c.kind = Real; c.d = v; return c; }
    static Cell FromText(std::string v) { Cell c; c.kind = Text; c.s = std::move(v); return c; }
    static Cell FromBlob(std::string v) { Cell c; c.kind = Blob; c.s = std::move(v); return c; }
};

struct ResultColumn {
    std::string name;
    ColumnType type;
    bool nullable = true;
    bool isKey = false;
};

struct ResultSet {
    bool present = false;
    std::vector<ResultColumn> cols;
    std::vector<std::vector<Cell>> rows;
};

// A parameter of a request, its value already converted from the wire form.
struct Param {
    std::string name; // as sent ("@NR")
    int type = 0;
    int direction = 1; // 0 unknown, 1 input, 2 output, 3 input-output, 4 return value
    int size = 0;
    int precision = 0;
    Cell value;
};

[[noreturn]] void ThrowSqlite(sqlite3* db, int rc);
void ExecSql(sqlite3* db, const std::string& sql); // plain SQLite text, no parameters
void RollbackQuietly(sqlite3* db);                 // ends an open transaction, if any

// Runs a client SQL text (SQL Server dialect, "@" parameters): every statement in turn.
// The first statement that returns columns fills rs (when given). Returns the number of
// rows changed, or -1 when no statement changed any.
int64_t RunClientSql(sqlite3* db, const std::string& tsql, const std::vector<Param>& params, ResultSet* rs);

// Reads the rows of a prepared statement into rs (columns typed from declarations).
void ReadResult(sqlite3* db, sqlite3_stmt* st, const std::map<std::string, std::string>& hints, ResultSet& rs);

// Fixes the type of every column that has no declared type from the values it holds.
void InferColumnTypes(ResultSet& rs);

class TenantDatabase {
public:
    TenantDatabase(std::string code, std::string path);
    ~TenantDatabase();
    TenantDatabase(const TenantDatabase&) = delete;
    TenantDatabase& operator=(const TenantDatabase&) = delete;

    const std::string& Code() const { return code_; }
    bool Created() const { return created_; } // the file was made by this opening

    class Lease {
    public:
        Lease(TenantDatabase* owner, sqlite3* db) : owner_(owner), db_(db) {}
        Lease(Lease&& o) noexcept : owner_(o.owner_), db_(o.db_) { o.db_ = nullptr; }
        ~Lease();
        sqlite3* get() const { return db_; }
        // Commands running after this moment are interrupted (0: no limit).
        void SetTimeout(int seconds);
        // The signed-in user that the audit columns name (KV_CURRENT_USER()).
        void SetUser(const std::string& user);

    private:
        TenantDatabase* owner_;
        sqlite3* db_;
        std::chrono::steady_clock::time_point deadline_{};
        static int Progress(void* self);
    };
    Lease Acquire();

    // Writers of this process take turns here before BEGIN IMMEDIATE.
    std::mutex& WriteMutex() { return writeMutex_; }

private:
    sqlite3* Open();
    void ApplySchema(sqlite3* db);

    std::string code_, path_;
    bool created_ = false;
    void Close(sqlite3* db);

    struct ConnectionState {
        std::string user;
    };
    std::mutex poolMutex_, writeMutex_;
    std::vector<sqlite3*> idle_;
    std::map<sqlite3*, std::unique_ptr<ConnectionState>> states_;
};

// Runs fn inside BEGIN IMMEDIATE ... COMMIT; rolls back and rethrows on any failure.
template <class F>
void InWriteTransaction(TenantDatabase& tdb, sqlite3* db, F&& fn)
{
    std::lock_guard<std::mutex> lock(tdb.WriteMutex());
    ExecSql(db, "BEGIN IMMEDIATE");
    try {
        fn();
        ExecSql(db, "COMMIT");
    } catch (...) {
        RollbackQuietly(db);
        throw;
    }
}

} // namespace kvs

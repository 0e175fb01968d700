/*
 * Runs each tenant's SQLite database and the client SQL sent to it. ThrowSqlite turns every SQLite
 * failure into a numbered SqlError. RunClientSql rewrites the text, binds parameters by name and
 * runs it statement by statement, and ReadResult fills a ResultSet whose column types come from
 * declarations, hints, schema lines or, as a last resort, from the values. TenantDatabase applies
 * the schema once in its constructor and then hands out pooled connections through Acquire; each
 * Lease's destructor resets the connection before it goes back to the pool. poolMutex_ guards
 * idle_ and states_, and writeMutex_ puts writers in turn before BEGIN IMMEDIATE.
 */
#include "Database.h"

#include "SqlFunctions.h"
#include "SqlRewriter.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

namespace kvs {

// Each pair is a file name and its text. ApplySchema runs the schema files in this order, and
// SchemaColumnTypes reads both lists.
const std::vector<std::pair<std::string_view, std::string_view>>& EmbeddedSchemaFiles();
const std::vector<std::pair<std::string_view, std::string_view>>& EmbeddedFunctionFiles();

namespace {

// Messages of the database's own refusals start with their number: "50101: text".
bool SplitNumbered(const std::string& msg, int& number, std::string& text)
{
    // Takes one to nine leading digits, then ':' and at least one more character. For example,
    // "50101: Bad value" gives 50101 and "Bad value", while "50101:" and "x: y" return false and
    // leave number and text untouched. The nine-digit limit keeps atoi within int range.
    size_t i = 0;
    while (i < msg.size() && std::isdigit(static_cast<unsigned char>(msg[i])))
        ++i;
    if (i == 0 || i > 9 || i + 1 >= msg.size() || msg[i] != ':')
        return false;
    number = std::atoi(msg.substr(0, i).c_str());
    text = msg.substr(i + 1);
    while (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    return true;
}

// Types of computed view columns, declared in the schema files by lines
// "-- column-type NAME TYPE".
const std::map<std::string, std::string>& SchemaColumnTypes()
{
    // Built on the first call only, under the language's guarantee for local statics, and read
    // without a lock after that.
    static const std::map<std::string, std::string> types = [] {
        std::map<std::string, std::string> m;
        const std::string tag = "-- column-type ";
        // Copied because the returned list is const. Function files are appended after the schema
        // files, so a name declared in both ends with the function file's type.
        std::vector<std::pair<std::string_view, std::string_view>> files = EmbeddedSchemaFiles();
        for (const auto& f : EmbeddedFunctionFiles())
            files.push_back(f);
        for (const auto& [name, text] : files) {
            size_t pos = 0;
            while ((pos = text.find(tag, pos)) != std::string_view::npos) {
                size_t end = text.find('\n', pos);
                // For the line "-- column-type TOTAL decimal(18,2)", line becomes "TOTAL
                // decimal(18,2)", which gives the key TOTAL and the value decimal(18,2).
                std::string line(text.substr(pos + tag.size(), end == std::string_view::npos ? std::string_view::npos
                                                                                              : end - pos - tag.size()));
                size_t sp = line.find(' ');
                // Keys are upper-cased because ReadResult upper-cases column names before its
                // lookup. A line with no space after the name is skipped.
                if (sp != std::string::npos)
                    m[Upper(line.substr(0, sp))] = line.substr(sp + 1);
                pos = end == std::string_view::npos ? text.size() : end;
            }
        }
        return m;
    }();
    return types;
}

} // namespace

// Callers pass the extended result code, so the constraint subcodes below can be told apart. A
// message in the numbered form takes precedence over any code.
void ThrowSqlite(sqlite3* db, int rc)
{
    // Without a connection, only the generic text for rc is available.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int number = 0;
    std::string text;
    if (SplitNumbered(msg, number, text))
        throw SqlError(number, text);
    // Constraint, lock and interrupt failures get fixed numbers, with the SQLite message appended.
    // SQLITE_INTERRUPT comes from the progress handler that Lease::SetTimeout installs.
    switch (rc) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        throw SqlError(2601, "Cannot insert duplicate key row: " + msg);
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        throw SqlError(547, "The statement conflicted with a REFERENCE constraint: " + msg);
    case SQLITE_CONSTRAINT_NOTNULL:
        throw SqlError(515, "Cannot insert the value NULL: " + msg);
    case SQLITE_CONSTRAINT_CHECK:
        throw SqlError(547, "The statement conflicted with a CHECK constraint: " + msg);
    case SQLITE_INTERRUPT:
        throw SqlError(-2, "Execution Timeout Expired.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw SqlError(1205, "The database is busy: " + msg);
    default:
        break;
    }
    // rfind(..., 0) tests for a prefix only, so "no such table: T_X" matches but a message that
    // merely contains the phrase does not.
    if (msg.rfind("no such table", 0) == 0 || msg.rfind("no such view", 0) == 0)
        throw SqlError(208, "Invalid object name: " + msg);
    if (msg.rfind("no such column", 0) == 0)
        throw SqlError(207, "Invalid column name: " + msg);
    if (msg.rfind("no such function", 0) == 0)
        throw SqlError(195, "Not a recognized function name: " + msg);
    if (msg.find("syntax error") != std::string::npos || msg.find("incomplete input") != std::string::npos)
        throw SqlError(102, "Incorrect syntax: " + msg);
    // Every other failure gets the general number 50000 with SQLite's text unchanged.
    throw SqlError(50000, msg);
}

void ExecSql(sqlite3* db, const std::string& sql)
{
    // sqlite3_exec's own error text is freed unread, because ThrowSqlite reads sqlite3_errmsg from
    // the connection.
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    if (err)
        sqlite3_free(err);
    if (rc != SQLITE_OK)
        ThrowSqlite(db, sqlite3_extended_errcode(db));
}

void RollbackQuietly(sqlite3* db)
{
    // sqlite3_get_autocommit returns zero only inside a transaction. The result of the rollback is
    // ignored, so this can run in catch blocks and destructors without throwing.
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

namespace {

void BindParam(sqlite3_stmt* st, int idx, const Cell& v)
{
    switch (v.kind) {
    case Cell::Null: sqlite3_bind_null(st, idx); break;
    case Cell::Int: sqlite3_bind_int64(st, idx, v.i); break;
    case Cell::Real: sqlite3_bind_double(st, idx, v.d); break;
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the Cell need not outlive the binding.
    case Cell::Text: sqlite3_bind_text(st, idx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
    case Cell::Blob: sqlite3_bind_blob(st, idx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
    }
}

// Finalizes the statement on every exit, thrown errors included. Finalizing a null statement does
// nothing.
struct Stmt {
    sqlite3_stmt* st = nullptr;
    ~Stmt() { sqlite3_finalize(st); }
};

} // namespace

void ReadResult(sqlite3* db, sqlite3_stmt* st, const std::map<std::string, std::string>& hints, ResultSet& rs)
{
    // Set before any row is read, so RunClientSql sends later statements that return columns past
    // this result set.
    rs.present = true;
    int n = sqlite3_column_count(st);
    rs.cols.resize(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) {
        ResultColumn& col = rs.cols[static_cast<size_t>(c)];
        col.name = sqlite3_column_name(st, c);
        const char* decl = sqlite3_column_decltype(st, c);
        // A declared type exists only for columns taken straight from a table column; expressions
        // and computed view columns fall through to the next sources.
        if (decl)
            col.type = ParseSqlType(decl);
        // Next comes the rewriter's hint for the column name, then the schema's "-- column-type"
        // lines, and finally InferColumnTypes after all rows are read.
        if (!col.type.known) {
            auto h = hints.find(Upper(col.name));
            if (h != hints.end())
                col.type = ParseSqlType(h->second);
        }
        if (!col.type.known) {
            auto h = SchemaColumnTypes().find(Upper(col.name));
            if (h != SchemaColumnTypes().end())
                col.type = ParseSqlType(h->second);
        }
        const char* table = sqlite3_column_table_name(st, c);
        const char* origin = sqlite3_column_origin_name(st, c);
        const char* dbName = sqlite3_column_database_name(st, c);
        // Nullability and key flags come only from real table columns; other columns keep nullable
        // true and isKey false.
        if (table && origin) {
            int notNull = 0, pk = 0, autoinc = 0;
            const char* dt = nullptr;
            const char* coll = nullptr;
            if (sqlite3_table_column_metadata(db, dbName, table, origin, &dt, &coll, &notNull, &pk, &autoinc) ==
                SQLITE_OK) {
                // Primary-key columns are reported as not nullable even without NOT NULL.
                col.nullable = !notNull && !pk;
                col.isKey = pk != 0;
            }
        }
    }
    for (;;) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            ThrowSqlite(db, sqlite3_extended_errcode(db));
        std::vector<Cell> row(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) {
            Cell& cell = row[static_cast<size_t>(c)];
            // A NULL value leaves the default Cell, whose kind is Null.
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: cell.kind = Cell::Int; cell.i = sqlite3_column_int64(st, c); break;
            case SQLITE_FLOAT: cell.kind = Cell::Real; cell.d = sqlite3_column_double(st, c); break;
            case SQLITE_TEXT:
                cell.kind = Cell::Text;
                // column_text is called before column_bytes, so the byte count is that of the
                // UTF-8 text.
                cell.s.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                              static_cast<size_t>(sqlite3_column_bytes(st, c)));
                break;
            case SQLITE_BLOB: {
                cell.kind = Cell::Blob;
                const void* p = sqlite3_column_blob(st, c);
                cell.s.assign(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, c)));
                break;
            }
            default: break;
            }
        }
        rs.rows.push_back(std::move(row));
    }
    // Runs after every row has been read, so inference sees the whole column.
    InferColumnTypes(rs);
}

// Decides each column that is still unknown by precedence. Any Blob makes it varbinary, any Text
// makes it nvarchar, any Real makes it float, and otherwise it is an integer type. For example,
// the values 5 and 3000000000 give tcBigInt with precision 19, and 5 with 2.5 gives tcFloat.
void InferColumnTypes(ResultSet& rs)
{
    for (size_t c = 0; c < rs.cols.size(); ++c) {
        ColumnType& t = rs.cols[c].type;
        if (t.known)
            continue;
        bool text = false, real = false, integer = false, blob = false, big = false;
        size_t longest = 0;
        for (const auto& row : rs.rows) {
            const Cell& v = row[c];
            switch (v.kind) {
            case Cell::Text: text = true; longest = std::max(longest, v.s.size()); break;
            case Cell::Real: real = true; break;
            case Cell::Int:
                integer = true;
                big = big || v.i > 2147483647LL || v.i < -2147483648LL;
                break;
            case Cell::Blob: blob = true; break;
            default: break;
            }
        }
        t.known = true;
        if (blob) {
            t.code = tcVarBinary;
            t.isLong = true;
        } else if (text || (!real && !integer)) {
            t.code = tcNVarChar;
            // Text longer than 4000 characters marks the column long, with size 0.
            t.size = longest > 4000 ? 0 : 4000;
            t.isLong = longest > 4000;
        } else if (real) {
            t.code = tcFloat;
            t.precision = 15;
        } else {
            t.code = big ? tcBigInt : tcInt;
            t.precision = big ? 19 : 10;
        }
    }
}

int64_t RunClientSql(sqlite3* db, const std::string& tsql, const std::vector<Param>& params, ResultSet* rs)
{
    RewrittenSql rw;
    try {
        // Rewrite errors keep their own number as SqlError.
        rw = RewriteSql(tsql);
    } catch (const SqlRewriteError& e) {
        throw SqlError(e.Number(), e.what());
    }
    // Keys are upper-cased with an "@" prefix, so "nr" and "@NR" both become "@NR". If a name is
    // sent twice, the last value wins.
    std::map<std::string, const Param*> byName;
    for (const Param& p : params) {
        std::string n = Upper(p.name);
        if (n.empty() || n[0] != '@')
            n = "@" + n;
        byName[n] = &p;
    }
    // Stays -1 until a statement that writes runs. Such a statement starting from -1 begins the
    // count at 0.
    int64_t changed = -1;
    const char* sql = rw.sql.c_str();
    const char* end = sql + rw.sql.size();
    while (sql < end) {
        Stmt s;
        const char* tail = nullptr;
        // Prepares only the next statement; tail points at the rest of the text for the next turn
        // of the loop.
        int rc = sqlite3_prepare_v2(db, sql, static_cast<int>(end - sql), &s.st, &tail);
        if (rc != SQLITE_OK)
            ThrowSqlite(db, sqlite3_extended_errcode(db));
        sql = tail;
        // Trailing whitespace or a comment prepares to a null statement, which is skipped.
        if (!s.st)
            continue;
        int np = sqlite3_bind_parameter_count(s.st);
        for (int k = 1; k <= np; ++k) {
            const char* pn = sqlite3_bind_parameter_name(s.st, k);
            // Matched by the full name, prefix included, upper-cased. A parameter without a name,
            // or one the caller did not send, stops the run with error 137.
            auto it = pn ? byName.find(Upper(pn)) : byName.end();
            if (it == byName.end())
                throw SqlError(137, std::string("Must declare the scalar variable \"") + (pn ? pn : "?") + "\".");
            BindParam(s.st, k, it->second->value);
        }
        // Read before stepping, while the statement is still freshly prepared.
        bool readOnly = sqlite3_stmt_readonly(s.st);
        // Only the first statement that returns columns fills rs. Later ones, and any statement
        // when rs is null, are stepped to the end and their rows dropped.
        if (sqlite3_column_count(s.st) > 0 && rs && !rs->present) {
            ReadResult(db, s.st, rw.columnTypes, *rs);
        } else {
            for (;;) {
                rc = sqlite3_step(s.st);
                if (rc == SQLITE_DONE)
                    break;
                if (rc != SQLITE_ROW)
                    ThrowSqlite(db, sqlite3_extended_errcode(db));
            }
        }
        if (!readOnly) {
            // For example, an UPDATE that changes 3 rows and then a DELETE that changes 0 return
            // 3, while a text with only SELECTs returns -1.
            changed = std::max<int64_t>(changed, 0) + sqlite3_changes64(db);
        }
    }
    return changed;
}

// ---------------------------------------------------------------------------------------

TenantDatabase::TenantDatabase(std::string code, std::string path) : code_(std::move(code)), path_(std::move(path))
{
    // Checked before Open, because SQLITE_OPEN_CREATE makes the file.
    created_ = !std::filesystem::exists(path_);
    sqlite3* db = Open();
    try {
        // WAL mode is stored in the file itself, so setting it once here covers every later
        // connection.
        ExecSql(db, "PRAGMA journal_mode=WAL");
        ApplySchema(db);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    // The connection that applied the schema becomes the first idle one.
    idle_.push_back(db);
}

TenantDatabase::~TenantDatabase()
{
    // Only idle connections are closed here; a leased connection is closed or returned by its
    // Lease.
    for (sqlite3* db : idle_)
        sqlite3_close_v2(db);
}

void TenantDatabase::Close(sqlite3* db)
{
    // Closed before its state is erased, because KV_CURRENT_USER on this connection holds a
    // pointer to that state.
    sqlite3_close_v2(db);
    std::lock_guard<std::mutex> lock(poolMutex_);
    states_.erase(db);
}

sqlite3* TenantDatabase::Open()
{
    sqlite3* db = nullptr;
    // NOMUTEX: SQLite does not serialize use of this connection, and the pool hands it to one
    // Lease at a time.
    int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw std::runtime_error("cannot open " + path_ + ": " + msg);
    }
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 30 seconds for a lock before SQLITE_BUSY, which ThrowSqlite reports as 1205.
    sqlite3_busy_timeout(db, 30000);
    // foreign_keys applies to one connection only, so it is set at every opening.
    ExecSql(db, "PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL");
    RegisterSqlFunctions(db);
    auto state = std::make_unique<ConnectionState>();
    // The function's user data is the state's address. The unique_ptr in states_ keeps that
    // address stable while the map changes.
    sqlite3_create_function_v2(
        db, "KV_CURRENT_USER", 0, SQLITE_UTF8, state.get(),
        [](sqlite3_context* ctx, int, sqlite3_value**) {
            const auto* st = static_cast<const ConnectionState*>(sqlite3_user_data(ctx));
            // An empty user gives NULL, so IFNULL in the audit triggers keeps the stored or sent
            // name.
            if (st->user.empty())
                sqlite3_result_null(ctx);
            else
                sqlite3_result_text(ctx, st->user.c_str(), -1, SQLITE_TRANSIENT);
        },
        nullptr, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(poolMutex_);
    states_[db] = std::move(state);
    return db;
}

// The schema files create tables and indexes "IF NOT EXISTS" and views plainly. At every
// opening, columns that the files declare and the database lacks are added, then every
// view and trigger is made again from the files: a database made by an older service
// takes the objects of this one without losing its rows.
void TenantDatabase::ApplySchema(sqlite3* db)
{
    // The "-- name" header lines are SQL comments, so all files run as one script. Running them
    // first in a private in-memory database catches a failing file before the tenant file is
    // touched, and gives the target list of columns.
    std::string all;
    for (const auto& [name, text] : EmbeddedSchemaFiles()) {
        all += "-- ";
        all += name;
        all += "\n";
        all += text;
        all += "\n";
    }
    sqlite3* mem = nullptr;
    sqlite3_open(":memory:", &mem);
    try {
        ExecSql(mem, all);
    } catch (const SqlError& e) {
        sqlite3_close(mem);
        throw std::runtime_error(std::string("schema files: ") + e.what());
    }
    auto query = [](sqlite3* d, const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        Stmt s;
        if (sqlite3_prepare_v2(d, sql.c_str(), -1, &s.st, nullptr) != SQLITE_OK)
            ThrowSqlite(d, sqlite3_extended_errcode(d));
        while (sqlite3_step(s.st) == SQLITE_ROW) {
            std::vector<std::string> r;
            for (int c = 0; c < sqlite3_column_count(s.st); ++c) {
                const unsigned char* t = sqlite3_column_text(s.st, c);
                r.push_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            r.push_back(sqlite3_column_type(s.st, 4 < sqlite3_column_count(s.st) ? 4 : 0) == SQLITE_NULL ? "N" : "V");
            rows.push_back(std::move(r));
        }
        return rows;
    };
    // The same mutex InWriteTransaction uses. BEGIN IMMEDIATE then takes SQLite's write lock at
    // once, so the column changes, the drop and the re-creation commit together.
    std::lock_guard<std::mutex> lock(writeMutex_);
    ExecSql(db, "BEGIN IMMEDIATE");
    try {
        auto tables = query(mem, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        for (const auto& t : tables) {
            auto have = query(db, "PRAGMA table_info(\"" + t[0] + "\")");
            if (have.empty())
                continue; // a new table: made by the files below
            std::set<std::string> names;
            for (const auto& c : have)
                names.insert(Upper(c[1]));
            for (const auto& c : query(mem, "PRAGMA table_info(\"" + t[0] + "\")")) {
                if (names.count(Upper(c[1])))
                    continue;
                // cid, name, type, notnull, dflt_value, pk
                std::string sql = "ALTER TABLE \"" + t[0] + "\" ADD COLUMN \"" + c[1] + "\" " + c[2];
                ColumnType type = ParseSqlType(c[2]);
                // Added text and uniqueidentifier columns compare without regard to case.
                if (IsTextCode(type.code) || type.code == tcUniqueIdentifier)
                    sql += " COLLATE NOCASE";
                // SQLite adds a column with a constant default only; the others (the creation
                // date) are left to the audit trigger.
                const std::string& dflt = c[4];
                // A default such as 0, -1, 'N' or NULL is copied, while a default like
                // (datetime('now')) is left out. The "V" flag separates a NULL default from one
                // whose text is empty.
                bool constant = c[6] == "V" && !dflt.empty() &&
                                (dflt[0] == '\'' || dflt[0] == '-' || std::isdigit(static_cast<unsigned char>(dflt[0])) ||
                                 IEquals(dflt, "NULL"));
                if (constant)
                    sql += " DEFAULT " + dflt;
                ExecSql(db, sql);
            }
        }
        // Every view and trigger goes, the audit triggers made at earlier openings included,
        // before the files run again and the audit triggers are rebuilt below.
        for (const auto& v : query(db, "SELECT type, name FROM sqlite_master WHERE type IN ('view', 'trigger')"))
            ExecSql(db, "DROP " + v[0] + " IF EXISTS \"" + v[1] + "\"");
        ExecSql(db, all);
        // The audit columns are the service's: the creation fills the creator and the date
        // the client left out (it sends "Unknow" for the creator), every update the updater.
        // (The insert trigger's own update touches the creation columns: the update trigger
        // leaves such an update alone, so a new row has no update date.)
        for (const auto& t : query(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'T\\_%' ESCAPE '\\'")) {
            std::set<std::string> cols;
            for (const auto& c : query(db, "PRAGMA table_info(\"" + t[0] + "\")"))
                cols.insert(Upper(c[1]));
            const std::string& n = t[0];
            // Only tables with NR, CREATION_DATE and CREATED_BY get this trigger. Its UPDATE finds
            // the new row by NR alone.
            if (cols.count("NR") && cols.count("CREATION_DATE") && cols.count("CREATED_BY"))
                ExecSql(db, "CREATE TRIGGER \"TR_" + n + "_AUDIT_INSERT\" AFTER INSERT ON \"" + n + "\" "
                            "WHEN NEW.CREATION_DATE IS NULL OR NEW.CREATED_BY IS NULL OR NEW.CREATED_BY = 'Unknow' BEGIN "
                            "UPDATE \"" + n + "\" SET CREATION_DATE = IFNULL(NEW.CREATION_DATE, F_GET_DATE()), "
                            "CREATED_BY = IIF(NEW.CREATED_BY IS NULL OR NEW.CREATED_BY = 'Unknow', "
                            "IFNULL(KV_CURRENT_USER(), NEW.CREATED_BY), NEW.CREATED_BY) WHERE NR = NEW.NR; END");
            // The WHEN clause lets the trigger act only on updates that leave UPDATE_DATE (and,
            // where present, the creation columns) as they were. A client that sets UPDATE_DATE
            // itself therefore keeps its value.
            if (cols.count("NR") && cols.count("UPDATE_DATE") && cols.count("UPDATED_BY"))
                ExecSql(db, "CREATE TRIGGER \"TR_" + n + "_AUDIT_UPDATE\" AFTER UPDATE ON \"" + n + "\" "
                            "WHEN NEW.UPDATE_DATE IS OLD.UPDATE_DATE" +
                            std::string(cols.count("CREATED_BY") && cols.count("CREATION_DATE")
                                            ? " AND NEW.CREATED_BY IS OLD.CREATED_BY AND NEW.CREATION_DATE IS OLD.CREATION_DATE"
                                            : "") +
                            " BEGIN "
                            "UPDATE \"" + n + "\" SET UPDATE_DATE = F_GET_DATE(), "
                            "UPDATED_BY = IFNULL(KV_CURRENT_USER(), UPDATED_BY) WHERE NR = NEW.NR; END");
        }
        ExecSql(db, "COMMIT");
    } catch (...) {
        // Nothing from this opening stays in the tenant file, and the memory database is closed on
        // both paths.
        RollbackQuietly(db);
        sqlite3_close(mem);
        throw;
    }
    sqlite3_close(mem);
}

// Hands out the most recently returned connection first.
TenantDatabase::Lease TenantDatabase::Acquire()
{
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        if (!idle_.empty()) {
            sqlite3* db = idle_.back();
            idle_.pop_back();
            return Lease(this, db);
        }
    }
    // Opened outside the lock, because Open takes poolMutex_ itself and std::mutex cannot be
    // locked twice by one thread.
    return Lease(this, Open());
}

TenantDatabase::Lease::~Lease()
{
    // A Lease that was moved from has no connection and does nothing.
    if (!db_)
        return;
    // The handler points at this Lease and at its deadline, so it is removed before the connection
    // can serve the next holder.
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    RollbackQuietly(db_);
    SetUser("");
    {
        std::lock_guard<std::mutex> lock(owner_->poolMutex_);
        // At most 32 idle connections are kept per tenant; any beyond that are closed.
        if (owner_->idle_.size() < 32) {
            owner_->idle_.push_back(db_);
            return;
        }
    }
    owner_->Close(db_);
}

void TenantDatabase::Lease::SetUser(const std::string& user)
{
    // states_ is shared with Open and Close, so the user is set under poolMutex_.
    std::lock_guard<std::mutex> lock(owner_->poolMutex_);
    auto it = owner_->states_.find(db_);
    if (it != owner_->states_.end())
        it->second->user = user;
}

int TenantDatabase::Lease::Progress(void* self)
{
    auto* l = static_cast<Lease*>(self);
    // A nonzero answer makes SQLite stop the running statement with SQLITE_INTERRUPT, which
    // becomes error -2.
    return std::chrono::steady_clock::now() > l->deadline_ ? 1 : 0;
}

void TenantDatabase::Lease::SetTimeout(int seconds)
{
    if (seconds <= 0) {
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        return;
    }
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // SQLite calls Progress about every 10000 virtual-machine steps, so a statement stops a little
    // after the deadline rather than exactly at it.
    sqlite3_progress_handler(db_, 10000, &Lease::Progress, this);
}

} // namespace kvs

/*
 * Maps procedure names to C++ handlers and runs them over a ProcCall, which gives the handler read
 * and write access to the caller's own parameter list. RunProcedure looks the name up in a fixed
 * table and calls the handler. It then copies the handler's return value into any return-value
 * parameter and hands back the handler's rows and row count. QueryRows and ExecBound let handlers
 * run SQL with their values bound in order.
 */
#include "Procedures.h"

#include <sqlite3.h>

namespace kvs {

namespace {

// Parameter names are compared upper-cased with one leading '@' dropped, so "@Code", "code" and
// "CODE" give the same key.
std::string Key(std::string name)
{
    std::string n = Upper(name);
    if (!n.empty() && n[0] == '@')
        n.erase(0, 1);
    return n;
}

struct Entry {
    const char* name;
    ProcHandler handler;
};

// The names are upper case, without brackets or a schema, which is the form FindProcedure reduces
// its input to before comparing.
const Entry kProcedures[] = {
    {"P_GET_SYS_PARAM_VALUE", P_GET_SYS_PARAM_VALUE},
    {"P_GET_EMS_DAYS_WITH_TASKS", P_GET_EMS_DAYS_WITH_TASKS},
    {"P_GET_NEXT_NUMBER", P_GET_NEXT_NUMBER},
};

// Finalizes the statement on every exit, also when Prepare or a step throws; finalizing a null
// statement does nothing.
struct Stmt {
    sqlite3_stmt* st = nullptr;
    ~Stmt() { sqlite3_finalize(st); }
};

// Arguments bind to ?1, ?2 ... in list order. SQLITE_TRANSIENT makes SQLite copy text and blobs,
// so the Cells need not outlive the call.
void Prepare(sqlite3* db, const char* sql, std::initializer_list<Cell> args, Stmt& s)
{
    if (sqlite3_prepare_v2(db, sql, -1, &s.st, nullptr) != SQLITE_OK)
        ThrowSqlite(db, sqlite3_extended_errcode(db));
    int i = 1;
    for (const Cell& a : args) {
        switch (a.kind) {
        case Cell::Null: sqlite3_bind_null(s.st, i); break;
        case Cell::Int: sqlite3_bind_int64(s.st, i, a.i); break;
        case Cell::Real: sqlite3_bind_double(s.st, i, a.d); break;
        case Cell::Text: sqlite3_bind_text(s.st, i, a.s.data(), static_cast<int>(a.s.size()), SQLITE_TRANSIENT); break;
        case Cell::Blob: sqlite3_bind_blob(s.st, i, a.s.data(), static_cast<int>(a.s.size()), SQLITE_TRANSIENT); break;
        }
        ++i;
    }
}

} // namespace

Param* ProcCall::Find(const std::string& name)
{
    std::string k = Key(name);
    for (Param& p : params_)
        if (Key(p.name) == k)
            return &p;
    return nullptr;
}

const Cell& ProcCall::In(const std::string& name)
{
    // A function-local static, so the returned reference stays valid after the call when the name
    // is not found.
    static const Cell null;
    Param* p = Find(name);
    return p ? p->value : null;
}

void ProcCall::Out(const std::string& name, Cell value)
{
    if (Param* p = Find(name))
        p->value = std::move(value);
}

ProcHandler FindProcedure(const std::string& name)
{
    // For example, "[dbo].[p_get_next_number]" becomes "DBO.P_GET_NEXT_NUMBER" and then
    // "P_GET_NEXT_NUMBER"; only one leading "DBO." is removed.
    std::string n = Upper(name);
    std::string clean;
    for (char c : n)
        if (c != '[' && c != ']')
            clean += c;
    if (clean.rfind("DBO.", 0) == 0)
        clean.erase(0, 4);
    for (const Entry& e : kProcedures)
        if (clean == e.name)
            return e.handler;
    return nullptr;
}

int64_t RunProcedure(sqlite3* db, const std::string& name, std::vector<Param>& params, ResultSet* rs)
{
    ProcHandler h = FindProcedure(name);
    if (!h)
        throw SqlError(2812, "Could not find stored procedure '" + name + "'.");
    ProcCall call(params);
    h(db, call);
    // Direction 4 marks a return-value parameter; each one receives the handler's returnValue,
    // which is 0 when the handler set none.
    for (Param& p : params)
        if (p.direction == 4)
            p.value = Cell::FromInt(call.returnValue);
    if (rs && call.result.present)
        *rs = std::move(call.result);
    return call.rowCount;
}

ResultSet QueryRows(sqlite3* db, const char* sql, std::initializer_list<Cell> args)
{
    Stmt s;
    Prepare(db, sql, args, s);
    ResultSet rs;
    ReadResult(db, s.st, {}, rs);
    return rs;
}

int64_t ExecBound(sqlite3* db, const char* sql, std::initializer_list<Cell> args)
{
    Stmt s;
    Prepare(db, sql, args, s);
    int rc;
    // Steps past any rows the statement yields. sqlite3_changes64 then reports the rows changed by
    // the most recent INSERT, UPDATE or DELETE on db.
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        ThrowSqlite(db, sqlite3_extended_errcode(db));
    return sqlite3_changes64(db);
}

} // namespace kvs

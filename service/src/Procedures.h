// Stored procedures: C++ handlers called by name, each defined in service/procedures/.
#pragma once

#include "Database.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace kvs {

class ProcCall {
public:
    explicit ProcCall(std::vector<Param>& params) : params_(params) {}

    // The parameter of that name ("@" optional, case ignored), or nullptr.
    Param* Find(const std::string& name);
    // The value of an input parameter; Null when the caller did not send it.
    const Cell& In(const std::string& name);
    // Sets an output parameter (ignored when the caller did not declare it).
    void Out(const std::string& name, Cell value);

    ResultSet result;     // rows the procedure returns (result.present when it does)
    int64_t rowCount = -1;
    int returnValue = 0;

private:
    std::vector<Param>& params_;
};

using ProcHandler = void (*)(sqlite3* db, ProcCall& call);

// The handler of a procedure name ("dbo." and brackets allowed); nullptr when unknown.
ProcHandler FindProcedure(const std::string& name);

// Runs a procedure; fills rs when given and the procedure returns rows; sets @RETURN_VALUE.
int64_t RunProcedure(sqlite3* db, const std::string& name, std::vector<Param>& params, ResultSet* rs);

// Small helpers for handlers: plain SQLite text with ?1, ?2 ... bound in order.
ResultSet QueryRows(sqlite3* db, const char* sql, std::initializer_list<Cell> args);
int64_t ExecBound(sqlite3* db, const char* sql, std::initializer_list<Cell> args);

// The handlers (service/procedures/<name>.cpp).
void P_GET_SYS_PARAM_VALUE(sqlite3* db, ProcCall& call);
void P_GET_EMS_DAYS_WITH_TASKS(sqlite3* db, ProcCall& call);
void P_GET_NEXT_NUMBER(sqlite3* db, ProcCall& call);

} // namespace kvs

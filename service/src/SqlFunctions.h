// The scalar functions that the rewritten SQL calls: conversions, date arithmetic
// and the database's own "F_" functions.
#pragma once

#include <optional>
#include <string>

struct sqlite3;

namespace kvs {

void RegisterSqlFunctions(sqlite3* db);

// The value text of a system parameter: the company's own value when CosNr names a
// company that has one, else the firm-wide value; nullopt when neither exists.
std::optional<std::string> LookupSystemParameter(sqlite3* db, const std::string& name, const std::string* cosNr);

} // namespace kvs

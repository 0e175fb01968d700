// Rewrites the SQL Server dialect that the client sends into SQLite, token by token.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvs {

// A text that cannot be rewritten; number is the SQL Server error number reported.
class SqlRewriteError : public std::runtime_error {
public:
    SqlRewriteError(int number, const std::string& message) : std::runtime_error(message), number_(number) {}
    int Number() const { return number_; }

private:
    int number_;
};

struct RewrittenSql {
    std::string sql;
    // Result columns of the outermost SELECT whose type the expression fixes (a CAST, a
    // CONVERT, a date function), by upper-case column name, as a SQL Server type name.
    std::map<std::string, std::string> columnTypes;
};

RewrittenSql RewriteSql(std::string_view tsql);

} // namespace kvs

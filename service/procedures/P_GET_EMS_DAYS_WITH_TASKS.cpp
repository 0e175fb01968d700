// P_GET_EMS_DAYS_WITH_TASKS(@EmsNr, @YearFrom, @MonthFrom, @YearTo, @MonthTo): one row per
// month of the window, both ends included, with YEAR, MONTH and EXISTING_DAYS, the mask of
// the days on which the employee has a time entry (bit d-1 for day d); 0 for a month
// without entries, so that no month of the window is left out.
#include "Procedures.h"

#include <cmath>
#include <cstdlib>

namespace kvs {

namespace {

int64_t AsInt(const Cell& c, const char* name)
{
    switch (c.kind) {
    case Cell::Int: return c.i;
    case Cell::Real: return static_cast<int64_t>(std::trunc(c.d));
    case Cell::Text: {
        char* end = nullptr;
        long long v = std::strtoll(c.s.c_str(), &end, 10);
        if (!c.s.empty() && *end == '\0')
            return v;
        break;
    }
    default: break;
    }
    throw SqlError(201, std::string("Procedure or function 'P_GET_EMS_DAYS_WITH_TASKS' expects parameter '") + name + "'.");
}

} // namespace

void P_GET_EMS_DAYS_WITH_TASKS(sqlite3* db, ProcCall& call)
{
    int64_t from = AsInt(call.In("@YearFrom"), "@YearFrom") * 12 + AsInt(call.In("@MonthFrom"), "@MonthFrom") - 1;
    int64_t to = AsInt(call.In("@YearTo"), "@YearTo") * 12 + AsInt(call.In("@MonthTo"), "@MonthTo") - 1;
    if (from < 12 || to > 9999 * 12 + 11)
        throw SqlError(50000, "P_GET_EMS_DAYS_WITH_TASKS: month out of range.");
    if (to - from > 1200)
        throw SqlError(50000, "P_GET_EMS_DAYS_WITH_TASKS: window of more than 100 years.");

    ResultSet& rs = call.result;
    rs.present = true;
    for (const char* n : {"YEAR", "MONTH", "EXISTING_DAYS"})
        rs.cols.push_back({n, ParseSqlType("INT"), false, false});
    if (from > to)
        return;
    char first[16], after[16];
    std::snprintf(first, sizeof first, "%04d-%02d-01", static_cast<int>(from / 12), static_cast<int>(from % 12 + 1));
    std::snprintf(after, sizeof after, "%04d-%02d-01", static_cast<int>((to + 1) / 12), static_cast<int>((to + 1) % 12 + 1));
    ResultSet days = QueryRows(db,
                               "SELECT DISTINCT substr(EXEC_DATE, 1, 10) FROM T_TASKS "
                               "WHERE EMS_NR = ?1 AND STATUS <> 2 AND EXEC_DATE >= ?2 AND EXEC_DATE < ?3",
                               {call.In("@EmsNr"), Cell::FromText(first), Cell::FromText(after)});
    std::vector<int64_t> masks(static_cast<size_t>(to - from + 1), 0);
    for (const auto& row : days.rows) {
        DateTimeParts p;
        if (row[0].kind != Cell::Text || !ParseDateTime(row[0].s, p))
            continue;
        int64_t m = static_cast<int64_t>(p.year) * 12 + p.month - 1;
        if (m >= from && m <= to)
            masks[static_cast<size_t>(m - from)] |= int64_t(1) << (p.day - 1);
    }
    for (int64_t m = from; m <= to; ++m)
        rs.rows.push_back({Cell::FromInt(m / 12), Cell::FromInt(m % 12 + 1), Cell::FromInt(masks[static_cast<size_t>(m - from)])});
}

} // namespace kvs

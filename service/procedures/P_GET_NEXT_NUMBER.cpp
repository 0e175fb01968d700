// P_GET_NEXT_NUMBER(@Counter, @ValueDateTime, @TestMode, @NewNumber OUTPUT): the next number
// of a numbers generator: NUMBER_PREFIX, NEXT_VALUE completed with "0" on the left up to
// VALUE_MIN_LENGTH digits, NUMBER_SUFFIX. Outside test mode the counter moves on by one;
// in test mode it is left as it is. @ValueDateTime is accepted and not used.
#include "Procedures.h"

namespace kvs {

void P_GET_NEXT_NUMBER(sqlite3* db, ProcCall& call)
{
    Cell counter = call.In("@Counter");
    if (counter.kind == Cell::Text)
        counter.s = NormalizeGuid(counter.s).value_or(counter.s);
    const Cell& test = call.In("@TestMode");
    bool testMode = (test.kind == Cell::Int && test.i != 0) || (test.kind == Cell::Real && test.d != 0);
    ResultSet rs = QueryRows(db,
                             "SELECT IFNULL(NUMBER_PREFIX, ''), IFNULL(NEXT_VALUE, 1), IFNULL(VALUE_MIN_LENGTH, 1), "
                             "IFNULL(NUMBER_SUFFIX, '') FROM T_NUMBERS_GENERATOR WHERE NR = ?1 AND STATUS <> 2",
                             {counter});
    if (rs.rows.empty())
        throw SqlError(50000, "Le compteur demandé n'existe pas ou est annulé.");
    const auto& r = rs.rows[0];
    int64_t value = r[1].kind == Cell::Int ? r[1].i : static_cast<int64_t>(r[1].d);
    int64_t minLength = r[2].kind == Cell::Int ? r[2].i : 1;
    std::string digits = std::to_string(value);
    if (minLength > 40)
        minLength = 40;
    while (static_cast<int64_t>(digits.size()) < minLength)
        digits.insert(digits.begin(), '0');
    std::string number = r[0].s + digits + r[3].s;
    if (number.size() > 40)
        throw SqlError(50000, "Le numéro produit par le compteur dépasse 40 caractères.");
    if (!testMode)
        ExecBound(db, "UPDATE T_NUMBERS_GENERATOR SET NEXT_VALUE = IFNULL(NEXT_VALUE, 1) + 1 WHERE NR = ?1", {counter});
    call.Out("@NewNumber", Cell::FromText(number));
    call.rowCount = testMode ? 0 : 1;
}

} // namespace kvs

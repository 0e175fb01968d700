// P_GET_SYS_PARAM_VALUE(@ParamName, @ParamType, @CosNr, @Value OUTPUT): the value text of a
// system parameter, the company's own value first, else the firm-wide one; Null when the
// parameter has no value. The type is the caller's way of reading the text: not checked.
#include "Procedures.h"
#include "SqlFunctions.h"

namespace kvs {

void P_GET_SYS_PARAM_VALUE(sqlite3* db, ProcCall& call)
{
    const Cell& name = call.In("@ParamName");
    const Cell& cos = call.In("@CosNr");
    if (name.kind != Cell::Text)
        throw SqlError(201, "Procedure or function 'P_GET_SYS_PARAM_VALUE' expects parameter '@ParamName'.");
    std::string cosText = cos.kind == Cell::Text ? cos.s : std::string();
    auto v = LookupSystemParameter(db, name.s, cos.kind == Cell::Text ? &cosText : nullptr);
    call.Out("@Value", v ? Cell::FromText(*v) : Cell());
}

} // namespace kvs

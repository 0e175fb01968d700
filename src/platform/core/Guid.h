#pragma once
// GUID helpers: keys travel as braced upper-case text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <QUuid>
#include <QString>

using TGUID = QUuid;

// Braced, upper-case, 38 characters.
QString GUIDToString(const TGUID& g);
// Parses the braced 8-4-4-4-12 form (any case; braces required). Raises EConvertError otherwise.
TGUID StringToGUID(const QString& s);
bool TryStringToGUID(const QString& s, TGUID& out);
// Normalises any GUID text to the braced upper-case form; raises EConvertError when it is not one.
QString NormalizeGUIDText(const QString& s);

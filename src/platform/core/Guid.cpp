/*
 * Converts GUIDs to and from the braced upper-case text used for keys. TryStringToGUID checks the
 * exact 38-character layout itself before QUuid parses it. The throwing and normalising forms are
 * both built on it.
 */
#include "Guid.h"
#include "Exception.h"

QString GUIDToString(const TGUID& g) { return g.toString(QUuid::WithBraces).toUpper(); }

bool TryStringToGUID(const QString& s, TGUID& out)
{
    // Braced 8-4-4-4-12 form only, as record keys are written.
    if (s.size() != 38 || s[0] != QChar('{') || s[37] != QChar('}'))
        return false;
    for (int i = 1; i < 37; ++i) {
        QChar c = s[i];
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        // Positions 9, 14, 19 and 24 must be dashes and every other inner position an ASCII hex
        // digit; the unicode() test turns away non-ASCII characters whatever toLatin1 makes of
        // them.
        if (dash ? c != QChar('-') : !isxdigit(c.toLatin1()) || c.unicode() > 127)
            return false;
    }
    out = QUuid::fromString(s);
    return true;
}

TGUID StringToGUID(const QString& s)
{
    TGUID g;
    if (!TryStringToGUID(s, g))
        throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(s));
    return g;
}

QString NormalizeGUIDText(const QString& s) { return GUIDToString(StringToGUID(s)); }

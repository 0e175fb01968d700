#pragma once
// Format of the message texts, as the original platform formats them:
// "%s", "%d", "%u", "%x", "%e", "%f", "%g", "%n", "%m", "%%", with optional index ("%1:s"),
// "-" (left-justify), width and ".precision" ("*" takes them from the arguments).
// A directive whose argument is missing or of the wrong kind raises EConvertError.
#include "Variant.h"
#include <QString>
#include <initializer_list>
#include <vector>

QString Format(const QString& fmt, const std::vector<Variant>& args);
inline QString Format(const QString& fmt, std::initializer_list<Variant> args)
{
    return Format(fmt, std::vector<Variant>(args));
}
// Number with "'" thousands grouping and fixed decimals ("%n" of the program's locale).
QString FormatNumberGrouped(double value, int decimals);

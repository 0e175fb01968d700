#pragma once
// Date and date-time texts of the wire protocol (XML-schema forms).
#include "platform/core/DateTime.h"
#include <QByteArray>
#include <cstddef>

// "YYYY-MM-DD" of the value's day. Both writers raise EConvertError outside years 1 to 9999.
QByteArray DateToXmlText(TDateTime value);
// "YYYY-MM-DDTHH:MM:SS.zzzZ": the wall-clock reading written unchanged, although it ends in "Z".
QByteArray DateTimeToXmlText(TDateTime value);
// Reads an XML-schema date or date-time: the date before "T", the time after it (a text without
// "T" is a date at midnight). No offset or "Z" gives the reading as written; an offset such as
// "+02:00" is converted to UTC; a time of day alone is read on 30 December 1899. False for
// anything else.
bool TryXmlTextToDateTime(const char* s, size_t len, TDateTime& out);

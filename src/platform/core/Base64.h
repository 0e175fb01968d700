#pragma once
// Base64 as the data layer writes it: standard alphabet, "=" padding, CR LF after every 76 characters.
#include <QByteArray>
#include <QString>

QString EncodeBase64(const QByteArray& data);
// Accepts text with or without line breaks (CR, LF, blanks are skipped).
// Raises EConvertError on a character outside the alphabet or a wrong length.
QByteArray DecodeBase64(const QString& text);
QByteArray DecodeBase64(const char* text, size_t len);

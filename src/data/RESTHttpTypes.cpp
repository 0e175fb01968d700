/*
 * Builds HTTP response errors and reads a bearer token's expiry. The payload between the token's
 * first two dots is base64url-decoded and fed to a rapidjson SAX reader. Its handler stops at the
 * first "exp" number, which is returned in local time.
 */
#include "data/RESTHttpTypes.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

// The message joins status and text; for example, 404 and "Not Found" give "404 : Not Found".
EHTTResponseError::EHTTResponseError(int statusCode, const QString& statusText, const QString& body)
    : Exception(QStringLiteral("%1 : %2").arg(statusCode).arg(statusText)),
      FStatusCode(statusCode), FStatusText(statusText), FBody(body)
{
}

QString GetTokenPayload(const QString& token)
{
    // Example: "a.b.c" gives "b", while "a.b", a token without a dot, or "a..c" give "".
    const qsizetype first = token.indexOf(QLatin1Char('.'));
    if (first < 0)
        return QString();
    const qsizetype second = token.indexOf(QLatin1Char('.'), first + 1);
    if (second < 0)
        return QString();
    return token.mid(first + 1, second - first - 1);
}

namespace {

// Looks for the first "exp" property after the first object starts; stops at the first end of
// an object (nested ones included).
struct TExpHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TExpHandler> {
    bool inObject = false;
    bool expNext = false;
    bool found = false;
    bool badValue = false;
    int64_t seconds = 0;

    bool Take(int64_t v)
    {
        // Returning false ends the parse with kParseErrorTermination, which GetTokenExpiration
        // does not treat as an error.
        if (expNext) {
            seconds = v;
            found = true;
            return false;
        }
        return true;
    }
    bool Default()
    {
        if (expNext) {
            badValue = true;
            return false;
        }
        return true;
    }
    bool Int(int v) { return Take(v); }
    bool Uint(unsigned v) { return Take(v); }
    bool Int64(int64_t v) { return Take(v); }
    bool Uint64(uint64_t v)
    {
        if (expNext && v > uint64_t(INT64_MAX))
            return Default();
        return Take(int64_t(v));
    }
    bool Double(double v)
    {
        // Only whole doubles up to 9.0e15 in size are taken, so 1.7e9 counts but 1.5 raises.
        if (expNext && (v != std::floor(v) || std::fabs(v) > 9.0e15))
            return Default();
        return Take(int64_t(v));
    }
    bool StartObject()
    {
        if (expNext)
            return Default();
        inObject = true;
        return true;
    }
    bool StartArray() { return Default(); }
    bool Key(const char* str, rapidjson::SizeType len, bool)
    {
        if (inObject && len == 3 && std::memcmp(str, "exp", 3) == 0)
            expNext = true;
        return true;
    }
    // The end of any object stops the scan, so an "exp" that follows a closed nested object is
    // never seen.
    bool EndObject(rapidjson::SizeType) { return !inObject; }
};

} // namespace

TDateTime GetTokenExpiration(const QString& token)
{
    const QByteArray payload = GetTokenPayload(token).toLatin1();
    if (payload.isEmpty())
        return MinTokenExpiration;
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw EConvertError(QStringLiteral("Invalid base64 in the token's payload"));
    const QByteArray json = decoded.decoded;

    TExpHandler handler;
    rapidjson::Reader reader;
    rapidjson::MemoryStream ms(json.constData(), size_t(json.size()));
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> is(ms);
    const rapidjson::ParseResult r = reader.Parse<rapidjson::kParseValidateEncodingFlag>(is, handler);
    // Checked before the parse result because Default also stops the reader with a termination
    // code.
    if (handler.badValue)
        throw EConvertError(QStringLiteral("The token's \"exp\" is not a whole number"));
    if (handler.found) {
        // Example: exp 0 is midnight, 1 January 1970 UTC, which is then converted to the machine's
        // local zone.
        const QDateTime utc = QDateTime::fromSecsSinceEpoch(handler.seconds, QTimeZone::utc());
        if (!utc.isValid())
            throw EConvertError(QStringLiteral("The token's \"exp\" is out of range"));
        return TDateTime::FromQDateTime(utc.toLocalTime());
    }
    // A termination with no "exp" found, such as a first object that ends early, falls through to
    // MinTokenExpiration.
    if (r.IsError() && r.Code() != rapidjson::kParseErrorTermination)
        throw EJSONReaderError(QStringLiteral("Invalid JSON in the token's payload: %1 (offset %2)")
                                   .arg(QString::fromUtf8(rapidjson::GetParseError_En(r.Code())))
                                   .arg(r.Offset()));
    return MinTokenExpiration;
}

/*
 * Manages sign-in and calls to a web service through three HTTP clients. One form-encoded client
 * posts credentials to the token endpoint. Two JSON clients, one for the API and one for the
 * password service, send the bearer token that Login hands to both. When an authenticated request
 * is refused with an invalid-token challenge, the client calls a session-expired handler, which is
 * forwarded to the manager's own OnSessionExpired, and repeats the request up to a limit. A
 * database-style connection uses the API client for stored procedures, and system parameters are
 * read through one and converted by type. The endpoint setters must run before the manager is
 * created, because the connection copies the API address at creation.
 */
#include "data/ConnectionManager.h"

#include "data/RESTWire.h"
#include "data/ZMPUniQuery.h"
#include "platform/core/Format.h"
#include "platform/core/Guid.h"
#include "platform/core/ZMPCommon.h"
#include "platform/core/ZMPExceptions.h"
#include "platform/core/ZMPVersion.h"

#include <QLocale>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

// The first object of a JSON text: the text itself when it is an object, else the first
// object element of an array. Nullptr for anything else, a text that is not JSON included.
const rapidjson::Value* FirstObject(const rapidjson::Document& doc)
{
    // Text that is not JSON gives nullptr instead of an error, so each caller decides what a
    // missing object means.
    if (doc.HasParseError())
        return nullptr;
    if (doc.IsObject())
        return &doc;
    // Only the first object element of an array counts; any later ones are ignored.
    if (doc.IsArray())
        for (const auto& v : doc.GetArray())
            if (v.IsObject())
                return &v;
    return nullptr;
}

QString JsonText(const rapidjson::Value& v)
{
    // Strings are returned as they are and null as an empty string. Other values are written back
    // as compact JSON, so the number 42 gives "42" and an object gives its JSON text.
    if (v.IsString())
        return QString::fromUtf8(v.GetString(), qsizetype(v.GetStringLength()));
    if (v.IsNull())
        return {};
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    v.Accept(w);
    return QString::fromUtf8(buf.GetString(), qsizetype(buf.GetSize()));
}

// The string member of the answer's first object ("" when absent).
QString ReadMember(const QByteArray& answer, const char* name)
{
    // A UTF-8 byte-order mark before the JSON is stripped first.
    QByteArray text = answer;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    rapidjson::Document doc;
    doc.Parse(text.constData(), size_t(text.size()));
    const rapidjson::Value* obj = FirstObject(doc);
    if (!obj)
        throw EJSONReaderError(QStringLiteral("The service's answer is not a JSON object"));
    auto it = obj->FindMember(name);
    return it == obj->MemberEnd() ? QString() : JsonText(it->value);
}

// Writes the members in the given order, each value as a JSON string with escaping done by the
// writer. For example, a single pair of "a" and x gives {"a":"x"}.
QByteArray JsonObject(std::initializer_list<std::pair<const char*, QString>> members)
{
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    for (const auto& [key, value] : members) {
        w.Key(key);
        const QByteArray v = value.toUtf8();
        w.String(v.constData(), rapidjson::SizeType(v.size()));
    }
    w.EndObject();
    return QByteArray(buf.GetString(), qsizetype(buf.GetSize()));
}

// An answer may carry several challenges, each in a header of its own.
bool HasInvalidTokenChallenge(const THttpResponse& resp)
{
    // Header names match regardless of case, and the value is searched for the invalid-token
    // challenge, also regardless of case.
    for (const auto& h : resp.Headers)
        if (h.first.compare("WWW-Authenticate", Qt::CaseInsensitive) == 0 &&
            QString::fromLatin1(h.second).contains(QLatin1String("Bearer error=\"invalid_token\""), Qt::CaseInsensitive))
            return true;
    return false;
}

std::unique_ptr<TConnectionManager>& Instance()
{
    static std::unique_ptr<TConnectionManager> instance;
    return instance;
}

} // namespace

// ---- clients --------------------------------------------------------------------------------

TZMPNetHttpClient::TZMPNetHttpClient(QObject* owner) : QObject(owner) {}

// Every call sends and accepts JSON and waits with the authenticated timeout.
TZMPAuthenticatedNetHttpClient::TZMPAuthenticatedNetHttpClient(QObject* owner) : TZMPNetHttpClient(owner)
{
    SetContentType(QStringLiteral("application/json"));
    SetAccept(QStringLiteral("application/json"));
    SetResponseTimeout(AuthenticatedResponseTimeout);
}

void TZMPAuthenticatedNetHttpClient::SetAuthToken(const QString& value)
{
    // Setting the same token again changes nothing.
    if (value == FAuthToken)
        return;
    if (!value.isEmpty()) {
        // Read first: a token that cannot be read leaves header, expiry and token as they were.
        const TDateTime expiration = GetTokenExpiration(value);
        SetCustomHeader("Authorization", QStringLiteral("Bearer ") + value);
        FAuthTokenExpiration = expiration;
    } else {
        // An empty token removes the Authorization header and resets the expiry to its minimum.
        SetCustomHeader("Authorization", QString());
        FAuthTokenExpiration = MinTokenExpiration;
    }
    FAuthToken = value;
}

// A null body makes Execute send a GET.
QByteArray TZMPAuthenticatedNetHttpClient::Get(const QString& url) { return Execute(url, nullptr); }

QByteArray TZMPAuthenticatedNetHttpClient::Post(const QString& url, const QByteArray& request)
{
    return Execute(url, &request);
}

// Only status 200 counts as success; any other status, other 2xx codes included, ends in an
// exception. The byte-order mark is stripped before the body is returned or read.
QByteArray TZMPAuthenticatedNetHttpClient::Execute(const QString& url, const QByteArray* body)
{
    int renewals = 0;
    for (;;) {
        // The body is held whole and sent again from its start at every repetition.
        const THttpResponse resp = body ? THttpClient::Post(url, *body) : THttpClient::Get(url);
        QByteArray content = resp.Body;
        if (content.startsWith("\xEF\xBB\xBF"))
            content.remove(0, 3);
        if (resp.StatusCode == 200)
            return content;

        // Only a 401 that carries the invalid-token challenge, and only when a handler is set,
        // leads to a repeat. The handler may sign in again; the loop then sends the request with
        // whatever token the client holds by then. With a limit of N renewals, a request is sent
        // at most N + 1 times.
        if (resp.StatusCode == 401 && OnSessionExpired && HasInvalidTokenChallenge(resp)) {
            if (renewals < MaxSessionRenewalsPerRequest) {
                ++renewals;
                bool cancel = false;
                OnSessionExpired(this, cancel);
                // A handler that sets cancel ends the request with an abort instead of an HTTP
                // error.
                if (cancel)
                    throw EAbort(QStringLiteral("Operation aborted"));
                continue;
            }
            // The service refused every new token: give the refusal to the caller.
        } else if (resp.StatusCode == 500) {
            rapidjson::Document doc;
            doc.Parse(content.constData(), size_t(content.size()));
            if (const rapidjson::Value* obj = FirstObject(doc)) {
                auto it = obj->FindMember("message");
                if (it != obj->MemberEnd())
                    throw ERESTUnespectedError(JsonText(it->value));
            }
        }
        // Reached for every other status, and for a 401 after the renewals are used up.
        throw EHTTResponseError::CreateFromHTTPResp(resp.StatusCode, resp.StatusText, QString::fromUtf8(content));
    }
}

// Encodes the UTF-8 bytes for a form body. Letters, digits and "-._*" stay as they are, a space
// becomes "+", and every other byte becomes %XX in uppercase hex. For example, "a b@c" gives
// "a+b%40c", and "é" gives "%C3%A9".
QByteArray FormUrlEncode(const QString& value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = value.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '*') {
            out.append(char(c));
        } else if (c == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0F]);
        }
    }
    return out;
}

// ---- endpoints ------------------------------------------------------------------------------

namespace {
// Sets the token, API and password addresses together. The token and password services share the
// authentication host.
void SetEndpoints(const QString& authHost, const QString& apiHost)
{
    AuthTokenUrl = authHost + QStringLiteral("/connect/token");
    ApiBaseUrl = apiHost;
    PasswordServiceUrl = authHost + QStringLiteral("/password");
}
} // namespace

void SetDevelopmentEndpoints()
{
    SetEndpoints(QStringLiteral("https://auth.dev.kavoro.cloud"), QStringLiteral("https://api.dev.kavoro.cloud"));
}

void SetStagingEndpoints()
{
    SetEndpoints(QStringLiteral("https://auth.staging.kavoro.cloud"), QStringLiteral("https://api.staging.kavoro.cloud"));
}

// The port comes from an environment variable, trimmed. Anything that is not a number from 1 to
// 65535 gives the default, so " 8080 " gives 8080, while "0" or "abc" gives the default.
int LocalServicePort()
{
    bool ok = false;
    const int port = qEnvironmentVariable("KAVORO_LOCAL_PORT").trimmed().toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : DefaultLocalServicePort;
}

void SetLocalEndpoints()
{
    // The loopback address serves both the authentication and the API paths.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(LocalServicePort());
    SetEndpoints(base, base);
}

// ---- module ---------------------------------------------------------------------------------

const QString TConnectionManager::ClientId = QStringLiteral("8F3C2A61-4D7E-4B9A-A2C5-6E1F0B9D3C47");
const QString TConnectionManager::ClientSecret = QStringLiteral("Kv7Xq2Lm9Rt4Wz8Np3Bs6Hd1J");
const QString TConnectionManager::TokenScope = QStringLiteral("openid kavoro_api kavoro_api.sql_query kavoro_auth.pwd");

TConnectionManager::TConnectionManager(QObject* owner) : QObject(owner) { DataModuleCreate(); }

TConnectionManager::~TConnectionManager() { DataModuleDestroy(); }

// The login client is set up first because its user agent is copied to the other two clients. The
// data connection is created last because it needs the API client.
void TConnectionManager::DataModuleCreate()
{
    FHTTPLoginConnection = new TZMPNetHttpClient(this);
    FHTTPLoginConnection->SetContentType(QStringLiteral("application/x-www-form-urlencoded"));
    FHTTPLoginConnection->SetAccept(QStringLiteral("application/json"));
    FHTTPLoginConnection->SetUserAgent(GetUserAgent());

    // Both authenticated clients report expiry through the manager. The handler therefore receives
    // the manager as sender, not the client.
    auto forward = [this](QObject*, bool& cancel) { SessionExpired(this, cancel); };
    FHTTPApiConnection = new TZMPAuthenticatedNetHttpClient(this);
    FHTTPApiConnection->OnSessionExpired = forward;
    FHTTPApiConnection->SetUserAgent(FHTTPLoginConnection->UserAgent());
    FHTTPPasswordConnection = new TZMPAuthenticatedNetHttpClient(this);
    FHTTPPasswordConnection->OnSessionExpired = forward;
    FHTTPPasswordConnection->SetUserAgent(FHTTPLoginConnection->UserAgent());

    FKavoroUsername.clear();
    CreateDataConnection();
}

void TConnectionManager::CreateDataConnection()
{
    FADOConnection = std::make_unique<TZMPUniConnection>();
    FADOConnection->AfterConnect = [this](TCustomConnection*) { ADOConnectionAfterConnect(); };
    FADOConnection->BeforeConnect = [this](TCustomConnection*) { ADOConnectionBeforeConnect(); };
    FADOConnection->BeforeDisconnect = [this](TCustomConnection*) { ADOConnectionBeforeDisconnect(); };
    // The API address is copied here, so changing the endpoints later does not reach this
    // connection.
    FADOConnection->SetURL(ApiBaseUrl);
    // The module owns the client; the connection only uses it.
    FADOConnection->SetRESTConnection(std::shared_ptr<IRESTConnection>(FHTTPApiConnection, [](IRESTConnection*) {}));
}

void TConnectionManager::DataModuleDestroy()
{
    // The connection is released first because it holds a non-owning pointer to the API client.
    // Deleting the clients explicitly also removes them from this object's children before
    // QObject's own cleanup.
    FADOConnection.reset();
    delete FHTTPLoginConnection;
    FHTTPLoginConnection = nullptr;
    delete FHTTPApiConnection;
    FHTTPApiConnection = nullptr;
    delete FHTTPPasswordConnection;
    FHTTPPasswordConnection = nullptr;
}

void TConnectionManager::SessionExpired(QObject* sender, bool& cancel)
{
    // Without a handler, cancel keeps the caller's false, and Execute repeats the request with the
    // same token until its renewal limit.
    if (OnSessionExpired)
        OnSessionExpired(sender, cancel);
}

// Builds a form body for the password grant. Only the user name and password are encoded, with the
// customer appended to the user name after "@". For example, user ann and customer acme give
// "ann%40acme". The client values and the scope are appended unencoded.
QByteArray TConnectionManager::TokenRequestBody(const QString& customer, const QString& username, const QString& password)
{
    QByteArray body;
    body += "grant_type=password";
    body += "&client_id=" + ClientId.toUtf8();
    body += "&username=" + FormUrlEncode(username + QLatin1Char('@') + customer);
    body += "&password=" + FormUrlEncode(password);
    body += "&scope=" + TokenScope.toUtf8();
    body += "&client_secret=" + ClientSecret.toUtf8();
    return body;
}

void TConnectionManager::Login(const QString& customer, const QString& username, const QString& password)
{
    static const QString cls = QStringLiteral("TConnectionManager");
    static const QString method = QStringLiteral("Login");
    const THttpResponse resp = FHTTPLoginConnection->Post(AuthTokenUrl, TokenRequestBody(customer, username, password));
    QByteArray content = resp.Body;
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
    rapidjson::Document doc;
    doc.Parse(content.constData(), size_t(content.size()));
    const rapidjson::Value* obj = FirstObject(doc);

    // A 200 counts only with a string access_token. The token goes into both authenticated
    // clients, which also reads its expiry.
    if (resp.StatusCode == 200) {
        QString token;
        if (obj) {
            auto it = obj->FindMember("access_token");
            if (it != obj->MemberEnd() && it->value.IsString())
                token = JsonText(it->value);
        }
        // An answer without a token is no sign-in: the session keeps the tokens it had.
        if (token.isEmpty())
            throw EZMPApplicationError(cls, method, 501001);
        FHTTPApiConnection->SetAuthToken(token);
        FHTTPPasswordConnection->SetAuthToken(token);
        return;
    }
    // A 400 is mapped by its error_code, which may be a number or a numeric string. A string that
    // is not numeric gives 0, and a value of any other type gives -1; both reach the default case.
    // Codes 2 and 3 give the same error, and 99 is reported under a different method name.
    if (resp.StatusCode == 400) {
        int errorCode = -1;
        bool hasCode = false;
        if (obj) {
            auto it = obj->FindMember("error_code");
            if (it != obj->MemberEnd()) {
                hasCode = true;
                if (it->value.IsInt())
                    errorCode = it->value.GetInt();
                else if (it->value.IsString())
                    errorCode = JsonText(it->value).trimmed().toInt();
            }
        }
        // A refusal that gives no reason is still a refusal (the tokens stay unchanged).
        if (!hasCode)
            throw EZMPApplicationError(cls, method, 501001);
        switch (errorCode) {
        case 1: throw EZMPApplicationError(cls, method, 501003);
        case 2:
        case 3: throw EZMPApplicationError(cls, method, 500005);
        case 4: throw EZMPApplicationError(cls, method, 500001);
        case 99: throw EZMPApplicationError(cls, QStringLiteral("GetConnectionCloudData"), 501002);
        default: throw EZMPApplicationError(cls, method, 501001);
        }
    }
    // Every other status throws the generic HTTP error with the body text.
    throw EHTTResponseError::CreateFromHTTPResp(resp.StatusCode, resp.StatusText, QString::fromUtf8(content));
}

// One GET, whose answer is parsed once for each member. A missing member gives an empty string,
// and an answer that is not a JSON object throws.
void TConnectionManager::GetTenantData(QString& name, QString& city)
{
    const QByteArray answer = FHTTPApiConnection->Get(ApiBaseUrl + QStringLiteral("/v1/tenant"));
    name = ReadMember(answer, "name");
    city = ReadMember(answer, "city");
}

void TConnectionManager::GetLatestVersion(QString& progVersion, QString& setupDownloadUrl, QString& windowsStoreUrl)
{
    const QByteArray answer =
        FHTTPApiConnection->Get(ApiBaseUrl + QStringLiteral("/v1/tenant/applications/kavoro.desktop/versions/latest"));
    progVersion = ReadMember(answer, "version");
    setupDownloadUrl = ReadMember(answer, "setupDownloadUrl");
    windowsStoreUrl = ReadMember(answer, "windowsStoreUrl");
}

// A 400 from the password service means the change was refused and gives false. Other errors
// propagate, and the body of a successful answer is ignored.
bool TConnectionManager::PostPassword(const QString& url, const QByteArray& body)
{
    try {
        FHTTPPasswordConnection->Post(url, body);
        return true;
    } catch (const EHTTResponseError& e) {
        if (e.StatusCode() == 400)
            return false;
        throw;
    }
}

bool TConnectionManager::ChangePassword(const QString& oldPassword, const QString& newPassword)
{
    return PostPassword(PasswordServiceUrl + QStringLiteral("/change"),
                        JsonObject({{"oldPassword", oldPassword}, {"newPassword", newPassword}}));
}

bool TConnectionManager::ResetPassword(const QString& username, const QString& newPassword)
{
    return PostPassword(PasswordServiceUrl + QStringLiteral("/reset"),
                        JsonObject({{"username", username}, {"newPassword", newPassword}}));
}

bool TConnectionManager::CheckDatabaseVersion(int progVersion, int& dbVersion)
{
    // Read as type 3, which ConvertSysParamValue parses as a number with a decimal part.
    const Variant v = GetSysParamValue(QStringLiteral("DB_VERSION"), Variant::Null(), 3);
    // A missing parameter counts as a match and leaves dbVersion as the caller passed it.
    if (v.IsNull())
        return true;
    // For example, a stored 12.9 gives 12.
    dbVersion = int(v.AsDouble()); // truncated
    return dbVersion == progVersion;
}

// Created on first use and kept until FreeConnectionManager. The next call after that creates a
// fresh manager.
TConnectionManager* ConnectionManager()
{
    auto& p = Instance();
    if (!p)
        p = std::make_unique<TConnectionManager>();
    return p.get();
}

void FreeConnectionManager() { Instance().reset(); }

Variant ConvertSysParamValue(const QString& text, int paramType)
{
    // Declared as returning Variant so it can stand in either branch of a conditional, although it
    // always throws.
    auto fail = [&text]() -> Variant {
        throw EConvertError(QStringLiteral("'%1' is not a valid value").arg(text));
    };
    switch (paramType) {
    case 1: return text;
    case 2: {
        bool ok = false;
        const int v = text.trimmed().toInt(&ok);
        return ok ? Variant(v) : fail();
    }
    // Apostrophes are removed and the C locale is used, so "1'234.5" gives 1234.5 regardless of
    // the user's locale.
    case 3: {
        QString t = text.trimmed();
        t.remove(QLatin1Char('\''));
        bool ok = false;
        const double v = QLocale::c().toDouble(t, &ok);
        return ok ? Variant(v) : fail();
    }
    // Accepts the words true and false in any case, or any number, where only zero counts as
    // false.
    case 4: {
        const QString t = text.trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const double v = QLocale::c().toDouble(t, &ok);
        return ok ? Variant(v != 0) : fail();
    }
    case 5: {
        // yyyy-MM-dd, optionally followed by hh:nn:ss:zzz (a shorter time is accepted).
        const QString t = text.trimmed();
        const QStringList dt = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (dt.isEmpty() || dt.size() > 2)
            return fail();
        const QStringList d = dt[0].split(QLatin1Char('-'));
        if (d.size() != 3)
            return fail();
        bool ok1, ok2, ok3;
        // TryEncodeDate rejects impossible days, so month and day ranges need no checks of their
        // own.
        const int y = d[0].toInt(&ok1), m = d[1].toInt(&ok2), day = d[2].toInt(&ok3);
        TDateTime date;
        if (!ok1 || !ok2 || !ok3 || !TDateTime::TryEncodeDate(y, m, day, date))
            return fail();
        if (dt.size() == 1)
            return date;
        const QStringList tp = dt[1].split(QLatin1Char(':'));
        if (tp.size() < 2 || tp.size() > 4)
            return fail();
        // Missing time parts stay 0, so 8:30 gives hours 8, minutes 30, seconds 0 and milliseconds
        // 0.
        int parts[4] = {0, 0, 0, 0};
        for (int i = 0; i < tp.size(); ++i) {
            bool ok = false;
            parts[i] = tp[i].toInt(&ok);
            if (!ok)
                return fail();
        }
        if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59 || parts[3] > 999)
            return fail();
        // The date and the time are added as day values.
        return TDateTime(date.Value() + TDateTime::EncodeTime(parts[0], parts[1], parts[2], parts[3]).Value());
    }
    case 6: return GUIDToVariant(StringToGUID(text.trimmed()));
    default: throw EConvertError(QStringLiteral("Unknown parameter type %1").arg(paramType));
    }
}

Variant TConnectionManager::GetSysParamValue(const QString& paramName, const Variant& cosNr, int paramType)
{
    // The procedure and its parameters are built fresh on each call, through the data connection.
    auto sp = std::make_unique<TZMPUniStoredProc>();
    sp->SetConnection(FADOConnection.get());
    sp->SetProcedureName(QStringLiteral("P_GET_SYS_PARAM_VALUE"));
    TUniParameters& params = sp->Parameters();
    TUniParameter* p = params.Add();
    p->SetName(QStringLiteral("@RETURN_VALUE"));
    p->SetDataType(ftInteger);
    p->SetDirection(pdReturnValue);
    p->SetPrecision(10);
    p = params.Add();
    p->SetName(QStringLiteral("@ParamName"));
    p->SetDataType(ftWideString);
    p->SetSize(60);
    p->SetValue(paramName);
    p = params.Add();
    p->SetName(QStringLiteral("@ParamType"));
    p->SetDataType(ftSmallint);
    p->SetPrecision(5);
    p->SetValue(paramType);
    p = params.Add();
    p->SetName(QStringLiteral("@CosNr"));
    p->SetDataType(ftGuid);
    // An empty or null customer number is sent as SQL null.
    p->SetValue(cosNr.IsNullOrEmpty() ? Variant::Null() : cosNr);
    p = params.Add();
    p->SetName(QStringLiteral("@Value"));
    p->SetDataType(ftWideString);
    p->SetDirection(pdInputOutput);
    p->SetSize(4000);
    sp->ExecProc();
    const Variant value = params.ParamByName(QStringLiteral("@Value"))->Value();
    // The procedure is freed before conversion, which may throw EConvertError for a value that
    // does not fit the type.
    sp.reset();
    // A null or empty result gives null without conversion.
    if (value.IsNullOrEmpty())
        return Variant::Null();
    return ConvertSysParamValue(value.AsString(), paramType);
}

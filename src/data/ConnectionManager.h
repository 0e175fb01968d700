#pragma once
// The session data module: the endpoints of the cloud service, the three HTTP clients that
// reach them, the bearer token of the password grant, the one data connection of the program,
// and the small service requests of the sign-in (tenant, latest version, system parameters,
// database version, password change and reset).
#include "data/RESTHttpTypes.h"
#include "data/ZMPRESTConnection.h"
#include "platform/core/DateTime.h"
#include "platform/core/Variant.h"
#include "platform/os/HttpClient.h"
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// Called when the service refuses the token; setting Cancel gives up the request.
using TSessionExpiredEvent = std::function<void(QObject* sender, bool& cancel)>;

// The plain HTTP client of the program (no token).
class TZMPNetHttpClient : public QObject, public THttpClient {
    Q_OBJECT
public:
    explicit TZMPNetHttpClient(QObject* owner = nullptr);
};

// The transport of the data layer: every request carries the bearer token; a refused token
// is answered by a new sign-in (OnSessionExpired) and the same request is sent again.
class TZMPAuthenticatedNetHttpClient : public TZMPNetHttpClient, public IRESTConnection {
    Q_OBJECT
public:
    static constexpr int AuthenticatedResponseTimeout = 320000;
    // How many times one request may be repeated after a new sign-in. A service that keeps
    // refusing freshly issued tokens would otherwise ask for the password forever.
    static constexpr int MaxSessionRenewalsPerRequest = 3;

    explicit TZMPAuthenticatedNetHttpClient(QObject* owner = nullptr);

    // The answer's body on status 200. Status 401 with the invalid-token challenge: new
    // sign-in and repeat (EAbort when it is given up); 500 with a JSON "message":
    // ERESTUnespectedError; any other status: EHTTResponseError. Network failures raise
    // EHTTPClientError.
    QByteArray Get(const QString& url) override;
    QByteArray Post(const QString& url, const QByteArray& request) override;

    const QString& AuthToken() const { return FAuthToken; }
    // Sets (or, empty, clears) the Authorization header and the expiry. A token whose payload
    // cannot be read raises EConvertError and changes nothing.
    void SetAuthToken(const QString& value);
    TDateTime AuthTokenExpiration() const { return FAuthTokenExpiration; }

    TSessionExpiredEvent OnSessionExpired;

private:
    QByteArray Execute(const QString& url, const QByteArray* body);

    QString FAuthToken;
    TDateTime FAuthTokenExpiration = MinTokenExpiration;
};

// URL encoding of one form field: UTF-8 bytes, space as "+", letters, digits and - . _ *
// unchanged, every other byte as "%XX" (upper-case hexadecimal).
QByteArray FormUrlEncode(const QString& value);

// A system parameter's text converted by its type (1 text, 2 integer, 3 float with "." and
// thousands "'", 4 Boolean, 5 date-time "yyyy-MM-dd hh:nn:ss:zzz", 6 braced GUID); raises
// EConvertError for a text that does not convert.
Variant ConvertSysParamValue(const QString& text, int paramType);

// The endpoint sets that the "Env" switch of the sign-in chooses (production is
// SetProductionEndpoints of the version unit).
void SetDevelopmentEndpoints();
void SetStagingEndpoints();
// The local service on the loopback address; its port from KAVORO_LOCAL_PORT.
constexpr int DefaultLocalServicePort = 8765;
void SetLocalEndpoints();
int LocalServicePort();

class TConnectionManager : public QObject {
    Q_OBJECT
public:
    // The program's client identifier and secret at the identity service.
    static const QString ClientId;
    static const QString ClientSecret;
    static const QString TokenScope;

    explicit TConnectionManager(QObject* owner = nullptr);
    ~TConnectionManager() override;

    TZMPUniConnection* ADOConnection() const { return FADOConnection.get(); }

    // Token request; on success both authenticated clients carry the new token. A refusal
    // raises EZMPApplicationError (501003, 500005, 500001, 501002, 501001); any other status
    // EHTTResponseError.
    void Login(const QString& customer, const QString& username, const QString& password);
    // The body of the token request (form-encoded).
    static QByteArray TokenRequestBody(const QString& customer, const QString& username, const QString& password);

    bool CheckDatabaseVersion(int progVersion, int& dbVersion);
    void GetLatestVersion(QString& progVersion, QString& setupDownloadUrl, QString& windowsStoreUrl);
    void GetTenantData(QString& name, QString& city);
    // False when the password service answers 400; every other failure raises.
    bool ChangePassword(const QString& oldPassword, const QString& newPassword);
    bool ResetPassword(const QString& username, const QString& newPassword);
    // A system parameter of the tenant converted by its type (1 text, 2 integer, 3 float,
    // 4 Boolean, 5 date-time, 6 GUID); Null when the tenant has no value.
    Variant GetSysParamValue(const QString& paramName, const Variant& cosNr, int paramType);

    const QString& KavoroUsername() const { return FKavoroUsername; }
    void SetKavoroUsername(const QString& v) { FKavoroUsername = v; }

    TSessionExpiredEvent OnSessionExpired;

    TZMPNetHttpClient* HTTPLoginConnection() const { return FHTTPLoginConnection; }
    TZMPAuthenticatedNetHttpClient* HTTPApiConnection() const { return FHTTPApiConnection; }
    TZMPAuthenticatedNetHttpClient* HTTPPasswordConnection() const { return FHTTPPasswordConnection; }

private:
    void DataModuleCreate();
    void DataModuleDestroy();
    void CreateDataConnection();
    void ADOConnectionAfterConnect() {}
    void ADOConnectionBeforeConnect() {}
    void ADOConnectionBeforeDisconnect() {}
    void SessionExpired(QObject* sender, bool& cancel);
    bool PostPassword(const QString& url, const QByteArray& body);

    std::unique_ptr<TZMPUniConnection> FADOConnection;
    TZMPNetHttpClient* FHTTPLoginConnection = nullptr;
    TZMPAuthenticatedNetHttpClient* FHTTPApiConnection = nullptr;
    TZMPAuthenticatedNetHttpClient* FHTTPPasswordConnection = nullptr;
    QString FKavoroUsername;
};

// The one session module, made on first call with the endpoints then in force.
TConnectionManager* ConnectionManager();
// Frees it (program end; also lets a test start again with other endpoints).
void FreeConnectionManager();

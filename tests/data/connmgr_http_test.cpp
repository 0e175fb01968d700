// The libcurl transport, the authenticated client's answers to each status, the token
// request's form and its refusals, all against a scripted server on 127.0.0.1.
#include "connmgr_fake_server.h"

#include "data/ConnectionManager.h"
#include "platform/core/ZMPExceptions.h"
#include "platform/core/ZMPVersion.h"
#include "platform/os/HttpClient.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// set_content also appends a Content-Type header, which is JSON unless a type is given.
void Answer(httplib::Response& res, int status, const std::string& body, const char* type = "application/json")
{
    res.status = status;
    res.set_content(body, type);
}

// ---- THttpClient --------------------------------------------------------------------------

TEST(ConnMgrHttpClient, SendsHeadersAndUtf8BodyAndReadsAnswer)
{
    // Echoes the received body after a byte-order mark and "réponse:", so the expected text checks
    // both that the client strips the mark and that the UTF-8 body arrived intact.
    FakeServer srv([](const RecordedRequest& r, httplib::Response& res) {
        res.set_header("X-Echo", "yes");
        // A body with a byte-order mark in front.
        Answer(res, 201, "\xEF\xBB\xBF" "réponse:" + r.Body);
    });
    THttpClient c;
    c.SetContentType(QStringLiteral("application/json"));
    c.SetAccept(QStringLiteral("application/json"));
    c.SetUserAgent(QStringLiteral("Kavoro/test"));
    c.SetCustomHeader("Authorization", QStringLiteral("Bearer abc"));
    // A custom header with an empty value is expected not to be sent at all, which is checked by
    // the count of 0 below.
    c.SetCustomHeader("X-Empty", QString());

    const THttpResponse resp = c.Post(srv.Url("/p"), QStringLiteral("{\"t\":\"Zürich €\"}").toUtf8());
    EXPECT_EQ(resp.StatusCode, 201);
    EXPECT_EQ(resp.StatusText, QStringLiteral("Created"));
    // A lower-case name is looked up against the server's "X-Echo", so the response's header
    // lookup is expected to ignore case.
    EXPECT_EQ(resp.HeaderValue("x-echo"), QStringLiteral("yes"));
    EXPECT_EQ(resp.ContentAsString(), QStringLiteral("réponse:{\"t\":\"Zürich €\"}"));

    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Method, "POST");
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
    EXPECT_EQ(reqs[0].Header("User-Agent"), "Kavoro/test");
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer abc");
    EXPECT_EQ(reqs[0].Headers.count("X-Empty"), 0u);
    EXPECT_EQ(reqs[0].Body, "{\"t\":\"Zürich €\"}");
}

// The server lives only inside this block, so its port is closed by the time the client connects
// and the connection is refused.
TEST(ConnMgrHttpClient, ConnectionRefusedRaisesClientError)
{
    int port;
    {
        FakeServer srv([](const RecordedRequest&, httplib::Response& res) { Answer(res, 200, "{}"); });
        port = srv.Port();
    }
    THttpClient c;
    try {
        c.Get(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        FAIL() << "no error";
    } catch (const EHTTPClientError& e) {
        // A refused connection must not be reported as a user abort.
        EXPECT_FALSE(e.Aborted());
        EXPECT_FALSE(e.Message().isEmpty());
    }
}

TEST(ConnMgrHttpClient, SilentServerEndsInATimeOut)
{
    // The handler sleeps 2500 ms while the client waits 300 ms, so the client's timeout fires
    // first; the server's destructor then waits for the handler to finish.
    FakeServer srv([](const RecordedRequest&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        Answer(res, 200, "{}");
    });
    THttpClient c;
    EXPECT_EQ(c.ResponseTimeout(), THttpClient::DefaultResponseTimeout);
    c.SetResponseTimeout(300);
    try {
        c.Post(srv.Url("/v1/sql/openquery"), "{}");
        FAIL() << "no time-out";
    } catch (const EHTTPClientError& e) {
        EXPECT_TRUE(e.TimedOut()) << e.Message().toStdString();
        EXPECT_FALSE(e.Aborted());
    }
}

TEST(ConnMgrHttpClient, DownloadWritesOnlySuccessAndReportsProgress)
{
    // 300000 bytes is more than the server's 65536-byte receive buffer; the last progress call
    // must report the full size both as received and as total.
    const std::string payload(300000, 'k');
    FakeServer srv([&payload](const RecordedRequest& r, httplib::Response& res) {
        if (r.Path == "/setup")
            Answer(res, 200, payload, "application/octet-stream");
        else
            Answer(res, 404, "<html>missing</html>", "text/html");
    });
    THttpClient c;
    QByteArray target;
    QBuffer buf(&target);
    buf.open(QIODevice::WriteOnly);
    int64_t lastReceived = -1, lastTotal = -1;
    const THttpResponse ok = c.Download(srv.Url("/setup"), &buf, [&](int64_t received, int64_t total, bool&) {
        lastReceived = received;
        lastTotal = total;
    });
    EXPECT_EQ(ok.StatusCode, 200);
    EXPECT_EQ(target.size(), qsizetype(payload.size()));
    EXPECT_EQ(lastReceived, int64_t(payload.size()));
    EXPECT_EQ(lastTotal, int64_t(payload.size()));

    QByteArray other;
    QBuffer buf2(&other);
    buf2.open(QIODevice::WriteOnly);
    // Called without a progress callback; on a 404 the body is returned in the response and
    // nothing is written to the device.
    const THttpResponse missing = c.Download(srv.Url("/nothing"), &buf2);
    EXPECT_EQ(missing.StatusCode, 404);
    EXPECT_TRUE(other.isEmpty()) << "an error page must not land in the target";
    EXPECT_EQ(missing.Body, QByteArray("<html>missing</html>"));
}

TEST(ConnMgrHttpClient, DownloadCancelRaisesAborted)
{
    // 4 MiB keeps the transfer running when the first progress call asks to abort, so the target
    // must end shorter than the payload.
    const std::string payload(4 * 1024 * 1024, 'k');
    FakeServer srv([&payload](const RecordedRequest&, httplib::Response& res) {
        Answer(res, 200, payload, "application/octet-stream");
    });
    THttpClient c;
    QByteArray target;
    QBuffer buf(&target);
    buf.open(QIODevice::WriteOnly);
    try {
        // Sets abort on the first callback that reports received bytes.
        c.Download(srv.Url("/setup"), &buf, [](int64_t received, int64_t, bool& abort) { abort = received > 0; });
        FAIL() << "no error";
    } catch (const EHTTPClientError& e) {
        EXPECT_TRUE(e.Aborted());
    }
    EXPECT_LT(target.size(), qsizetype(payload.size()));
}

// ---- form encoding --------------------------------------------------------------------------

TEST(ConnMgrFormEncoding, EncodesEachCharacterClass)
{
    // Letters, digits and -._* pass unchanged, a space becomes '+', and every other byte of the
    // UTF-8 text becomes %XX in upper-case hex: "é" is two bytes and "€" three. A null QString
    // gives an empty result.
    const struct {
        QString in;
        const char* out;
    } cases[] = {
        {QStringLiteral("AZaz09-._*"), "AZaz09-._*"},
        {QStringLiteral("a b"), "a+b"},
        {QStringLiteral("p&w=d+1%"), "p%26w%3Dd%2B1%25"},
        {QStringLiteral("SU\\anne@DEMO"), "SU%5Canne%40DEMO"},
        {QStringLiteral("\"/~'!()"), "%22%2F%7E%27%21%28%29"},
        {QStringLiteral("é€"), "%C3%A9%E2%82%AC"},
        {QStringLiteral("\t\n"), "%09%0A"},
        {QString(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormUrlEncode(c.in), QByteArray(c.out)) << c.in.toStdString();
}

// ---- token request --------------------------------------------------------------------------

class ConnMgrLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The token path answers with tokenStatus and tokenBody, read when each request arrives,
        // so a test can change them between calls; every other path gets a tenant JSON.
        srv = std::make_unique<FakeServer>([this](const RecordedRequest& r, httplib::Response& res) {
            if (r.Path == "/connect/token")
                Answer(res, tokenStatus, tokenBody);
            else
                Answer(res, 200, "{\"name\":\"Fiduciaire\",\"city\":\"Sion\"}");
        });
        // Points the endpoint settings at the fake server and drops any existing manager before a
        // test asks for one.
        AuthTokenUrl = srv->Url("/connect/token");
        ApiBaseUrl = srv->Url();
        PasswordServiceUrl = srv->Url("/password");
        FreeConnectionManager();
    }
    void TearDown() override
    {
        // Restores the production endpoints so no later test sees this server's URLs.
        FreeConnectionManager();
        SetProductionEndpoints();
    }
    std::unique_ptr<FakeServer> srv;
    int tokenStatus = 200;
    std::string tokenBody;
};

TEST_F(ConnMgrLogin, SendsExactFormAndInstallsTokenOnBothClients)
{
    // The expected expiry comes from GetTokenExpiration on the same token, so it is read from the
    // token's exp field and not from expires_in.
    const QString token = MakeTestToken(1712916000); // 12 April 2024 10:00 UTC
    tokenBody = "{\"token_type\":\"Bearer\",\"access_token\":\"" + token.toStdString() + "\",\"expires_in\":3600}";
    TConnectionManager* cm = ConnectionManager();
    // The user name and password contain a backslash, &, =, +, % and a space; the expected body
    // shows the tenant code appended to the user name after an @ before encoding.
    cm->Login(QStringLiteral("DEMO"), QStringLiteral("SU\\anne"), QStringLiteral("a&b=c+d%e f\\g"));

    const auto reqs = srv->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
    EXPECT_EQ(reqs[0].Header("User-Agent"), GetUserAgent().toStdString());
    // Username and password are form-encoded, while the scope value keeps its spaces as sent.
    EXPECT_EQ(reqs[0].Body, "grant_type=password&client_id=8F3C2A61-4D7E-4B9A-A2C5-6E1F0B9D3C47"
                            "&username=SU%5Canne%40DEMO&password=a%26b%3Dc%2Bd%25e+f%5Cg"
                            "&scope=openid kavoro_api kavoro_api.sql_query kavoro_auth.pwd"
                            "&client_secret=Kv7Xq2Lm9Rt4Wz8Np3Bs6Hd1J");

    // Both the API client and the password client must hold the same token.
    EXPECT_EQ(cm->HTTPApiConnection()->AuthToken(), token);
    EXPECT_EQ(cm->HTTPPasswordConnection()->AuthToken(), token);
    EXPECT_EQ(cm->HTTPApiConnection()->CustomHeader("Authorization"), QStringLiteral("Bearer ") + token);
    EXPECT_EQ(cm->HTTPApiConnection()->AuthTokenExpiration(), GetTokenExpiration(token));
    EXPECT_GT(cm->HTTPApiConnection()->AuthTokenExpiration().Value(), 45000.0);

    // The token travels with the next API request.
    QString name, city;
    // GetTenantData goes through the API client, so the last recorded request must carry the new
    // Bearer header.
    cm->GetTenantData(name, city);
    EXPECT_EQ(name, QStringLiteral("Fiduciaire"));
    EXPECT_EQ(city, QStringLiteral("Sion"));
    EXPECT_EQ(srv->Requests().back().Header("Authorization"), "Bearer " + token.toStdString());
}

TEST_F(ConnMgrLogin, RefusalsBecomeApplicationErrors)
{
    // Each row pairs a token answer with the error it must raise: the code, class
    // TConnectionManager and the reporting method, which is GetConnectionCloudData only for
    // error_code 99.
    const struct {
        int status;
        std::string body;
        int code;
        const char* method;
    } cases[] = {
        {400, "{\"error\":\"invalid_grant\",\"error_code\":1}", 501003, "Login"},
        {400, "{\"error_code\":2}", 500005, "Login"},
        {400, "{\"error_code\":3}", 500005, "Login"},
        {400, "{\"error_code\":4}", 500001, "Login"},
        {400, "{\"error_code\":99}", 501002, "GetConnectionCloudData"},
        {400, "{\"error_code\":7}", 501001, "Login"},
        // A refusal without a reason, or a success without a token, is no sign-in.
        {400, "{}", 501001, "Login"},
        {400, "<html>Bad Request</html>", 501001, "Login"},
        {200, "{\"token_type\":\"Bearer\"}", 501001, "Login"},
    };
    // A first successful sign-in installs a known token, so each refusal can be checked to leave
    // it in place.
    const QString previous = MakeTestToken(1712916000);
    tokenBody = "{\"access_token\":\"" + previous.toStdString() + "\"}";
    TConnectionManager* cm = ConnectionManager();
    cm->Login(QStringLiteral("DEMO"), QStringLiteral("anne"), QStringLiteral("x"));
    for (const auto& c : cases) {
        tokenStatus = c.status;
        tokenBody = c.body;
        try {
            cm->Login(QStringLiteral("DEMO"), QStringLiteral("anne"), QStringLiteral("x"));
            ADD_FAILURE() << "no error for " << c.body;
        } catch (const EZMPApplicationError& e) {
            EXPECT_EQ(e.ZMPErrorCode(), c.code) << c.body;
            EXPECT_EQ(e.ZMPClassName(), QStringLiteral("TConnectionManager"));
            EXPECT_EQ(e.ZMPMethodName(), QLatin1String(c.method)) << c.body;
        }
        // A failed sign-in must leave the earlier token on both clients.
        EXPECT_EQ(cm->HTTPApiConnection()->AuthToken(), previous) << "tokens changed by " << c.body;
        EXPECT_EQ(cm->HTTPPasswordConnection()->AuthToken(), previous);
    }
}

TEST_F(ConnMgrLogin, TenantAndLatestVersionReadTheirFieldsOrNothing)
{
    // The tenant answer lacks name and city, so both outputs must be cleared from "old"; the
    // version answer starts with a byte-order mark and carries an extra field that must be
    // ignored.
    srv->SetHandler([](const RecordedRequest& r, httplib::Response& res) {
        if (r.Path == "/v1/tenant/applications/kavoro.desktop/versions/latest")
            Answer(res, 200, "\xEF\xBB\xBF{\"version\":\"24.4.3.0\",\"setupDownloadUrl\":\"https://dl/KavoroCloudSetup.exe\","
                             "\"windowsStoreUrl\":\"ms-store\",\"notes\":[1,2]}");
        else
            Answer(res, 200, "{\"code\":\"DEMO\"}");
    });
    QString name = QStringLiteral("old"), city = QStringLiteral("old");
    ConnectionManager()->GetTenantData(name, city);
    EXPECT_EQ(name, QString());
    EXPECT_EQ(city, QString());
    QString version, setup, store;
    ConnectionManager()->GetLatestVersion(version, setup, store);
    EXPECT_EQ(version, QStringLiteral("24.4.3.0"));
    EXPECT_EQ(setup, QStringLiteral("https://dl/KavoroCloudSetup.exe"));
    EXPECT_EQ(store, QStringLiteral("ms-store"));
    EXPECT_EQ(srv->Requests().back().Method, "GET");
}

TEST_F(ConnMgrLogin, OtherStatusRaisesHttpError)
{
    // A status outside the handled ones becomes EHTTResponseError; its message joins the code and
    // the server's reason phrase, which Reason gives as "Service Unavailable".
    tokenStatus = 503;
    tokenBody = "down";
    try {
        ConnectionManager()->Login(QStringLiteral("DEMO"), QStringLiteral("anne"), QStringLiteral("x"));
        FAIL() << "no error";
    } catch (const EHTTResponseError& e) {
        EXPECT_EQ(e.StatusCode(), 503);
        EXPECT_EQ(e.Body(), QStringLiteral("down"));
        EXPECT_EQ(e.Message(), QStringLiteral("503 : Service Unavailable"));
    }
}

// ---- authenticated requests ------------------------------------------------------------------

class ConnMgrAuthClient : public ::testing::Test {
protected:
    // The server's handler forwards to script, which is read only when a request arrives, after
    // the test has assigned it; srv is declared first, so it is destroyed last.
    ConnMgrAuthClient()
        : srv([this](const RecordedRequest& r, httplib::Response& res) { script(r, res); })
    {
    }
    FakeServer srv;
    FakeServer::Handler script;
    TZMPAuthenticatedNetHttpClient client;
};

TEST_F(ConnMgrAuthClient, InvalidTokenChallengeSignsInAgainAndRepeatsSameBody)
{
    // Only a request that carries newToken gets 200. Others get a 401 whose second challenge is
    // written in mixed case, so the scheme and the invalid_token match are expected to ignore
    // case.
    const QString oldToken = MakeTestToken(1000, "old"), newToken = MakeTestToken(2000000000, "new");
    client.SetAuthToken(oldToken);
    script = [&](const RecordedRequest& r, httplib::Response& res) {
        if (r.Header("Authorization") == "Bearer " + newToken.toStdString()) {
            Answer(res, 200, "{\"ok\":true}");
        } else {
            res.set_header("WWW-Authenticate", "Basic realm=\"kavoro\"");
            res.set_header("WWW-Authenticate", "bearer ERROR=\"INVALID_TOKEN\", error_description=\"The token expired\"");
            Answer(res, 401, "");
        }
    };
    int calls = 0;
    // The callback installs the new token; the client must then resend the same body exactly once.
    client.OnSessionExpired = [&](QObject* sender, bool& cancel) {
        ++calls;
        EXPECT_EQ(sender, &client);
        EXPECT_FALSE(cancel);
        client.SetAuthToken(newToken);
    };
    const QByteArray body = QStringLiteral("{\"sqlQuery\":\"SELECT 'é'\"}").toUtf8();
    EXPECT_EQ(client.Post(srv.Url("/v1/sql/openquery"), body), QByteArray("{\"ok\":true}"));
    EXPECT_EQ(calls, 1);
    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].Body, body.toStdString());
    EXPECT_EQ(reqs[1].Body, body.toStdString());
}

TEST_F(ConnMgrAuthClient, UnauthorizedWithoutChallengeOrHandlerIsAnHttpError)
{
    // None of these rows may call the handler: a non-Bearer challenge, a Bearer with another
    // error, no challenge, or no handler. Each must raise the 401 as EHTTResponseError with its
    // body.
    const struct {
        const char* challenge;
        bool handler;
    } cases[] = {
        {"Basic realm=\"kavoro\"", true},
        {"Bearer error=\"insufficient_scope\"", true},
        {"", true},
        {"Bearer error=\"invalid_token\"", false},
    };
    for (const auto& c : cases) {
        script = [&](const RecordedRequest&, httplib::Response& res) {
            if (*c.challenge)
                res.set_header("WWW-Authenticate", c.challenge);
            Answer(res, 401, "{\"error\":\"no\"}");
        };
        int calls = 0;
        // A null handler stands for a client with no session-renewal callback.
        client.OnSessionExpired = c.handler ? TSessionExpiredEvent([&](QObject*, bool&) { ++calls; }) : nullptr;
        try {
            client.Get(srv.Url("/v1/tenant"));
            ADD_FAILURE() << "no error for " << c.challenge;
        } catch (const EHTTResponseError& e) {
            EXPECT_EQ(e.StatusCode(), 401);
            EXPECT_EQ(e.Body(), QStringLiteral("{\"error\":\"no\"}"));
        }
        EXPECT_EQ(calls, 0) << c.challenge;
    }
}

TEST_F(ConnMgrAuthClient, CancelledSignInAbortsSilently)
{
    // Cancelling in the callback must raise EAbort, and no second request may be sent.
    script = [](const RecordedRequest&, httplib::Response& res) {
        res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        Answer(res, 401, "");
    };
    client.OnSessionExpired = [](QObject*, bool& cancel) { cancel = true; };
    EXPECT_THROW(client.Post(srv.Url("/v1/sql/executecommands"), "[]"), EAbort);
    EXPECT_EQ(srv.Requests().size(), 1u);
}

TEST_F(ConnMgrAuthClient, RepeatedRefusalOfNewTokensIsBounded)
{
    // Every answer is a 401 invalid_token, even for fresh tokens, so the client must stop after
    // MaxSessionRenewalsPerRequest renewals, send one more request than renewals, and raise the
    // last 401.
    script = [](const RecordedRequest&, httplib::Response& res) {
        res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        Answer(res, 401, "refused");
    };
    int calls = 0;
    client.OnSessionExpired = [&](QObject*, bool&) {
        ++calls;
        // Each renewal installs a distinct token.
        client.SetAuthToken(MakeTestToken(2000000000 + calls));
    };
    try {
        client.Get(srv.Url("/v1/tenant"));
        FAIL() << "no error";
    } catch (const EHTTResponseError& e) {
        EXPECT_EQ(e.StatusCode(), 401);
    }
    EXPECT_EQ(calls, TZMPAuthenticatedNetHttpClient::MaxSessionRenewalsPerRequest);
    EXPECT_EQ(int(srv.Requests().size()), TZMPAuthenticatedNetHttpClient::MaxSessionRenewalsPerRequest + 1);

    // The bound is per request: the next request may sign in again.
    calls = 0;
    EXPECT_THROW(client.Get(srv.Url("/v1/tenant")), EHTTResponseError);
    EXPECT_EQ(calls, TZMPAuthenticatedNetHttpClient::MaxSessionRenewalsPerRequest);
}

TEST_F(ConnMgrAuthClient, ServerErrorsAndOtherStatuses)
{
    // Only 500 answers whose JSON carries a message, either in an object or in the first element
    // of an array, become ERESTUnespectedError with that message. The others become
    // EHTTResponseError with "status : reason" and the raw body.
    const struct {
        int status;
        std::string body;
        const char* type;
        bool restError;
        const char* message;
    } cases[] = {
        {500, "{\"message\":\"Division par zéro\",\"number\":8134}", "application/json", true, "Division par zéro"},
        {500, "[{\"message\":\"premier\"}]", "application/json", true, "premier"},
        {500, "<html><body>Internal error</body></html>", "text/html", false, "500 : Internal Server Error"},
        {500, "{\"error\":\"x\"}", "application/json", false, "500 : Internal Server Error"},
        {404, "{\"message\":\"absent\"}", "application/json", false, "404 : Not Found"},
        {409, "{\"number\":2601,\"message\":\"dup\"}", "application/json", false, "409 : Conflict"},
    };
    for (const auto& c : cases) {
        script = [&](const RecordedRequest&, httplib::Response& res) { Answer(res, c.status, c.body, c.type); };
        try {
            client.Post(srv.Url("/v1/sql/openquery"), "{}");
            ADD_FAILURE() << "no error for " << c.body;
        } catch (const ERESTUnespectedError& e) {
            EXPECT_TRUE(c.restError) << c.body;
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        } catch (const EHTTResponseError& e) {
            EXPECT_FALSE(c.restError) << c.body;
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
            EXPECT_EQ(e.Body(), QString::fromStdString(c.body));
        }
    }
}

TEST_F(ConnMgrAuthClient, AuthTokenSetterKeepsHeaderAndExpiryConsistent)
{
    // A new client starts with no expiry beyond MinTokenExpiration, a JSON content type and a
    // 320000 response timeout.
    EXPECT_EQ(client.AuthTokenExpiration(), MinTokenExpiration);
    EXPECT_EQ(client.ContentType(), QStringLiteral("application/json"));
    EXPECT_EQ(client.ResponseTimeout(), 320000);

    const QString t = MakeTestToken(1712916000);
    client.SetAuthToken(t);
    EXPECT_EQ(client.CustomHeader("Authorization"), QStringLiteral("Bearer ") + t);
    // Setting the same value does not touch the header.
    client.SetCustomHeader("Authorization", QStringLiteral("marker"));
    client.SetAuthToken(t);
    EXPECT_EQ(client.CustomHeader("Authorization"), QStringLiteral("marker"));

    // An unreadable token changes nothing.
    client.SetCustomHeader("Authorization", QStringLiteral("Bearer ") + t);
    // The middle part is not base64, so reading the expiry fails and both the token and the header
    // keep their earlier values.
    EXPECT_THROW(client.SetAuthToken(QStringLiteral("a.%%%not base64%%%.c")), Exception);
    EXPECT_EQ(client.AuthToken(), t);
    EXPECT_EQ(client.CustomHeader("Authorization"), QStringLiteral("Bearer ") + t);

    // An empty token removes the Authorization header and resets the expiry, so the next request
    // carries no Authorization at all.
    client.SetAuthToken(QString());
    EXPECT_EQ(client.CustomHeader("Authorization"), QString());
    EXPECT_EQ(client.AuthTokenExpiration(), MinTokenExpiration);
    script = [](const RecordedRequest&, httplib::Response& res) { Answer(res, 200, "{}"); };
    client.Get(srv.Url("/v1/tenant"));
    EXPECT_EQ(srv.Requests().back().Headers.count("Authorization"), 0u);
}

// ---- system parameter values ---------------------------------------------------------------

TEST(ConnMgrSysParam, ConvertsByType)
{
    // As these cases show, type 1 keeps text as is (trailing space included), 2 gives integers, 3
    // numbers with an apostrophe thousands separator, 4 booleans, 5 a date-time with milliseconds
    // after a colon or a bare date, and 6 GUID text.
    EXPECT_EQ(ConvertSysParamValue(QStringLiteral("abc "), 1), Variant(QStringLiteral("abc ")));
    EXPECT_EQ(ConvertSysParamValue(QStringLiteral("42"), 2), Variant(42));
    EXPECT_DOUBLE_EQ(ConvertSysParamValue(QStringLiteral("27.0"), 3).AsDouble(), 27.0);
    EXPECT_DOUBLE_EQ(ConvertSysParamValue(QStringLiteral("1'234.5"), 3).AsDouble(), 1234.5);
    EXPECT_EQ(ConvertSysParamValue(QStringLiteral("True"), 4), Variant(true));
    EXPECT_EQ(ConvertSysParamValue(QStringLiteral("0"), 4), Variant(false));
    EXPECT_EQ(ConvertSysParamValue(QStringLiteral("2024-04-12 10:30:15:250"), 5),
              Variant(TDateTime::EncodeDateTime(2024, 4, 12, 10, 30, 15, 250)));
    EXPECT_EQ(ConvertSysParamValue(QStringLiteral("2024-04-12"), 5), Variant(TDateTime::EncodeDate(2024, 4, 12)));
    EXPECT_EQ(ConvertSysParamValue(QStringLiteral("{0B1D3A5C-1111-2222-3333-444455556666}"), 6).AsString(),
              QStringLiteral("{0B1D3A5C-1111-2222-3333-444455556666}"));
    // Each row must raise EConvertError: trailing letters, an empty integer, a decimal comma, a
    // non-boolean word, a day-first date, an impossible date, and text that is not a GUID.
    const struct {
        const char* text;
        int type;
    } bad[] = {{"4x", 2}, {"", 2}, {"1,5", 3}, {"peut-être", 4}, {"12.04.2024", 5}, {"2024-02-30", 5}, {"nope", 6}};
    for (const auto& b : bad)
        EXPECT_THROW(ConvertSysParamValue(QString::fromUtf8(b.text), b.type), EConvertError) << b.text;
}

} // namespace

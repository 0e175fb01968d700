// Sign-in, token checks, tenant isolation and the password service of kavoro-service.
#include "service_support.h"

#include "Values.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>

using kvtest::Reply;
using kvtest::ServiceProcess;

namespace {

// Runs plain SQL on a database file of the service's folder (the service runs meanwhile).
void ExecOnFile(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The service may hold this file open and write to it at the same time, so a busy database is
    // waited on for up to ten seconds instead of failing the statement at once.
    sqlite3_busy_timeout(db, 10000);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // The SQLite error text, when there is one, is shown with the failure; the error string is
    // freed and the handle closed either way.
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// Reads the service's token signing key straight from its identity database, so a test can sign
// tokens of its own; the answer is empty when no TOKEN_KEY row comes back.
std::string TokenKey(const ServiceProcess& svc)
{
    sqlite3* db = nullptr;
    sqlite3_open((svc.DataDir() + "/data/identity.db").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT VALUE FROM SVC_SETTINGS WHERE NAME = 'TOKEN_KEY'", -1, &st, nullptr);
    std::string key;
    // The key is copied as a blob with its byte count, so zero bytes inside it are kept.
    if (sqlite3_step(st) == SQLITE_ROW)
        key.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)), static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return key;
}

// Builds a compact HS256 token: the fixed header and the given payload, each Base64url-encoded and
// joined by a dot, then the HMAC-SHA256 of that text under the key, Base64url-encoded, as the
// third part.
std::string Sign(const std::string& key, const std::string& payloadJson)
{
    std::string input = kvs::Base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})") + "." + kvs::Base64UrlEncode(payloadJson);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The digest length comes back in len, 32 bytes for SHA-256, and only that many bytes of md
    // are encoded.
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
         input.size(), md, &len);
    return input + "." + kvs::Base64UrlEncode(std::string(reinterpret_cast<char*>(md), len));
}

// Seconds since the Unix epoch, the unit of the tokens' exp claim.
int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Decodes the middle part of a token, between its first and second dot, and parses it as JSON;
// when that part does not decode, an empty text is parsed and the document holds a parse error.
rapidjson::Document Payload(const std::string& token)
{
    size_t a = token.find('.'), b = token.find('.', a + 1);
    rapidjson::Document d;
    auto text = kvs::Base64UrlDecode(token.substr(a + 1, b - a - 1));
    d.Parse(text ? text->c_str() : "");
    return d;
}

// A row count shared by several tests: how many work types named Isolation the tenant reached by
// the token holds.
const std::string kCountWorkTypes = "SELECT COUNT(*) AS N FROM T_WORK_TYPES WHERE DESIGNATION = N'Isolation'";

} // namespace

TEST(ServiceSignIn, AnswersEachCaseWithTheClientsErrorCode)
{
    // Two demo customers are created so that one of them can be put into maintenance while the
    // other stays usable.
    ServiceProcess svc({"--demo", "DEMO", "--demo", "OTHER"});
    // The identity database is changed under the running service: an inactive customer GONE,
    // customer OTHER in maintenance and the account mmartin of DEMO locked, each of which a case
    // below relies on.
    ExecOnFile(svc.DataDir() + "/data/identity.db",
               "INSERT INTO SVC_TENANTS (CODE, NAME, CITY, ACTIVE) VALUES ('GONE', 'Ancien client', 'Sion', 0);"
               "UPDATE SVC_TENANTS SET MAINTENANCE = 1 WHERE CODE = 'OTHER';"
               "UPDATE SVC_ACCOUNTS SET LOCKED = 1 WHERE CUSTOMER_CODE = 'DEMO' AND LOGIN_NAME = 'mmartin';");
    // Each case names the expected HTTP status and, for refusals, the error_code the JSON answer
    // must carry; the 0 of successes is not checked.
    struct Case {
        const char* username;
        const char* password;
        int status;
        int errorCode;
    } cases[] = {
        {"jdupont@DEMO", "Dupont-2024", 200, 0},
        {"JDupont@demo", "Dupont-2024", 200, 0},       // user and customer code without regard to case
        {"SU\\admin@DEMO", "Admin-2024", 200, 0},      // super-user sign-in
        {"su\\admin@DEMO", "Admin-2024", 200, 0},
        {"admin@DEMO", "Admin-2024", 200, 0},
        {"jdupont@NOPE", "Dupont-2024", 400, 1},       // unknown customer
        {"jdupont@GONE", "Dupont-2024", 400, 1},       // disabled customer
        {"jdupont@../DEMO", "Dupont-2024", 400, 1},    // not a customer code
        {"jdupont", "Dupont-2024", 400, 1},            // no customer at all
        {"nobody@DEMO", "Dupont-2024", 400, 2},        // unknown user
        {"jdupont@DEMO", "dupont-2024", 400, 3},       // wrong password
        {"jdupont@DEMO", "", 400, 3},
        {"SU\\jdupont@DEMO", "Dupont-2024", 400, 4},   // super-user prefix without the right
        {"mmartin@DEMO", "Martin-2024", 400, 4},       // locked account
        {"mmartin@DEMO", "wrong", 400, 3},             // a locked account tells nothing before the password
        {"jdupont@OTHER", "Dupont-2024", 400, 99},     // maintenance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.username) + " / " + c.password);
        Reply r = svc.Token(c.username, c.password);
        // ASSERT stops the loop at the first wrong case, and SCOPED_TRACE names that case in the
        // failure.
        ASSERT_EQ(r.status, c.status) << r.body;
        ASSERT_TRUE(r.json.IsObject()) << r.body;
        if (c.status == 200) {
            ASSERT_TRUE(r.json.HasMember("access_token"));
            EXPECT_FALSE(r.json.HasMember("error_code"));
            rapidjson::Document p = Payload(r.json["access_token"].GetString());
            // exp must lie in the future and at most 3600 seconds ahead, with five seconds of
            // slack for the clock moving between issue and check.
            ASSERT_TRUE(p.IsObject() && p.HasMember("exp") && p["exp"].IsInt64());
            EXPECT_GT(p["exp"].GetInt64(), Now());
            EXPECT_LE(p["exp"].GetInt64(), Now() + 3600 + 5);
        } else {
            ASSERT_TRUE(r.json.HasMember("error_code")) << r.body;
            EXPECT_EQ(r.json["error_code"].GetInt(), c.errorCode);
            EXPECT_FALSE(r.json.HasMember("access_token"));
        }
    }
    // A request that is not a password grant is refused without an error code.
    auto client = svc.NewClient();
    // A client credentials grant in form encoding, sent without a token.
    Reply r = kvtest::Send(*client, "POST", "/connect/token", "grant_type=client_credentials&client_id=x", "",
                           "application/x-www-form-urlencoded");
    EXPECT_EQ(r.status, 400);
    // Passes both when the body is not a JSON object and when it is one without error_code.
    EXPECT_FALSE(r.json.IsObject() && r.json.HasMember("error_code")) << r.body;
}

TEST(ServiceSignIn, TokenLifetimeFollowsTheCommandLine)
{
    // With a 120 second lifetime, exp must fall between now + 100 and now + 125: up to twenty
    // seconds may pass between issue and check, and five seconds of slack are allowed the other
    // way.
    ServiceProcess svc({"--token-lifetime", "120"});
    rapidjson::Document p = Payload(svc.Login("jdupont", "Dupont-2024"));
    ASSERT_TRUE(p.IsObject() && p.HasMember("exp"));
    EXPECT_GT(p["exp"].GetInt64(), Now() + 100);
    EXPECT_LE(p["exp"].GetInt64(), Now() + 125);
}

TEST(ServiceSignIn, RefusedTokensGetTheInvalidTokenChallenge)
{
    ServiceProcess svc({"--demo", "DEMO", "--demo", "OTHER"});
    std::string good = svc.Login("jdupont", "Dupont-2024");
    // The key the service signs with; forged tokens signed with it fail only for the reason their
    // case names.
    std::string key = TokenKey(svc);
    // The key is expected as 32 raw bytes, the same length as the wrong key used below.
    ASSERT_EQ(key.size(), 32u);
    rapidjson::Document p = Payload(good);
    // Payload text without its exp value and closing brace, so each case appends its own expiry.
    std::string payload = R"({"sub":"jdupont","tenant":"DEMO","su":false,"exp":)";
    size_t a = good.find('.'), b = good.find('.', a + 1);
    // The good token's payload with the tenant swapped to OTHER and the same exp, re-encoded;
    // spliced between the good header and the good signature it no longer matches that signature.
    std::string otherTenantPayload = kvs::Base64UrlEncode(
        std::string(R"({"sub":"jdupont","tenant":"OTHER","su":false,"exp":)") + std::to_string(p["exp"].GetInt64()) + "}");
    // Each case is a token the service must refuse: absent, malformed, expired though rightly
    // signed, signed with a wrong key of the right length, tampered payload, truncated signature.
    struct Case {
        const char* what;
        std::string token;
    } cases[] = {
        {"missing", ""},
        {"not a token", "abc"},
        {"expired, properly signed", Sign(key, payload + std::to_string(Now() - 5) + "}")},
        {"signed with another key", Sign(std::string(32, 'k'), payload + std::to_string(Now() + 600) + "}")},
        {"tenant changed in the payload", good.substr(0, a + 1) + otherTenantPayload + good.substr(b)},
        {"signature cut", good.substr(0, good.size() - 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the token is under test, so one query body is posted to every protected path; each
        // must answer 401 with a Bearer invalid_token challenge in WWW-Authenticate.
        for (const char* path : {"/v1/sql/openquery", "/v1/sql/executecommands", "/password/change"}) {
            Reply r = svc.Post(path, kvtest::OpenQueryBody(kCountWorkTypes), c.token);
            EXPECT_EQ(r.status, 401) << path << " " << r.body;
            EXPECT_NE(r.wwwAuthenticate.find("Bearer error=\"invalid_token\""), std::string::npos) << r.wwwAuthenticate;
        }
        // The tenant endpoint is read with GET and must refuse the same tokens with the same
        // challenge.
        Reply r = svc.Get("/v1/tenant", c.token);
        EXPECT_EQ(r.status, 401);
        EXPECT_NE(r.wwwAuthenticate.find("Bearer error=\"invalid_token\""), std::string::npos);
    }
    // A Basic scheme is no bearer token.
    auto client = svc.NewClient();
    // A token the service accepts, sent under the Basic scheme, must still be refused.
    httplib::Headers h{{"Authorization", "Basic " + good}};
    auto res = client->Get("/v1/tenant", h);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    // The good token still works.
    EXPECT_EQ(svc.Post("/v1/sql/openquery", kvtest::OpenQueryBody(kCountWorkTypes), good).status, 200);
}

TEST(ServiceSignIn, ATokenReachesOnlyTheDatabaseOfItsTenant)
{
    // Two tenants, each with its own demo user jdupont signing in with the same password.
    ServiceProcess svc({"--demo", "ALPHA", "--demo", "BETA"});
    std::string alpha = svc.Login("jdupont", "Dupont-2024", "ALPHA");
    std::string beta = svc.Login("jdupont", "Dupont-2024", "BETA");
    // A one-command batch with a fixed GUID key, so the later insert into BETA reuses the key
    // already taken in ALPHA.
    std::string insert = R"([{"commandText":"INSERT INTO T_WORK_TYPES (NR, DESIGNATION) VALUES (@NR, N'Isolation') ",)"
                         R"("commandType":0,"parameters":[{"name":"@NR","type":25,"value":"{0F0E0D0C-0B0A-0908-0706-050403020100}","direction":1,"size":16,"precision":255}]}])";
    ASSERT_EQ(svc.Post("/v1/sql/executecommands", insert, alpha).status, 200);
    Reply a = svc.Post("/v1/sql/openquery", kvtest::OpenQueryBody(kCountWorkTypes), alpha);
    Reply b = svc.Post("/v1/sql/openquery", kvtest::OpenQueryBody(kCountWorkTypes), beta);
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(b.status, 200);
    // The row inserted through ALPHA's token is counted there and not through BETA's.
    EXPECT_EQ(a.json["rows"][0][0].GetInt(), 1);
    EXPECT_EQ(b.json["rows"][0][0].GetInt(), 0);
    // The same key in BETA is free: the tenants share no table.
    EXPECT_EQ(svc.Post("/v1/sql/executecommands", insert, beta).status, 200);
    Reply ta = svc.Get("/v1/tenant", alpha);
    EXPECT_EQ(ta.status, 200);
}

TEST(ServicePassword, ChangeResetAndSignInWithTheNewPassword)
{
    ServiceProcess svc;
    std::string jd = svc.Login("jdupont", "Dupont-2024");
    // A password with every character the form encoding must carry.
    const std::string fancy = "p&s=s+w %\\\"/@é";
    // The change request is built with a JSON writer so that the quote and backslash of the new
    // password are escaped.
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    w.Key("oldPassword");
    w.String("Dupont-2024");
    w.Key("newPassword");
    w.String(fancy.c_str());
    w.EndObject();
    // A wrong old password is refused with 400; the sign-ins below show the password was left as
    // it was until the real change.
    Reply wrongOld = svc.Post("/password/change", R"({"oldPassword":"nope","newPassword":"x"})", jd);
    EXPECT_EQ(wrongOld.status, 400);
    Reply ok = svc.Post("/password/change", buf.GetString(), jd);
    EXPECT_EQ(ok.status, 200) << ok.body;
    // Once changed, the old password fails and the new one signs in.
    EXPECT_EQ(svc.Token("jdupont@DEMO", "Dupont-2024").status, 400);
    EXPECT_EQ(svc.Token("jdupont@DEMO", fancy).status, 200);
    // The change is the employee's new password date.
    Reply date = svc.Post("/v1/sql/openquery",
                          kvtest::OpenQueryBody("SELECT DATEDIFF(day, PASSWORD_UPDATE_DATE, GETDATE()) AS AGE FROM T_EMPLOYEES "
                                                "WHERE LOGIN_NAME = N'jdupont'"),
                          jd);
    ASSERT_EQ(date.status, 200) << date.body;
    // An age of 0 days means the change stamped today's date.
    EXPECT_EQ(date.json["rows"][0][0].GetInt(), 0);

    // Reset: refused to an employee with a profile, done for the super user.
    Reply refused = svc.Post("/password/reset", R"({"username":"mmartin","newPassword":"Neu-1"})", jd);
    // jdupont's token may not reset another user's password: 403, and mmartin's password still
    // signs in.
    EXPECT_EQ(refused.status, 403) << refused.body;
    EXPECT_EQ(svc.Token("mmartin@DEMO", "Martin-2024").status, 200);
    std::string su = svc.Login("SU\\admin", "Admin-2024");
    EXPECT_EQ(svc.Post("/password/reset", R"({"username":"mmartin","newPassword":"Neu-1"})", su).status, 200);
    EXPECT_EQ(svc.Token("mmartin@DEMO", "Neu-1").status, 200);
    EXPECT_EQ(svc.Token("mmartin@DEMO", "Martin-2024").status, 400);
    Reply cleared = svc.Post("/v1/sql/openquery",
                             kvtest::OpenQueryBody("SELECT PASSWORD_UPDATE_DATE FROM T_EMPLOYEES WHERE LOGIN_NAME = N'mmartin'"), su);
    ASSERT_EQ(cleared.status, 200);
    EXPECT_TRUE(cleared.json["rows"][0][0].IsNull()); // a reset password is changed at the next sign-in
    // An unknown user and a missing new password give 400; no token at all gives 401.
    EXPECT_EQ(svc.Post("/password/reset", R"({"username":"ghost","newPassword":"x"})", su).status, 400);
    EXPECT_EQ(svc.Post("/password/reset", R"({"username":"mmartin"})", su).status, 400);
    EXPECT_EQ(svc.Post("/password/reset", R"({"username":"mmartin","newPassword":"x"})", "").status, 401);
}

TEST(ServiceTenant, NameTownAndLatestVersion)
{
    // Both values given on the command line must come back unchanged from the versions endpoint.
    ServiceProcess svc({"--latest-version", "24.4.3.0", "--setup-url", "https://example.org/KavoroCloudSetup.exe"});
    std::string t = svc.Login("jdupont", "Dupont-2024");
    Reply tenant = svc.Get("/v1/tenant", t);
    ASSERT_EQ(tenant.status, 200);
    // The name and city of the DEMO customer as the service creates it.
    EXPECT_STREQ(tenant.json["name"].GetString(), "Fiduciaire Démo SA");
    EXPECT_STREQ(tenant.json["city"].GetString(), "Lausanne");
    Reply latest = svc.Get("/v1/tenant/applications/kavoro.desktop/versions/latest", t);
    ASSERT_EQ(latest.status, 200);
    EXPECT_STREQ(latest.json["version"].GetString(), "24.4.3.0");
    EXPECT_STREQ(latest.json["setupDownloadUrl"].GetString(), "https://example.org/KavoroCloudSetup.exe");
    // Only its presence is checked; the command line above does not set it.
    EXPECT_TRUE(latest.json.HasMember("windowsStoreUrl"));
}

TEST(ServiceProcessLife, StopsCleanlyOnSigtermAndKeepsItsData)
{
    std::string dir;
    {
        ServiceProcess svc;
        // A first start on a fresh folder reports creating the demo customer.
        EXPECT_NE(svc.StartOutput().find("demo customer DEMO created"), std::string::npos) << svc.StartOutput();
        std::string t = svc.Login("jdupont", "Dupont-2024");
        std::string insert = R"([{"commandText":"INSERT INTO T_WORK_TYPES (NR, DESIGNATION) VALUES (@NR, N'Isolation') ",)"
                             R"("commandType":0,"parameters":[{"name":"@NR","type":25,"value":"{0F0E0D0C-0B0A-0908-0706-050403020100}","direction":1,"size":16,"precision":255}]}])";
        ASSERT_EQ(svc.Post("/v1/sql/executecommands", insert, t).status, 200);
        // SIGTERM must end the service with exit status 0 after the insert, so the row can be
        // found again by the next service.
        EXPECT_EQ(svc.Stop(), 0);
        // A second service on the same folder finds the row and the accounts.
        std::string data = svc.DataDir() + "/data";
        // The second service is pointed at the first one's data folder; its start must report
        // nothing created, and the earlier account and row must still be there.
        ServiceProcess again({"--data", data});
        EXPECT_EQ(again.StartOutput().find("created"), std::string::npos) << again.StartOutput();
        std::string t2 = again.Login("jdupont", "Dupont-2024");
        Reply r = again.Post("/v1/sql/openquery", kvtest::OpenQueryBody(kCountWorkTypes), t2);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.json["rows"][0][0].GetInt(), 1);
        // SIGINT must end the service with status 0 as well.
        EXPECT_EQ(again.Stop(SIGINT), 0);
    }
}

/*
 * Keeps the service's own registry of tenants and accounts in a separate SQLite file, and issues
 * and checks signed tokens. Passwords are stored as PBKDF2-SHA256 hashes with a random salt and
 * their iteration count. Login checks the tenant, the account, the password and then the lock and
 * super-user flags, before IssueToken signs an HS256 JWT with the key kept in SVC_SETTINGS. Verify
 * accepts only tokens with a valid signature and a future exp. One shared connection is used
 * throughout, and mutex_ keeps each statement's binding, stepping and reading together.
 */
#include "Identity.h"

#include "Database.h"
#include "Values.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>

namespace kvs {

namespace {

// Applies to new and reset passwords only. Each account stores its own count, which CheckPassword
// uses.
constexpr int kIterations = 100000;

std::string RandomBytes(size_t n)
{
    std::string s(n, '\0');
    // Failing to get random bytes throws instead of returning weak salt or key material.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("no random bytes");
    return s;
}

std::string Pbkdf2(const std::string& password, const std::string& salt, int iterations)
{
    // The derived key is 32 bytes of PBKDF2 with HMAC-SHA-256.
    std::string out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                          EVP_sha256(), 32, reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

std::string Hmac(const std::string& key, const std::string& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), md, &len);
    // The length comes from HMAC itself: 32 bytes for SHA-256.
    return std::string(reinterpret_cast<char*>(md), len);
}

int64_t NowSeconds()
{
    using namespace std::chrono;
    // Seconds since the Unix epoch, the unit of the JWT "iat" and "exp" claims.
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Prepares in its constructor and throws through ThrowSqlite on failure. The binders return *this
// so calls can be chained.
struct Stmt {
    sqlite3_stmt* st = nullptr;
    Stmt(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            ThrowSqlite(db, sqlite3_extended_errcode(db));
    }
    ~Stmt() { sqlite3_finalize(st); }
    Stmt& Text(int i, const std::string& s)
    {
        sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& Blob(int i, const std::string& s)
    {
        sqlite3_bind_blob(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& Int(int i, int64_t v)
    {
        sqlite3_bind_int64(st, i, v);
        return *this;
    }
    bool Row(sqlite3* db)
    {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            ThrowSqlite(db, sqlite3_extended_errcode(db));
        return false;
    }
    std::string Col(int c)
    {
        // Reads any column as raw bytes. A NULL value gives an empty string.
        const void* p = sqlite3_column_blob(st, c);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, c)))
                 : std::string();
    }
};

} // namespace

Identity::Identity(const std::string& path, int64_t tokenLifetimeSeconds) : lifetime_(tokenLifetimeSeconds)
{
    // FULLMUTEX lets SQLite serialize this one connection across every thread that uses Identity.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close_v2(db_);
        throw std::runtime_error("cannot open " + path + ": " + msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 30000);
    ExecSql(db_, "PRAGMA journal_mode=WAL;"
                 "CREATE TABLE IF NOT EXISTS SVC_SETTINGS (NAME TEXT PRIMARY KEY, VALUE BLOB);"
                 "CREATE TABLE IF NOT EXISTS SVC_TENANTS (CODE TEXT PRIMARY KEY, NAME TEXT, CITY TEXT,"
                 " ACTIVE INTEGER NOT NULL DEFAULT 1, MAINTENANCE INTEGER NOT NULL DEFAULT 0);"
                 "CREATE TABLE IF NOT EXISTS SVC_ACCOUNTS (CUSTOMER_CODE TEXT NOT NULL REFERENCES SVC_TENANTS(CODE),"
                 " LOGIN_NAME TEXT NOT NULL COLLATE NOCASE, SALT BLOB NOT NULL, HASH BLOB NOT NULL,"
                 " ITERATIONS INTEGER NOT NULL, SUPER_USER INTEGER NOT NULL DEFAULT 0,"
                 " LOCKED INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (CUSTOMER_CODE, LOGIN_NAME));");
    Stmt get(db_, "SELECT VALUE FROM SVC_SETTINGS WHERE NAME = 'TOKEN_KEY'");
    // The key persists across restarts, so tokens already issued stay valid.
    if (get.Row(db_))
        key_ = get.Col(0);
    // A missing key, or one shorter than 32 bytes, is replaced and stored. Tokens signed with a
    // key that was replaced then fail Verify.
    if (key_.size() < 32) {
        key_ = RandomBytes(32);
        Stmt put(db_, "INSERT OR REPLACE INTO SVC_SETTINGS (NAME, VALUE) VALUES ('TOKEN_KEY', ?1)");
        put.Blob(1, key_).Row(db_);
    }
}

Identity::~Identity() { sqlite3_close_v2(db_); }

bool Identity::ValidCustomerCode(const std::string& code)
{
    // For example, "ACME-01" passes, while "" and "a b" fail, as does any code over 40 characters.
    if (code.empty() || code.size() > 40)
        return false;
    for (char c : code)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return false;
    return true;
}

bool Identity::AddTenant(const TenantInfo& t)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Stmt s(db_, "INSERT OR IGNORE INTO SVC_TENANTS (CODE, NAME, CITY, ACTIVE, MAINTENANCE) VALUES (?1, ?2, ?3, ?4, ?5)");
    // The code is stored upper-cased. INSERT OR IGNORE leaves an existing tenant as it is and
    // returns false.
    s.Text(1, Upper(t.code)).Text(2, t.name).Text(3, t.city).Int(4, t.active).Int(5, t.maintenance).Row(db_);
    return sqlite3_changes(db_) > 0;
}

std::optional<TenantInfo> Identity::Tenant(const std::string& code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Stmt s(db_, "SELECT CODE, NAME, CITY, ACTIVE, MAINTENANCE FROM SVC_TENANTS WHERE CODE = ?1");
    // Upper-cased to match the stored form, so "acme" finds ACME.
    s.Text(1, Upper(code));
    if (!s.Row(db_))
        return std::nullopt;
    TenantInfo t;
    t.code = s.Col(0);
    t.name = s.Col(1);
    t.city = s.Col(2);
    t.active = sqlite3_column_int(s.st, 3) != 0;
    t.maintenance = sqlite3_column_int(s.st, 4) != 0;
    return t;
}

void Identity::SetPassword(const std::string& customer, const std::string& login, const std::string& password,
                           std::optional<bool> superUser)
{
    // Hashed before taking mutex_, so the slow derivation does not block other lookups. Each call
    // draws a new salt.
    std::string salt = RandomBytes(16);
    std::string hash = Pbkdf2(password, salt, kIterations);
    std::lock_guard<std::mutex> lock(mutex_);
    Stmt s(db_, "INSERT INTO SVC_ACCOUNTS (CUSTOMER_CODE, LOGIN_NAME, SALT, HASH, ITERATIONS, SUPER_USER)"
                " VALUES (?1, ?2, ?3, ?4, ?5, IFNULL(?6, 0))"
                " ON CONFLICT (CUSTOMER_CODE, LOGIN_NAME) DO UPDATE SET SALT = excluded.SALT, HASH = excluded.HASH,"
                " ITERATIONS = excluded.ITERATIONS, SUPER_USER = IFNULL(?6, SUPER_USER)");
    s.Text(1, Upper(customer)).Text(2, login).Blob(3, salt).Blob(4, hash).Int(5, kIterations);
    // When superUser is not given, ?6 stays unbound and so is NULL: a new account gets 0 and an
    // existing one keeps its flag.
    if (superUser)
        s.Int(6, *superUser);
    s.Row(db_);
}

bool Identity::AccountExists(const std::string& customer, const std::string& login)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Stmt s(db_, "SELECT 1 FROM SVC_ACCOUNTS WHERE CUSTOMER_CODE = ?1 AND LOGIN_NAME = ?2");
    s.Text(1, Upper(customer)).Text(2, login);
    return s.Row(db_);
}

bool Identity::CheckPassword(const std::string& customer, const std::string& login, const std::string& password)
{
    std::string salt, hash;
    int iterations = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The row is read under the lock; the hash is computed after it is released.
        Stmt s(db_, "SELECT SALT, HASH, ITERATIONS FROM SVC_ACCOUNTS WHERE CUSTOMER_CODE = ?1 AND LOGIN_NAME = ?2");
        s.Text(1, Upper(customer)).Text(2, login);
        if (!s.Row(db_))
            return false;
        salt = s.Col(0);
        hash = s.Col(1);
        iterations = sqlite3_column_int(s.st, 2);
    }
    std::string given = Pbkdf2(password, salt, iterations);
    // CRYPTO_memcmp takes the same time whatever bytes differ.
    return given.size() == hash.size() && CRYPTO_memcmp(given.data(), hash.data(), hash.size()) == 0;
}

LoginResult Identity::Login(const std::string& username, const std::string& password, std::string& token)
{
    // The split is at the last '@', so "a@b@ACME" gives login "a@b" and customer "ACME".
    size_t at = username.rfind('@');
    if (at == std::string::npos)
        return LoginResult::BadCustomer;
    std::string login = username.substr(0, at);
    std::string customer = username.substr(at + 1);
    if (!ValidCustomerCode(customer))
        return LoginResult::BadCustomer;
    auto tenant = Tenant(customer);
    if (!tenant || !tenant->active)
        return LoginResult::BadCustomer;
    if (tenant->maintenance)
        return LoginResult::Maintenance;
    // For example, "SU\jdoe@ACME" asks for super-user rights as jdoe; the prefix is matched
    // without regard to case and then removed.
    bool su = login.size() >= 3 && IEquals(login.substr(0, 3), "SU\\");
    if (su)
        login.erase(0, 3);
    if (login.empty())
        return LoginResult::UnknownUser;
    bool superAccount = false, locked = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Stmt s(db_, "SELECT SUPER_USER, LOCKED, LOGIN_NAME FROM SVC_ACCOUNTS WHERE CUSTOMER_CODE = ?1 AND LOGIN_NAME = ?2");
        s.Text(1, tenant->code).Text(2, login);
        if (!s.Row(db_))
            return LoginResult::UnknownUser;
        superAccount = sqlite3_column_int(s.st, 0) != 0;
        locked = sqlite3_column_int(s.st, 1) != 0;
        // LOGIN_NAME is NOCASE, so "JDoe" finds "jdoe". The token then names the stored spelling.
        login = s.Col(2); // the stored spelling
    }
    if (!CheckPassword(tenant->code, login, password))
        return LoginResult::BadPassword;
    // Checked only after the password, so Denied goes only to callers who know the password.
    if (locked || (su && !superAccount))
        return LoginResult::Denied;
    token = IssueToken({tenant->code, login, su, NowSeconds() + lifetime_});
    return LoginResult::Ok;
}

std::string Identity::IssueToken(const TokenClaims& c)
{
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    w.Key("sub");
    w.String(c.user.c_str());
    w.Key("tenant");
    w.String(c.tenant.c_str());
    w.Key("su");
    w.Bool(c.superUser);
    w.Key("iat");
    w.Int64(NowSeconds());
    w.Key("exp");
    w.Int64(c.exp);
    w.Key("jti");
    // Nine random bytes give a 12-character base64url id.
    w.String(Base64UrlEncode(RandomBytes(9)).c_str());
    w.EndObject();
    // The header is fixed text. The signature covers header and payload exactly as encoded.
    std::string signingInput = Base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})") + "." +
                               Base64UrlEncode(std::string(buf.GetString(), buf.GetSize()));
    return signingInput + "." + Base64UrlEncode(Hmac(key_, signingInput));
}

std::optional<TokenClaims> Identity::Verify(const std::string& token)
{
    size_t d1 = token.find('.');
    size_t d2 = d1 == std::string::npos ? d1 : token.find('.', d1 + 1);
    // Exactly two dots are required: "a.b.c" passes, while "a.b" and "a.b.c.d" are rejected.
    if (d2 == std::string::npos || token.find('.', d2 + 1) != std::string::npos)
        return std::nullopt;
    auto header = Base64UrlDecode(token.substr(0, d1));
    auto sig = Base64UrlDecode(token.substr(d2 + 1));
    auto payload = Base64UrlDecode(token.substr(d1 + 1, d2 - d1 - 1));
    if (!header || !sig || !payload)
        return std::nullopt;
    // The signature is checked before any JSON is parsed.
    std::string expected = Hmac(key_, token.substr(0, d2));
    if (sig->size() != expected.size() || CRYPTO_memcmp(sig->data(), expected.data(), expected.size()) != 0)
        return std::nullopt;
    rapidjson::Document h;
    h.Parse(header->c_str(), header->size());
    // The header must name HS256; any other alg is rejected even with a matching signature.
    if (h.HasParseError() || !h.IsObject() || !h.HasMember("alg") || !h["alg"].IsString() ||
        std::string(h["alg"].GetString()) != "HS256")
        return std::nullopt;
    rapidjson::Document p;
    p.Parse(payload->c_str(), payload->size());
    if (p.HasParseError() || !p.IsObject())
        return std::nullopt;
    auto str = [&](const char* k) -> std::optional<std::string> {
        auto it = p.FindMember(k);
        if (it == p.MemberEnd() || !it->value.IsString())
            return std::nullopt;
        return std::string(it->value.GetString(), it->value.GetStringLength());
    };
    auto sub = str("sub"), tenant = str("tenant");
    auto exp = p.FindMember("exp");
    if (!sub || !tenant || exp == p.MemberEnd() || !exp->value.IsInt64())
        return std::nullopt;
    TokenClaims c;
    c.user = *sub;
    c.tenant = *tenant;
    c.exp = exp->value.GetInt64();
    auto su = p.FindMember("su");
    // A missing or non-boolean "su" means no super-user rights.
    c.superUser = su != p.MemberEnd() && su->value.IsBool() && su->value.GetBool();
    // A token whose exp equals the current second is already rejected.
    if (c.exp <= NowSeconds())
        return std::nullopt;
    return c;
}

} // namespace kvs

// The identity side of the service: tenants, their accounts with salted password hashes,
// and the signed access tokens. Kept in DIR/identity.db, apart from the tenants' data.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace kvs {

struct TokenClaims {
    std::string tenant;   // customer code, upper case
    std::string user;     // login name without the super-user prefix
    bool superUser = false; // signed in with "SU\"
    int64_t exp = 0;
};

struct TenantInfo {
    std::string code, name, city;
    bool active = true;
    bool maintenance = false;
};

enum class LoginResult { Ok, BadCustomer = 1, UnknownUser = 2, BadPassword = 3, Denied = 4, Maintenance = 99 };

class Identity {
public:
    Identity(const std::string& path, int64_t tokenLifetimeSeconds);
    ~Identity();

    static bool ValidCustomerCode(const std::string& code);

    bool AddTenant(const TenantInfo& t); // false when it exists already
    std::optional<TenantInfo> Tenant(const std::string& code);
    // Creates or replaces the account's password.
    void SetPassword(const std::string& customer, const std::string& login, const std::string& password,
                     std::optional<bool> superUser = std::nullopt);
    bool AccountExists(const std::string& customer, const std::string& login);
    bool CheckPassword(const std::string& customer, const std::string& login, const std::string& password);

    // The password grant: "user@customer" with an optional "SU\" prefix on the user.
    LoginResult Login(const std::string& username, const std::string& password, std::string& token);

    std::string IssueToken(const TokenClaims& c);
    // The claims of a token that is well formed, signed by this service and not expired.
    std::optional<TokenClaims> Verify(const std::string& token);

    int64_t TokenLifetime() const { return lifetime_; }

private:
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::string key_;
    int64_t lifetime_;
};

} // namespace kvs

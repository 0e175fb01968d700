// The HTTP service: the identity endpoints, the REST SQL interface and the tenant requests.
#pragma once

#include "Database.h"
#include "Identity.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
class Request;
class Response;
} // namespace httplib

namespace kvs {

struct ServiceOptions {
    std::string dataDir;
    std::string host = "127.0.0.1";
    int port = 0;
    std::string certFile, keyFile; // HTTPS when both are given
    int64_t tokenLifetime = 3600;  // seconds
    std::vector<std::string> demoCustomers{"DEMO"};
    std::string latestVersion;     // answer of the latest-version request ("" : none)
    std::string setupDownloadUrl;
};

// Parses the command line; throws std::invalid_argument with a message on a bad one.
ServiceOptions ParseCommandLine(int argc, char** argv);

class Service {
public:
    explicit Service(ServiceOptions options);
    ~Service();

    // Opens the data folder, makes the demo tenants, binds the socket; returns the port.
    int Bind();
    void Run();  // serves until Stop
    void Stop(); // safe from any thread

    Identity& Ident() { return *identity_; }
    TenantDatabase* Tenant(const std::string& code); // nullptr for an unknown customer code

    // Lines printed at start: demo customer codes and users.
    const std::vector<std::string>& StartNotes() const { return notes_; }

private:
    void Routes();
    void MakeDemoTenant(const std::string& code);

    ServiceOptions opt_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<Identity> identity_;
    std::mutex tenantsMutex_;
    std::map<std::string, std::unique_ptr<TenantDatabase>> tenants_;
    std::vector<std::string> notes_;
};

} // namespace kvs

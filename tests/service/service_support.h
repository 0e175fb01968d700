// Starts kavoro-service on a free loopback port in a fresh folder, and talks to it.
#pragma once

#include <rapidjson/document.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace httplib {
class Client;
}

namespace kvtest {

struct Reply {
    int status = 0;
    std::string body;
    std::string wwwAuthenticate;
    rapidjson::Document json; // parsed body (kNullType when it is not JSON)
};

class ServiceProcess {
public:
    // extraArgs are added to "--data <temp> --listen 127.0.0.1:0".
    explicit ServiceProcess(std::vector<std::string> extraArgs = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    int Port() const { return port_; }
    const std::string& DataDir() const { return dir_; }
    const std::string& StartOutput() const { return output_; }

    // A new HTTP client on the service (one per thread).
    std::unique_ptr<httplib::Client> NewClient() const;

    // The password grant; returns the whole answer.
    Reply Token(const std::string& username, const std::string& password) const;
    // The token of a successful sign-in (fails the test otherwise).
    std::string Login(const std::string& user, const std::string& password, const std::string& customer = "DEMO") const;

    Reply Post(const std::string& path, const std::string& body, const std::string& token) const;
    Reply Get(const std::string& path, const std::string& token) const;

    // Stops the service with the signal (SIGTERM by default); returns its exit status
    // (-1 when it had to be killed).
    int Stop(int signal = SIGTERM);

private:
    std::string dir_;
    int pid_ = -1;
    int port_ = 0;
    std::string output_;
};

Reply Send(httplib::Client& c, const std::string& method, const std::string& path, const std::string& body,
           const std::string& token, const std::string& contentType = "application/json");

// JSON text of a value written with RapidJSON (keys in the order given).
std::string OpenQueryBody(const std::string& sql, const std::string& paramsJson = "[]");

} // namespace kvtest

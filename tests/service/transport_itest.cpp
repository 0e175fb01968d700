// How kavoro-service listens: HTTPS with a certificate, plain HTTP on loopback only.
#include "service_support.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

using kvtest::ServiceProcess;

// Creates a one-day, self-signed EC certificate in a temporary folder and starts the service with
// it. A token request over TLS must then succeed. Certificate verification is turned off because
// the certificate is self-signed.
TEST(ServiceTransport, ServesHttpsWithTheGivenCertificate)
{
    char tmpl[] = "/tmp/kavoro-cert-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
                      "-keyout " + dir + "/key.pem -out " + dir + "/cert.pem > /dev/null 2>&1";
    // The test depends on the openssl command being on the PATH. The output is discarded, so only
    // the exit status shows whether the command failed.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    {
        ServiceProcess svc({"--cert", dir + "/cert.pem", "--key", dir + "/key.pem"});
        httplib::SSLClient tls("127.0.0.1", svc.Port());
        tls.enable_server_certificate_verification(false);
        auto r = tls.Post("/connect/token", "grant_type=password&username=jdupont%40DEMO&password=Dupont-2024",
                          "application/x-www-form-urlencoded");
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200) << r->body;
        // Plain HTTP gets no answer from a TLS port.
        httplib::Client plain("127.0.0.1", svc.Port());
        plain.set_read_timeout(5, 0);
        auto p = plain.Get("/v1/tenant");
        // A plain client either gets no response within the 5-second read timeout or gets one that
        // is not 200.
        EXPECT_TRUE(!p || p->status != 200);
    }
    // The folder is removed only after the block has ended, when svc no longer exists.
    std::filesystem::remove_all(dir);
}

// Every command line must make the binary exit normally with status 2. Afterwards
// /tmp/kavoro-never must not exist, so no rejected line may create its data folder.
TEST(ServiceTransport, RefusesPlainHttpOutsideLoopbackAndBadCommandLines)
{
    const char* bin = std::getenv("KAVORO_SERVICE_BIN");
    ASSERT_NE(bin, nullptr);
    const char* lines[] = {
        "--data /tmp/kavoro-never --listen 0.0.0.0:0",         // plain HTTP beyond loopback
        "--listen 127.0.0.1:0",                                 // no data folder
        "--data /tmp/kavoro-never --listen 127.0.0.1:99999",    // no such port
        "--data /tmp/kavoro-never --token-lifetime 0",
        "--data /tmp/kavoro-never --cert only-cert.pem",
        "--data /tmp/kavoro-never --demo ../x",
        "--data /tmp/kavoro-never --bogus",
    };
    for (const char* args : lines) {
        std::string cmd = std::string(bin) + " " + args + " > /dev/null 2>&1";
        int status = std::system(cmd.c_str());
        // WIFEXITED is false when the process ended by a signal, and then WEXITSTATUS would be
        // meaningless.
        ASSERT_TRUE(WIFEXITED(status)) << args;
        EXPECT_EQ(WEXITSTATUS(status), 2) << args;
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/kavoro-never"));
}

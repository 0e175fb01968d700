// kavoro-service --data DIR [--listen 127.0.0.1:PORT] [--cert FILE --key FILE]
//                [--token-lifetime SECONDS] [--demo CODE]... [--latest-version TEXT] [--setup-url URL]
#include "Service.h"

#include <csignal>
#include <malloc.h>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv)
{
    kvs::ServiceOptions options;
    try {
        options = kvs::ParseCommandLine(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "kavoro-service: " << e.what() << "\n"
                  << "usage: kavoro-service --data DIR [--listen 127.0.0.1:PORT] [--cert FILE --key FILE]"
                     " [--token-lifetime SECONDS] [--demo CODE]... [--latest-version TEXT] [--setup-url URL]\n";
        return 2;
    }
    // Answers of a few hundred kilobytes are made and freed all the time: keep such blocks
    // in the heap rather than mapping and unmapping pages for each one.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);

    // SIGTERM and SIGINT are taken by one thread that stops the server; every other thread
    // (started after this point) inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    kvs::Service service(options);
    int port;
    try {
        port = service.Bind();
    } catch (const std::exception& e) {
        std::cerr << "kavoro-service: " << e.what() << "\n";
        return 1;
    }
    std::thread waiter([&service, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        service.Stop();
    });
    for (const std::string& note : service.StartNotes())
        std::cout << note << "\n";
    std::cout << "listening on " << options.host << ":" << port << std::endl;
    service.Run();
    // Run ended: by a signal, or by a failure of the listening socket.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::cout << "stopped" << std::endl;
    return 0;
}

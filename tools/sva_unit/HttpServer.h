#pragma once

#include "NetUtil.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>

namespace sva::unit
{

class EventLog;
class UnitPages;

/** A small HTTP/1.1 server: one thread accepts, one thread per connection reads one request (bounded in
    size and time), answers it and closes the connection. Bad input gets an error status, never stops
    the server. */
class HttpServer
{
public:
    static constexpr size_t maxRequestBytes = 8192;
    static constexpr std::chrono::milliseconds requestTimeout { 2000 };
    static constexpr std::chrono::milliseconds sendTimeout { 2000 };
    static constexpr size_t maxConnections = 64;

    HttpServer(UnitPages& pages, EventLog& log);
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /** Binds and listens; port 0 picks a free port (see port()). */
    bool open(const in_addr& address, uint16_t port, std::string& error);
    uint16_t port() const;

    void start();
    /** Asks the threads to end without waiting, so that several parts can wind down at once. */
    void requestStop() { stopping = true; }
    /** Stops accepting and waits for the open connections, which notice the stop within ~100 ms. */
    void stop();

private:
    struct Connection
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void acceptLoop();
    void reapFinished(bool all);
    void serve(int fd, in_addr peer);
    /** Reads the request head; returns the head, or sets an error status (0 when the client just left). */
    bool readHead(int fd, std::string& head, int& errorStatus, std::string& errorText);
    bool sendAll(int fd, const std::string& data);
    void finish(int fd);
    void rejectBusy(int fd, const in_addr& peer);

    UnitPages& pages;
    EventLog& log;
    SocketHandle listener;
    std::thread acceptThread;
    std::atomic<bool> stopping { false };
    std::list<Connection> connections; // touched only by the accept thread, and by stop() after joining it
};

} // namespace sva::unit

// A stand-in for a slow link: a TCP relay on 127.0.0.1 that forwards every
// connection to a server, holds every chunk of data for a fixed time in each
// direction, and counts the requests its clients send.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class Relevo {
public:
    // Listens on a free port of 127.0.0.1 at once; every connection accepted
    // there is forwarded to `host`:`puerto`, each chunk `retardoMs` later
    // than it arrived, in each direction. Throws std::runtime_error when it
    // cannot listen.
    Relevo(std::string host, int puerto, int retardoMs);
    ~Relevo();  // closes the listener and every forwarded connection
    Relevo(const Relevo&) = delete;
    Relevo& operator=(const Relevo&) = delete;

    int puerto() const { return puertoPropio_; }
    // "127.0.0.1/PORT", for a database name "127.0.0.1/PORT:/path".
    std::string servidor() const;
    // Requests sent by clients so far: a burst of client data that follows
    // an answer of the server (or opens the connection) is one request, so
    // calls the client sends ahead without waiting travel with the next one.
    uint64_t peticiones() const { return peticiones_; }

private:
    struct Tramo;
    void aceptar();

    std::string host_;
    int puertoDestino_;
    int retardoMs_;
    int escucha_ = -1;
    int puertoPropio_ = 0;
    std::atomic<bool> cerrando_{false};
    std::atomic<uint64_t> peticiones_{0};
    std::thread aceptador_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Tramo>> tramos_;
};

}  // namespace bench

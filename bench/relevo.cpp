#include "bench/relevo.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace bench {

namespace {

using Reloj = std::chrono::steady_clock;

// Resolves IPv4 addresses only and tries just the first result. It returns -1 when the lookup or
// the connect fails, and closes the socket it made.
int conectar(const std::string& host, int puerto) {
    addrinfo pista{}, *lista = nullptr;
    pista.ai_family = AF_INET;
    pista.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), std::to_string(puerto).c_str(), &pista, &lista) != 0 || !lista) return -1;
    int s = socket(lista->ai_family, lista->ai_socktype, 0);
    if (s >= 0 && connect(s, lista->ai_addr, lista->ai_addrlen) != 0) {
        close(s);
        s = -1;
    }
    freeaddrinfo(lista);
    return s;
}

// Nagle's algorithm could hold back small protocol packets and add a delay of its own to the one
// being measured.
void sinRetrasoDeNagle(int s) {
    int uno = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
}

bool escribirTodo(int s, const char* datos, size_t n) {
    while (n > 0) {
        // send may write less than it was asked to, hence the loop. MSG_NOSIGNAL makes a peer that
        // has closed give an error here instead of a SIGPIPE.
        ssize_t k = send(s, datos, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        datos += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

}  // namespace

// One forwarded connection. Each direction has a reader, which stamps every
// chunk with the time it is due, and a writer, which sends it then: the
// delay is a latency, not a limit on throughput.
struct Relevo::Tramo {
    // Indexes sentidos_ by the end the data comes from: Cliente is the client-to-server direction.
    enum Lado { Cliente, Servidor };

    // One direction's state. The reader pushes (due time, bytes) pairs onto cola under mutex and
    // signals hay. fin marks that the reader has ended or the Tramo is being destroyed.
    struct Sentido {
        int desde = -1, hacia = -1;
        std::mutex mutex;
        std::condition_variable hay;
        std::deque<std::pair<Reloj::time_point, std::string>> cola;
        bool fin = false;
        std::thread lector, escritor;
    };

    Tramo(int cliente, int servidor, int retardoMs, std::atomic<uint64_t>& peticiones)
        : cliente_(cliente), servidor_(servidor), retardo_(retardoMs), peticiones_(peticiones) {
        sentidos_[Cliente].desde = cliente;
        sentidos_[Cliente].hacia = servidor;
        sentidos_[Servidor].desde = servidor;
        sentidos_[Servidor].hacia = cliente;
        for (Lado l : {Cliente, Servidor}) {
            sentidos_[l].lector = std::thread([this, l] { leer(l); });
            sentidos_[l].escritor = std::thread([this, l] { escribir(l); });
        }
    }

    ~Tramo() {
        // Shutting both sockets makes blocked recv calls return, so the readers exit. Writers
        // waiting on an empty queue are woken by fin, and sends on the shut sockets fail, so
        // writers with data still queued stop too.
        shutdown(cliente_, SHUT_RDWR);
        shutdown(servidor_, SHUT_RDWR);
        for (Sentido& s : sentidos_) {
            {
                std::lock_guard<std::mutex> g(s.mutex);
                s.fin = true;
            }
            s.hay.notify_all();
        }
        for (Sentido& s : sentidos_) {
            s.lector.join();
            s.escritor.join();
        }
        // The descriptors are closed only after every thread has joined, so no thread can use a
        // descriptor number that has since been reused.
        close(cliente_);
        close(servidor_);
    }

    void leer(Lado lado) {
        Sentido& s = sentidos_[lado];
        char buffer[65536];
        for (;;) {
            // Each recv result becomes one chunk with one due time, at most 64 KiB.
            ssize_t n = recv(s.desde, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // A client burst after the server has spoken is a new request.
            if (lado == Cliente) {
                // exchange returns the previous side, so only the first client chunk after server
                // data counts. ultimo_ starts as Servidor, so a connection's first chunk counts as
                // well: client, client, server, client counts 2.
                if (ultimo_.exchange(Cliente) != Cliente) ++peticiones_;
            } else {
                ultimo_ = Servidor;
            }
            // Without a delay the chunk goes on at once, so that the relay
            // costs as little as it can.
            if (retardo_.count() == 0) {
                if (!escribirTodo(s.hacia, buffer, static_cast<size_t>(n))) break;
                continue;
            }
            {
                std::lock_guard<std::mutex> g(s.mutex);
                // The delay is constant, so due times are queued in increasing order and the
                // writer only needs to sleep on the front entry.
                s.cola.emplace_back(Reloj::now() + retardo_, std::string(buffer, static_cast<size_t>(n)));
            }
            s.hay.notify_one();
        }
        // With no delay no writer sends anything, so the reader passes the end of stream on
        // itself. Otherwise the writer does it once the queue is drained.
        if (retardo_.count() == 0) shutdown(s.hacia, SHUT_WR);
        {
            std::lock_guard<std::mutex> g(s.mutex);
            s.fin = true;
        }
        s.hay.notify_one();
    }

    void escribir(Lado lado) {
        Sentido& s = sentidos_[lado];
        std::unique_lock<std::mutex> g(s.mutex);
        for (;;) {
            // The predicate covers spurious wakeups and a notify that came before the wait.
            s.hay.wait(g, [&] { return s.fin || !s.cola.empty(); });
            if (s.cola.empty()) break;  // the other end closed and all was sent
            auto [cuando, datos] = std::move(s.cola.front());
            s.cola.pop_front();
            // The lock is released while sleeping and sending, so the reader keeps queueing chunks
            // that arrive in the meantime.
            g.unlock();
            std::this_thread::sleep_until(cuando);
            bool ok = escribirTodo(s.hacia, datos.data(), datos.size());
            g.lock();
            if (!ok) break;
        }
        g.unlock();
        // The half-close carries the end of stream to the other end once everything queued has
        // been sent.
        shutdown(s.hacia, SHUT_WR);
    }

    int cliente_, servidor_;
    std::chrono::milliseconds retardo_;
    std::atomic<uint64_t>& peticiones_;
    // Both readers of the connection share this value, hence the atomic.
    std::atomic<int> ultimo_{Servidor};
    Sentido sentidos_[2];
};

Relevo::Relevo(std::string host, int puerto, int retardoMs)
    : host_(std::move(host)), puertoDestino_(puerto), retardoMs_(retardoMs) {
    escucha_ = socket(AF_INET, SOCK_STREAM, 0);
    if (escucha_ < 0) throw std::runtime_error("El relevo no pudo crear su socket");
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel picks the port; getsockname reads it back into dir for puertoPropio_.
    dir.sin_port = 0;  // a free port
    socklen_t largo = sizeof dir;
    if (bind(escucha_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || listen(escucha_, 16) != 0 ||
        getsockname(escucha_, reinterpret_cast<sockaddr*>(&dir), &largo) != 0) {
        close(escucha_);
        throw std::runtime_error(std::string("El relevo no pudo escuchar: ") + std::strerror(errno));
    }
    puertoPropio_ = ntohs(dir.sin_port);
    aceptador_ = std::thread([this] { aceptar(); });
}

Relevo::~Relevo() {
    // The acceptor checks cerrando_ at least every 200 ms, which bounds how long the join waits.
    cerrando_ = true;
    shutdown(escucha_, SHUT_RDWR);
    aceptador_.join();
    close(escucha_);
    std::lock_guard<std::mutex> g(mutex_);
    // Destroying each Tramo joins its four threads while mutex_ is held.
    tramos_.clear();
}

std::string Relevo::servidor() const { return "127.0.0.1/" + std::to_string(puertoPropio_); }

void Relevo::aceptar() {
    while (!cerrando_) {
        pollfd p{escucha_, POLLIN, 0};
        // With a timeout, the loop looks at cerrando_ again even when no client ever connects.
        if (poll(&p, 1, 200) <= 0) continue;
        int cliente = accept(escucha_, nullptr, nullptr);
        if (cliente < 0) continue;
        int servidor = conectar(host_, puertoDestino_);
        // When the target is unreachable, the client's connection is closed at once and the client
        // sees it end.
        if (servidor < 0) {
            close(cliente);
            continue;
        }
        sinRetrasoDeNagle(cliente);
        sinRetrasoDeNagle(servidor);
        std::lock_guard<std::mutex> g(mutex_);
        // A Tramo stays in tramos_ until the relay is destroyed, even after its connection has
        // finished.
        tramos_.push_back(std::make_unique<Tramo>(cliente, servidor, retardoMs_, peticiones_));
    }
}

}  // namespace bench

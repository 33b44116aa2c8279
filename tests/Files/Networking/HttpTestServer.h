// A small HTTP/1.1 server on the loopback address for the transport's tests: one thread accepts,
// one thread serves each connection. Routes:
//   /hello       200, "X-Test: yes", "hello world" with its length
//   /echo        200, the request's method, Content-Type and body joined by "|"
//   /big         200, 300000 bytes without a length, ended by closing the connection
//   /hold        200, "held" once Release() was called (headers and one byte of the body first)
//   a path given to Add: 200 with the bytes added for it
//   a path given to AddRaw: the bytes added for it as they are (status line and headers included)
//   anything     404, "nope"
#pragma once

#include "Compat/Net/Net_Socket.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The acceptor thread starts one worker per connection, and each worker answers a single request
// and closes. Tests may call the public methods from their own thread while requests are running.
class HttpTestServer {
public:
    // Binding to port 0 lets the system choose a free port, which is then read back for Url. The
    // thread starts last, when the socket is listening and every member it uses has been
    // constructed.
    HttpTestServer()
    {
        m_listen = Net_CreateStream();
        Net_SetReuseAddress(m_listen, true);
        Net_Bind(m_listen, 0x7F000001, 0);
        Net_Listen(m_listen, 32);
        m_port = Net_LocalPort(m_listen);
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }
    // The order matters: Release frees workers waiting in /hold, which could otherwise never be
    // joined, and the acceptor has to end before m_workers is walked, because it is the one adding
    // to it. The listening socket is closed once no thread uses it.
    ~HttpTestServer()
    {
        Release();
        m_stop = true;
        m_acceptor.join();
        for (std::thread& t : m_workers) t.join();
        Net_Close(m_listen);
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Stays in force: a /hold request that comes later is answered without waiting.
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }
    void Add(const std::string& path, std::string bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.emplace_back(path, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) +
                                       "\r\nConnection: close\r\n\r\n" + bytes);
    }
    void AddRaw(const std::string& path, std::string answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.emplace_back(path, std::move(answer));
    }
    // Counts the /hold requests that have reached their wait, and never goes down. A test can poll
    // it to know that a request is in flight.
    int Held()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }

private:
    void AcceptLoop()
    {
        while (!m_stop) {
            uint8_t ready = 0;
            // The wait is bounded, so m_stop is noticed even when no client connects.
            if (Net_Wait(&m_listen, 1, &ready, 10, false) != 1) continue;
            const NetSocket c = Net_Accept(m_listen, nullptr, nullptr);
            if (c == kNetInvalidSocket) continue;
            m_workers.emplace_back([this, c] { Serve(c); });
        }
    }

    void Serve(NetSocket c)
    {
        std::string request;
        char chunk[4096];
        size_t headerEnd = std::string::npos;
        // A header may arrive in several reads, so the whole text is searched again after each
        // one. Without an end of header by 64 KiB, or when the peer stops first, the connection is
        // closed unanswered.
        while (headerEnd == std::string::npos && request.size() < 65536) {
            const int r = Net_Recv(c, chunk, sizeof chunk);
            if (r <= 0) break;
            request.append(chunk, size_t(r));
            headerEnd = request.find("\r\n\r\n");
        }
        if (headerEnd == std::string::npos) return (void)Net_Close(c);
        const std::string head = request.substr(0, headerEnd);
        // A request without the header gives an empty text, which atol turns into 0: no body to
        // wait for.
        const size_t length = size_t(std::atol(Header(head, "content-length").c_str()));
        while (request.size() < headerEnd + 4 + length) {
            const int r = Net_Recv(c, chunk, sizeof chunk);
            if (r <= 0) break;
            request.append(chunk, size_t(r));
        }
        const std::string body = request.substr(headerEnd + 4);
        const std::string method = head.substr(0, head.find(' '));
        // For "GET /hello HTTP/1.1" the first space is at 3, so the path starts at 4 and runs for
        // 6 characters up to the next space.
        const size_t pathStart = head.find(' ') + 1;
        const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
        std::string added;
        bool found = false;
        {
            // The answer is copied under the lock and sent after it, so a slow client doesn't
            // block Add or other workers. The scan goes on to the end, so the latest entry for a
            // path wins, and added paths come before the built-in routes.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& [p, bytes] : m_files)
                if (p == path) added = bytes, found = true;
        }
        if (found) {
            Send(c, added);
        } else if (path == "/hello") {
            Send(c, "HTTP/1.1 200 OK\r\nX-Test: yes\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhello world");
        } else if (path == "/echo") {
            const std::string answer = method + "|" + Header(head, "content-type") + "|" + body;
            Send(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
        } else if (path == "/big") {
            Send(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(300000, 'z'));
        } else if (path == "/hold") {
            // The length of 5 covers the ">" sent now and the "held" sent after the release.
            Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n>");
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_held;
            m_wake.wait(lock, [this] { return m_released; });
            // The last part is sent without the mutex, which the other held workers need in order
            // to wake.
            lock.unlock();
            Send(c, "held");
        } else {
            Send(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope");
        }
        Net_Close(c);
    }

    // Finds a header whatever its case, but name itself must be in lower case. The value is cut
    // from the original text and so keeps its case. The leading line break keeps the name from
    // matching inside another one. For the last header the search for a line end finds nothing,
    // and substr then takes the rest.
    static std::string Header(const std::string& head, const char* name)
    {
        std::string lower = head;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        const size_t at = lower.find(std::string("\r\n") + name + ":");
        if (at == std::string::npos) return "";
        size_t v = at + 3 + std::strlen(name);
        while (v < head.size() && head[v] == ' ') ++v;
        return head.substr(v, head.find("\r\n", v) - v);
    }

    // Repeats until all bytes are taken, since one call may send only part of them; gives up
    // quietly when the client has gone.
    static void Send(NetSocket c, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const int r = Net_Send(c, bytes.data() + sent, int(bytes.size() - sent));
            if (r <= 0) return;
            sent += size_t(r);
        }
    }

    NetSocket m_listen = kNetInvalidSocket;
    int m_port = 0;
    // Atomic because the acceptor reads it without holding m_mutex.
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
    // Guards m_released, m_held and m_files. m_workers needs no lock: only the acceptor touches it
    // until it has been joined.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    int m_held = 0;
    std::vector<std::pair<std::string, std::string>> m_files;
};

// A test server run as a child process: it prints one line "ready WORD..." when it listens
// (tests/servers/*.py, testca serve), and is stopped with SIGTERM (SIGKILL after a while)
// when the object goes.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testservers {

class ServerProcess {
public:
    // argv[0] is the program's path; waits for the ready line up to timeoutSeconds.
    explicit ServerProcess(const std::vector<std::string>& argv, int timeoutSeconds = 60) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0 && !getenv("TEST_SERVER_LOG")) {
                dup2(null, 2);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, timeoutSeconds * 1000) > 0) {
            char c[256];
            ssize_t n = read(out[0], c, sizeof c);
            if (n <= 0) {
                break;
            }
            line.append(c, static_cast<size_t>(n));
        }
        close(out[0]);
        std::istringstream words(line.substr(0, line.find('\n')));
        std::string word;
        if (words >> word && word == "ready") {
            while (words >> word) {
                words_.push_back(word);
            }
        }
    }
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool ready() const { return !words_.empty(); }
    // The words after "ready" (a port first).
    const std::vector<std::string>& words() const { return words_; }
    int port(size_t index = 0) const {
        return index < words_.size() ? std::atoi(words_[index].c_str()) : 0;
    }
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            usleep(50 * 1000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::vector<std::string> words_;
};

// The body of GET path from 127.0.0.1:port ("" on any failure); for the servers' counters.
inline std::string httpGet(int port, const std::string& path) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Connection: close\r\n\r\n";
        if (send(s, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) {
                answer.append(buffer, static_cast<size_t>(n));
            }
        }
    }
    if (s >= 0) {
        close(s);
    }
    const size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// A loopback port nobody listens on: one the system gave out and that was released again.
inline int closedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    if (s >= 0) {
        close(s);
    }
    return port;
}

} // namespace testservers

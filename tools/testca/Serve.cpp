// testca serve: a small HTTP/1.1 responder on 127.0.0.1 for the tests of the CA network:
// the PKI's OCSP responder and time-stamp server answering with our own engine, and its
// CRL files. One connection at a time, each closed after its answer; requests and answers
// are bounded. Every request line goes to standard error.
#include "TestPki.h"

#include "platform/SafeFile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace testca {

namespace {

constexpr size_t kMaxHeader = 16 * 1024;
constexpr size_t kMaxBody = 1024 * 1024;

struct Request {
    std::string method;
    std::string path;
    Bytes body;
};

// The defaults make an empty "not found" answer, which is why the handlers below just return
// Answer{} for a path they do not know.
struct Answer {
    int status = 404;
    std::string type = "text/plain";
    Bytes body;
};

// Reads one request, headers first and then as many body bytes as Content-Length states. False
// means a closed or timed-out connection, a malformed request line or a size over the limits; the
// caller then closes without sending an answer.
bool readRequest(int socket, Request& out) {
    std::string data;
    char buffer[4096];
    size_t headerEnd = std::string::npos;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0 || data.size() + static_cast<size_t>(n) > kMaxHeader + kMaxBody) {
            return false;
        }
        data.append(buffer, static_cast<size_t>(n));
        // The header limit applies only while the blank line is still missing, because data may
        // already hold part of the body.
        if (data.size() > kMaxHeader && data.find("\r\n\r\n") == std::string::npos) {
            return false;
        }
    }
    const std::string head = data.substr(0, headerEnd);
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t space = line.find(' ');
    const size_t second = line.find(' ', space + 1);
    // "GET /crl/a.crl HTTP/1.1" has its spaces at 3 and 14, giving the method "GET" and the path
    // "/crl/a.crl". With no space at all, space + 1 wraps to 0 and the second search is harmless.
    if (space == std::string::npos || second == std::string::npos) {
        return false;
    }
    out.method = line.substr(0, space);
    out.path = line.substr(space + 1, second - space - 1);
    size_t length = 0;
    // at stands on the line break before each header, hence the + 2. Without headers lineEnd is
    // npos and the loop does not run, so length stays 0 and the body is empty.
    for (size_t at = lineEnd; at != std::string::npos && at < head.size();) {
        size_t next = head.find("\r\n", at + 2);
        std::string header = head.substr(at + 2, next == std::string::npos ? std::string::npos
                                                                           : next - at - 2);
        if (strncasecmp(header.c_str(), "Content-Length:", 15) == 0) {
            length = std::strtoul(header.c_str() + 15, nullptr, 10);
        }
        at = next;
    }
    // Checked before the body is read, so an overlong request is dropped without waiting for its
    // bytes.
    if (length > kMaxBody) {
        return false;
    }
    // The reads above may have gone past the headers, so the body starts with what is already
    // there.
    std::string body = data.substr(headerEnd + 4);
    while (body.size() < length) {
        ssize_t n = recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        body.append(buffer, static_cast<size_t>(n));
    }
    // Bytes beyond Content-Length are dropped, as each connection serves one request.
    out.body.assign(body.begin(), body.begin() + static_cast<long>(length));
    return true;
}

void sendAnswer(int socket, const Answer& answer) {
    const char* reason = answer.status == 200 ? "OK" : answer.status == 404 ? "Not Found" : "Error";
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason +
                       "\r\nContent-Type: " + answer.type +
                       "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    std::string whole = head + std::string(answer.body.begin(), answer.body.end());
    size_t sent = 0;
    while (sent < whole.size()) {
        // send may take only part of the data, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a client that has hung up into an error return instead of a SIGPIPE
        // that would end the process.
        ssize_t n = send(socket, whole.data() + sent, whole.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

// A CRL file name of the folder: letters, digits, '.', '-', '_', ending in ".crl".
bool crlName(const std::string& name) {
    // The length test has to come first, because size() - 4 would wrap around for a shorter name.
    // Since '/' is not among the allowed characters, a name such as "../a.crl" is refused and the
    // path stays in the folder.
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".crl") != 0 || name[0] == '.') {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

class Responder {
public:
    // Opens the keys once, at the start, for the two CAs and the entities that sign answers. It
    // throws when the folder cannot be read, and settings must be those the folder was made with.
    Responder(Environment& env, const std::string& folder, const PkiSettings& settings)
        : env_(env), folder_(folder), settings_(settings),
          entities_(readPki(env, folder, {"root-ca", "intermediate-ca", "ocsp", "tsp", "dvcs"},
                            settings)) {}

    Answer answer(const Request& request) {
        ++served_;
        Answer a;
        try {
            if (request.method == "GET" && request.path == "/requests") {
                // Takes back the count made above, so asking does not change the number: after
                // three other requests, two calls of /requests both give 3. Requests that end in
                // 404 or 500 do count.
                --served_;
                a.status = 200;
                const std::string count = std::to_string(served_);
                a.body.assign(count.begin(), count.end());
            } else if (request.method == "GET" && request.path.rfind("/crl/", 0) == 0) {
                const std::string name = request.path.substr(5);
                auto bytes = crlName(name) ? platform::readFile(folder_ + "/" + name) : std::nullopt;
                if (bytes) {
                    a.status = 200;
                    a.type = "application/pkix-crl";
                    a.body.assign(bytes->begin(), bytes->end());
                }
            } else if (request.method == "POST" && request.path.rfind("/ocsp", 0) == 0) {
                a = ocsp(request);
            } else if (request.method == "POST" && request.path.rfind("/tsp", 0) == 0) {
                a = tsp(request);
            }
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "testca serve: %s\n", failure.what());
            a = Answer{500, "text/plain", {}};
        }
        return a;
    }

private:
    Answer ocsp(const Request& request) {
        // The real answer is made even for a replay, so a malformed request fails there too. The
        // certificate is carried along (true).
        Bytes response = answerOcsp(env_, entities_, request.body, settings_.now, true);
        // With no earlier answer to repeat, a replay gets the real one.
        if (request.path == "/ocsp/replay" && !lastOcsp_.empty()) {
            response = lastOcsp_; // an earlier answer, to another request
        } else if (request.path != "/ocsp" && request.path != "/ocsp/replay") {
            return Answer{};
        }
        // A replay stores the same bytes again: after request A to /ocsp, requests B and C to
        // /ocsp/replay both get A's answer.
        lastOcsp_ = response;
        return Answer{200, "application/ocsp-response", response};
    }

    Answer tsp(const Request& request) {
        TspAnswer how;
        // The first token gets serial 1. The number also moves on for rejections and unknown
        // paths, so serials may have gaps but do not repeat within a run.
        how.serial = ++tokens_;
        const std::string& path = request.path;
        if (path == "/tsp/no-token") {
            how.token = false;
        } else if (path == "/tsp/other-imprint") {
            how.otherImprint = true;
        } else if (path == "/tsp/other-nonce") {
            how.otherNonce = true;
        } else if (path.rfind("/tsp/signer/", 0) == 0) {
            // Skips the 12 characters of "/tsp/signer/", so "/tsp/signer/dvcs" has the token
            // signed by "dvcs".
            how.signer = path.substr(12);
        } else if (path != "/tsp") {
            return Answer{};
        }
        return Answer{200, "application/timestamp-reply",
                      answerTsp(env_, entities_, request.body, settings_.now, how)};
    }

    Environment& env_;
    std::string folder_;
    PkiSettings settings_;
    std::vector<Entity> entities_;
    Bytes lastOcsp_;
    uint32_t tokens_ = 0;
    int served_ = 0;
};

} // namespace

int serve(Environment& env, const std::string& folder, int port, const PkiSettings& settings,
          std::string& error) {
    // The PKI is read before the socket is opened, so "ready" is printed only when requests can be
    // answered. A folder that cannot be read throws out of serve instead of setting error.
    Responder responder(env, folder, settings);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    // Lets a new run bind the same port while closed connections of the last one still linger.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // getsockname comes last and writes the bound port back into address, which is how a port of 0
    // turns into the real number printed below.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // The text is taken before close, which may change errno.
        error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
        if (listener >= 0) {
            close(listener);
        }
        return 1;
    }
    std::printf("ready %d\n", ntohs(address.sin_port));
    // Standard output is buffered when it goes to a pipe, so without the flush a test waiting for
    // the "ready" line would hang.
    std::fflush(stdout);
    for (;;) {
        int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) {
            continue;
        }
        // Connections are handled one after another, so a client that sends nothing would block
        // all others. This limits each single wait for data to 10 seconds, not the request as a
        // whole.
        timeval timeout{10, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        Request request;
        if (readRequest(connection, request)) {
            std::fprintf(stderr, "%s %s\n", request.method.c_str(), request.path.c_str());
            sendAnswer(connection, responder.answer(request));
        }
        close(connection);
    }
}

} // namespace testca

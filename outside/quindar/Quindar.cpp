// Quindar: the CA-connection library over libcurl. Requests to the time-stamp and OCSP
// servers are HTTP POSTs with their media types; downloads are GETs. Only http and https
// are spoken (redirects too); answers are capped in size; connecting and the whole
// transfer have time-outs. A proxy that refuses the credentials (407) empties the caller's
// user buffer, which tells the library to forget them and ask again.
//
// The limits are settings of the current user's registry key
// "Software\Telvorn\Sarvent\Fendrel\Network" (DWORD values ConnectTimeout and TotalTimeout
// in seconds); absent values give 15 and 120 seconds. libcurl's verbose transcript is
// never switched on, so no credential reaches a log.
#include "outside/quindar/Quindar.h"

#include "platform/RegistryStore.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr size_t kMaxResponse = 1024 * 1024;       // time-stamp and OCSP answers
constexpr size_t kMaxDownload = 16 * 1024 * 1024;  // CRLs
constexpr long kDefaultConnectSeconds = 15;
constexpr long kDefaultTotalSeconds = 120;
constexpr const char* kSettingsKey = "Software\\Telvorn\\Sarvent\\Fendrel\\Network";

// Blobs handed out are remembered, so QndFreeBlob frees only what this library made.
std::mutex gBlobsLock;
std::unordered_set<uint8_t*> gBlobs;

bool HandOut(const std::string& Bytes, Blob* Out) {
    if (Bytes.size() > size_t(INT32_MAX)) {
        return false;
    }
    auto* data = static_cast<uint8_t*>(std::malloc(Bytes.empty() ? 1 : Bytes.size()));
    if (!data) {
        return false;
    }
    std::memcpy(data, Bytes.data(), Bytes.size());
    {
        std::lock_guard<std::mutex> lock(gBlobsLock);
        gBlobs.insert(data);
    }
    Out->Data = data;
    Out->Length = int32_t(Bytes.size());
    return true;
}

long Setting(const char* Name, long Default) {
    const auto value = platform::registry::readValue(platform::registry::Root::CurrentUser,
                                                     kSettingsKey, Name);
    if (value && value->type == platform::registry::ValueType::Dword && value->number > 0 &&
        value->number <= 3600) {
        return long(value->number);
    }
    return Default;
}

struct TBody {
    std::string bytes;
    size_t limit = 0;
    bool tooLarge = false;
};

size_t Collect(char* Data, size_t Size, size_t Count, void* User) {
    auto* body = static_cast<TBody*>(User);
    const size_t n = Size * Count;
    if (body->bytes.size() + n > body->limit) {
        body->tooLarge = true;
        return 0; // ends the transfer
    }
    body->bytes.append(Data, n);
    return n;
}

bool WebScheme(const std::string& Address) {
    auto starts = [&](const char* prefix) {
        return Address.size() > std::strlen(prefix) &&
               strncasecmp(Address.c_str(), prefix, std::strlen(prefix)) == 0;
    };
    return starts("http://") || starts("https://");
}

bool Text(const char* Value) {
    return Value && *Value;
}

struct TCurlFree {
    void operator()(CURL* Handle) const { curl_easy_cleanup(Handle); }
};
struct TListFree {
    void operator()(curl_slist* List) const { curl_slist_free_all(List); }
};

struct TProxy {
    bool use = false;
    const char* name = nullptr;
    const char* port = nullptr;
    char* user = nullptr; // 256 bytes, in/out
    const char* password = nullptr;
};

// One transfer; false on any failure. A 407 from the proxy empties the user buffer.
bool Transfer(const std::string& Url, const std::string* PostBody, const char* ContentType,
              const TProxy& Proxy, size_t Limit, std::string& Answer) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised || !WebScheme(Url)) {
        return false;
    }
    std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
    if (!curl) {
        return false;
    }
    CURL* c = curl.get();
    TBody body;
    body.limit = Limit;
    curl_easy_setopt(c, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, Setting("ConnectTimeout", kDefaultConnectSeconds));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, Setting("TotalTimeout", kDefaultTotalSeconds));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(Limit));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // An extra trusted CA file, as the curl tool reads it (tests, private CA servers).
    if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); Text(bundle)) {
        curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
    }

    std::unique_ptr<curl_slist, TListFree> headers;
    if (PostBody) {
        headers.reset(curl_slist_append(nullptr, (std::string("Content-Type: ") + ContentType).c_str()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, PostBody->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(PostBody->size()));
    }

    const bool proxyUser = Proxy.use && Proxy.user && Proxy.user[0];
    if (Proxy.use && Text(Proxy.name)) {
        curl_easy_setopt(c, CURLOPT_PROXY, Proxy.name);
        if (Text(Proxy.port)) {
            curl_easy_setopt(c, CURLOPT_PROXYPORT, std::strtol(Proxy.port, nullptr, 10));
        }
        curl_easy_setopt(c, CURLOPT_PROXYTYPE, CURLPROXY_HTTP);
        if (proxyUser) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, Proxy.user);
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, Proxy.password ? Proxy.password : "");
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
        }
    } else {
        curl_easy_setopt(c, CURLOPT_PROXY, ""); // never a proxy from the environment
    }

    const CURLcode result = curl_easy_perform(c);
    long status = 0;
    long connectStatus = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    if (Proxy.use && (status == 407 || connectStatus == 407)) {
        if (Proxy.user) {
            Proxy.user[0] = '\0'; // the proxy refused the credentials
        }
        return false;
    }
    if (result != CURLE_OK || body.tooLarge || status < 200 || status > 299) {
        return false;
    }
    Answer = std::move(body.bytes);
    return true;
}

// The address of a server as the work parameters give it: a host (with the port beside
// it), or an http/https address whose port the parameter fills in when it has none.
std::string ServerUrl(const char* Server, const char* Port) {
    std::string server = Server ? Server : "";
    std::string port = Port ? Port : "";
    if (server.empty()) {
        return {};
    }
    if (server.find("://") == std::string::npos) {
        server = "http://" + server;
    }
    if (!WebScheme(server)) {
        return {};
    }
    const size_t hostStart = server.find("://") + 3;
    const size_t pathStart = server.find('/', hostStart);
    std::string host = server.substr(hostStart, pathStart == std::string::npos ? std::string::npos
                                                                                : pathStart - hostStart);
    std::string path = pathStart == std::string::npos ? "/" : server.substr(pathStart);
    const bool hasPort = host.find(':') != std::string::npos && host.back() != ']';
    if (!hasPort && !port.empty()) {
        host += ":" + port;
    }
    return server.substr(0, hostStart) + host + path;
}

template <typename F>
int32_t Guarded(F&& Body) {
    try {
        return Body() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

extern "C" {

QND_API void QndFreeBlob(Blob* blob) {
    if (!blob || !blob->Data) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(gBlobsLock);
        if (gBlobs.erase(blob->Data) == 0) {
            return; // not ours
        }
    }
    std::free(blob->Data);
    blob->Data = nullptr;
    blob->Length = 0;
}

QND_API int32_t QndTransmitRequestThroughTCP(const Blob*, const char*, const char*, int32_t, Blob* response) {
    // The time-stamp protocol over plain TCP is not offered: the library speaks HTTP only.
    if (response) {
        response->Data = nullptr;
        response->Length = 0;
    }
    return 0;
}

QND_API int32_t QndTransmitRequestThroughHTTP(const Blob* request, const char* server, const char* port,
                                              int32_t kind, int32_t useProxy, const char* proxyName,
                                              const char* proxyPort, char* proxyUser,
                                              const char* proxyPassword, Blob* response) {
    return Guarded([&] {
        if (!response) {
            return false;
        }
        response->Data = nullptr;
        response->Length = 0;
        if (!request || request->Length < 0 || (request->Length > 0 && !request->Data)) {
            return false;
        }
        const char* type = kind == 1 ? "application/timestamp-query"
                           : kind == 2 ? "application/ocsp-request"
                                       : nullptr;
        const std::string url = ServerUrl(server, port);
        if (!type || url.empty()) {
            return false;
        }
        const std::string body(reinterpret_cast<const char*>(request->Data), size_t(request->Length));
        std::string answer;
        const TProxy proxy{useProxy != 0, proxyName, proxyPort, proxyUser, proxyPassword};
        return Transfer(url, &body, type, proxy, kMaxResponse, answer) && HandOut(answer, response);
    });
}

QND_API int32_t QndDownloadFileThroughHTTP(const char* address, int32_t useProxy, const char* proxyName,
                                           const char* proxyPort, char* proxyUser, const char* proxyPassword,
                                           Blob* result, int32_t) {
    return Guarded([&] {
        if (!result) {
            return false;
        }
        result->Data = nullptr;
        result->Length = 0;
        if (!address || !WebScheme(address)) {
            return false;
        }
        std::string answer;
        const TProxy proxy{useProxy != 0, proxyName, proxyPort, proxyUser, proxyPassword};
        return Transfer(address, nullptr, nullptr, proxy, kMaxDownload, answer) && HandOut(answer, result);
    });
}

} // extern "C"

// GMime helpers (MailGMime.h).
#include "client/services/mail/MailGMime.h"

#include <mutex>

// Starts GMime a single time however many callers ask, and turns its streams and strings into Qt
// values.
void EnsureGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QByteArray GMimeStreamBytes(GMimeStream* Stream) {
    QByteArray out;
    g_mime_stream_reset(Stream);
    char buffer[16384];
    for (;;) {
        const ssize_t n = g_mime_stream_read(Stream, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<qsizetype>(n));
    }
    return out;
}

// Copies before freeing, so the pointer is dead afterwards: pass only a string the caller owns.
QString TakeGString(char* Text) {
    if (!Text) {
        return {};
    }
    QString out = QString::fromUtf8(Text);
    g_free(Text);
    return out;
}

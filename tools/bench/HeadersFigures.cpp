// Stripping transport headers: a file made only of empty nested headers (each one's payload
// is the rest of the file), the worst case for a stripper that copies the rest per header.
// The time must grow with the size of the file, not with its square.
#include "Figures.h"

#include "client/services/documents/TransportHeaders.h"

#include <chrono>
#include <stdexcept>

namespace bench {

double headersStripNestedMs(std::size_t size)
{
    // Encryption and signature headers in turn, 14 bytes each, then one protection-state
    // header that stops the stripping; the payload lengths are not trusted, so they stay 0.
    const QByteArray crypt = transport::CryptHeader({});
    const QByteArray sign = transport::SignHeader({});
    const QByteArray last = transport::ProtectedHeader(QByteArray("payload"), 3);
    QByteArray data;
    data.reserve(qsizetype(size + last.size()));
    for (bool even = true; std::size_t(data.size()) + crypt.size() <= size; even = !even)
        data.append(even ? crypt : sign);
    data.append(last);

    using Clock = std::chrono::steady_clock;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        const QByteArray rest = transport::StripAll(data);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (rest != last)
            throw std::runtime_error("headers-strip: wrong payload");
        if (round == 0 || ms < best)
            best = ms;
    }
    return best;
}

} // namespace bench

// Whether an OCSP response answers the request it was sent for and is current: a
// successful response whose (first) single response names the request's certificate
// identifier, that echoes the request's nonce byte for byte, was produced within the
// allowed skew of now, is not dated ahead of now, and is still current (nextUpdate not
// before now, or without one a thisUpdate within the skew of now). Who signed it is
// decided by the caller.
#pragma once

#include "outside/ostrel/Ostrel.h"

#include <cstdint>

namespace qvdlg::check {

enum class OcspAnswerFault { none, unreadable, notSuccessful, otherCertificate, nonce, stale };

inline constexpr int64_t kOcspClockSkewSeconds = 300;

OcspAnswerFault checkOcspAnswer(OstObject* request, OstObject* response, const VdSystemTime& now,
                                int64_t skewSeconds = kOcspClockSkewSeconds);

// Seconds since 1601 of a UTC time; false when the fields are no valid time.
bool secondsOf(const VdSystemTime& time, int64_t& out);

} // namespace qvdlg::check

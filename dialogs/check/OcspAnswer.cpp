/*
 * Decides whether an OCSP response belongs to its request and is recent enough. Both objects are
 * unpacked into plain field structures, compared in a fixed order, and the first mismatch becomes
 * the returned fault. Times are turned into seconds since 1601 so that the clock skew is simple
 * arithmetic.
 */
#include "dialogs/check/OcspAnswer.h"

#include "dialogs/check/CheckObjects.h"

#include <chrono>
#include <cstring>
#include <memory>

namespace qvdlg::check {

bool secondsOf(const VdSystemTime& time, int64_t& out) {
    using namespace std::chrono;
    const year_month_day date{year{time.wYear}, month{time.wMonth}, day{time.wDay}};
    // The 1601 bound keeps the result from going negative; a leap second (60) is refused.
    if (time.wYear < 1601 || !date.ok() || time.wHour > 23 || time.wMinute > 59 ||
        time.wSecond > 59) {
        return false;
    }
    const year_month_day epoch{year{1601}, month{1}, day{1}};
    const int64_t days = (sys_days{date} - sys_days{epoch}).count();
    // 2 January 1601, 01:00:00 gives 1 * 86400 + 3600 = 90000.
    out = days * 86400 + time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
    return true;
}

OcspAnswerFault checkOcspAnswer(OstObject* request, OstObject* response, const VdSystemTime& now,
                                int64_t skew) {
    const auto* requestOps = interfaceOps<OstOcspRequestOps>(request, OST_IID_OCSP_REQUEST);
    const auto* responseOps = interfaceOps<OstOcspResponseOps>(response, OST_IID_OCSP_RESPONSE);
    auto asked = std::make_unique<OstOcspRequestFields>();
    auto answer = std::make_unique<OstOcspResponseFields>();
    int64_t at = 0;
    if (!requestOps || !responseOps || !secondsOf(now, at) ||
        requestOps->Fields(request, asked.get()) != OST_OK ||
        responseOps->Fields(response, answer.get()) != OST_OK) {
        return OcspAnswerFault::unreadable;
    }
    if (answer->responseStatus != 0) {
        return OcspAnswerFault::notSuccessful;
    }
    // Only the first single response is looked at.
    if (answer->singleCount < 1 ||
        std::memcmp(&answer->single.certId, &asked->certId, sizeof(OstOcspCertId)) != 0) {
        return OcspAnswerFault::otherCertificate;
    }
    // A request without a nonce is refused, and the length is bounded before it is used for
    // comparing.
    const int32_t length = asked->nonceLength;
    if (length <= 0 || length > OST_OCSP_NONCE_MAX || answer->nonceLength != length ||
        std::memcmp(answer->nonce, asked->nonce, static_cast<size_t>(length)) != 0) {
        return OcspAnswerFault::nonce; // a replay of another request's answer
    }
    int64_t produced = 0;
    int64_t thisUpdate = 0;
    // With now at 10000 and a skew of 300, producedAt may lie from 9700 to 10300.
    if (!secondsOf(answer->producedAt, produced) ||
        !secondsOf(answer->single.thisUpdate, thisUpdate) || produced < at - skew ||
        produced > at + skew || thisUpdate > at + skew) {
        return OcspAnswerFault::stale;
    }
    if (answer->single.nextUpdatePresent) {
        int64_t nextUpdate = 0;
        if (!secondsOf(answer->single.nextUpdate, nextUpdate) || nextUpdate < at - skew) {
            return OcspAnswerFault::stale;
        }
    } else if (thisUpdate < at - skew) {
        return OcspAnswerFault::stale;
    }
    return OcspAnswerFault::none;
}

} // namespace qvdlg::check

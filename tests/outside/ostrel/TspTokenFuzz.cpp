// libFuzzer target: arbitrary bytes as a time-stamp token (a SignedData ContentInfo): its
// signers, attributes, certificates, content and TSTInfo read back, its signing-certificate
// attribute compared, and it is encoded again (TokenReading.h). Nothing may crash or leak.
#include "TokenReading.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7fffffff) {
        return 0;
    }
    readToken(Blob{static_cast<int32_t>(size), const_cast<uint8_t*>(data)});
    return 0;
}

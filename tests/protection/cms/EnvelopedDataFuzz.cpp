// libFuzzer target: arbitrary bytes as an enveloped message (ContentInfo and bare
// EnvelopedData); every reader of the recipients and the content runs over whatever
// decodes. Nothing may crash or leak.
#include "outside/ostrel/CmsEnvelopedData.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7fffffff) {
        return 0;
    }
    Blob blob{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    auto fields = std::make_unique<OstRecipientFields>();
    for (bool bare : {false, true}) {
        auto* message = new ostrel::EnvelopedData();
        const int32_t r = bare ? message->decodeBare(data, size) : message->decode(&blob);
        if (r == OST_OK) {
            OstObject* self = message->face();
            const auto* ops = reinterpret_cast<const OstEnvelopedDataOps*>(self->ops);
            char text[64];
            int32_t count = 0;
            ops->ContentType(self, text, sizeof text);
            ops->RecipientCount(self, &count);
            for (int32_t i = 0; i < count && i < 16; ++i) {
                ops->Recipient(self, i, fields.get());
            }
            Blob out{};
            if (ops->EncodeBare(self, &out) == OST_OK) {
                ostrel::freeBlob(&out);
            }
        }
        message->release();
    }
    return 0;
}

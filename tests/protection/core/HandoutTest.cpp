// One allocator at the C boundary: every buffer an export hands out (certificates,
// protected data, the texts of owner records) is one VdFreeData releases. In the sanitizer
// suite these run with leak checking: a buffer from another allocator, or one the library
// keeps, fails there.
#include "VeldanFolder.h"

#include "protection/core/BlobHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace heap = veldan::heap;

TEST(Handout, ClearsTheOutputsAndGivesACopyOnTheLibraryHeap) {
    const size_t before = heap::liveBlocks();
    uint8_t callerByte = 0;
    uint8_t* data = &callerByte;
    int32_t length = 77;
    heap::Handout out(&data, &length);
    EXPECT_EQ(data, nullptr); // a failure from here on leaves nothing to free
    EXPECT_EQ(length, 0);
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(out.give(bytes, sizeof bytes));
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(data, bytes, sizeof bytes), 0);
    EXPECT_TRUE(heap::release(data)); // what VdFreeData does
    EXPECT_EQ(heap::liveBlocks(), before);
}

TEST(Handout, RefusesWithoutAPlaceOrWhenTheSizeDoesNotFitTheLength) {
    const size_t before = heap::liveBlocks();
    const uint8_t byte = 1;
    uint8_t* data = nullptr;
    int32_t length = 0;
    EXPECT_FALSE(heap::Handout(nullptr, &length).give(&byte, 1));
    EXPECT_FALSE(heap::Handout(&data, nullptr).give(&byte, 1));
    heap::Handout tooLarge(&data, &length);
    EXPECT_FALSE(tooLarge.give(&byte, size_t(std::numeric_limits<int32_t>::max()) + 1));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(heap::liveBlocks(), before);

    heap::Handout empty(&data, &length); // an empty result is a valid, empty block
    ASSERT_TRUE(empty.give(nullptr, 0));
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(heap::release(data));
}

TEST(Handout, TextsOfRecordsComeFromTheSameHeap) {
    char* text = heap::handOutText("Головний бухгалтер");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Головний бухгалтер");
    EXPECT_TRUE(heap::release(reinterpret_cast<uint8_t*>(text)));
}

namespace {

struct BufferExports {
    explicit BufferExports(const VeldanFolder& f)
        : initialize(f.fn<VdInitializeFn>("VdInitialize")),
          finalize(f.fn<VdVoidFn>("VdFinalize")),
          allocate(f.fn<VdAllocateDataFn>("VdAllocateData")),
          freeData(f.fn<VdFreeDataFn>("VdFreeData")),
          findClientCert(f.fn<VdFindClientCertFn>("VdFindClientCert")),
          findGatewayCert(f.fn<VdFindGatewayCertFn>("VdFindGatewayCert")),
          protectData(f.fn<VdProtectDataFn>("VdProtectData")),
          freeOwnerInfo(f.fn<VdFreeCertOwnerInfoFn>("VdFreeCertOwnerInfo")) {}
    VdInitializeFn initialize;
    VdVoidFn finalize;
    VdAllocateDataFn allocate;
    VdFreeDataFn freeData;
    VdFindClientCertFn findClientCert;
    VdFindGatewayCertFn findGatewayCert;
    VdProtectDataFn protectData;
    VdFreeCertOwnerInfoFn freeOwnerInfo;
};

// An export that hands out up to two buffers, as (data, length) out-parameters.
using BufferCall = std::function<int32_t(uint8_t**, int32_t*, uint8_t**, int32_t*)>;

} // namespace

TEST(VeldanBuffers, EveryBufferAnExportHandsOutIsFreedByVdFreeData) {
    VeldanFolder folder(VeldanFolder::fullSet());
    BufferExports vd(folder);
    int32_t code = 0;
    char text[VD_ERROR_TEXT_MIN];
    ASSERT_EQ(vd.initialize(1, &code, text), 1);

    for (int32_t size : {0, 1, 4096}) {
        uint8_t* block = vd.allocate(size);
        ASSERT_NE(block, nullptr) << size;
        std::memset(block, 0xA5, size_t(size));
        EXPECT_EQ(vd.freeData(block, 12345), 1) << size; // the caller's length is not trusted
    }
    EXPECT_EQ(vd.allocate(-1), nullptr);
    EXPECT_EQ(vd.freeData(nullptr, 0), 0);

    const uint8_t content[] = "report";
    const struct {
        const char* name;
        BufferCall call;
    } exports[] = {
        {"VdFindClientCert",
         [&](uint8_t** d, int32_t* n, uint8_t**, int32_t*) {
             return vd.findClientCert("12345678", nullptr, 0, d, n, &code, text);
         }},
        {"VdFindGatewayCert",
         [&](uint8_t** d, int32_t* n, uint8_t**, int32_t*) {
             return vd.findGatewayCert("12345678", 0, d, n, &code, text);
         }},
        {"VdProtectData",
         [&](uint8_t** d, int32_t* n, uint8_t** signer, int32_t* signerLength) {
             return vd.protectData(content, sizeof content, d, n, 1, "12345678", nullptr, 0,
                                   nullptr, signer, signerLength, &code, text);
         }},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        uint8_t callerByte = 0;
        uint8_t* outputs[2] = {&callerByte, &callerByte};
        int32_t lengths[2] = {99, 99};
        e.call(&outputs[0], &lengths[0], &outputs[1], &lengths[1]);
        for (int i = 0; i < 2; ++i) {
            if (outputs[i] == &callerByte) {
                continue; // the export has a single output
            }
            if (outputs[i] == nullptr) {
                EXPECT_EQ(lengths[i], 0); // nothing given: nothing to free
            } else {
                EXPECT_EQ(vd.freeData(outputs[i], lengths[i]), 1);
            }
        }
    }
    EXPECT_EQ(vd.finalize(), 0);
}

// A record whose texts the library did not hand out (a caller's own, or garbage with
// Filled set) is cleared, never passed to a deallocator.
TEST(VeldanBuffers, ReleasingARecordLeavesTextsTheLibraryDidNotGiveAlone) {
    VeldanFolder folder(VeldanFolder::fullSet());
    BufferExports vd(folder);
    ASSERT_EQ(vd.initialize(1, nullptr, nullptr), 1);
    char own[] = "caller's text";
    CertOwnerInfo info{};
    info.Filled = 1;
    info.ClientCN = own;
    info.ClientEMail = own + 3;
    EXPECT_EQ(vd.freeOwnerInfo(&info), 0);
    EXPECT_EQ(info.Filled, 0);
    EXPECT_EQ(info.ClientCN, nullptr);
    EXPECT_STREQ(own, "caller's text");
    EXPECT_EQ(vd.finalize(), 0);
}

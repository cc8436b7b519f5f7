// How a failure is reported, tried on the library's reporter and guard directly: the guard
// maps every kind of exception to a code, the texts stay within their buffers, a cancelled
// dialog reports nothing, and the box follows the silent flag.
#include "protection/core/BlobHeap.h"
#include "protection/core/LibraryState.h"
#include "protection/core/Reporting.h"

#include "platform/Cp1251.h"
#include "platform/qt/ScriptedPrompts.h"
#include "protection/include/Veldan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

using namespace veldan;

namespace {

// What one guarded call left behind. The text is converted from Windows-1251, so the checks can
// compare it with UTF-8 literals.
struct Outcome {
    int32_t result;
    int32_t code;
    std::string text; // UTF-8
    int boxes;
};

// The code starts as -1 and the text as "stale", so a check for 0 or an empty text passes only if
// they were really overwritten. The scripted prompts live for this one call, so its boxes are
// counted alone; the silent flag stays as set afterwards.
template <typename Body> Outcome run(int32_t silent, Body&& body) {
    prompts::ScopedScriptedPrompts scripted;
    state().silent = silent;
    int32_t code = -1;
    char text[VD_ERROR_TEXT_MIN] = "stale";
    ErrorOut out{&code, text};
    out.clear();
    int32_t result = guard(out, "Крок", body);
    return {result, code, platform::cp1251ToUtf8(text), static_cast<int>(scripted->asked().size())};
}

} // namespace

TEST(Reporting, GuardMapsEveryExceptionToACode) {
    // A body that returns keeps its result, with code 0; one that throws gives result 0 and the
    // mapped code. The thrown int is no std::exception, so its row needs a catch-all handler.
    struct Case {
        const char* name;
        std::function<int32_t()> body;
        int32_t result, code;
    } cases[] = {
        {"success", [] { return 1; }, 1, 0},
        {"library failure", []() -> int32_t { throw Failure(VdCertificateNotFound); },
         0, VdCertificateNotFound},
        {"memory", []() -> int32_t { throw std::bad_alloc(); }, 0, VdMemoryAllocationFailed},
        {"standard exception", []() -> int32_t { throw std::runtime_error("x"); }, 0,
         VdUnknownError},
        {"anything", []() -> int32_t { throw 42; }, 0, VdUnknownError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run(1, c.body);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.boxes, 0); // silent
        if (c.code != 0) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(o.text.rfind("Крок. Опис помилки: ", 0), 0u) << o.text;
        } else {
            EXPECT_EQ(o.text, "");
        }
    }
}

// Result 0 together with code 0 tells a caller that the operator cancelled: a failure has a
// non-zero code.
TEST(Reporting, CancelledDialogReportsNothing) {
    for (int32_t silent : {0, 1}) {
        Outcome o = run(silent, []() -> int32_t { throw Failure(VdCancelledByOperator); });
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.text, "");
        EXPECT_EQ(o.boxes, 0);
    }
}

TEST(Reporting, InteractiveModeShowsOneBox) {
    Outcome o = run(0, []() -> int32_t { throw Failure(VdStorageFailed); });
    EXPECT_EQ(o.code, VdStorageFailed);
    EXPECT_EQ(o.boxes, 1);
}

TEST(Reporting, TextNeverExceedsItsBuffer) {
    prompts::ScopedScriptedPrompts scripted;
    state().silent = 1;
    // The 32 bytes past the promised size are a guard zone: the long prefix forces a cut, the
    // terminator must land at index VD_ERROR_TEXT_MIN - 1, and the zone must keep its 0x5A fill.
    char text[VD_ERROR_TEXT_MIN + 32];
    std::memset(text, 0x5A, sizeof text);
    int32_t code = 0;
    std::string longPrefix(400, 'p');
    reportFailure(VdNoValidCrl, longPrefix.c_str(), ErrorOut{&code, text});
    EXPECT_EQ(std::strlen(text), size_t(VD_ERROR_TEXT_MIN - 1));
    for (size_t i = VD_ERROR_TEXT_MIN; i < sizeof text; ++i) {
        ASSERT_EQ(text[i], 0x5A);
    }
    EXPECT_EQ(code, VdNoValidCrl);
}

TEST(BlobHeap, SafeWithWrongLengthsUnknownPointersAndEmptyBlocks) {
    // The count is compared with its value at the start, not with zero, so blocks already live do
    // not matter. An empty block counts too and has to be released like the others.
    size_t before = heap::liveBlocks();
    uint8_t* empty = heap::allocate(0);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(heap::allocate(-1), nullptr);
    uint8_t* block = heap::allocate(32);
    ASSERT_NE(block, nullptr);
    uint8_t stack[4];
    EXPECT_FALSE(heap::release(stack));   // never handed out: ignored
    EXPECT_FALSE(heap::release(nullptr));
    EXPECT_TRUE(heap::release(block));
    EXPECT_FALSE(heap::release(block));   // a second release is refused
    EXPECT_TRUE(heap::release(empty));
    EXPECT_EQ(heap::liveBlocks(), before);
}

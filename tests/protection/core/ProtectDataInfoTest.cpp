// VdShowProtectDataInfo: the not-started box, the box for a missing or unfilled record, and
// otherwise the dialogs' protected-data window with the record's signer and flags (the
// fake dialogs library keeps the arguments of its last call).
#include "VeldanFolder.h"

#include "platform/qt/ScriptedPrompts.h"

#include <gtest/gtest.h>

namespace {

// Must agree field by field with the record the fake dialogs library returns: the pointer comes
// through a symbol cast, so the compiler can't notice a differing order or type.
struct CmsCall {
    int32_t calls;
    const void* info;
    int32_t isSigned, isEnveloped, signerIsUser;
    const char* caption;
    void* parent;
};

struct Library {
    // Stays the first member: the initializers below look their exports up in it, and members are
    // initialized in declaration order.
    VeldanFolder folder{VeldanFolder::fullSet()};
    VdInitializeFn initialize = folder.fn<VdInitializeFn>("VdInitialize");
    VdVoidFn finalize = folder.fn<VdVoidFn>("VdFinalize");
    VdShowProtectDataInfoFn show = folder.fn<VdShowProtectDataInfoFn>("VdShowProtectDataInfo");
    const CmsCall* lastCall() const {
        auto get = reinterpret_cast<const CmsCall* (*)()>(
            folder.symbolOf("Qvdlg.so", "FakeQvdlgLastCms"));
        return get ? get() : nullptr;
    }
};

} // namespace

TEST(ProtectDataInfo, NotStartedShowsTheNotStartedBox) {
    prompts::ScopedScriptedPrompts scripted;
    scripted->answerButton(prompts::IdOk);
    Library lib;
    ProtectDataInfo info{};
    // Filled, so that the box can only come from the missing initialization and not from the check
    // for an unfilled record.
    info.Signer.Filled = 1;
    EXPECT_EQ(lib.show(&info), 0);
    ASSERT_EQ(scripted->asked().size(), 1);
    EXPECT_EQ(scripted->asked()[0].text.toStdString(), "Криптографічну бібліотеку не ініціалізовано");
}

TEST(ProtectDataInfo, NoRecordOrAnUnfilledOneShowsItsBox) {
    Library lib;
    ASSERT_EQ(lib.initialize(0, nullptr, nullptr), 1);
    ProtectDataInfo unfilled{};
    // Signed is set while Signer.Filled stays 0: the flags alone don't make a record showable.
    unfilled.Signed = 1;
    const ProtectDataInfo* records[] = {nullptr, &unfilled};
    for (const ProtectDataInfo* record : records) {
        // Fresh for each record, so the count of one below holds for the second pass too.
        prompts::ScopedScriptedPrompts scripted;
        scripted->answerButton(prompts::IdOk);
        EXPECT_EQ(lib.show(record), 0);
        ASSERT_EQ(scripted->asked().size(), 1);
        EXPECT_EQ(scripted->asked()[0].text.toStdString(), "Інформація про захищені дані відсутня");
        EXPECT_EQ(scripted->asked()[0].caption.toStdString(), "Повідомлення оператору");
        EXPECT_EQ(scripted->asked()[0].flags, prompts::MbOk | prompts::MbIconError);
    }
    ASSERT_NE(lib.lastCall(), nullptr);
    // Two calls of show, yet none reached the dialogs: the box stands in place of the window.
    EXPECT_EQ(lib.lastCall()->calls, 0);
    lib.finalize();
}

TEST(ProtectDataInfo, AFilledRecordGoesToTheDialogs) {
    Library lib;
    ASSERT_EQ(lib.initialize(0, nullptr, nullptr), 1);
    prompts::ScopedScriptedPrompts scripted;
    ProtectDataInfo info{};
    info.Signed = 1;
    info.Encrypted = 1;
    info.Signer.Filled = 1;
    EXPECT_EQ(lib.show(&info), 1);
    const CmsCall* call = lib.lastCall();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->calls, 1);
    // Compares addresses, not contents: the dialogs get the signer inside the caller's own record,
    // not a copy.
    EXPECT_EQ(call->info, &info.Signer);
    EXPECT_EQ(call->isSigned, 1);
    EXPECT_EQ(call->isEnveloped, 1);
    EXPECT_EQ(call->signerIsUser, 1);
    EXPECT_EQ(call->caption, nullptr);
    EXPECT_EQ(call->parent, nullptr);
    // No answer was scripted here, since the window must open without a message box.
    EXPECT_TRUE(scripted->asked().isEmpty());
    lib.finalize();
}

/*
 * Pins down which factory calls share one object and which make a new one each time, and that
 * interface lookup goes by identity. Shared objects live until FinalizeFactories, so the first
 * test calls it again after making another configuration.
 */
#include "client/services/core/Factories.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

// The crypto manager's singleton over a library is tested with the manager
// (tests/client/services/protection).
TEST(Factories, SingletonsAreSharedAndReleasedAtTheEnd) {
    TestRoot root;
    auto first = GetConfiguration();
    EXPECT_EQ(GetConfiguration(), first);
    EXPECT_EQ(GetMailServerAssistant(), GetMailServerAssistant());
    std::weak_ptr<IConfiguration> watch = first;
    // The test's own reference must go first: while it is held, the weak pointer cannot expire,
    // whatever FinalizeFactories lets go.
    first.reset();
    FinalizeFactories();
    EXPECT_TRUE(watch.expired());
    EXPECT_NE(GetConfiguration(), nullptr); // a later call makes a new one
    FinalizeFactories();
}

TEST(Factories, NewFactoriesMakeNewObjects) {
    EXPECT_NE(CreateMemoryStream(), CreateMemoryStream());
    EXPECT_NE(CreateEnumerator(), CreateEnumerator());
}

TEST(Factories, InterfacesAreFoundByTheirIdentity) {
    IInterfacePtr any = CreateMemoryStream();
    EXPECT_NE(Supports<IStream>(any), nullptr);
    EXPECT_EQ(Supports<IEnumerator>(any), nullptr);
    EXPECT_STREQ(IStream::IID, "{91257BF6-4448-469B-8D37-9DC90D0FDE5A}");
    EXPECT_STREQ(IMailSend::IID, "{C731110A-E4ED-4FE8-B8F1-A82D9E31506E}");
}

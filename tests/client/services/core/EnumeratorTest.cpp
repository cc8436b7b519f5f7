/*
 * Checks the list made by CreateEnumerator, which is a container and a cursor in one. First, Next
 * and Eof move the cursor, and GetCurrent gives null once it is past the end. Removal goes by
 * object identity, and the list shares ownership of its items until they are cleared.
 */
#include "client/services/core/Factories.h"

#include <gtest/gtest.h>

namespace {
struct Item : IInterface {
    explicit Item(int v) : value(v) {}
    int value;
};
// Null and foreign objects both give -1, so a wrong item fails the comparison instead of crashing
// the test.
int ValueOf(const IInterfacePtr& p) {
    auto item = std::dynamic_pointer_cast<Item>(p);
    return item ? item->value : -1;
}
} // namespace

TEST(Enumerator, CursorStartsAtZeroAndWalks) {
    auto e = CreateEnumerator();
    auto a = std::make_shared<Item>(1), b = std::make_shared<Item>(2);
    e->Add(a);
    e->Add(b);
    EXPECT_EQ(ValueOf(e->GetCurrent()), 1); // no First() needed
    std::vector<int> seen;
    for (e->First(); !e->Eof(); e->Next()) {
        seen.push_back(ValueOf(e->GetCurrent()));
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    e->Next(); // past the end stays Eof
    EXPECT_TRUE(e->Eof());
    EXPECT_EQ(e->GetCurrent(), nullptr);
}

TEST(Enumerator, EmptyListFirstGivesEof) {
    auto e = CreateEnumerator();
    e->First();
    EXPECT_TRUE(e->Eof());
    EXPECT_EQ(e->GetCurrent(), nullptr);
    EXPECT_EQ(e->GetCount(), 0);
}

TEST(Enumerator, RemoveExchangeAndItems) {
    auto e = CreateEnumerator();
    auto a = std::make_shared<Item>(1), b = std::make_shared<Item>(2), c = std::make_shared<Item>(3);
    e->Add(a);
    e->Add(b);
    e->Add(c);
    e->Remove(std::make_shared<Item>(2)); // another object with equal content: nothing
    EXPECT_EQ(e->GetCount(), 3);
    e->Remove(b);
    EXPECT_EQ(e->GetCount(), 2);
    // The list is now {1, 3}. The pair 0, 1 turns it into {3, 1}, the pair 1, 1 succeeds without
    // changing it, and the two refused pairs leave it alone.
    struct { int i1, i2; bool ok; } cases[] = {{0, 1, true}, {1, 1, true}, {-1, 0, false}, {0, 2, false}};
    for (auto c2 : cases) {
        EXPECT_EQ(e->Exchange(c2.i1, c2.i2), c2.ok) << c2.i1 << "," << c2.i2;
    }
    EXPECT_EQ(ValueOf(e->GetItem(0)), 3);
    EXPECT_EQ(ValueOf(e->GetItem(1)), 1);
    EXPECT_EQ(e->GetItem(2), nullptr);
    EXPECT_EQ(e->GetItem(-1), nullptr);
    std::weak_ptr<Item> watch = a;
    a.reset();
    EXPECT_FALSE(watch.expired()); // held while in the list
    e->Clear();
    EXPECT_TRUE(watch.expired());
}

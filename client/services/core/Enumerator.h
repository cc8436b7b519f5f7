// TEnumerator: an ordered list of interface references with a cursor.
#pragma once

#include "client/services/core/Interfaces.h"

#include <vector>

// Walk it with First, then GetCurrent and Next until Eof. Add, Remove and Clear do not move the
// cursor, so call First again before walking a list that has changed.
class TEnumerator final : public IEnumerator {
public:
    void First() override;
    void Next() override { ++FIndex; }
    bool Eof() override;
    IInterfacePtr GetCurrent() override;
    void Add(const IInterfacePtr& Item) override { FItems.push_back(Item); }
    void Remove(const IInterfacePtr& Item) override;
    int32_t GetCount() override { return static_cast<int32_t>(FItems.size()); }
    IInterfacePtr GetItem(int32_t Index) override;
    bool Exchange(int32_t Index1, int32_t Index2) override;
    void Clear() override { FItems.clear(); }

private:
    bool InRange(int32_t Index) const;

    std::vector<IInterfacePtr> FItems;
    // Starting at 0 puts a newly filled list on its first item even without First.
    int32_t FIndex = 0;
};

/*
 * Gives access to the list by cursor and by index. Both go through InRange, so a position outside
 * the list yields null or false and never touches the vector.
 */
#include "client/services/core/Enumerator.h"

#include <algorithm>

bool TEnumerator::InRange(int32_t Index) const {
    return Index >= 0 && static_cast<size_t>(Index) < FItems.size();
}

void TEnumerator::First() {
    FIndex = FItems.empty() ? -1 : 0;
}

bool TEnumerator::Eof() {
    return !InRange(FIndex);
}

IInterfacePtr TEnumerator::GetCurrent() {
    return Eof() ? nullptr : FItems[static_cast<size_t>(FIndex)];
}

// Removes only the first equal reference and leaves the cursor index alone: when the current item
// is removed, the next one slides into its place, and a following Next would skip it.
void TEnumerator::Remove(const IInterfacePtr& Item) {
    auto it = std::find(FItems.begin(), FItems.end(), Item);
    if (it != FItems.end()) {
        FItems.erase(it);
    }
}

IInterfacePtr TEnumerator::GetItem(int32_t Index) {
    return InRange(Index) ? FItems[static_cast<size_t>(Index)] : nullptr;
}

bool TEnumerator::Exchange(int32_t Index1, int32_t Index2) {
    if (!InRange(Index1) || !InRange(Index2)) {
        return false;
    }
    if (Index1 != Index2) {
        std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
    }
    return true;
}

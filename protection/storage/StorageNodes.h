// The nodes of a storage behind opaque handles. A handle carries the node's slot and a
// generation taken from one counter of the process, so a handle of a dropped node (or of
// another storage) is never mistaken for a live one and never leads to freed memory. The
// table keeps the order nodes were added in and the enumeration cursor, which a removal
// moves past the removed node.
#pragma once

#include "protection/include/VdStorage.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace veldan::storage {

inline uint32_t nextGeneration() {
    static std::atomic<uint32_t> counter{0};
    uint32_t g = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    return g == 0 ? counter.fetch_add(1, std::memory_order_relaxed) + 1 : g;
}

template <class Node> class NodeTable {
public:
    StorageNode add(std::unique_ptr<Node> node) {
        uint32_t index = 0;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        Slot& slot = slots_[index];
        slot.node = std::move(node);
        slot.generation = nextGeneration();
        slot.position = order_.insert(order_.end(), index);
        return handleOf(index);
    }

    Node* find(StorageNode handle) const {
        const Slot* slot = slotOf(handle);
        return slot ? slot->node.get() : nullptr;
    }

    void remove(StorageNode handle) {
        Slot* slot = slotOf(handle);
        if (!slot) {
            return;
        }
        if (cursor_ == handle) {
            cursor_ = following(slot);
        }
        const uint32_t index = static_cast<uint32_t>(slot - slots_.data());
        order_.erase(slot->position);
        slot->node.reset();
        slot->generation = 0;
        free_.push_back(index);
    }

    void clear() {
        slots_.clear();
        order_.clear();
        free_.clear();
        cursor_ = nullptr;
    }

    size_t size() const { return order_.size(); }

    // Calls visit(handle, node) in order while it returns true.
    template <class Visit> void forEach(Visit visit) const {
        for (uint32_t index : order_) {
            if (!visit(handleOf(index), *slots_[index].node)) {
                return;
            }
        }
    }
    // The handles in order (a copy, for walks that remove nodes).
    std::vector<StorageNode> handles() const {
        std::vector<StorageNode> out;
        out.reserve(order_.size());
        for (uint32_t index : order_) {
            out.push_back(handleOf(index));
        }
        return out;
    }

    void rewind() { cursor_ = order_.empty() ? nullptr : handleOf(order_.front()); }
    // The cursor's node, the cursor moved on; nullptr at the end.
    StorageNode advance() {
        Slot* slot = slotOf(cursor_);
        if (!slot) {
            cursor_ = nullptr;
            return nullptr;
        }
        StorageNode current = cursor_;
        cursor_ = following(slot);
        return current;
    }

private:
    struct Slot {
        std::unique_ptr<Node> node;
        uint32_t generation = 0;
        std::list<uint32_t>::iterator position;
    };

    StorageNode handleOf(uint32_t index) const {
        return reinterpret_cast<StorageNode>((static_cast<uintptr_t>(slots_[index].generation) << 32) |
                                             (static_cast<uintptr_t>(index) + 1));
    }
    Slot* slotOf(StorageNode handle) const {
        const auto value = reinterpret_cast<uintptr_t>(handle);
        const uint32_t index = static_cast<uint32_t>(value & 0xFFFFFFFFu);
        const uint32_t generation = static_cast<uint32_t>(value >> 32);
        if (index == 0 || index > slots_.size() || generation == 0) {
            return nullptr;
        }
        Slot* slot = const_cast<Slot*>(&slots_[index - 1]);
        return slot->generation == generation && slot->node ? slot : nullptr;
    }
    StorageNode following(Slot* slot) const {
        auto next = std::next(slot->position);
        return next == order_.end() ? nullptr : handleOf(*next);
    }

    std::vector<Slot> slots_;
    std::list<uint32_t> order_;
    std::vector<uint32_t> free_;
    StorageNode cursor_ = nullptr;
};

static_assert(sizeof(uintptr_t) == 8, "handles carry a 32-bit generation and slot");

} // namespace veldan::storage

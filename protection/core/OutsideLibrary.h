// An outside library loaded from Veldan's own folder, with its entry points resolved by
// name. A library that lacks a required export is unloaded again and counts as not loaded.
#pragma once

#include "platform/DynamicLibrary.h"

#include <string>
#include <vector>

namespace veldan {

// The folder of Veldan's own file (found from an address inside it), without a slash.
std::string ownFolder();

class OutsideLibrary {
public:
    // Loads <own folder>/<fileName> and resolves names[0..required) (required) and the rest
    // (optional, nullptr when absent). False leaves nothing loaded.
    template <typename Names>
    bool load(const char* fileName, const Names& names, size_t required) {
        return loadList(fileName, std::vector<const char*>(names.begin(), names.end()), required);
    }
    template <typename Names> bool load(const char* fileName, const Names& names) {
        return load(fileName, names, names.size());
    }
    // The same from another folder (absolute, without a trailing slash); all required
    // unless required says how many are.
    template <typename Names>
    bool loadFrom(const std::string& folder, const char* fileName, const Names& names) {
        return loadFrom(folder, fileName, names, names.size());
    }
    template <typename Names>
    bool loadFrom(const std::string& folder, const char* fileName, const Names& names,
                  size_t required) {
        return loadListFrom(folder, fileName,
                            std::vector<const char*>(names.begin(), names.end()), required);
    }
    void unload();
    bool loaded() const { return library_.isOpen(); }
    // The entry point at the position of its name in the list given to load().
    void* entry(size_t index) const { return index < entries_.size() ? entries_[index] : nullptr; }
    template <typename F> F function(size_t index) const {
        return reinterpret_cast<F>(entry(index));
    }

private:
    bool loadList(const char* fileName, const std::vector<const char*>& names, size_t required);
    bool loadListFrom(const std::string& folder, const char* fileName,
                      const std::vector<const char*>& names, size_t required);

    platform::DynamicLibrary library_;
    std::vector<void*> entries_;
};

} // namespace veldan

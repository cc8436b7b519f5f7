// Loading the outside libraries by absolute path from Veldan's own folder. The process's
// current directory is never changed: the path is built from the folder of this file.
#include "protection/core/OutsideLibrary.h"

namespace veldan {

std::string ownFolder() {
    static const int anchor = 0;
    return platform::folderOfModule(&anchor);
}

bool OutsideLibrary::loadList(const char* fileName, const std::vector<const char*>& names,
                              size_t required) {
    return loadListFrom(ownFolder(), fileName, names, required);
}

bool OutsideLibrary::loadListFrom(const std::string& folder, const char* fileName,
                                  const std::vector<const char*>& names, size_t required) {
    unload();
    if (folder.empty() || !library_.open(folder + "/" + fileName)) {
        return false;
    }
    entries_.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        void* entry = library_.symbol(names[i]);
        if (!entry && i < required) {
            unload();
            return false;
        }
        entries_.push_back(entry);
    }
    return true;
}

void OutsideLibrary::unload() {
    entries_.clear();
    library_.close();
}

} // namespace veldan

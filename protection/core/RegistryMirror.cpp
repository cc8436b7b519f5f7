#include "protection/core/RegistryMirror.h"

#include <functional>

namespace veldan {

namespace reg = platform::registry;

bool isPasswordValue(const std::string& name) {
    std::string folded = reg::foldCase(name);
    return folded == "proxypassword" || folded == "ldapserverpassword";
}

int32_t mirrorParameters(reg::Root sourceRoot, const std::string& path, reg::Root destination,
                         const std::string& prefix) {
    auto source = reg::loadHive(sourceRoot);
    if (!source || !source->find(path)) {
        return 11;
    }
    std::string top = reg::normalisePath(path);
    std::function<void(reg::Hive&, const std::string&)> copyKey = [&](reg::Hive& target,
                                                                      const std::string& rel) {
        const reg::Key* from = source->find(rel);
        reg::Key& to = target.create(prefix + rel);
        for (const auto& [name, value] : from->values) {
            if (isPasswordValue(name)) {
                to.remove(name); // also drops one left by an older copy
            } else {
                to.set(name, value);
            }
        }
        for (const auto& child : source->subkeys(rel)) {
            copyKey(target, rel + "\\" + child);
        }
    };
    bool ok = reg::updateHive(destination, [&](reg::Hive& target) {
        copyKey(target, top);
        return true;
    });
    return ok ? 0 : 11;
}

} // namespace veldan

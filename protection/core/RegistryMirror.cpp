#include "protection/core/RegistryMirror.h"

#include "protection/core/LibraryCore.h"
#include "protection/core/LibraryState.h"

namespace veldan {

namespace reg = platform::registry;

bool isPasswordValue(const std::string& name) {
    std::string folded = reg::foldCase(name);
    return folded == "proxypassword" || folded == "ldapserverpassword";
}

namespace {

// Copies the values of from (passwords and kept lines left out) and its subtree into to,
// node by node: no path is built or looked up again on the way down.
void copyKey(const reg::Key& from, reg::Key& to) {
    for (const auto& [name, value] : from.values()) {
        if (value.type == reg::ValueType::Line) {
            continue; // no value: copying it on every mirror would repeat it
        }
        if (isPasswordValue(name)) {
            to.remove(name); // also drops one left by an older copy
        } else {
            to.set(name, value);
        }
    }
    for (const auto& [folded, child] : from.subkeys()) {
        copyKey(*child, to.createSubkey(child->name));
    }
}

} // namespace

int32_t mirrorParameters(reg::Root sourceRoot, const std::string& path, reg::Root destination,
                         const std::string& prefix) {
    auto source = reg::loadHive(sourceRoot);
    const reg::Key* from = source ? source->find(path) : nullptr;
    if (!from) {
        return 11;
    }
    bool ok = reg::updateHive(destination, [&](reg::Hive& target) {
        copyKey(*from, target.create(prefix + reg::normalisePath(path)));
        return true;
    });
    return ok ? 0 : 11;
}

void mirrorToOtherHives() {
    const RegistryLocation& location = core().registry.reader.location;
    mirrorParameters(location.root, location.path, reg::Root::LocalMachine, "");
    mirrorParameters(location.root, location.path, reg::Root::Users, ".DEFAULT\\");
}

} // namespace veldan

// Keeps a library the test loads mapped until the process ends. The LDAP and TLS libraries
// under Halvit.so and Quindar.so keep global state that only the end of the process frees;
// once their user is unloaded that state is no longer reachable, and the leak check of the
// sanitizer build would report it as our leak.
#pragma once

#include <dlfcn.h>

#include <string>

inline bool PinLibrary(const std::string& path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr;
}

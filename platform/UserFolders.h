// Per-user folders of the stand-ins. Tests move them with environment variables so that
// nothing touches the real user's files.
#pragma once

#include <string>

namespace platform {

// Base folder of the per-user stores (registry hives, data-protection key):
// $TARNEYA_CONFIG_DIR, else $XDG_CONFIG_HOME/tarneya, else $HOME/.config/tarneya.
// Created with mode 0700 on first use. No trailing slash.
std::string userConfigFolder();

// The user's runtime folder for locks and sockets: $XDG_RUNTIME_DIR when set and usable,
// else /tmp/tarneya-<uid> (created 0700). No trailing slash.
std::string userRuntimeFolder();

} // namespace platform

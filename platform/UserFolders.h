// Per-user folders of the stand-ins. Tests move them with environment variables so that
// nothing touches the real user's files.
#pragma once

#include <string>

namespace platform {

// Base folder of the per-user stores (registry hives, data-protection key):
// $TARNEYA_CONFIG_DIR, else $XDG_CONFIG_HOME/tarneya, else $HOME/.config/tarneya.
// Created with mode 0700 on first use. No trailing slash.
std::string userConfigFolder();

// Base folder of the user's own data files (the key folder of the folder medium):
// $XDG_DATA_HOME/tarneya, else $HOME/.local/share/tarneya. Not created here. No trailing
// slash.
std::string userDataFolder();

// The session's runtime folder: $XDG_RUNTIME_DIR when it names a folder of the user; empty
// when it is unset or names anything else. No trailing slash.
std::string sessionRuntimeFolder();

// The user's runtime folder for locks and sockets: sessionRuntimeFolder(), else
// <temporary folder>/tarneya-<uid> ($TMPDIR, else /tmp), created 0700 and used only while
// it is a folder (not a link) owned by the user with mode 0700. Empty when neither can be
// had (the name taken by another user, say): no lock or socket is made then. No trailing
// slash. (The Client points $XDG_RUNTIME_DIR at a folder of its own before it starts, so
// the fallback serves it only when that folder cannot be made.)
std::string userRuntimeFolder();

} // namespace platform

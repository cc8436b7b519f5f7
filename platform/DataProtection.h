// Per-user protection of stored secrets (the stand-in for the system's per-user data
// protection). A value is sealed with AES-256-GCM under a random 32-byte key kept in a
// mode-0600 file of the user; the sealed form starts with a fixed marker, so a plain value
// from an older store can be told apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using Bytes = std::vector<uint8_t>;

// Seals data for the current user; empty result only when no key can be had.
Bytes protectForUser(const Bytes& data);
// Opens a sealed value; nullopt when it is not sealed, was sealed for another user or key,
// or is damaged. Never returns garbage.
std::optional<Bytes> unprotectForUser(const Bytes& sealed);
// True when the bytes carry the sealed form's marker.
bool looksProtected(const Bytes& data);

// Text helpers: the sealed bytes as base64 text with the marker "dp1:" in front, for
// stores that keep text (settings, registry strings, database columns).
std::string protectTextForUser(const std::string& plain);
// Opens a value written by protectTextForUser. A value without the marker is a plain
// value from an older store and is returned as it stands (wasPlain set); a marked value
// that does not open gives an empty text.
std::string unprotectTextForUser(const std::string& stored, bool* wasPlain = nullptr);
bool looksProtectedText(const std::string& stored);

} // namespace platform

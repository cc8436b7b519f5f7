// The bodies of the four key-dialog exports: the window made, run and released per call,
// the choice and the passwords written to the caller's buffers only on confirm, and every
// copy of a password wiped on every path.
#pragma once

#include "dialogs/include/Qvdlg.h"

#include <cstdint>

namespace qvdlg {

// The caller's password buffers hold 64 bytes (63 characters and the NUL).
inline constexpr size_t kPasswordBufferSize = 64;

int32_t ShowReadPKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                         int32_t* deviceIndex, char* mediaPassword, char* keyPassword,
                         int32_t useGiven, int32_t parametersOnly, void* parent,
                         const char* caption);
int32_t ShowWritePKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                          int32_t* deviceIndex, char* mediaPassword, char* keyPassword,
                          void* parent);
int32_t ShowChangePKPasswordDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                                   int32_t* deviceIndex, char* mediaPassword, char* keyPassword,
                                   char* newKeyPassword, void* parent);
int32_t ShowDestroyPKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                            int32_t* deviceIndex, char* mediaPassword, void* parent);

} // namespace qvdlg

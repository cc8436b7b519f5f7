// Key media in memory for the key operations' own tests: a KeyMediaInterface whose types
// are the media a test sets up (flags, password, files, a failing slot), and a log of the
// slots each medium saw, so a test sees that every path closed and released it.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "outside/prusk/Prusk.h"

#include <map>
#include <string>
#include <vector>

namespace media_test {

struct Medium {
    uint32_t flags = PR_FLAG_CAN_ERASE | PR_FLAG_NO_PASSWORD;
    std::string password;                        // asked unless PR_FLAG_NO_PASSWORD
    std::map<int32_t, std::vector<uint8_t>> files;
    std::string failing;                         // a slot that fails: "select", "info", ...
    int32_t reportedSizeChange = 0;              // added to the size the size query gives
    VdKeyDevice* keyDevice = nullptr;            // handed out when protected
    VdRandomSource* randomSource = nullptr;
    std::vector<std::string> log;                // slot names in call order
    bool authenticated = false;
};

// The media types of the interface: type i is media()[i] with one device "device-0".
std::vector<Medium>& media();
KeyMediaInterface memoryInterface();

} // namespace media_test

// A SystemTime from its parts, for the engine tests.
#pragma once

#include "protection/include/VdEngine.h"

inline SystemTime timeOf(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    SystemTime t{};
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(mo);
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    t.wSecond = static_cast<uint16_t>(s);
    return t;
}

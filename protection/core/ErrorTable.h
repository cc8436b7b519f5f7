// The table of result codes and their descriptions, in the order in which the lookup scans
// it. Descriptions are kept in UTF-8 here and handed out in Windows-1251.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veldan {

struct ErrorRow {
    int32_t code;
    const char* name;
    const char* description; // UTF-8
};

const std::vector<ErrorRow>& errorTable();
// The Windows-1251 description of a code; the unknown-error text for a code not in the table.
const std::string& errorDescription(int32_t code);

} // namespace veldan

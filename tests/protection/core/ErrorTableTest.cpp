// The error table as a table: every code of the header has its description, the lookup
// through the export gives it in Windows-1251 within the stated buffer, and codes not in the
// table get the unknown-error text.
#include "protection/core/ErrorTable.h"

#include "platform/Cp1251.h"
#include "protection/include/Veldan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <set>

using veldan::errorTable;

namespace {

VdGetErrorDescrFn describeExport() {
    static void* handle = ::dlopen(PROJECT_BIN_DIR "/Veldan.so", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    return handle ? reinterpret_cast<VdGetErrorDescrFn>(::dlsym(handle, "VdGetErrorDescr")) : nullptr;
}

std::string describe(int32_t code) {
    char buffer[VD_ERROR_DESCR_MIN + 16];
    std::memset(buffer, 0x5A, sizeof buffer);
    int32_t n = describeExport()(code, buffer);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(buffer)));
    for (size_t i = VD_ERROR_DESCR_MIN; i < sizeof buffer; ++i) {
        EXPECT_EQ(buffer[i], 0x5A) << "written beyond the stated size for code " << code;
    }
    return platform::cp1251ToUtf8(buffer);
}

} // namespace

TEST(ErrorTable, HasEveryCodeOnceInItsOrder) {
    const auto& rows = errorTable();
    ASSERT_EQ(rows.size(), 46u);
    EXPECT_EQ(rows[0].code, VdSuccess);
    EXPECT_EQ(rows[1].code, VdUnknownError);
    EXPECT_EQ(rows[2].code, VdNotSupported);
    EXPECT_EQ(rows.back().code, VdLdapFailed);
    std::set<int32_t> codes;
    for (const auto& row : rows) {
        EXPECT_TRUE(codes.insert(row.code).second) << row.name;
    }
}

TEST(ErrorTable, EveryDescriptionComesThroughTheExportAndFitsItsBuffer) {
    size_t longest = 0;
    for (const auto& row : errorTable()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(describe(row.code), row.description);
        longest = std::max(longest, platform::utf8ToCp1251(row.description).size());
    }
    EXPECT_EQ(longest + 1, size_t(VD_ERROR_DESCR_MIN)); // the longest fills it exactly
}

TEST(ErrorTable, CodesNotInTheTableAreUnknown) {
    EXPECT_EQ(describe(0), "Виконано успішно");
    for (int32_t code : {14, 15, 16, 0x10000, -1, 98}) {
        EXPECT_EQ(describe(code), "Невідома помилка") << code;
    }
}

TEST(ErrorTable, NullBufferWritesNothing) {
    EXPECT_EQ(describeExport()(1, nullptr), 0);
}

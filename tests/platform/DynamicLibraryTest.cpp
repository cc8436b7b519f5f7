/*
 * Opens a small test module by absolute path, calls a function found in it and checks that
 * relative or missing files are refused with an error text. The folder lookup is compared with the
 * path of the running program.
 */
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(DynamicLibrary, LoadsByAbsolutePathAndResolvesExports) {
    DynamicLibrary lib;
    ASSERT_TRUE(lib.open(TEST_MODULE_PATH)) << lib.error();
    auto answer = lib.function<int (*)()>("test_module_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib.symbol("no_such_export"), nullptr);
    EXPECT_NE(lib.error().find("no_such_export"), std::string::npos);
    lib.close();
    EXPECT_FALSE(lib.isOpen());
}

TEST(DynamicLibrary, RefusesRelativeAndMissingFiles) {
    DynamicLibrary lib;
    EXPECT_FALSE(lib.open("platform_test_module.so"));
    EXPECT_FALSE(lib.open("/no/such/library.so"));
    EXPECT_FALSE(lib.error().empty());
    EXPECT_EQ(lib.symbol("x"), nullptr);
}

TEST(DynamicLibrary, FolderOfModuleAndProgram) {
    std::string exe = executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe[0], '/');
    // Static, because its address must lie inside the program's own image; a stack address belongs
    // to no module.
    static int marker = 0;
    EXPECT_EQ(folderOfModule(&marker), exe.substr(0, exe.find_last_of('/')));
}

// The folder medium through the slot table of Prusk.so as Veldan and Qvdlg load it: the
// devices under a test root, the key file's round trip, and the faults a file system
// offers (links, oversize files, a write that fails half-way).
#include "outside/prusk/FolderMedia.h"
#include "platform/Cp1251.h"
#include "tests/platform/TestConfigDir.h"
#include "tests/outside/prusk/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return out;
}

void writeRaw(const fs::path& path, const std::vector<uint8_t>& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Prusk.so from the build, its two exports, and a root of test media.
class FolderMediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = config_.path() / "media";
        fs::create_directories(root_ / "a-stick");
        fs::create_directories(root_ / "b-card");
        ::setenv(PR_MEDIA_ROOT_ENV, root_.c_str(), 1);
        library_ = ::dlopen(PROJECT_BIN_DIR "/Prusk.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << ::dlerror();
        enumTypes_ = reinterpret_cast<PrEnumDeviceTypesFn>(::dlsym(library_, "PrEnumDeviceTypes"));
        getInterface_ = reinterpret_cast<PrGetInterfaceFn>(::dlsym(library_, "PrGetInterface"));
        ASSERT_TRUE(enumTypes_ && getInterface_);
        char type[PR_NAME_SIZE];
        ASSERT_EQ(enumTypes_(0, type), 0);
        device_ = getInterface_(type);
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        if (device_) {
            device_->ops->Release(device_);
        }
        ::unsetenv(PR_MEDIA_ROOT_ENV);
        ::dlclose(library_);
    }
    std::string name(const char* sub) { return platform::utf8ToCp1251((root_ / sub).string()); }
    int32_t write(const char* sub, const std::vector<uint8_t>& data) {
        return device_->ops->WriteFile(device_, name(sub).c_str(), PR_KEY_FILE, data.data(),
                                       static_cast<int32_t>(data.size()), 0);
    }
    // The key file read whole, or nullopt when a step fails.
    std::optional<std::vector<uint8_t>> read(const char* sub) {
        int32_t size = 0;
        std::string n = name(sub);
        if (device_->ops->ReadFile(device_, n.c_str(), PR_KEY_FILE, nullptr, &size, 0) != 0) {
            return std::nullopt;
        }
        std::vector<uint8_t> data(static_cast<size_t>(size));
        if (device_->ops->ReadFile(device_, n.c_str(), PR_KEY_FILE, data.data(), &size, 0) != 0) {
            return std::nullopt;
        }
        data.resize(static_cast<size_t>(size));
        return data;
    }
    fs::path keyFile(const char* sub) { return prusk::filePath((root_ / sub).string(), PR_KEY_FILE); }

    TestConfigDir config_;
    fs::path root_;
    void* library_ = nullptr;
    PrEnumDeviceTypesFn enumTypes_ = nullptr;
    PrGetInterfaceFn getInterface_ = nullptr;
    KeyMediaDevice* device_ = nullptr;
};

TEST_F(FolderMediaTest, OneTypeWhoseDevicesAreTheFoldersUnderTheRoot) {
    char text[PR_NAME_SIZE];
    EXPECT_NE(enumTypes_(1, text), 0);
    EXPECT_EQ(getInterface_("no such type"), nullptr);
    EXPECT_EQ(getInterface_(nullptr), nullptr);

    // Hidden entries, plain files and links are no devices.
    fs::create_directories(root_ / ".hidden");
    writeRaw(root_ / "file", {1});
    fs::create_directory_symlink(root_ / "a-stick", root_ / "c-link");
    std::vector<std::string> names;
    for (int32_t i = 0; device_->ops->EnumDevices(device_, i, text, 0) == 0; ++i) {
        names.push_back(text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{name("a-stick"), name("b-card")}));

    uint32_t flags = 0;
    ASSERT_EQ(device_->ops->GetDeviceInfo(device_, nullptr, &flags, nullptr), 0);
    EXPECT_EQ(flags, uint32_t(PR_FLAG_CAN_ERASE | PR_FLAG_NO_PASSWORD | PR_FLAG_KIND_DISK));
    KeyMediaProtected handed{reinterpret_cast<VdKeyDevice*>(1), nullptr};
    ASSERT_EQ(device_->ops->GetDeviceInfo(device_, name("b-card").c_str(), &flags, &handed), 0);
    EXPECT_EQ(handed.KeyDevice, nullptr);
    // A name that is not a device now is refused by every slot, even as a real folder.
    for (std::string other : {name("c-link"), name(".hidden"), std::string("/tmp")}) {
        EXPECT_NE(device_->ops->GetDeviceInfo(device_, other.c_str(), &flags, nullptr), 0);
        EXPECT_NE(device_->ops->Authenticate(device_, other.c_str(), "", 0), 0);
        EXPECT_NE(device_->ops->WriteFile(device_, other.c_str(), PR_KEY_FILE,
                                          reinterpret_cast<const uint8_t*>("x"), 1, 0), 0);
    }
    EXPECT_FALSE(fs::exists(root_ / "a-stick" / "Key-6.dat"));
}

TEST_F(FolderMediaTest, WithoutARootTheUsersKeyFolderComesFirst) {
    ::unsetenv(PR_MEDIA_ROOT_ENV);
    ::setenv("XDG_DATA_HOME", (config_.path() / "data").c_str(), 1);
    std::vector<std::string> folders = prusk::deviceFolders("");
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders[0], (config_.path() / "data" / "tarneya" / "keys").string());
}

TEST_F(FolderMediaTest, KeyFileIsWrittenPrivateReadBackAndDeleted) {
    const auto first = bytes(300, 1), second = bytes(200, 9);
    ASSERT_EQ(write("a-stick", first), 0);
    EXPECT_EQ(read("a-stick"), first);
    EXPECT_EQ(fs::status(keyFile("a-stick")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(write("a-stick", second), 0);
    EXPECT_EQ(read("a-stick"), second);
    EXPECT_EQ(read("b-card"), std::nullopt);

    std::string n = name("a-stick");
    // A buffer smaller than the file is refused, not filled in part.
    int32_t size = 10;
    std::vector<uint8_t> small(10);
    EXPECT_NE(device_->ops->ReadFile(device_, n.c_str(), PR_KEY_FILE, small.data(), &size, 0), 0);

    EXPECT_NE(device_->ops->ClearMedium(device_, n.c_str(), 0), 0);
    EXPECT_TRUE(fs::exists(keyFile("a-stick")));
    EXPECT_EQ(device_->ops->DeleteFile(device_, n.c_str(), PR_KEY_FILE, 0), 0);
    EXPECT_FALSE(fs::exists(keyFile("a-stick")));
    EXPECT_NE(device_->ops->DeleteFile(device_, n.c_str(), PR_KEY_FILE, 0), 0);
    // Only the key file was ever in the folder: no temporary file is left.
    EXPECT_TRUE(fs::is_empty(root_ / "a-stick"));
}

TEST_F(FolderMediaTest, LinksAndOversizeFilesAreRefused) {
    const fs::path outside = config_.path() / "outside.dat";
    const auto secret = bytes(100, 3);
    writeRaw(outside, secret);

    // A key file that is a link is never read through.
    fs::create_symlink(outside, keyFile("a-stick"));
    EXPECT_EQ(read("a-stick"), std::nullopt);
    // A write replaces the link itself and leaves its target alone.
    ASSERT_EQ(write("a-stick", bytes(50, 5)), 0);
    EXPECT_FALSE(fs::is_symlink(keyFile("a-stick")));
    EXPECT_EQ(read("a-stick"), bytes(50, 5));
    std::ifstream in(outside, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), secret);

    // A pipe at the path is refused at once, without waiting for a writer.
    fs::remove(keyFile("a-stick"));
    ASSERT_EQ(::mkfifo(keyFile("a-stick").c_str(), 0600), 0);
    EXPECT_EQ(read("a-stick"), std::nullopt);

    // Over 64 KiB: not written, and a file of that size put there is not read.
    EXPECT_NE(write("b-card", bytes(PR_FILE_MAX + 1, 0)), 0);
    EXPECT_EQ(write("b-card", bytes(PR_FILE_MAX, 0)), 0);
    writeRaw(keyFile("b-card"), bytes(PR_FILE_MAX + 1, 0));
    EXPECT_EQ(read("b-card"), std::nullopt);
}

TEST_F(FolderMediaTest, AWriteThatFailsHalfWayLeavesTheOldFile) {
    const auto old = bytes(400, 2);
    ASSERT_EQ(write("a-stick", old), 0);
    const auto fresh = bytes(400, 8);
    {
        FileSizeLimit fullDisk(200); // the disk fills half-way through the new file
        EXPECT_NE(write("a-stick", fresh), 0);
    }
    EXPECT_EQ(read("a-stick"), old);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(root_ / "a-stick")) {
        left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<fs::path>{"Key-6.dat"});
}

} // namespace

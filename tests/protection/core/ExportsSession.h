// A loaded Veldan.so over the build's primitives, Ostrel and the real key-media library,
// with the scripted dialogs library, a folder medium per key of the test PKI
// (PRUSK_MEDIA_ROOT) and a storage folder holding the certificates and CRLs a test names.
// The work parameters are complete and offline (no OCSP, LDAP or time stamps); CRLs are
// checked unless a test says otherwise.
#pragma once

#include "tests/dialogs/FullParameters.h"
#include "tests/protection/core/VeldanFolder.h"
#include "tests/protection/fakes/ScriptedQvdlg.h"
#include "tests/protection/media/MediaPki.h"

#include "dialogs/QvParametersRegistry.h"
#include "outside/prusk/FolderMedia.h"
#include "platform/Cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class ExportsSession {
public:
    // keys: the entities whose key containers lie on media, one medium each (in this order).
    explicit ExportsSession(std::vector<std::string> keys) : keys_(std::move(keys)) {
        namespace fs = std::filesystem;
        EXPECT_FALSE(media_test::mediaPki().empty());
        base_ = fs::temp_directory_path() / ("tarneya-exports-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        for (size_t i = 0; i < keys_.size(); ++i) {
            const fs::path device = base_ / "media" / deviceName(i);
            fs::create_directories(device);
            const auto bytes = media_test::pkiFile(keys_[i] + ".key");
            std::ofstream(prusk::filePath(device.string(), PR_KEY_FILE), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        ::setenv(PR_MEDIA_ROOT_ENV, (base_ / "media").c_str(), 1);
        folder_ = std::make_unique<VeldanFolder>(std::vector<std::pair<std::string, std::string>>{
            {"Morlack.so", "Morlack.so"},
            {"Tessaly.so", "Tessaly.so"},
            {"Ostrel.so", "Ostrel.so"},
            {"Prusk.so", "Prusk.so"},
            {"fake:fake_quindar.so", "Quindar.so"},
            {"fake:fake_halvit.so", "Halvit.so"},
            {"fake:scripted_qvdlg.so", "Qvdlg.so"}});
    }
    ~ExportsSession() {
        if (folder_) {
            fn<VdVoidFn>("VdFinalize")();
        }
        folder_.reset();
        ::unsetenv(PR_MEDIA_ROOT_ENV);
        std::filesystem::remove_all(base_);
    }

    std::filesystem::path storage() const { return base_ / "storage"; }

    // The storage folder holds these certificates (and the PKI's CRLs); the parameters name it.
    void storageWith(const std::vector<std::string>& entities, bool checkCrls = true) {
        namespace fs = std::filesystem;
        fs::remove_all(storage());
        fs::create_directories(storage());
        const fs::path pki = media_test::mediaPki();
        for (const std::string& entity : entities) {
            fs::copy_file(pki / (entity + ".cer"), storage() / (entity + ".cer"));
        }
        for (const char* crl : {"root-ca-full.crl", "intermediate-ca-full.crl",
                                "intermediate-ca-delta.crl"}) {
            if (fs::exists(pki / crl)) {
                fs::copy_file(pki / crl, storage() / crl);
            }
        }
        QvParametersRegistry writer(platform::registry::Root::CurrentUser, "");
        writeFullParameters(writer);
        Qv_FILE_STORAGE_PARAMETERS parameters;
        parameters.Certificates = storage().string();
        parameters.CheckCRLsFlag = checkCrls;
        parameters.CheckedStateExpirationPeriod = "600";
        ASSERT_TRUE(writer.WriteSection(parameters));
        ASSERT_TRUE(writer.WriteSection(Qv_MODE_PARAMETERS{true}));
    }

    void start(int32_t silent) {
        int32_t code = -1;
        ASSERT_EQ(fn<VdInitializeFn>("VdInitialize")(silent, &code, nullptr), 1) << code;
        push_ = qvdlg<ScriptedQvdlgPushFn>("ScriptedQvdlgPush");
        calls_ = qvdlg<ScriptedQvdlgCallsFn>("ScriptedQvdlgCalls");
        ASSERT_TRUE(push_ && calls_);
    }

    // Reads the key of the entity from its medium: 1 or 0 with *code.
    int32_t readKey(const std::string& entity, int32_t* code = nullptr,
                    CertOwnerInfo* owner = nullptr) {
        KeyMediaInfo media{};
        const auto at = std::find(keys_.begin(), keys_.end(), entity);
        EXPECT_NE(at, keys_.end()) << entity;
        media.KMDeviceIndex = static_cast<int32_t>(at - keys_.begin());
        std::strcpy(media.KeysPassword, media_test::pkiPassword(entity).c_str());
        int32_t ignored = 0;
        return fn<VdReadPrivateKeyFn>("VdReadPrivateKey")(nullptr, &media, owner, nullptr, nullptr,
                                                          nullptr, code ? code : &ignored,
                                                          nullptr);
    }
    void resetKey() { fn<VdVoidFn>("VdResetPrivateKey")(); }

    template <typename F> F fn(const char* name) const { return folder_->fn<F>(name); }
    template <typename F> F qvdlg(const char* name) const {
        return reinterpret_cast<F>(folder_->symbolOf("Qvdlg.so", name));
    }
    void* symbol(const std::string& library, const char* name) const {
        return folder_->symbolOf(library, name);
    }
    void push(const ScriptedAnswer& answer) { push_(&answer); }
    // The names of the dialogs asked so far (without "Qvdlg").
    std::vector<std::string> dialogs() const {
        const ScriptedCall* calls = nullptr;
        std::vector<std::string> names;
        for (int32_t i = 0, n = calls_(&calls); i < n; ++i) {
            names.push_back(calls[i].name);
        }
        return names;
    }
    const ScriptedCall* lastCall(const std::string& name) const {
        const ScriptedCall* calls = nullptr;
        const ScriptedCall* found = nullptr;
        for (int32_t i = 0, n = calls_(&calls); i < n; ++i) {
            if (name == calls[i].name) {
                found = &calls[i];
            }
        }
        return found;
    }
    static ScriptedAnswer answer(int32_t result) { return ScriptedAnswerOf(result); }
    // The description of a code as the library gives it (UTF-8).
    std::string description(int32_t code) const {
        char text[VD_ERROR_DESCR_MIN];
        fn<VdGetErrorDescrFn>("VdGetErrorDescr")(code, text);
        return platform::cp1251ToUtf8(text);
    }

private:
    static std::string deviceName(size_t index) {
        return std::string(1, static_cast<char>('a' + index)) + "-medium";
    }

    std::vector<std::string> keys_;
    std::filesystem::path base_;
    std::unique_ptr<VeldanFolder> folder_;
    ScriptedQvdlgPushFn push_ = nullptr;
    ScriptedQvdlgCallsFn calls_ = nullptr;
};

// The bytes of a file of the test PKI.
inline std::vector<uint8_t> pkiBytes(const std::string& name) { return media_test::pkiFile(name); }

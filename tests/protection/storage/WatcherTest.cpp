// The folder watcher of both storages (one body, both implementations): a file dropped
// into the folder is found soon after; a damaged file is never deleted and never stops the
// watching; a file written in two parts is taken once it is whole; and a stress run of
// opening, re-reading, searching and closing while the watcher and a writer work ends
// without a deadlock (the thread sanitizer build runs it too).
#include "StorageFixture.h"

#include "platform/SafeFile.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace storage {
namespace {

using Clock = std::chrono::steady_clock;

// Polls until the condition holds or a generous deadline passes (never a timed assertion).
template <class Condition> bool eventually(Condition condition, int seconds = 15) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// One storage as the tests see it: open, how many it holds, and what a good and a
// damaged file of its kind are.
struct Kind {
    const char* name;
    const char* extension;
    std::function<int32_t(StorageTest&, const char*, int32_t, int32_t)> open;
    std::function<int32_t(StorageTest&)> count;
    std::function<Bytes(StorageTest&)> goodFile;
};

class WatcherTest : public StorageTest, public ::testing::WithParamInterface<int> {
protected:
    static Kind kind(int which) {
        if (which == 0) {
            return {"certificates", ".cer",
                    [](StorageTest& t, const char* folder, int32_t watch, int32_t remove) {
                        return t.certs()->Ops->Open(t.certs(), folder, watch, remove);
                    },
                    [](StorageTest& t) {
                        int32_t n = -1;
                        t.certs()->Ops->Count(t.certs(), &n, 0, 0, 0);
                        return n;
                    },
                    [](StorageTest& t) { return t.entity("director").certificate; }};
        }
        return {"CRLs", ".crl",
                [](StorageTest& t, const char* folder, int32_t watch, int32_t remove) {
                    return t.crlStore()->Ops->Open(t.crlStore(), folder, watch, remove);
                },
                [](StorageTest& t) {
                    int32_t n = 0;
                    StorageNode node = nullptr;
                    for (int32_t r = t.crlStore()->Ops->First(t.crlStore(), &node); r == VD_STORAGE_OK;
                         r = t.crlStore()->Ops->Next(t.crlStore(), &node)) {
                        ++n;
                    }
                    return n;
                },
                [](StorageTest& t) {
                    auto bytes = platform::readFile(t.pkiFolder + "/intermediate-ca-full.crl");
                    return Bytes(bytes->begin(), bytes->end());
                }};
    }
};

TEST_P(WatcherTest, ADroppedFileIsFoundAndADamagedOneNeverDeleted) {
    const Kind k = kind(GetParam());
    ASSERT_EQ(k.open(*this, folder.c_str(), 1, 0), VD_STORAGE_OK);
    EXPECT_EQ(k.count(*this), 0);
    // Written the way another program writes: under a temporary name, then renamed.
    put(std::string("dropped") + k.extension, k.goodFile(*this));
    EXPECT_TRUE(eventually([&] { return k.count(*this) == 1; })) << k.name;
    // A damaged file stays where it is, and the watching goes on.
    put(std::string("damaged") + k.extension, Bytes(120, 0x30));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(exists(std::string("damaged") + k.extension)) << k.name;
    std::filesystem::remove(folder + "/dropped" + k.extension);
    EXPECT_TRUE(eventually([&] { return k.count(*this) == 0; })) << k.name;
}

TEST_P(WatcherTest, AFileWrittenInTwoPartsIsTakenOnceWhole) {
    const Kind k = kind(GetParam());
    ASSERT_EQ(k.open(*this, folder.c_str(), 1, 0), VD_STORAGE_OK);
    const Bytes whole = k.goodFile(*this);
    const std::string path = folder + "/slow" + k.extension;
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(whole.data(), 1, whole.size() / 2, file);
    std::fflush(file);
    // Longer than the settling time: the first look finds half a file.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    std::fwrite(whole.data() + whole.size() / 2, 1, whole.size() - whole.size() / 2, file);
    std::fclose(file);
    EXPECT_TRUE(eventually([&] { return k.count(*this) == 1; })) << k.name;
    EXPECT_TRUE(std::filesystem::exists(path));
}

INSTANTIATE_TEST_SUITE_P(BothStorages, WatcherTest, ::testing::Values(0, 1));

TEST_F(StorageTest, OpeningReReadingAndClosingWhileTheWatcherWorksNeverDeadlocks) {
    copyIn({"intermediate-ca.cer", "intermediate-ca-full.crl"});
    certificates->setSettleMilliseconds(5);
    crls->setSettleMilliseconds(5);
    const std::vector<Bytes> files = {entity("director").certificate, entity("accountant").certificate,
                                      entity("tsp").certificate};
    const std::string issuer = subjectOf(entity("intermediate-ca").certificate);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done && i < 4000; ++i) {
            const std::string name = folder + "/w" + std::to_string(i % 7) + ".cer";
            const Bytes& bytes = files[static_cast<size_t>(i) % files.size()];
            if (i % 3 == 2) {
                std::filesystem::remove(name);
            } else {
                platform::writeFileAtomic(name, bytes.data(), bytes.size());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread reader([&] {
        uint8_t serial[20] = {};
        while (!done) {
            StorageNode node = nullptr;
            if (certs()->Ops->First(certs(), &node, 0, 0, 0) == VD_STORAGE_OK) {
                OstObject* cert = nullptr;
                if (certs()->Ops->GetCertificate(certs(), node, &cert) == VD_STORAGE_OK) {
                    cert->ops->Release(cert);
                }
                certs()->Ops->SetCheckedState(certs(), node, 1);
                certs()->Ops->IsCheckedStateValid(certs(), node);
            }
            int32_t revoked = 0;
            crlStore()->Ops->CheckRevocationAt(crlStore(), issuer.c_str(), serial, &revoked, &now, nullptr);
            crlStore()->Ops->HasValidCrlAt(crlStore(), issuer.c_str(), &now, 1);
        }
    });
    const auto until = Clock::now() + std::chrono::seconds(3);
    for (int round = 0; round < 400 && Clock::now() < until; ++round) {
        certs()->Ops->Open(certs(), folder.c_str(), 1, 0);
        crlStore()->Ops->Open(crlStore(), folder.c_str(), 1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
        certs()->Ops->Open(certs(), nullptr, 1, 0);
        if (round % 4 == 0) {
            certs()->Ops->StopWatcher(certs());
            crlStore()->Ops->StopWatcher(crlStore());
        }
        if (round % 3 == 0) {
            crlStore()->Ops->Close(crlStore());
            certs()->Ops->Close(certs());
        }
    }
    done = true;
    writer.join();
    reader.join();
    // Still a working storage afterwards.
    ASSERT_EQ(certs()->Ops->Open(certs(), folder.c_str(), 0, 0), VD_STORAGE_OK);
    int32_t count = 0;
    EXPECT_EQ(certs()->Ops->Count(certs(), &count, 0, 0, 0), VD_STORAGE_OK);
    EXPECT_GE(count, 1);
}

} // namespace
} // namespace storage

// The engine's system services: Blobs and their counters, files, page memory, record words,
// and the table's fixed slots.
#include "OstrelLoader.h"
#include "protection/engine/PkiEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh engine, whose counters start at zero, and a temporary folder of its own,
// so exact counts and complete folder listings can be expected.
class EngineServices : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, which is why the pattern is a writable array
        // and not a literal.
        char pattern[] = "/tmp/engine-services-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Lists the top level of the folder only. Directory order is unspecified, so the names are
    // sorted to compare with a fixed list.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<PkiEngine> engine = veldan::engine::create();
    const PkiEngineOps& ops = *engine->Ops;
    fs::path folder;
};

} // namespace

// Defined in a C source, so it needs C linkage. It returns the slot count as the C compiler sees
// the table.
extern "C" int engineHeaderSlots(void);

TEST_F(EngineServices, ConstructionClearsTheFields) {
    // The table is addressed by position, so a slot added or removed moves those after it; this
    // count has to change together with the structure.
    EXPECT_EQ(engineHeaderSlots(), 173);
    EXPECT_EQ(engine->Formats, nullptr);
    EXPECT_EQ(ops.GetFormats(engine.get()), nullptr);
    for (int32_t word : engine->Reserved) {
        EXPECT_EQ(word, 0);
    }
    // Creating an engine must not count any Blob, or the exact totals in the tests below would be
    // off.
    EXPECT_EQ(engine->BlobsAllocated + engine->BlobAllocationsFailed + engine->BlobsReleased, 0);
    EXPECT_EQ(ops.VerifyWithCertificate43, ops.VerifyWithCertificate);
}

TEST_F(EngineServices, BlobsAndTheirCounters) {
    // Runs the same steps without and with a factory in Formats; the results and counters must
    // agree. The cast gives both list elements one type, without which the loop's list could not
    // be deduced.
    for (OstrelInterface* formats : {static_cast<OstrelInterface*>(nullptr), fixture::ostrel()}) {
        SCOPED_TRACE(formats ? "factory" : "heap");
        engine = veldan::engine::create();
        engine->Formats = formats;
        Blob blob{};
        ASSERT_EQ(ops.AllocateBlob(engine.get(), &blob, 10), 1);
        EXPECT_EQ(blob.Length, 10);
        std::memset(blob.Data, 7, 10);
        Blob copy{};
        ASSERT_EQ(ops.AllocateBlob(engine.get(), &copy, 10), 1);
        std::memset(copy.Data, 7, 10);
        EXPECT_EQ(ops.BlobsEqual(engine.get(), &blob, &copy), 1);
        // Only the last byte differs, so the comparison has to cover the full length.
        copy.Data[9] = 8;
        EXPECT_EQ(ops.BlobsEqual(engine.get(), &blob, &copy), 0);
        // A negative length is refused and counted as a failure, and copy keeps the buffer it
        // already had: the later FreeBlob of it is still counted.
        EXPECT_EQ(ops.AllocateBlob(engine.get(), &copy, -1), 0);
        ops.FreeBlob(engine.get(), &blob);
        EXPECT_EQ(blob.Data, nullptr);
        EXPECT_EQ(blob.Length, 0);
        ops.FreeBlob(engine.get(), &blob); // twice: harmless, not counted
        Blob empty{};
        ops.FreeBlob(engine.get(), &empty);
        ops.FreeBlob(engine.get(), &copy);
        // Two allocations succeeded and one failed. Of the five FreeBlob calls only the first for
        // blob and the one for copy released memory; an empty Blob is not counted.
        EXPECT_EQ(engine->BlobsAllocated, 2);
        EXPECT_EQ(engine->BlobAllocationsFailed, 1);
        EXPECT_EQ(engine->BlobsReleased, 2);
    }
}

// The counters change only by atomic increments: threads allocating at once lose none.
TEST_F(EngineServices, CountersUnderThreads) {
    engine->Formats = fixture::ostrel();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 2000; ++i) {
                // The Blob is local to the iteration, so the threads share nothing but the engine
                // and its factory.
                Blob blob{};
                if (ops.AllocateBlob(engine.get(), &blob, 16)) {
                    ops.FreeBlob(engine.get(), &blob);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 4 threads times 2000 rounds is 8000. A lost increment would make a total smaller, and a
    // refused allocation would show in the third counter.
    EXPECT_EQ(engine->BlobsAllocated, 8000);
    EXPECT_EQ(engine->BlobsReleased, 8000);
    EXPECT_EQ(engine->BlobAllocationsFailed, 0);
}

TEST_F(EngineServices, FilesToAndFromBlobs) {
    std::string file = (folder / "a.bin").string();
    // The zero inside the data shows that the length, not a terminator, decides how much is
    // written and read.
    uint8_t bytes[] = {1, 2, 3, 0, 5};
    // This Blob only points at the array on the stack, so it must not be given to FreeBlob, unlike
    // the one filled by ReadFileToBlob.
    Blob data{5, bytes};
    ASSERT_EQ(ops.WriteBlobToFile(engine.get(), file.c_str(), &data), 1);
    Blob read{};
    ASSERT_EQ(ops.ReadFileToBlob(engine.get(), file.c_str(), &read), 1);
    EXPECT_EQ(ops.BlobsEqual(engine.get(), &read, &data), 1);
    ops.FreeBlob(engine.get(), &read);

    // A rewrite that fails keeps the old content and leaves nothing behind.
    fs::create_directory(folder / "taken");
    std::ofstream(folder / "taken" / "inside") << "x";
    std::string taken = (folder / "taken").string();
    EXPECT_EQ(ops.WriteBlobToFile(engine.get(), taken.c_str(), &data), 0);
    std::string missingFolder = (folder / "none" / "b.bin").string();
    EXPECT_EQ(ops.WriteBlobToFile(engine.get(), missingFolder.c_str(), &data), 0);
    // One listing covers both failures: no helper file remains beside the folder, and the missing
    // parent was not created.
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.bin", "taken"}));
    EXPECT_TRUE(fs::exists(folder / "taken" / "inside"));

    // Length zero with a null pointer is valid input. Reading the empty file succeeds too, so
    // callers must tell failure by the return value, not by the length.
    Blob empty{0, nullptr};
    std::string emptyFile = (folder / "empty").string();
    ASSERT_EQ(ops.WriteBlobToFile(engine.get(), emptyFile.c_str(), &empty), 1);
    ASSERT_EQ(ops.ReadFileToBlob(engine.get(), emptyFile.c_str(), &read), 1);
    EXPECT_EQ(read.Length, 0);
    ops.FreeBlob(engine.get(), &read);
    EXPECT_EQ(ops.ReadFileToBlob(engine.get(), missingFolder.c_str(), &read), 0);
    EXPECT_EQ(ops.ReadFileToBlob(engine.get(), taken.c_str(), &read), 0); // a folder
}

// Key containers and keys are written through WriteBlobToFile: its files are owner-only
// whatever the umask, created so rather than narrowed afterwards.
TEST_F(EngineServices, WrittenFilesAreOwnerOnlyUnderAnyUmask) {
    uint8_t bytes[] = {0x30, 0x03, 1, 2, 3};
    Blob data{5, bytes};
    // Mask 0 is the telling case: nothing is taken away by the system, so 0600 has to come from
    // the engine. Mask 077 alone would hide a wider mode.
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
        SCOPED_TRACE(mask);
        const mode_t old = ::umask(mask);
        // The mask in the name, in decimal (022 gives key18), makes each round create a new file,
        // so its mode cannot stem from an earlier round.
        const std::string file = (folder / ("key" + std::to_string(mask))).string();
        ASSERT_EQ(ops.WriteBlobToFile(engine.get(), file.c_str(), &data), 1);
        ::umask(old);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // st_mode also carries the file type, so only the permission bits are compared.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// A FIFO without a writer or a device is refused at once, and no Blob is taken.
TEST_F(EngineServices, ReadingAFifoOrADeviceFailsAtOnce) {
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each path would go wrong differently: opening the FIFO for a plain read would wait for a
    // writer, /dev/zero never ends, and /dev/null would pass for an empty file.
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        Blob read{};
        EXPECT_EQ(ops.ReadFileToBlob(engine.get(), path.c_str(), &read), 0) << path;
        EXPECT_EQ(read.Data, nullptr);
    }
    EXPECT_EQ(engine->BlobsAllocated, 0);
}

TEST_F(EngineServices, PagesAndRecordWords) {
    // The size is no multiple of the usual 4096-byte page, and writing the first and the last byte
    // shows that the whole request is usable.
    auto* pages = static_cast<uint8_t*>(ops.AllocatePages(engine.get(), 100000));
    ASSERT_NE(pages, nullptr);
    pages[0] = 1;
    pages[99999] = 2;
    EXPECT_NE(ops.FreePages(engine.get(), pages), 0);
    // A size of zero yields null, and FreePages reports 0 for null, while a real release returns a
    // nonzero value.
    EXPECT_EQ(ops.AllocatePages(engine.get(), 0), nullptr);
    EXPECT_EQ(ops.FreePages(engine.get(), nullptr), 0);
    // The words are numbered from zero, so GetWord1 reads the second element. Four different
    // values make a shift by one visible.
    const uint32_t record[] = {10, 11, 12, 13};
    EXPECT_EQ(ops.GetWord1(engine.get(), record), 11u);
    EXPECT_EQ(ops.GetWord2(engine.get(), record), 12u);
    EXPECT_EQ(ops.GetWord3(engine.get(), record), 13u);
}

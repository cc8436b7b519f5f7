// The edge cases that close the provider and its store, as one table: each row sets up
// what it needs (the real primitives, or a fake where a failure must be forced) and
// checks one behaviour.
#include "ProviderSupport.h"

#include "platform/SafeFile.h"

#include <dlfcn.h>

#include <functional>

using namespace provider_test;

namespace {

// Gives a case its own folder under /tmp. The destructor also runs when an ASSERT leaves the case
// early, so a failed row leaves no files behind for the next one.
struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/provider-files-XXXXXX";
        // mkdtemp replaces the six X characters inside the local array and returns a pointer into
        // it. The string copies the name before the array goes out of scope.
        path = ::mkdtemp(pattern);
    }
    ~TempDir() {
        // With an error_code, remove_all reports a failed removal there instead of throwing. An
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string path;
};

VdParameterStore* storeOf(CryptoProvider& p) {
    return p.store;
}

// Every single-byte change of a written file makes the read fail; the untouched file reads.
template <typename Read>
void eachChangedByteFails(const std::string& path, size_t size, Read read) {
    // An ASSERT in this helper returns from the helper alone, so the calling case goes on with its
    // next file after a failure here.
    auto original = platform::readFile(path);
    ASSERT_TRUE(original);
    // Pins the exact length of the file. The loop below trusts it: with a wrong size it would
    // leave bytes untried or index past the end of the copy.
    ASSERT_EQ(original->size(), size);
    EXPECT_TRUE(read()) << "the file as written";
    for (size_t i = 0; i < size; ++i) {
        // Each round starts from the original again, so the file differs from a good one in
        // exactly one bit. Changing the same buffer over and over would add up the damage and hide
        // a byte that the check does not cover.
        Bytes changed = *original;
        changed[i] ^= 0x01;
        // The good file is not put back. After the last round its last byte is still changed, so a
        // caller has to finish with the file before calling this, or write it anew.
        ASSERT_TRUE(platform::writeFileAtomic(path, changed.data(), changed.size()));
        EXPECT_FALSE(read()) << "byte " << i << " changed";
    }
}

// The lambdas capture nothing, because the table is built before main and they run much later.
// Each one therefore creates its own provider and files, and rows can be added, removed or
// reordered freely. A failed ASSERT returns from its own lambda and ends that row alone.
const std::vector<std::pair<const char*, std::function<void()>>> kCases = {
    {"neither a hardware random source nor a protected medium: seeding fails with 14",
     [] {
         LibraryFolder folder("Morlack.so", "fake:fake_tessaly_no_source.so");
         // Unseeded on purpose: with true, loadedProvider would itself expect SeedRng to succeed
         // and record a failure before the case begins.
         auto p = loadedProvider(folder.path(), false);
         EXPECT_EQ(p->ops->SeedRng(p.get(), nullptr, nullptr, nullptr), VD_CP_E_NO_SOURCE);
         uint8_t out[8];
         // A failed seeding leaves the generator without a seed, and Random reports that instead
         // of filling the buffer.
         EXPECT_EQ(p->ops->Random(p.get(), out, sizeof out), VD_CP_E_MISSING);
         // A protected medium's random source is enough on its own.
         CountingSource source(CountingSource::Kind::Good);
         EXPECT_EQ(p->ops->SetRandomSource(p.get(), &source), VD_CP_OK);
         EXPECT_EQ(p->ops->SeedRng(p.get(), nullptr, nullptr, nullptr), VD_CP_OK);
         // The result code alone would not show where the seed came from; the draw count proves
         // that the attached source was asked.
         EXPECT_GT(source.draws, 0);
         EXPECT_EQ(p->ops->Random(p.get(), out, sizeof out), VD_CP_OK);
     }},
    {"tested random of 4 bytes is not tested",
     [] {
         auto p = realProvider();
         // Zeros cannot pass a test of randomness, so success with this source means that no test
         // was made. The single draw confirms that nothing was repeated.
         CountingSource zeros(CountingSource::Kind::Zeros);
         p->ops->SetRandomSource(p.get(), &zeros);
         uint8_t out[4];
         EXPECT_EQ(p->ops->TestedRandom(p.get(), out, sizeof out), VD_CP_OK);
         EXPECT_EQ(zeros.draws, 1);
     }},
    {"tested random of 8 bytes and more is tested and drawn 17 times in all",
     [] {
         auto p = realProvider();
         // Attached after realProvider has seeded the generator. The seeding therefore took
         // nothing from the zeros, and the generator is ready for the fallback at the end of the
         // case.
         CountingSource zeros(CountingSource::Kind::Zeros);
         p->ops->SetRandomSource(p.get(), &zeros);
         for (uint32_t length : {8u, 64u}) {
             // The counter runs on for the life of the source, so it is cleared for each length.
             // Otherwise the second length would show 34.
             zeros.draws = 0;
             std::vector<uint8_t> out(length);
             EXPECT_EQ(p->ops->TestedRandom(p.get(), out.data(), length), VD_CP_E_RANDOM_TEST);
             // One first draw and 16 repeats. The number is the same for 8 and 64 bytes, so the
             // source is asked once per attempt, however long the buffer is.
             EXPECT_EQ(zeros.draws, 17) << length;
         }
         // Slot 5 falls back on the generator when the source keeps failing the test.
         uint8_t out[16];
         EXPECT_EQ(p->ops->RandomPreferred(p.get(), out, sizeof out), VD_CP_OK);
     }},
    {"tested random accepts the first draw that passes",
     [] {
         auto p = realProvider();
         // Draws 1 to 16 give zeros and draw 17 gives random bytes, which is the last attempt
         // allowed. One more bad draw would end in VD_CP_E_RANDOM_TEST, as in the case above.
         CountingSource late(CountingSource::Kind::FailsFirst, 16);
         p->ops->SetRandomSource(p.get(), &late);
         uint8_t out[32];
         EXPECT_EQ(p->ops->TestedRandom(p.get(), out, sizeof out), VD_CP_OK);
         EXPECT_EQ(late.draws, 17);
     }},
    {"a random source that fails: 21; none: 2",
     [] {
         auto p = realProvider();
         uint8_t out[16];
         // The generator is already seeded here, yet TestedRandom does not turn to it when no
         // source is attached. The fallback belongs to RandomPreferred.
         EXPECT_EQ(p->ops->TestedRandom(p.get(), out, sizeof out), VD_CP_E_MISSING);
         CountingSource broken(CountingSource::Kind::Broken);
         p->ops->SetRandomSource(p.get(), &broken);
         EXPECT_EQ(p->ops->TestedRandom(p.get(), out, sizeof out), VD_CP_E_SOURCE);
         // The same provider was seeded without trouble before the source was attached. Once a
         // source is attached, its failure fails the seeding and is not passed over in favour of
         // the hardware source.
         EXPECT_EQ(p->ops->SeedRng(p.get(), nullptr, nullptr, nullptr), VD_CP_E_SOURCE);
     }},
    {"a second random source keeps the first; NULL detaches",
     [] {
         auto p = realProvider();
         CountingSource first(CountingSource::Kind::Good), second(CountingSource::Kind::Good);
         EXPECT_EQ(p->ops->SetRandomSource(p.get(), &first), VD_CP_OK);
         // The call reports success although the new source is ignored, so a caller cannot tell
         // from the result which one is in use. The draw counts below show it.
         EXPECT_EQ(p->ops->SetRandomSource(p.get(), &second), VD_CP_OK);
         uint8_t out[16];
         EXPECT_EQ(p->ops->TestedRandom(p.get(), out, sizeof out), VD_CP_OK);
         EXPECT_EQ(first.draws, 1);
         EXPECT_EQ(second.draws, 0);
         EXPECT_EQ(p->ops->SetRandomSource(p.get(), nullptr), VD_CP_OK);
         // After detaching there is no source at all: the second one was not kept in reserve when
         // it was ignored.
         EXPECT_EQ(p->ops->TestedRandom(p.get(), out, sizeof out), VD_CP_E_MISSING);
     }},
    {"slot 6 with 13 bytes encrypts 16: 3 cut bytes, padding count 3; slot 7 restores",
     [] {
         auto p = realProvider();
         const Bytes data = vectors::pattern(13);
         const Bytes key =
             vectors::hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
         uint8_t out[13], cut[8], mac[4];
         // Starts at a value that cannot be a right answer, so the check below proves that the
         // call wrote it.
         uint32_t padding = 99;
         ASSERT_EQ(p->ops->ProtectBlock(p.get(), nullptr, nullptr, nullptr, nullptr, key.data(),
                                        data.data(), 13, out, cut, &padding, mac),
                   VD_CP_OK);
         // 13 bytes are filled up to the next multiple of 8, which is 16, and 16 - 13 = 3.
         EXPECT_EQ(padding, 3u);
         // cut has room for 8 bytes and 3 are used. It is not set before the call, so the zeros in
         // the other 5 come from ProtectBlock.
         EXPECT_EQ(Bytes(cut + 3, cut + 8), Bytes(5, 0));
         // The 13 bytes and the 3 cut ones are the cipher of the data and three zeros.
         Bytes padded = data, whole(16);
         padded.resize(16, 0);
         uint8_t cut16[8], mac16[4];
         uint32_t none = 9;
         ASSERT_EQ(p->ops->ProtectBlock(p.get(), nullptr, nullptr, nullptr, nullptr, key.data(),
                                        padded.data(), 16, whole.data(), cut16, &none, mac16),
                   VD_CP_OK);
         EXPECT_EQ(none, 0u);
         // The output buffer holds as many bytes as the input, and the rest of the last cipher
         // block goes to cut. Put together, 13 + 3 bytes make up the two whole blocks.
         Bytes joined(out, out + 13);
         joined.insert(joined.end(), cut, cut + 3);
         EXPECT_EQ(joined, whole);
         Bytes back(13);
         // Needs the cut bytes and their count as well as the cipher: the last block cannot be
         // decrypted from its first 5 bytes. The caller has to store cut, padding and mac along
         // with the data.
         EXPECT_EQ(p->ops->UnprotectBlock(p.get(), nullptr, nullptr, nullptr, nullptr, key.data(),
                                          out, 13, cut, 3, mac, back.data()),
                   VD_CP_OK);
         EXPECT_EQ(back, data);
         // Neither password nor key: 3.
         EXPECT_EQ(p->ops->ProtectBlock(p.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                        data.data(), 13, out, cut, &padding, mac),
                   VD_CP_E_LENGTH);
     }},
    {"a hashed S-box file of 97 bytes is refused before any check",
     [] {
         auto p = realProvider();
         TempDir dir;
         const std::string path = dir.file("sbox.hashed");
         ASSERT_EQ(
             storeOf(*p)->ops->WriteHashedSbox(storeOf(*p), path.c_str(), veldan::defaultSbox()),
             1);
         uint8_t sbox[64];
         // Shows that the file is good before it is changed, so that the refusal at the end can
         // come from the added byte alone.
         ASSERT_EQ(storeOf(*p)->ops->ReadHashedSbox(storeOf(*p), path.c_str(), sbox), 1);
         auto bytes = platform::readFile(path);
         // The first 96 bytes stay as they were, contents and hash still agree, and a reader that
         // ignored the rest would accept the file. Only the length gives it away.
         bytes->push_back(0);
         ASSERT_TRUE(platform::writeFileAtomic(path, bytes->data(), bytes->size()));
         EXPECT_EQ(storeOf(*p)->ops->ReadHashedSbox(storeOf(*p), path.c_str(), sbox), 0);
     }},
    {"one changed byte of a hashed or encrypted file fails its check",
     [] {
         auto p = realProvider();
         VdParameterStore* s = storeOf(*p);
         TempDir dir;
         VdParameterSet set{};
         const VdCurveParameters curve = builtInOfDegree(257);
         set.field = curve.field;
         set.curve = curve.curve;
         std::memcpy(set.sbox, veldan::defaultSbox(), 64);
         uint8_t sbox[64];
         VdParameterSet back;
         // One file for each format, as eachChangedByteFails leaves its file damaged. All four are
         // written before the first is touched.
         const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c"),
                           d = dir.file("d");
         ASSERT_EQ(s->ops->WriteHashedSbox(s, a.c_str(), set.sbox), 1);
         ASSERT_EQ(s->ops->WriteEncryptedSbox(s, b.c_str(), set.sbox), 1);
         ASSERT_EQ(s->ops->WriteHashedSet(s, c.c_str(), &set), 1);
         ASSERT_EQ(s->ops->WriteEncryptedSet(s, d.c_str(), &set), 1);
         // The sizes are part of the format. For the same contents an encrypted file is 16 bytes
         // shorter than a hashed one: 80 against 96 for an S-box, 336 against 352 for a whole set.
         eachChangedByteFails(a, 96,
                              [&] { return s->ops->ReadHashedSbox(s, a.c_str(), sbox) == 1; });
         eachChangedByteFails(b, 80,
                              [&] { return s->ops->ReadEncryptedSbox(s, b.c_str(), sbox) == 1; });
         eachChangedByteFails(c, 352,
                              [&] { return s->ops->ReadHashedSet(s, c.c_str(), &back) == 1; });
         eachChangedByteFails(d, 336,
                              [&] { return s->ops->ReadEncryptedSet(s, d.c_str(), &back) == 1; });
     }},
    {"built-in curve 10 (polynomial) and 5 (normal) give 0; 9 and 4 are the last",
     [] {
         auto p = realProvider();
         VdParameterStore* s = storeOf(*p);
         VdFieldRecord field;
         VdCurveRecord curve;
         // The second argument chooses the list, 1 for polynomial and 0 for normal. Indexes start
         // at 0, so the first one past the end equals the number of curves: 10 and 5.
         EXPECT_EQ(s->ops->BuiltInCurve(s, 1, 10, &field, &curve), 0);
         EXPECT_EQ(s->ops->BuiltInCurve(s, 0, 5, &field, &curve), 0);
         // The index is signed, so a check of the upper end alone would let -1 through and read
         // before the list.
         EXPECT_EQ(s->ops->BuiltInCurve(s, 1, -1, &field, &curve), 0);
         ASSERT_EQ(s->ops->BuiltInCurve(s, 1, 9, &field, &curve), 1);
         EXPECT_EQ(field.m, 431);
         ASSERT_EQ(s->ops->BuiltInCurve(s, 0, 4, &field, &curve), 1);
         EXPECT_EQ(field.m, 431);
         // Both lists end with degree 431, so the degree cannot tell them apart. The basis shows
         // that the right list was used.
         EXPECT_EQ(field.basis, VD_CP_BASIS_NORMAL);
     }},
    {"slots 32 and 33 without a public key report a failure, never a match",
     [] {
         auto p = realProvider();
         const VdCurveParameters curve = builtInOfDegree(163);
         uint8_t d[76], q[76];
         ASSERT_EQ(p->ops->GenerateKey(p.get(), &curve, d, q), VD_CP_OK);
         EXPECT_EQ(p->ops->CheckKeyPair(p.get(), &curve, d, q), VD_CP_OK);
         // A missing key has its own code, different from that of a wrong key further down, so a
         // caller can tell "nothing to compare" from "does not belong".
         EXPECT_EQ(p->ops->CheckKeyPair(p.get(), &curve, d, nullptr), VD_CP_E_MISSING);
         EXPECT_EQ(p->ops->CheckKeyPair2(p.get(), &curve, d, nullptr), VD_CP_E_MISSING);
         // Changed last, because the calls above need the pair as it was generated. The key no
         // longer belongs to d, and the comparison must notice a single bit.
         q[0] ^= 2;
         EXPECT_EQ(p->ops->CheckKeyPair2(p.get(), &curve, d, q), VD_CP_E_PARAMETERS);
     }},
    {"slot 25 verifies in software even with a key device attached",
     [] {
         auto p = realProvider();
         RecordingDevice device(0); // a device that would accept anything
         const VdCurveParameters curve = builtInOfDegree(163);
         uint8_t d[76], q[76], hash[32] = {1, 2, 3}, sig[152];
         uint32_t length = 0;
         ASSERT_EQ(p->ops->GenerateKey(p.get(), &curve, d, q), VD_CP_OK);
         // Key and signature are made before the device is attached. The device's own signing
         // writes no signature and sets the length to 0, which would leave nothing to verify.
         ASSERT_EQ(p->ops->Sign(p.get(), &curve, hash, d, sig, sizeof sig, &length), VD_CP_OK);
         ASSERT_EQ(p->ops->SetKeyDevice(p.get(), &device), VD_CP_OK);
         EXPECT_EQ(p->ops->Verify(p.get(), &curve, hash, sig, length, q), VD_CP_OK);
         // The device answers 0 to everything, so a Verify that asked it would accept this changed
         // signature. The refusal shows that the software did the work.
         sig[3] ^= 0x10;
         EXPECT_EQ(p->ops->Verify(p.get(), &curve, hash, sig, length, q), VD_CP_E_SIGNATURE);
         EXPECT_TRUE(device.calls.empty());
     }},
    {"a given seed and key are mixed with fresh random bytes, never used as they are",
     [] {
         LibraryFolder folder("fake:fake_morlack.so", "fake:fake_tessaly.so");
         // Unseeded, so that the first seed and key recorded by the fake are those of the call
         // below.
         auto p = loadedProvider(folder.path(), false);
         const std::string path = folder.path() + "/Morlack.so";
         // RTLD_NOLOAD gives a handle to the copy that is already in the process and null if there
         // is none. This has to be the provider's copy, since the values are recorded in the
         // library's own memory. The handle counts as one more reference and is closed at the end.
         void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
         ASSERT_NE(handle, nullptr);
         auto lastSeed =
             reinterpret_cast<const uint8_t* (*)()>(::dlsym(handle, "FakeMorlackLastSeed"));
         auto lastKey =
             reinterpret_cast<const uint8_t* (*)()>(::dlsym(handle, "FakeMorlackLastKey"));
         ASSERT_TRUE(lastSeed && lastKey);
         const Bytes seed(8, 0x01), key(32, 0x02);
         ASSERT_EQ(p->ops->SeedRng(p.get(), nullptr, seed.data(), key.data()), VD_CP_OK);
         // Copied at once: the pointers lead into the fake's memory, which the next seeding may
         // overwrite.
         const Bytes firstSeed(lastSeed(), lastSeed() + 8), firstKey(lastKey(), lastKey() + 32);
         EXPECT_NE(firstSeed, seed);
         EXPECT_NE(firstKey, key);
         ASSERT_EQ(p->ops->SeedRng(p.get(), nullptr, seed.data(), key.data()), VD_CP_OK);
         // The same input a second time. A fixed transformation of seed and key would pass the two
         // checks above but give equal values here.
         EXPECT_NE(Bytes(lastSeed(), lastSeed() + 8), firstSeed);
         EXPECT_NE(Bytes(lastKey(), lastKey() + 32), firstKey);
         ::dlclose(handle);
     }},
    {"seeding twice with the same seed and key gives different sequences",
     [] {
         // Unseeded, so both seedings are the case's own. This repeats the case above with the
         // real libraries, judged by the generator's output instead of the values handed to it.
         auto p = realProvider(false);
         const uint8_t seed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         uint8_t key[32] = {9};
         uint8_t first[32], second[32];
         ASSERT_EQ(p->ops->SeedRng(p.get(), nullptr, seed, key), VD_CP_OK);
         ASSERT_EQ(p->ops->Random(p.get(), first, sizeof first), VD_CP_OK);
         ASSERT_EQ(p->ops->SeedRng(p.get(), nullptr, seed, key), VD_CP_OK);
         ASSERT_EQ(p->ops->Random(p.get(), second, sizeof second), VD_CP_OK);
         EXPECT_NE(Bytes(first, first + 32), Bytes(second, second + 32));
     }},
    {"before loading every slot gives 1 and the store gives 0",
     [] {
         // The constructor alone already sets ops and store, so calls before LoadFrom get an error
         // code and do not crash on a null table.
         CryptoProvider p;
         uint8_t out[32];
         EXPECT_EQ(p.ops->SeedRng(&p, nullptr, nullptr, nullptr), VD_CP_E_NOT_LOADED);
         EXPECT_EQ(p.ops->Random(&p, out, 8), VD_CP_E_NOT_LOADED);
         EXPECT_EQ(p.ops->Hash(&p, nullptr, nullptr, out, 8, out), VD_CP_E_NOT_LOADED);
         EXPECT_EQ(
             p.store->ops->WriteHashedSbox(p.store, "/tmp/never-written", veldan::defaultSbox()),
             0);
         // A result of 0 could also come after a file had been created. This shows that the store
         // stopped before touching the disk.
         EXPECT_FALSE(std::filesystem::exists("/tmp/never-written"));
     }},
    {"a missing library or export fails the load with 12 and leaves nothing bound",
     [] {
         // In the last two rows Morlack.so is complete. That it is not loaded afterwards shows
         // that a good library is not kept when its partner fails.
         for (auto [morlack, tessaly] : {std::pair{"fake:fake_morlack_incomplete.so", "Tessaly.so"},
                                         std::pair{"Morlack.so", "fake:fake_tessaly_incomplete.so"},
                                         std::pair{"Morlack.so", "fake:absent.so"}}) {
             // A link may point at a file that does not exist, so the row with absent.so still
             // sets up without an error and the failure comes from LoadFrom.
             LibraryFolder folder(morlack, tessaly);
             CryptoProvider p;
             EXPECT_EQ(p.LoadFrom(folder.path()), VD_CP_E_LOAD) << morlack << " " << tessaly;
             EXPECT_FALSE(p.morlack.loaded());
             EXPECT_FALSE(p.tessaly.loaded());
         }
     }},
};

} // namespace

TEST(ProviderEdgeCases, Table) {
    for (const auto& [name, run] : kCases) {
        // Adds the row's name to every failure reported inside run(). It ends with each round of
        // the loop, so names do not pile up.
        SCOPED_TRACE(name);
        run();
    }
}

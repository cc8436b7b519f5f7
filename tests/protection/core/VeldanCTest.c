/*
 * The C interface of Veldan as a C caller sees it: this program (compiled as C, so the
 * header is too) copies Veldan.so with a chosen set of outside libraries into a folder of
 * its own, loads it with dlopen, resolves the 23 exports the client uses by name and checks
 * one case, named on the command line:
 *
 *   not-started         exports before VdInitialize: 0, code 1, the one-line text, one box each
 *   second-init         a second VdInitialize returns 1 and keeps the silent flag, which also
 *                       outlives VdFinalize
 *   success             a start with every library, and a stop that unloads them all
 *   no-qvdlg            no Qvdlg.so: 3, and every library loaded before it unloaded again
 *   no-prusk, no-quindar                     3
 *   no-morlack, incomplete-morlack, incomplete-tessaly   34
 *   no-ostrel, ostrel-no-interface           33
 *
 * Message boxes go to standard error here (no prompt service is installed), so the program
 * counts them there. Exit code 0 on success; each failed check is printed.
 */
#define _GNU_SOURCE
#include "protection/include/Veldan.h"
/* Not used here, but compiled as C with its layout checks, as its C callers would. */
#include "dialogs/include/Qvdlg.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Windows-1251 texts the library hands out. */
#define NOT_STARTED_CP1251                                                                     \
    "\xca\xf0\xe8\xef\xf2\xee\xe3\xf0\xe0\xf4\xb3\xf7\xed\xf3 \xe1\xb3\xe1\xeb\xb3\xee\xf2\xe5" \
    "\xea\xf3 \xed\xe5 \xb3\xed\xb3\xf6\xb3\xe0\xeb\xb3\xe7\xee\xe2\xe0\xed\xee"
#define DESCRIPTION_JOIN_CP1251 ". \xce\xef\xe8\xf1 \xef\xee\xec\xe8\xeb\xea\xe8: "
#define INIT_FAILED_CP1251                                                                     \
    "\xc2\xe8\xed\xe8\xea\xeb\xe0 \xef\xee\xec\xe8\xeb\xea\xe0 \xef\xf0\xe8 \xb3\xed\xb3\xf6"    \
    "\xb3\xe0\xeb\xb3\xe7\xe0\xf6\xb3\xbf \xea\xf0\xe8\xef\xf2\xee\xe3\xf0\xe0\xf4\xb3\xf7\xed" \
    "\xee\xbf \xe1\xb3\xe1\xeb\xb3\xee\xf2\xe5\xea\xe8"
/* The caption of every box, as the standard-error fallback prints it (UTF-8). */
#define BOX_MARK "[\xd0\x9f\xd0\xbe\xd0\xb2\xd1\x96\xd0\xb4\xd0\xbe\xd0\xbc\xd0\xbb\xd0\xb5\xd0\xbd\xd0\xbd\xd1\x8f"

static int failures;
static char folder[PATH_MAX];
static char boxFile[PATH_MAX];

#define CHECK(cond)                                                                            \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            fprintf(stdout, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);           \
            ++failures;                                                                        \
        }                                                                                      \
    } while (0)

/* ---- the folder of one case ---------------------------------------------------------- */

static int copyFile(const char* from, const char* to) {
    int in = open(from, O_RDONLY), out = -1, ok = 0;
    if (in >= 0) {
        out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0755);
    }
    if (out >= 0) {
        char buf[65536];
        ssize_t n;
        ok = 1;
        while ((n = read(in, buf, sizeof buf)) > 0) {
            if (write(out, buf, (size_t)n) != n) {
                ok = 0;
                break;
            }
        }
        ok = ok && n == 0;
        close(out);
    }
    if (in >= 0) {
        close(in);
    }
    if (!ok) {
        fprintf(stdout, "cannot copy %s to %s\n", from, to);
    }
    return ok;
}

static void put(const char* sourceFolder, const char* sourceName, const char* name) {
    char from[PATH_MAX], to[PATH_MAX];
    snprintf(from, sizeof from, "%s/%s", sourceFolder, sourceName);
    snprintf(to, sizeof to, "%s/%s", folder, name);
    if (!copyFile(from, to)) {
        exit(2);
    }
}

static void makeFolder(void) {
    snprintf(folder, sizeof folder, "/tmp/veldan-c-XXXXXX");
    if (!mkdtemp(folder)) {
        perror("mkdtemp");
        exit(2);
    }
    char config[PATH_MAX];
    snprintf(config, sizeof config, "%s/config", folder);
    setenv("TARNEYA_CONFIG_DIR", config, 1);
    put(PROJECT_BIN_DIR, "Veldan.so", "Veldan.so");
    put(PROJECT_BIN_DIR, "libplatform_prompts.so", "libplatform_prompts.so");
}

/* Which libraries a case has: the good set unless the case says otherwise. */
struct Set {
    const char* morlack; /* file in the fakes folder, or NULL: absent */
    const char* tessaly;
    const char* ostrel;
    int prusk, quindar, halvit, qvdlg; /* 1: the stand-in of the build */
};

static void putSet(const struct Set* s) {
    if (s->morlack) put(VELDAN_FAKES_DIR, s->morlack, "Morlack.so");
    if (s->tessaly) put(VELDAN_FAKES_DIR, s->tessaly, "Tessaly.so");
    if (s->ostrel) put(VELDAN_FAKES_DIR, s->ostrel, "Ostrel.so");
    if (s->prusk) put(PROJECT_BIN_DIR, "Prusk.so", "Prusk.so");
    if (s->quindar) put(PROJECT_BIN_DIR, "Quindar.so", "Quindar.so");
    if (s->halvit) put(PROJECT_BIN_DIR, "Halvit.so", "Halvit.so");
    if (s->qvdlg) put(PROJECT_BIN_DIR, "Qvdlg.so", "Qvdlg.so");
}

static const struct Set goodSet = {"fake_morlack.so", "fake_tessaly.so", "fake_ostrel.so", 1, 1, 1, 1};

/* True while the library of that name in the case folder is mapped. */
static int stillLoaded(const char* name) {
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h) {
        dlclose(h);
        return 1;
    }
    return 0;
}

/* ---- counting boxes on standard error ------------------------------------------------- */

static int savedStderr = -1;

static void captureBoxes(void) {
    snprintf(boxFile, sizeof boxFile, "%s/boxes.txt", folder);
    fflush(stderr);
    savedStderr = dup(2);
    int fd = open(boxFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
}

/* The number of boxes shown since the last call. */
static int boxesShown(void) {
    static long consumed;
    fflush(stderr);
    FILE* f = fopen(boxFile, "r");
    if (!f) {
        return 0;
    }
    fseek(f, consumed, SEEK_SET);
    char line[4096];
    int count = 0;
    while (fgets(line, sizeof line, f)) {
        count += strncmp(line, BOX_MARK, strlen(BOX_MARK)) == 0;
    }
    consumed = ftell(f);
    fclose(f);
    return count;
}

/* ---- the exports ---------------------------------------------------------------------- */

struct Api {
    VdInitializeFn VdInitialize;
    VdVoidFn VdFinalize, VdSetSettings, VdShowOwnCertificate, VdResetPrivateKey,
        VdChangePrivateKeyPassword, VdBackupPrivateKey, VdDestroyPrivateKey, VdShowCertificates,
        VdShowCRLs;
    VdGetPrivateKeyMediaFn VdGetPrivateKeyMedia;
    VdSelectGatewayCertFn VdSelectGatewayCert;
    VdShowProtectDataInfoFn VdShowProtectDataInfo;
    VdReadPrivateKeyFn VdReadPrivateKey;
    VdFreeCertOwnerInfoFn VdFreeCertOwnerInfo;
    VdGetCertOwnerInfoFn VdGetCertOwnerInfo;
    VdFindClientCertFn VdFindClientCert;
    VdFindGatewayCertFn VdFindGatewayCert;
    VdProtectDataFn VdProtectData;
    VdFreeProtectDataInfoFn VdFreeProtectDataInfo;
    VdAllocateDataFn VdAllocateData;
    VdFreeDataFn VdFreeData;
    VdGetErrorDescrFn VdGetErrorDescr;
};

static void* veldan;

static void* resolve(const char* name) {
    void* p = dlsym(veldan, name);
    if (!p) {
        fprintf(stdout, "export %s not found\n", name);
        exit(2);
    }
    return p;
}

#define RESOLVE(api, name) (*(void**)&(api).name = resolve(#name))

static struct Api load(void) {
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/Veldan.so", folder);
    veldan = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!veldan) {
        fprintf(stdout, "cannot load %s: %s\n", path, dlerror());
        exit(2);
    }
    struct Api a;
    RESOLVE(a, VdInitialize); RESOLVE(a, VdFinalize); RESOLVE(a, VdSetSettings);
    RESOLVE(a, VdShowOwnCertificate); RESOLVE(a, VdResetPrivateKey);
    RESOLVE(a, VdChangePrivateKeyPassword); RESOLVE(a, VdBackupPrivateKey);
    RESOLVE(a, VdDestroyPrivateKey); RESOLVE(a, VdShowCertificates); RESOLVE(a, VdShowCRLs);
    RESOLVE(a, VdGetPrivateKeyMedia); RESOLVE(a, VdSelectGatewayCert);
    RESOLVE(a, VdShowProtectDataInfo); RESOLVE(a, VdReadPrivateKey);
    RESOLVE(a, VdFreeCertOwnerInfo); RESOLVE(a, VdGetCertOwnerInfo); RESOLVE(a, VdFindClientCert);
    RESOLVE(a, VdFindGatewayCert); RESOLVE(a, VdProtectData); RESOLVE(a, VdFreeProtectDataInfo);
    RESOLVE(a, VdAllocateData); RESOLVE(a, VdFreeData); RESOLVE(a, VdGetErrorDescr);
    return a;
}

/* The case folder with its libraries, Veldan loaded, boxes counted from here on. */
static struct Api prepare(const struct Set* s) {
    putSet(s);
    struct Api a = load();
    captureBoxes();
    return a;
}

/* Calls the five client exports with E; each must fail with code 1 and the one-line text. */
static void expectNotStarted(const struct Api* a) {
    char expected[VD_ERROR_TEXT_MIN], description[VD_ERROR_DESCR_MIN];
    a->VdGetErrorDescr(VdNotInitialized, description);
    snprintf(expected, sizeof expected, "%s%s%s", NOT_STARTED_CP1251, DESCRIPTION_JOIN_CP1251,
             description);
    for (int which = 0; which < 5; ++which) {
        int32_t code = -1;
        char text[VD_ERROR_TEXT_MIN] = "stale";
        uint8_t* out = (uint8_t*)1;
        int32_t len = -1;
        CertOwnerInfo owner;
        int32_t r = 0;
        switch (which) {
        case 0: r = a->VdReadPrivateKey("", NULL, &owner, NULL, NULL, NULL, &code, text); break;
        case 1: r = a->VdGetCertOwnerInfo((const uint8_t*)"x", 1, &owner, NULL, NULL, &code, text); break;
        case 2: r = a->VdFindClientCert("1", NULL, 0, &out, &len, &code, text); break;
        case 3: r = a->VdFindGatewayCert("1", 0, &out, &len, &code, text); break;
        case 4:
            r = a->VdProtectData((const uint8_t*)"x", 1, &out, &len, VdFlagProtect | VdFlagSignature,
                                 NULL, NULL, 0, NULL, NULL, NULL, &code, text);
            break;
        }
        CHECK(r == 0);
        CHECK(code == VdNotInitialized);
        CHECK(strcmp(text, expected) == 0);
    }
}

static int caseNotStarted(void) {
    struct Api a = prepare(&goodSet);
    CHECK(a.VdFinalize() == 0);
    expectNotStarted(&a);
    CHECK(boxesShown() == 5); /* not started yet: the mode is interactive */
    /* The interactive exports show the text alone, in a box, whatever the mode. */
    CHECK(a.VdShowCertificates() == 0);
    CHECK(boxesShown() == 1);
    /* Codes and the heap work before the start too. */
    char d[VD_ERROR_DESCR_MIN];
    CHECK(a.VdGetErrorDescr(0x10000, d) > 0);
    uint8_t* p = a.VdAllocateData(16);
    CHECK(p != NULL);
    CHECK(a.VdFreeData(p, 16) == 1);
    CHECK(a.VdFreeData(p, 16) == 0); /* a second release is refused, not a double free */
    return 0;
}

static int caseSecondInit(void) {
    struct Api a = prepare(&goodSet);
    int32_t code = -1;
    char text[VD_ERROR_TEXT_MIN] = "stale";
    CHECK(a.VdInitialize(1, &code, text) == 1);
    CHECK(code == 0 && text[0] == '\0');
    code = -1;
    CHECK(a.VdInitialize(0, &code, text) == 1); /* at once, the silent flag stays 1 */
    CHECK(code == 0);
    CHECK(a.VdFinalize() == 0);
    expectNotStarted(&a);
    CHECK(boxesShown() == 0); /* silent, as the last successful start said */

    CHECK(a.VdInitialize(0, &code, text) == 1);
    CHECK(a.VdFinalize() == 0);
    expectNotStarted(&a);
    CHECK(boxesShown() == 5); /* now interactive */
    return 0;
}

static int caseSuccess(void) {
    struct Api a = prepare(&goodSet);
    char cwdBefore[PATH_MAX], cwdAfter[PATH_MAX];
    CHECK(getcwd(cwdBefore, sizeof cwdBefore) != NULL);
    int32_t code = -1;
    char text[VD_ERROR_TEXT_MIN];
    CHECK(a.VdInitialize(1, &code, text) == 1);
    CHECK(code == 0);
    CHECK(stillLoaded("Morlack.so") && stillLoaded("Tessaly.so") && stillLoaded("Ostrel.so"));
    CHECK(stillLoaded("Prusk.so") && stillLoaded("Quindar.so") && stillLoaded("Qvdlg.so"));
    CHECK(getcwd(cwdAfter, sizeof cwdAfter) != NULL && strcmp(cwdBefore, cwdAfter) == 0);
    /* A find in a storage without that code fails with a code and hands out nothing. */
    uint8_t* out = NULL;
    int32_t len = 0;
    CHECK(a.VdFindClientCert("12345678", NULL, 0, &out, &len, &code, text) == 0);
    CHECK(code != 0 && out == NULL && len == 0);
    CHECK(a.VdFinalize() == 0);
    CHECK(!stillLoaded("Morlack.so") && !stillLoaded("Tessaly.so") && !stillLoaded("Ostrel.so"));
    CHECK(!stillLoaded("Prusk.so") && !stillLoaded("Quindar.so") && !stillLoaded("Halvit.so"));
    CHECK(boxesShown() == 0);
    return 0;
}

/* A start that must fail with the given code, leaving nothing loaded and no cwd change. */
static int caseFails(const struct Set* s, int32_t expectedCode) {
    struct Api a = prepare(s);
    char cwdBefore[PATH_MAX], cwdAfter[PATH_MAX];
    CHECK(getcwd(cwdBefore, sizeof cwdBefore) != NULL);
    int32_t code = -1;
    char text[VD_ERROR_TEXT_MIN];
    CHECK(a.VdInitialize(1, &code, text) == 0);
    CHECK(code == expectedCode);
    CHECK(strncmp(text, INIT_FAILED_CP1251 DESCRIPTION_JOIN_CP1251,
                  strlen(INIT_FAILED_CP1251 DESCRIPTION_JOIN_CP1251)) == 0);
    CHECK(boxesShown() == 0);
    const char* names[] = {"Morlack.so", "Tessaly.so", "Ostrel.so", "Prusk.so",
                           "Quindar.so", "Halvit.so", "Qvdlg.so"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (stillLoaded(names[i])) {
            fprintf(stdout, "%s is still loaded after the failed start\n", names[i]);
            ++failures;
        }
    }
    CHECK(getcwd(cwdAfter, sizeof cwdAfter) != NULL && strcmp(cwdBefore, cwdAfter) == 0);
    /* Still not started; in interactive mode the same failure is one box. */
    expectNotStarted(&a);
    CHECK(boxesShown() == 5);
    CHECK(a.VdInitialize(0, &code, text) == 0);
    CHECK(code == expectedCode);
    CHECK(boxesShown() == 1);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <case>\n", argv[0]);
        return 2;
    }
    const char* c = argv[1];
    makeFolder();
    struct Set s = goodSet;
    if (!strcmp(c, "not-started")) {
        caseNotStarted();
    } else if (!strcmp(c, "second-init")) {
        caseSecondInit();
    } else if (!strcmp(c, "success")) {
        caseSuccess();
    } else if (!strcmp(c, "no-qvdlg")) {
        s.qvdlg = 0;
        caseFails(&s, VdBaseLibraryLoadFailed);
    } else if (!strcmp(c, "no-prusk")) {
        s.prusk = 0;
        caseFails(&s, VdBaseLibraryLoadFailed);
    } else if (!strcmp(c, "no-quindar")) {
        s.quindar = 0;
        caseFails(&s, VdBaseLibraryLoadFailed);
    } else if (!strcmp(c, "no-morlack")) {
        s.morlack = NULL;
        caseFails(&s, VdCryptoOperationFailed);
    } else if (!strcmp(c, "incomplete-morlack")) {
        s.morlack = "fake_morlack_incomplete.so";
        caseFails(&s, VdCryptoOperationFailed);
    } else if (!strcmp(c, "incomplete-tessaly")) {
        s.tessaly = "fake_tessaly_incomplete.so";
        caseFails(&s, VdCryptoOperationFailed);
    } else if (!strcmp(c, "no-ostrel")) {
        s.ostrel = NULL;
        caseFails(&s, VdBadDataFormat);
    } else if (!strcmp(c, "ostrel-no-interface")) {
        s.ostrel = "fake_ostrel_no_interface.so";
        caseFails(&s, VdBadDataFormat);
    } else {
        fprintf(stdout, "unknown case %s\n", c);
        return 2;
    }
    if (savedStderr >= 0) {
        dup2(savedStderr, 2);
    }
    char command[PATH_MAX + 16];
    snprintf(command, sizeof command, "rm -rf '%s'", folder);
    if (failures == 0 && system(command) != 0) {
        fprintf(stdout, "cannot remove %s\n", folder);
    }
    printf("%s: %s (%d failed checks)\n", c, failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}

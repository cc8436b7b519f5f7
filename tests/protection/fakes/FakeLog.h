/* Fakes of the outside libraries for the start and stop tests. Each one appends
 * "load <name>" when it is mapped and "unload <name>" when it goes, to the file named by
 * $VD_TEST_LOG, so a test sees the order of loading and unloading. */
#ifndef FAKE_LOG_H
#define FAKE_LOG_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define FAKE_EXPORT __attribute__((visibility("default")))

static void fakeLog(const char* what, const char* name) {
    const char* path = getenv("VD_TEST_LOG");
    if (!path || !*path) {
        return;
    }
    FILE* f = fopen(path, "a");
    if (f) {
        fprintf(f, "%s %s\n", what, name);
        fclose(f);
    }
}

#define FAKE_LIBRARY(name)                                                                     \
    __attribute__((constructor)) static void fakeLoaded(void) { fakeLog("load", name); }       \
    __attribute__((destructor)) static void fakeUnloaded(void) { fakeLog("unload", name); }

/* An export that is only resolved, never called, by the code under test. */
#define FAKE_ENTRY(fn)                                                                         \
    FAKE_EXPORT int32_t fn(void) { return 0; }

#endif

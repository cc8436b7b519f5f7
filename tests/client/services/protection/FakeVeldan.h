/* A scripted protection library for the crypto manager's tests: the 23 exports of Veldan.h
 * over one state record that the test reaches with dlsym ("FakeVeldanState") on the loaded
 * copy. The record says what the next calls answer and records what they were given, how
 * often each export ran and how many of the buffers and records it handed out are still
 * unreleased. */
#ifndef FAKE_VELDAN_H
#define FAKE_VELDAN_H

#include "protection/include/Veldan.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_TEXT 1025

typedef struct FakeVeldanState {
    /* Answers. A "fill" flag writes the whole output buffer with 'x' and no NUL. */
    int32_t initResult, initCode, initFill;
    char initText[FAKE_TEXT];
    int32_t protectResult, protectCode, protectFill, protectNoOutput;
    char protectText[FAKE_TEXT];
    int32_t readResult, readCode, readStamp, readFilled, readKeyFill;
    char readText[FAKE_TEXT];
    int32_t findResult, ownerResult;
    int32_t selectResult, selectFill;
    char owner[17][128]; /* CertAuth .. ClientDRFOCode, Windows-1251 */

    /* What the exports saw. */
    int32_t initialize, finalize, protect, read, reset, find, getOwner, select;
    int32_t showCertificates, showCrls, setSettings;
    int32_t lastFlags, lastDataLen, lastInfoGiven, lastSignerGiven, lastOutNullOnEntry, lastStampOnly;
    int32_t lastInitSilent;
    char lastRecipient[FAKE_TEXT], lastCaption[FAKE_TEXT], lastCode[FAKE_TEXT];
    int32_t resetBeforeRead; /* the key was reset right before the last read */
    int32_t liveBuffers, liveOwners; /* handed out and not yet released */
} FakeVeldanState;

typedef FakeVeldanState* (*FakeVeldanStateFn)(void);

#ifdef __cplusplus
}
#endif

#endif

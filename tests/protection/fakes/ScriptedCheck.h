/* The real search and check behind the scripted dialogs library (ScriptedCheck.cpp). */
#ifndef SCRIPTED_CHECK_H
#define SCRIPTED_CHECK_H

#include "dialogs/include/Qvdlg.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps the record the protection library started the dialogs with (its registry). */
void scriptedCheckStart(const DialogsInitRecord* init);
/* The search-and-check window's work without the window: 1 with a valid certificate (in
 * request->Certificate), else 0 with the code in request->Result. The verdict the window
 * would show goes to verdict (UTF-8). */
int32_t scriptedCheck(DialogsContext* context, GetOrCheckCertificateRequest* request,
                      char* verdict, size_t verdictSize);

#ifdef __cplusplus
}
#endif

#endif

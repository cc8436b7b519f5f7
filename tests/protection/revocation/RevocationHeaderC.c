/* The revocation and storage headers compile as C. */
#include "protection/include/VdEngineRevocation.h"

int revocationHeaderCompilesAsC(void) { return VD_ENGINE_CRL_FILE_NAME_SIZE; }

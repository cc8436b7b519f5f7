/* The storage header compiles as C. */
#include "protection/include/VdStorage.h"

int storageHeaderCompilesAsC(void) { return VD_STORAGE_NO_FOLDER; }

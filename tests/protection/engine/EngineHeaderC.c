/* The engine's and the factory's headers compile as C (the dialogs library and the LDAP
 * client are C callers); their static assertions run here for C. */
#include "protection/include/VdEngine.h"
#include "protection/include/VdEngineCaService.h"

int engineHeaderSlots(void) { return (int)(sizeof(PkiEngineOps) / sizeof(void*)); }

/* The key-media header compiles as C (Qvdlg's frame and the media themselves are C
 * callers); its static assertions run here for C. */
#include "outside/prusk/Prusk.h"
/* Both headers declare the device type; a C caller includes them together. */
#include "dialogs/include/Qvdlg.h"

int pruskHeaderSlots(void) { return (int)(sizeof(KeyMediaDeviceOps) / sizeof(void*)); }

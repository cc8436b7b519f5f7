/* Stand-in for the LDAP client: it hands out no interface, which the library treats as
 * "no LDAP" (not a failure). */
#include "outside/halvit/Halvit.h"

#include <stddef.h>

HalvitInterface* GetInterface(void) { return NULL; }

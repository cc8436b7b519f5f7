/* The provider's table, records and interfaces compile as plain C (Ostrel is C). */
#include "protection/include/CryptoProvider.h"

int providerHeaderIsC(void)
{
    VdCryptoProvider provider = {0, 0};
    return (int)(sizeof(VdCryptoProviderOps) + sizeof(VdParameterSet)) + (provider.ops == 0);
}

/* The public header compiles as plain C. */
#include "Tessaly.h"

int tessalyHeaderIsC(void)
{
    return (int)sizeof(TessalyStatistic);
}

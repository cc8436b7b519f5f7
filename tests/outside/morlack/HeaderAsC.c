/* The public header compiles as plain C. */
#include "Morlack.h"

int morlackHeaderIsC(void)
{
    return MORLACK_FIELD_RECORD_SIZE + (int)sizeof(MorlackCurveRecord);
}

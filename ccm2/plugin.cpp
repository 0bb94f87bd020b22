/*
 * Hands the host a newly allocated driver on each call.
 */
#include "libzeva_ccm2.h"

extern "C" CDriveBaseClass *getSharedLibrary()
{
    return new LibZEVA_CCM2;
}

/*
 * Exports an unmangled factory function that returns a new K driver.
 */
#include "libzeva_k.h"

extern "C" CDriveBaseClass *getSharedLibrary()
{
    return new LibZEVA_K;
}

/*
 * Fixes the driver's build date and time when this is compiled.
 */
#include "libzeva_ccm2.h"

const char *const LibZEVA_CCM2::buildDate = __DATE__;
const char *const LibZEVA_CCM2::buildTime = __TIME__;

LibZEVA_CCM2::LibZEVA_CCM2() = default;

/*
 * Gives the driver's build stamps and its defaulted constructor their one definition.
 */
#include "libzeva_k.h"

const char *const LibZEVA_K::buildDate = __DATE__;
const char *const LibZEVA_K::buildTime = __TIME__;

LibZEVA_K::LibZEVA_K() = default;

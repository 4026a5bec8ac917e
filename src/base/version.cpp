/*
 * Hands out the version text that the build must define.
 */
#include "base/version.h"

#ifndef PIPKIN_VERSION
#error "PIPKIN_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace pipkin {

const char* PipkinVersion() { return PIPKIN_VERSION; }

}  // namespace pipkin

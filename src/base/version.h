#ifndef PIPKIN_BASE_VERSION_H_
#define PIPKIN_BASE_VERSION_H_

namespace pipkin {

// Pipkin's version, such as "1.0": the project's version in CMakeLists.txt,
// the one place it is written.
const char* PipkinVersion();

}  // namespace pipkin

#endif  // PIPKIN_BASE_VERSION_H_

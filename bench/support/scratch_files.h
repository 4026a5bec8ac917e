#ifndef PIPKIN_BENCH_SUPPORT_SCRATCH_FILES_H_
#define PIPKIN_BENCH_SUPPORT_SCRATCH_FILES_H_

#include <filesystem>
#include <string>

namespace pipkin::bench {

// A new directory in the system's temporary directory, named `prefix` and
// six random characters; empty, with the reason on standard error, when it
// cannot be made.
std::filesystem::path MakeScratchDirectory(const std::string& prefix);

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Replaces the file with `bytes`.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace pipkin::bench

#endif  // PIPKIN_BENCH_SUPPORT_SCRATCH_FILES_H_

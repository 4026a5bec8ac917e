#ifndef PIPKIN_BENCH_SUPPORT_PROCESS_TREE_H_
#define PIPKIN_BENCH_SUPPORT_PROCESS_TREE_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace pipkin::bench {

// `root` and every process below it: a browser's UI, web and network
// processes and the sandbox helpers between them.
std::vector<pid_t> ProcessTree(pid_t root);

// Proportional set size, which shares each shared page among its users.
long PssKilobytes(pid_t pid);

// The proportional set size of the whole tree, in megabytes.
double TreePssMegabytes(const std::vector<pid_t>& tree);

// The part of the tree's PSS that is its own: anonymous and shared memory
// and files under `own_directory`. Mappings of the system's files
// (libraries, fonts) are left out: their share depends on how many other
// processes on the machine map them, which changes from run to run.
double TreeOwnPssMegabytes(const std::vector<pid_t>& tree,
                           const std::string& own_directory);

// Ends the browser `root`, a child of this process, and waits until its
// whole tree is gone, so that the next run starts on a quiet machine: the
// engine's processes end when their parent does, and those that linger
// after five seconds are killed.
void EndProcessTree(pid_t root);

}  // namespace pipkin::bench

#endif  // PIPKIN_BENCH_SUPPORT_PROCESS_TREE_H_

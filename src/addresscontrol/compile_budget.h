#ifndef PIPKIN_ADDRESSCONTROL_COMPILE_BUDGET_H_
#define PIPKIN_ADDRESSCONTROL_COMPILE_BUDGET_H_

#include <cstdint>
#include <string>

namespace pipkin {

// How much memory the compile of a block list may take. What a compile
// takes follows what the lines hold more than their length: a list of
// hosts takes about twice its size, but a file of random bytes pasted as
// the list becomes millions of keywords and takes over twenty times its
// size. A list past its budget is refused early in its compile, and every
// address but the program's own pages is blocked.
struct CompileBudget {
  // Any list may take this much, however short...
  uint64_t floor;
  // ...a longer one this many bytes a byte of it...
  uint64_t per_list_byte;
  // ...and none more than this, a share of the machine's memory.
  uint64_t ceiling;

  // The budget of a list file of `list_bytes` bytes.
  uint64_t ForList(uint64_t list_bytes) const;

  // For the memory this machine gives the program.
  static CompileBudget ForThisMachine();
};

// The memory the program may use: the machine's, or the limit of its
// control group (and of those above it) where that is lower. 0: unknown.
uint64_t MemoryForThisProgram();

// "256 MB": a budget as the parent reads it, rounded up.
std::string MegabytesText(uint64_t bytes);

// Why a list past its budget is not used, after "cannot be used: ".
std::string OverBudgetReason(uint64_t budget);

}  // namespace pipkin

#endif  // PIPKIN_ADDRESSCONTROL_COMPILE_BUDGET_H_

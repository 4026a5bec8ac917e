#ifndef PIPKIN_BASE_GLIB_MEMORY_H_
#define PIPKIN_BASE_GLIB_MEMORY_H_

#include <glib.h>

#include <memory>

namespace pipkin {

// Frees what GLib hands over with g_malloc: strings, mostly.
struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};

// A string GLib returns "transfer full".
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

}  // namespace pipkin

#endif  // PIPKIN_BASE_GLIB_MEMORY_H_

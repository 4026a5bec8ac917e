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

struct VariantDeleter {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
// A GVariant held strongly ("transfer full", or sunk).
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

}  // namespace pipkin

#endif  // PIPKIN_BASE_GLIB_MEMORY_H_

// Libraries the executable loads on first use.
//
// The executable links no code of these libraries: each function it calls
// in one is a generated stub (tools/lazylib/gen_stubs.py) that, on its
// first call from any thread, loads the library by its exact name, looks
// the function up and jumps on. Programs that link the libraries the
// ordinary way (the unit tests) carry no table; everything here then
// answers as for a library that is always loaded.
#ifndef SRC_LAZY_LIBRARY_H_
#define SRC_LAZY_LIBRARY_H_

#include <cstdint>

namespace vorn::lazylib {

struct LibraryRecord {
  const char* key;     // "crypto"
  const char* soname;  // "libcrypto.so.3"
  int load_first;      // a library to load (with its hook) before, or -1
};

struct SymbolRecord {
  const char* name;
  const char* version;  // the default version the link would bind, or null
  int library;
};

struct Table {
  const LibraryRecord* libraries;
  int library_count;
  const SymbolRecord* symbols;
  int symbol_count;
  void** slots;
};

// True when this executable loads the library `key` on first use.
bool IsDeferred(const char* key);

// True once the library `key` is loaded (always, when it is linked).
bool IsLoaded(const char* key);

// Loads the library `key` now, as its first call would.
void Load(const char* key);

// `hook` runs once, on the loading thread, right after the library `key`
// is loaded and before any stub call into it goes on. Calls it makes into
// the library itself go straight through; other threads wait for it. Set
// before anything can call into the library.
void SetLoadHook(const char* key, void (*hook)());

// Loads every deferred library and puts its symbols in the global scope, so
// that later dlopen()s (add-ons) and lookups in the whole process find them
// as they would find a linked library's.
void MakeAllGlobal();

// Reports that a library cannot be used and ends the process.
[[noreturn]] void FailToLoad(const char* soname, const char* reason);

}  // namespace vorn::lazylib

#endif  // SRC_LAZY_LIBRARY_H_

#ifndef SRC_VORN_DEBUG_SYMBOLS_H_
#define SRC_VORN_DEBUG_SYMBOLS_H_

// The executable exports 16 vorndbg_* data symbols describing its layout
// (the environment's handle and request queues, base objects, external
// strings) for debuggers that read core files.

namespace vorn {

// Assigns the symbols the values they already hold from load time; for
// embedders, never called by the runtime.
void GenDebugSymbols();

}  // namespace vorn

#endif  // SRC_VORN_DEBUG_SYMBOLS_H_

// Small typed arrays and array buffers the engine made keep their bytes
// inside the object, where a collection may move them. A foreign call takes
// such an argument through a stable copy that lives for that call only and
// is written back, to wherever the array lives then, when the call returns.
//
// While a callback runs script during the call, the arrays show what C has
// written so far, and what script writes to them reaches C when the script
// returns; writes C or script make through the copy's own address are kept
// too. The copies of every call in progress on a thread form a chain for
// that purpose, innermost first.
#ifndef SRC_FFI_STABLE_COPIES_H_
#define SRC_FFI_STABLE_COPIES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "v8.h"

namespace vorn {
namespace ffi {

class StableCopies {
 public:
  StableCopies() = default;
  // Leaves the chain without writing back: after WriteBack, or when the
  // call never started.
  ~StableCopies();
  StableCopies(const StableCopies&) = delete;
  StableCopies& operator=(const StableCopies&) = delete;

  // The address C gets for the bytes of a view or buffer whose memory can
  // move. Views of one buffer share one copy of all of it, so they overlap
  // in C as they do in script.
  uint8_t* Add(v8::Local<v8::Value> value);
  // Copies into the arrays, wherever they live now; detached ones are left.
  void WriteBack();

  // Around script that a callback runs on this thread.
  static void EnterScript();
  static void LeaveScript();

 private:
  struct Entry {
    v8::Local<v8::ArrayBuffer> buffer;
    size_t length = 0;
    // The copy C uses, then the bytes the array showed when script last
    // saw it.
    std::unique_ptr<uint8_t[]> bytes;
    uint8_t* copy() const { return bytes.get(); }
    uint8_t* shown() const { return bytes.get() + length; }
  };

  // Whether script a callback runs is in progress above this call.
  bool Shown() const;
  void TakeScriptWrites();

  std::vector<Entry> entries_;
  StableCopies* outer_ = nullptr;
  bool linked_ = false;
  // The script depth of the thread when this call began.
  int script_depth_ = 0;
};

}  // namespace ffi
}  // namespace vorn

#endif  // SRC_FFI_STABLE_COPIES_H_

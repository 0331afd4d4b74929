// Data: the root of everything a handle can point at.
#ifndef V8ADAPTER_V8_DATA_H_
#define V8ADAPTER_V8_DATA_H_

#include "v8-forward.h"
#include "v8-local-handle.h"

namespace v8 {

class Data {
 public:
  bool IsValue() const;
  bool IsModule() const;
  bool IsModuleRequest() const;
  bool IsFixedArray() const;
  bool IsPrivate() const;
  bool IsObjectTemplate() const;
  bool IsFunctionTemplate() const;
  bool IsContext() const;

 private:
  Data() = delete;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_DATA_H_

// Forward declarations of the public adapter classes, so headers can name
// each other without pulling in the whole interface.
#ifndef V8ADAPTER_V8_FORWARD_H_
#define V8ADAPTER_V8_FORWARD_H_

#include "v8config.h"

namespace v8 {

// Introduces names without bodies, which is enough for pointers, references and function
// declarations. Deriving from a class, holding one by value or calling its members needs the full
// definition, so v8-external.h also includes v8-value.h to derive External from Value. Repeating a
// declaration is harmless, as v8-global-watch.h does with MicrotaskQueue, but a default template
// argument may appear only once per translation unit.
class AccessorSignature;
class Array;
class HeapProfiler;
class ArrayBuffer;
class ArrayBufferView;
class BackingStore;
class BigInt;
class BigInt64Array;
class BigUint64Array;
class Boolean;
class BooleanObject;
class CFunction;
class Context;
class Data;
class DataView;
class Date;
class EscapableHandleScope;
class Exception;
class External;
class Float32Array;
class Float64Array;
class Function;
class FunctionTemplate;
class HandleScope;
class Int16Array;
class Int32;
class Int32Array;
class Int8Array;
class Integer;
class Isolate;
class Map;
class Message;
class MicrotaskQueue;
class Module;
class ModuleRequest;
class Name;
class Number;
class Numeric;
class NumberObject;
class Object;
class ObjectTemplate;
class Platform;
class Primitive;
class PrimitiveArray;
class Private;
class Promise;
class Proxy;
class RegExp;
class Script;
class ScriptOrModule;
class ScriptOrigin;
class SealHandleScope;
class Set;
class SharedArrayBuffer;
class Signature;
class StackFrame;
class StackTrace;
class String;
class StringObject;
class Symbol;
class SymbolObject;
class Template;
class TryCatch;
class TypedArray;
class Uint16Array;
class Uint32;
class Uint32Array;
class Uint8Array;
class Uint8ClampedArray;
class UnboundScript;
class Value;
class WasmMemoryObject;
class WasmModuleObject;

template <class T> class Eternal;
template <class T> class FunctionCallbackInfo;
template <class T> class Global;
template <class T> class Local;
template <class T> class Maybe;
template <class T> class MaybeLocal;
template <class T> class NonCopyablePersistentTraits;
template <class T> class PersistentBase;
// Persistent<Object> means Persistent<Object, NonCopyablePersistentTraits<Object>>, so the traits
// template must be declared above this line. The definition of Persistent must leave the default
// out, or a file that sees both will not compile.
template <class T, class M = NonCopyablePersistentTraits<T>> class Persistent;
template <class T> class PropertyCallbackInfo;
template <class T> class ReturnValue;
template <class T> class WeakCallbackInfo;

}  // namespace v8

#endif  // V8ADAPTER_V8_FORWARD_H_

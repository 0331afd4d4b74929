// The only header that includes the engine. Every adapter source reaches
// SpiderMonkey through here, so the include set and its quirks live in one
// place. Never define DEBUG before this: js-config.h rejects it.
#ifndef V8ADAPTER_SRC_SM_H_
#define V8ADAPTER_SRC_SM_H_

#include <jsapi.h>
#include <jsfriendapi.h>

#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/ArrayBufferMaybeShared.h>
#include <js/BigInt.h>
#include <js/BuildId.h>
#include <js/CallAndConstruct.h>
#include <js/CallArgs.h>
#include <js/CharacterEncoding.h>
#include <js/Class.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/ContextOptions.h>
#include <js/Conversions.h>
#include <js/Date.h>
#include <js/Equality.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/ForOfIterator.h>
#include <js/GCAPI.h>
#include <js/GCVector.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/JSON.h>
#include <js/LocaleSensitive.h>
#include <js/MapAndSet.h>
#include <js/MemoryCallbacks.h>
#include <js/MemoryFunctions.h>
#include <js/Modules.h>
#include <js/Object.h>
#include <js/Principals.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <js/Proxy.h>
#include <js/Realm.h>
#include <js/RealmOptions.h>
#include <js/RegExp.h>
#include <js/RegExpFlags.h>
#include <js/RootingAPI.h>
#include <js/SavedFrameAPI.h>
#include <js/SharedArrayBuffer.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/StreamConsumer.h>
#include <js/String.h>
#include <js/StructuredClone.h>
#include <js/Symbol.h>
#include <js/TracingAPI.h>
#include <js/Transcoding.h>
#include <js/Value.h>
#include <js/ValueArray.h>
#include <js/Warnings.h>
#include <js/WeakMap.h>
#include <js/Wrapper.h>
#include <js/experimental/JSStencil.h>
#include <js/experimental/SourceHook.h>
#include <js/experimental/TypedData.h>
#include <js/friend/ErrorMessages.h>
#include <js/friend/WindowProxy.h>

// Marks an adapter function that keeps the engine's convention: a false or
// null result means an exception is pending (or the failure is one script
// cannot catch, such as termination); true or non-null means none is. The
// caller must look at the result and pass the failure up.
#define V8ADAPTER_JSAPI_RESULT [[nodiscard]]

#endif  // V8ADAPTER_SRC_SM_H_

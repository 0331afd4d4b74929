// A stream whose reads, writes and shutdown are carried out by script
// functions on its object, so native stream consumers (the TLS layer above
// all) can run over any script-level duplex stream. Scripts feed incoming
// bytes with readBuffer() and end of stream with emitEOF().
#ifndef SRC_JS_STREAM_H_
#define SRC_JS_STREAM_H_

#include "async_wrap.h"
#include "stream_base.h"

namespace vorn {

class ExternalReferenceRegistry;

class JSStream : public AsyncWrap, public StreamBase {
 public:
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  bool IsAlive() override { return true; }
  bool IsClosing() override;
  int ReadStart() override;
  int ReadStop() override;
  int DoShutdown(ShutdownWrap* req_wrap) override;
  int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
              uv_stream_t* send_handle) override;
  AsyncWrap* GetAsyncWrap() override { return this; }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "JSStream"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  JSStream(Environment* env, v8::Local<v8::Object> obj);

  // Calls the script function in `name` with `argv`; a missing function
  // counts as a call that returned undefined. Empty when it threw (the
  // exception has been reported as uncaught by then).
  v8::MaybeLocal<v8::Value> CallScript(v8::Local<v8::String> name, int argc,
                                       v8::Local<v8::Value>* argv);
  int CallStatus(const char* name, int argc = 0,
                 v8::Local<v8::Value>* argv = nullptr);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  template <class Wrap>
  static void Finish(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ReadBuffer(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EmitEOF(const v8::FunctionCallbackInfo<v8::Value>& args);
};

}  // namespace vorn

#endif  // SRC_JS_STREAM_H_

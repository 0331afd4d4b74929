/*
 * Runs a child process to its end while the calling script waits, then hands back an object with
 * its status, signal, output and pid. Spawn builds a runner on the stack, and Run takes it through
 * parsing the options, spawning, looping until the child and its pipes are done, closing the
 * handles and building the result. Pipe and timer callbacks reach the runner through the data
 * pointers of the libuv handles and report back by recording errors or killing the child. Failures
 * travel in two ways: libuv error codes end up in the result's "error" field, while an empty Maybe
 * means a script exception is pending. Handles close asynchronously, so the loop has to run a
 * second time before the runner may be destroyed.
 */
#include "spawn_sync.h"

#include <cstring>

#include "debug_utils.h"
#include "env-inl.h"
#include "permission/permission.h"
#include "stream_wrap.h"
#include "util.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::EscapableHandleScope;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Null;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Value;

// Offers the free tail of the chunk, so successive reads are packed one behind the other without
// gaps.
void SyncProcessOutputBuffer::OnAlloc(uv_buf_t* buf) {
  *buf = uv_buf_init(data_ + used_, static_cast<unsigned int>(available()));
}

void SyncProcessOutputBuffer::OnRead(const uv_buf_t* buf, size_t nread) {
  // The read must have landed exactly where OnAlloc pointed. Had another read moved used_ in
  // between, the count added below would cover the wrong bytes.
  CHECK_EQ(buf->base, data_ + used_);
  used_ += nread;
}

// Returns the number of bytes copied so that the caller can advance its destination to the place
// of the next chunk.
size_t SyncProcessOutputBuffer::Copy(char* dest) const {
  memcpy(dest, data_, used_);
  return used_;
}

SyncProcessStdioPipe::SyncProcessStdioPipe(SyncProcessRunner* runner,
                                           bool readable, bool writable,
                                           std::string input)
    : runner_(runner),
      readable_(readable),
      writable_(writable),
      input_(std::move(input)) {
  CHECK(readable || writable);
}

SyncProcessStdioPipe::~SyncProcessStdioPipe() {
  // A pipe that is still open or closing is known to the loop by its address, so freeing it then
  // would leave libuv with a dangling handle. Only a pipe never initialized or fully closed may
  // go.
  CHECK(lifecycle_ == kUninitialized || lifecycle_ == kClosed);
}

int SyncProcessStdioPipe::Initialize(uv_loop_t* loop) {
  CHECK_EQ(lifecycle_, kUninitialized);
  int r = uv_pipe_init(loop, &uv_pipe_, 0);
  if (r < 0) return r;
  // The static callbacks find their object through this pointer, so it must be set before Start
  // issues a request.
  uv_pipe_.data = this;
  lifecycle_ = kInitialized;
  return 0;
}

// Queues the work only; nothing is transferred until the runner runs the loop. On an early error
// return the state is already kStarted, which Close accepts.
int SyncProcessStdioPipe::Start() {
  CHECK_EQ(lifecycle_, kInitialized);
  lifecycle_ = kStarted;
  if (readable_) {
    if (!input_.empty()) {
      // libuv does not copy the bytes, so input_ has to stay unchanged until WriteCallback has
      // run.
      uv_buf_t buf = uv_buf_init(input_.data(),
                                 static_cast<unsigned int>(input_.size()));
      int r = uv_write(&write_req_, uv_stream(), &buf, 1, WriteCallback);
      if (r < 0) return r;
    }
    // End of input once the input is written; at once without input.
    int r = uv_shutdown(&shutdown_req_, uv_stream(), ShutdownCallback);
    if (r < 0) return r;
  }
  if (writable_) {
    int r = uv_read_start(uv_stream(), AllocCallback, ReadCallback);
    if (r < 0) return r;
  }
  return 0;
}

void SyncProcessStdioPipe::Close() {
  CHECK(lifecycle_ == kInitialized || lifecycle_ == kStarted);
  // Closing completes only when the loop runs again and calls CloseCallback; until then the object
  // must stay in memory.
  uv_close(reinterpret_cast<uv_handle_t*>(&uv_pipe_), CloseCallback);
  lifecycle_ = kClosing;
}

size_t SyncProcessStdioPipe::OutputLength() const {
  size_t size = 0;
  for (auto* b = first_output_.get(); b != nullptr; b = b->next())
    size += b->used();
  return size;
}

// Sizes the buffer from the whole chain first, then copies the chunks in order. 70000 bytes sit as
// 65536 in the first chunk and 4464 in the second, and come out as one block. A child that wrote
// nothing yields an empty buffer, not null.
MaybeLocal<Object> SyncProcessStdioPipe::GetOutputAsBuffer(
    Environment* env) const {
  Local<Object> buffer;
  if (!Buffer::New(env, OutputLength()).ToLocal(&buffer)) return {};
  char* dest = Buffer::Data(buffer);
  for (auto* b = first_output_.get(); b != nullptr; b = b->next())
    dest += b->Copy(dest);
  return buffer;
}

void SyncProcessStdioPipe::AllocCallback(uv_handle_t* handle, size_t,
                                         uv_buf_t* buf) {
  auto* self = static_cast<SyncProcessStdioPipe*>(handle->data);
  // A new chunk is added only when the last one is full, so all chunks before the last are full.
  // The size suggested by libuv is ignored.
  if (self->last_output_ == nullptr || self->last_output_->available() == 0) {
    auto chunk = std::make_unique<SyncProcessOutputBuffer>();
    SyncProcessOutputBuffer* raw = chunk.get();
    if (self->last_output_ == nullptr) {
      self->first_output_ = std::move(chunk);
    } else {
      self->last_output_->set_next(std::move(chunk));
    }
    // The raw pointer stays valid because the chain owns the chunk on the heap; moving the
    // unique_ptr does not move the chunk.
    self->last_output_ = raw;
  }
  self->last_output_->OnAlloc(buf);
}

void SyncProcessStdioPipe::ReadCallback(uv_stream_t* stream, ssize_t nread,
                                        const uv_buf_t* buf) {
  auto* self = static_cast<SyncProcessStdioPipe*>(stream->data);
  // End of output is the normal finish and records no error. The pipe itself stays open until
  // CloseStdioPipes.
  if (nread == UV_EOF) return;
  if (nread < 0) {
    self->runner_->SetPipeError(static_cast<int>(nread));
    uv_read_stop(stream);
    return;
  }
  // Zero means nothing was available this time, not the end. The space handed out stays unused and
  // is offered again at the next read.
  if (nread == 0) return;
  // Store the bytes before telling the runner: OnPipeOutput may kill the child and close this
  // pipe, and the data that crossed the limit is still kept.
  self->last_output_->OnRead(buf, static_cast<size_t>(nread));
  self->runner_->OnPipeOutput(static_cast<size_t>(nread));
}

void SyncProcessStdioPipe::WriteCallback(uv_write_t* req, int status) {
  auto* self = static_cast<SyncProcessStdioPipe*>(req->handle->data);
  if (status < 0) self->runner_->SetPipeError(status);
}

void SyncProcessStdioPipe::ShutdownCallback(uv_shutdown_t* req, int status) {
  auto* self = static_cast<SyncProcessStdioPipe*>(req->handle->data);
  // A child that closed its end before reading all is not an error here.
  if (status < 0 && status != UV_ENOTCONN) self->runner_->SetPipeError(status);
}

void SyncProcessStdioPipe::CloseCallback(uv_handle_t* handle) {
  auto* self = static_cast<SyncProcessStdioPipe*>(handle->data);
  CHECK_EQ(self->lifecycle_, kClosing);
  // Reaching kClosed is what allows the destructor's check to pass.
  self->lifecycle_ = kClosed;
}

SyncProcessRunner::SyncProcessRunner(Environment* env) : env_(env) {}

SyncProcessRunner::~SyncProcessRunner() {
  // Run must have been called on every runner, even one whose options turn out to be bad, because
  // only Run leads to kHandlesClosed.
  CHECK_EQ(lifecycle_, kHandlesClosed);
}

void SyncProcessRunner::Spawn(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  std::string resource;
  if (args[0]->IsObject()) {
    Local<Value> file;
    if (!args[0].As<Object>()
             ->Get(env->context(), env->isolate_data()->file_string())
             .ToLocal(&file))
      return;
    if (file->IsString()) {
      Utf8Value text(isolate, file);
      resource.assign(*text, text.length());
    }
  }
  if (!permission::CheckOrThrow(env, permission::PermissionScope::kChildProcess,
                                resource))
    return;
  env->PrintSyncTrace();
  SyncProcessRunner runner(env);
  Local<Object> result;
  if (!runner.Run(args[0]).ToLocal(&result)) return;
  args.GetReturnValue().Set(result);
}

// Can be used once per runner. The handles are closed whether or not the attempt succeeded, and
// before the result is built; the output survives because the chunks belong to the pipe objects,
// not to the libuv handles.
MaybeLocal<Object> SyncProcessRunner::Run(Local<Value> options) {
  EscapableHandleScope scope(env_->isolate());
  CHECK_EQ(lifecycle_, kUninitialized);
  Maybe<bool> ran = TryInitializeAndRunLoop(options);
  CloseHandlesAndDeleteLoop();
  if (ran.IsNothing()) return {};
  Local<Object> result;
  if (!BuildResultObject().ToLocal(&result)) return {};
  return scope.Escape(result);
}

// Just(false) means a libuv error was recorded and a result object is still built from it. Nothing
// means an exception is pending and no result is made.
Maybe<bool> SyncProcessRunner::TryInitializeAndRunLoop(Local<Value> options) {
  lifecycle_ = kInitialized;
  uv_loop_ = std::make_unique<uv_loop_t>();
  int r = uv_loop_init(uv_loop_.get());
  if (r < 0) {
    // Without a usable loop the pointer must be null, since CloseHandlesAndDeleteLoop takes it as
    // the sign that there is something to close.
    uv_loop_.reset();
    SetError(r);
    return Just(false);
  }

  if (!ParseOptions(options).To(&r)) return Nothing<bool>();
  if (r < 0) {
    SetError(r);
    return Just(false);
  }

  if (timeout_ > 0) {
    r = uv_timer_init(uv_loop_.get(), &uv_timer_);
    if (r < 0) {
      SetError(r);
      return Just(false);
    }
    // The timer must not keep the loop alive by itself. With a timeout of 5000 and a child that
    // finishes after 100 ms, the loop ends at once instead of waiting out the rest.
    uv_unref(reinterpret_cast<uv_handle_t*>(&uv_timer_));
    uv_timer_.data = this;
    // Set as soon as the handle exists, before starting it, so that a failed start still gets the
    // timer closed.
    kill_timer_initialized_ = true;
    r = uv_timer_start(&uv_timer_, KillTimerCallback, timeout_, 0);
    if (r < 0) {
      SetError(r);
      return Just(false);
    }
  }

  uv_process_options_.exit_cb = ExitCallback;
  r = uv_spawn(uv_loop_.get(), &uv_process_, &uv_process_options_);
  if (r < 0) {
    SetError(r);
    return Just(false);
  }
  // Setting this after the spawn is early enough: the exit callback runs only from within uv_run.
  uv_process_.data = this;

  for (auto& pipe : stdio_pipes_) {
    if (!pipe) continue;
    r = pipe->Start();
    if (r < 0) {
      SetPipeError(r);
      return Just(false);
    }
  }

  // Returns when the child has exited and no pipe has work left. A descendant holding an inherited
  // pipe end can therefore keep it running after the child itself is gone.
  if (uv_run(uv_loop_.get(), UV_RUN_DEFAULT) < 0) {
    DumpNativeBacktrace(stderr);
    DumpJavaScriptBacktrace(stderr);
    fflush(stderr);
    Abort();
  }
  // The loop ends only after the exit callback.
  CHECK_GE(exit_status_, 0);
  return Just(true);
}

void SyncProcessRunner::CloseHandlesAndDeleteLoop() {
  CHECK_LT(lifecycle_, kHandlesClosed);
  if (uv_loop_) {
    CloseStdioPipes();
    CloseKillTimer();
    uv_handle_t* process = reinterpret_cast<uv_handle_t*>(&uv_process_);
    // The type is still zero when uv_spawn was never reached, and then there is no handle to
    // close. After a normal exit ExitCallback has already closed it, and closing twice is not
    // allowed.
    if (process->type == UV_PROCESS && !uv_is_closing(process))
      uv_close(process, nullptr);
    // This second run delivers the close callbacks. Without it the pipes would stay in kClosing
    // and the loop could not be closed.
    if (uv_run(uv_loop_.get(), UV_RUN_DEFAULT) < 0) {
      DumpNativeBacktrace(stderr);
      DumpJavaScriptBacktrace(stderr);
      fflush(stderr);
      Abort();
    }
    CheckedUvLoopClose(uv_loop_.get());
    uv_loop_.reset();
  } else {
    // With no loop there can be no handles, so neither flag may be set.
    CHECK(!stdio_pipes_initialized_);
    CHECK(!kill_timer_initialized_);
  }
  lifecycle_ = kHandlesClosed;
}

void SyncProcessRunner::CloseStdioPipes() {
  CHECK_LT(lifecycle_, kHandlesClosed);
  // Kill may have closed the pipes already, and the final cleanup calls this again; the flag makes
  // the second call do nothing. The pipe objects stay in the vector for their output.
  if (!stdio_pipes_initialized_) return;
  CHECK(uv_loop_);
  for (auto& pipe : stdio_pipes_) {
    if (pipe) pipe->Close();
  }
  stdio_pipes_initialized_ = false;
}

void SyncProcessRunner::CloseKillTimer() {
  CHECK_LT(lifecycle_, kHandlesClosed);
  if (!kill_timer_initialized_) return;
  CHECK_GT(timeout_, 0);
  CHECK(uv_loop_);
  uv_handle_t* handle = reinterpret_cast<uv_handle_t*>(&uv_timer_);
  // Undoes the uv_unref from the start, so the handle counts for the loop again while it closes.
  uv_ref(handle);
  uv_close(handle, nullptr);
  kill_timer_initialized_ = false;
}

// Signals the child and closes pipes and timer, but leaves the process handle open: the loop still
// has to wait for ExitCallback to deliver the status. Both callers record their error first, so an
// error set in here does not replace theirs.
void SyncProcessRunner::Kill() {
  if (killed_) return;
  killed_ = true;
  // Once the exit status is known the pid has been reaped and may belong to another process, so no
  // signal is sent. Closing the pipes is still needed to let the loop end.
  if (exit_status_ < 0) {
    int r = uv_process_kill(&uv_process_, kill_signal_);
    // UV_ESRCH means the child is already gone and its exit callback is merely outstanding, which
    // is no error.
    if (r < 0 && r != UV_ESRCH) {
      SetError(r);
      r = uv_process_kill(&uv_process_, SIGKILL);
      CHECK(r >= 0 || r == UV_ESRCH);
    }
  }
  CloseStdioPipes();
  CloseKillTimer();
}

// The limit covers all pipes of the child together, not each one. With a limit of 10, reads of 6
// and 4 bytes pass, and one more byte records UV_ENOBUFS and kills the child.
void SyncProcessRunner::OnPipeOutput(size_t nread) {
  buffered_output_size_ += nread;
  if (max_buffer_ > 0 && buffered_output_size_ > max_buffer_) {
    SetError(UV_ENOBUFS);
    Kill();
  }
}

void SyncProcessRunner::ExitCallback(uv_process_t* handle, int64_t exit_status,
                                     int term_signal) {
  auto* self = static_cast<SyncProcessRunner*>(handle->data);
  // Closing here lets the loop run out of active handles and uv_run return.
  uv_close(reinterpret_cast<uv_handle_t*>(handle), nullptr);
  if (exit_status < 0) {
    self->SetError(static_cast<int>(exit_status));
    return;
  }
  self->exit_status_ = exit_status;
  self->term_signal_ = term_signal;
}

void SyncProcessRunner::KillTimerCallback(uv_timer_t* handle) {
  auto* self = static_cast<SyncProcessRunner*>(handle->data);
  self->SetError(UV_ETIMEDOUT);
  self->Kill();
}

// Turns the recorded state into the result. An exit with code 3 gives status 3 and signal null; a
// child ended by signal 15 gives status null and the signal's name; a child that never started
// gives null for both, null output and an error.
MaybeLocal<Object> SyncProcessRunner::BuildResultObject() {
  Isolate* isolate = env_->isolate();
  Local<Context> context = env_->context();
  EscapableHandleScope scope(isolate);
  Local<Object> js_result = Object::New(isolate);
  auto set = [&](const char* name, Local<Value> value) {
    return js_result->Set(context, OneByteString(isolate, name), value)
        .IsJust();
  };
  if (GetError() != 0 && !set("error", Integer::New(isolate, GetError())))
    return {};
  // A normal exit reports signal 0, and -1 stands until an exit is reported, so only positive
  // numbers are signals.
  bool signalled = term_signal_ > 0;
  if (!set("status", exit_status_ < 0 || signalled
                         ? Local<Value>(Null(isolate))
                         : Local<Value>(Number::New(
                               isolate, static_cast<double>(exit_status_)))))
    return {};
  if (!set("signal", signalled ? Local<Value>(OneByteString(
                                     isolate, signo_string(term_signal_)))
                               : Local<Value>(Null(isolate))))
    return {};
  Local<Value> output = Null(isolate);
  if (exit_status_ >= 0 && !BuildOutputArray().ToLocal(&output)) return {};
  if (!set("output", output)) return {};
  if (!set("pid", Integer::New(isolate, uv_process_.pid))) return {};
  return scope.Escape(js_result);
}

// Keeps one entry per child descriptor at the same index. Descriptors that are not pipes, and
// pipes the child only reads from, get null: a readable stdin with two output pipes gives [null,
// buffer, buffer].
MaybeLocal<Value> SyncProcessRunner::BuildOutputArray() {
  Isolate* isolate = env_->isolate();
  Local<Context> context = env_->context();
  CHECK(!stdio_pipes_.empty());
  Local<Array> js_output = Array::New(isolate, stdio_count_);
  for (uint32_t i = 0; i < stdio_pipes_.size(); i++) {
    SyncProcessStdioPipe* pipe = stdio_pipes_[i].get();
    Local<Value> value = Null(isolate);
    if (pipe != nullptr && pipe->writable()) {
      Local<Object> buffer;
      if (!pipe->GetOutputAsBuffer(env_).ToLocal(&buffer)) return {};
      value = buffer;
    }
    if (js_output->Set(context, i, value).IsNothing()) return {};
  }
  return js_output;
}

namespace {

// Reads an array of texts into owned strings and a null-ended vector.
Maybe<bool> CopyJsStringArray(Environment* env, Local<Array> array,
                              std::vector<std::string>* texts,
                              std::vector<char*>* pointers) {
  uint32_t length = array->Length();
  texts->clear();
  texts->reserve(length);
  for (uint32_t i = 0; i < length; i++) {
    Local<Value> element;
    if (!array->Get(env->context(), i).ToLocal(&element)) return Nothing<bool>();
    Local<String> text;
    if (!element->ToString(env->context()).ToLocal(&text)) return Nothing<bool>();
    Utf8Value utf8(env->isolate(), text);
    texts->emplace_back(*utf8, utf8.length());
  }
  pointers->clear();
  // Take the pointers only after the last string is in place: a string moved by a growing vector
  // may change its data address. ["ls", "-l"] becomes two pointers and the closing null.
  for (std::string& t : *texts) pointers->push_back(t.data());
  pointers->push_back(nullptr);
  return Just(true);
}

Maybe<bool> CopyJsString(Environment* env, Local<Value> value,
                         std::string* out) {
  Local<String> text;
  if (!value->ToString(env->context()).ToLocal(&text)) return Nothing<bool>();
  Utf8Value utf8(env->isolate(), text);
  out->assign(*utf8, utf8.length());
  return Just(true);
}

}  // namespace

// Fills uv_process_options_ from the script object. Wrongly shaped values give either a negative
// libuv code or a thrown type error, depending on the option. The options point into member
// strings and vectors, which must not change before uv_spawn has read them.
Maybe<int> SyncProcessRunner::ParseOptions(Local<Value> js_value) {
  Isolate* isolate = env_->isolate();
  Local<Context> context = env_->context();
  HandleScope scope(isolate);
  if (!js_value->IsObject()) return Just<int>(UV_EINVAL);
  Local<Object> js_options = js_value.As<Object>();
  auto get = [&](const char* name, Local<Value>* out) {
    return js_options->Get(context, OneByteString(isolate, name)).ToLocal(out);
  };
  // Undefined and null both count as not given, so the member keeps its default.
  auto absent = [](Local<Value> v) { return v->IsUndefined() || v->IsNull(); };
  Local<Value> value;

  if (!get("file", &value) || CopyJsString(env_, value, &file_).IsNothing())
    return Nothing<int>();
  uv_process_options_.file = file_.c_str();

  if (!get("args", &value)) return Nothing<int>();
  if (!value->IsArray()) return Just<int>(UV_EINVAL);
  if (CopyJsStringArray(env_, value.As<Array>(), &args_, &args_ptrs_)
          .IsNothing())
    return Nothing<int>();
  uv_process_options_.args = args_ptrs_.data();

  if (!get("cwd", &value)) return Nothing<int>();
  // A cwd left null makes the child start in the parent's working directory.
  if (!absent(value)) {
    if (CopyJsString(env_, value, &cwd_).IsNothing()) return Nothing<int>();
    uv_process_options_.cwd = cwd_.c_str();
  }

  if (!get("envPairs", &value)) return Nothing<int>();
  // Without envPairs the child inherits the parent's environment. An empty array is different: the
  // list then holds only the closing null, so the child gets no variables.
  if (!absent(value)) {
    if (!value->IsArray()) return Just<int>(UV_EINVAL);
    if (CopyJsStringArray(env_, value.As<Array>(), &env_pairs_, &env_pairs_ptrs_)
            .IsNothing())
      return Nothing<int>();
    uv_process_options_.env = env_pairs_ptrs_.data();
  }

  if (!get("uid", &value)) return Nothing<int>();
  if (!absent(value)) {
    if (!value->IsInt32()) {
      THROW_ERR_INVALID_ARG_TYPE(env_, "options.uid must be a 32-bit signed integer");
      return Nothing<int>();
    }
    // libuv ignores the uid unless this flag is set, so the two must be set together.
    uv_process_options_.flags |= UV_PROCESS_SETUID;
    uv_process_options_.uid = static_cast<uv_uid_t>(value.As<Int32>()->Value());
  }
  if (!get("gid", &value)) return Nothing<int>();
  if (!absent(value)) {
    if (!value->IsInt32()) {
      THROW_ERR_INVALID_ARG_TYPE(env_, "options.gid must be a 32-bit signed integer");
      return Nothing<int>();
    }
    uv_process_options_.flags |= UV_PROCESS_SETGID;
    uv_process_options_.gid = static_cast<uv_gid_t>(value.As<Int32>()->Value());
  }

  struct FlagOption {
    const char* name;
    unsigned int flag;
  };
  for (const FlagOption& f :
       {FlagOption{"detached", UV_PROCESS_DETACHED},
        FlagOption{"windowsHide", UV_PROCESS_WINDOWS_HIDE},
        FlagOption{"windowsVerbatimArguments",
                   UV_PROCESS_WINDOWS_VERBATIM_ARGUMENTS}}) {
    if (!get(f.name, &value)) return Nothing<int>();
    // A missing option reads as undefined, which converts to false and leaves the flag off.
    if (value->BooleanValue(isolate)) uv_process_options_.flags |= f.flag;
  }
  if (env_->hide_console_windows())
    uv_process_options_.flags |= UV_PROCESS_WINDOWS_HIDE_CONSOLE;

  if (!get("timeout", &value)) return Nothing<int>();
  if (!absent(value)) {
    if (!value->IsNumber()) {
      THROW_ERR_INVALID_ARG_TYPE(env_, "options.timeout must be a number");
      return Nothing<int>();
    }
    int64_t timeout;
    if (!value->IntegerValue(context).To(&timeout)) return Nothing<int>();
    timeout_ = static_cast<uint64_t>(timeout);
  }
  if (!get("maxBuffer", &value)) return Nothing<int>();
  if (!absent(value)) {
    if (!value->IsNumber()) {
      THROW_ERR_INVALID_ARG_TYPE(env_, "options.maxBuffer must be a number");
      return Nothing<int>();
    }
    // Kept as a double so that Infinity works as no limit: no byte count exceeds it. Zero and NaN
    // also turn the limit off, since OnPipeOutput requires a value above 0.
    max_buffer_ = value.As<Number>()->Value();
  }
  if (!get("killSignal", &value)) return Nothing<int>();
  if (!absent(value)) {
    if (!value->IsNumber()) {
      THROW_ERR_INVALID_ARG_TYPE(env_, "options.killSignal must be a number");
      return Nothing<int>();
    }
    if (!value->Int32Value(context).To(&kill_signal_)) return Nothing<int>();
  }

  if (!get("stdio", &value)) return Nothing<int>();
  return ParseStdioOptions(value);
}

Maybe<int> SyncProcessRunner::ParseStdioOptions(Local<Value> js_value) {
  Local<Context> context = env_->context();
  if (!js_value->IsArray()) return Just<int>(UV_EINVAL);
  Local<Array> js_stdio = js_value.As<Array>();
  stdio_count_ = js_stdio->Length();
  // Sized once here and not resized while entries are parsed, so the data() pointer handed to
  // libuv below stays valid.
  stdio_containers_.assign(stdio_count_, uv_stdio_container_t{});
  stdio_pipes_.clear();
  stdio_pipes_.resize(stdio_count_);
  // Set before the entries are parsed: if the third entry fails, the pipes opened for the first
  // two must still be closed.
  stdio_pipes_initialized_ = true;
  for (uint32_t i = 0; i < stdio_count_; i++) {
    Local<Value> entry;
    if (!js_stdio->Get(context, i).ToLocal(&entry)) return Nothing<int>();
    if (!entry->IsObject()) return Just<int>(UV_EINVAL);
    int r;
    if (!ParseStdioOption(i, entry.As<Object>()).To(&r)) return Nothing<int>();
    if (r < 0) return Just(r);
  }
  uv_process_options_.stdio = stdio_containers_.data();
  uv_process_options_.stdio_count = static_cast<int>(stdio_count_);
  return Just(0);
}

// Translates one entry into the container at the same index. Only the pipe type creates a handle;
// the others leave the slot in stdio_pipes_ null.
Maybe<int> SyncProcessRunner::ParseStdioOption(int child_fd,
                                               Local<Object> entry) {
  Isolate* isolate = env_->isolate();
  Local<Context> context = env_->context();
  auto get = [&](const char* name, Local<Value>* out) {
    return entry->Get(context, OneByteString(isolate, name)).ToLocal(out);
  };
  Local<Value> value;
  if (!get("type", &value)) return Nothing<int>();
  Utf8Value type_text(isolate, value);
  // The view points into type_text, which must stay alive as long as the type is compared.
  std::string_view type = type_text.ToStringView();
  CHECK_LT(static_cast<uint32_t>(child_fd), stdio_count_);
  CHECK(!stdio_pipes_[child_fd]);

  if (type == "ignore") {
    stdio_containers_[child_fd].flags = UV_IGNORE;
    return Just(0);
  }
  // An overlapped pipe is an ordinary pipe on this platform.
  if (type == "pipe" || type == "overlapped") {
    Local<Value> readable, writable;
    if (!get("readable", &readable) || !get("writable", &writable))
      return Nothing<int>();
    std::string input;
    // Input is looked up only for a pipe the child can read; for others it is ignored. The bytes
    // are copied, so the pipe does not depend on the script's buffer afterwards.
    if (readable->BooleanValue(isolate)) {
      Local<Value> js_input;
      if (!get("input", &js_input)) return Nothing<int>();
      if (Buffer::HasInstance(js_input)) {
        input.assign(Buffer::Data(js_input), Buffer::Length(js_input));
      } else if (!js_input->IsUndefined() && !js_input->IsNull()) {
        return Just<int>(UV_EINVAL);
      }
    }
    return Just(AddStdioPipe(child_fd, readable->BooleanValue(isolate),
                             writable->BooleanValue(isolate),
                             std::move(input)));
  }
  if (type == "inherit" || type == "fd") {
    if (!get("fd", &value)) return Nothing<int>();
    int fd;
    if (!value->Int32Value(context).To(&fd)) return Nothing<int>();
    stdio_containers_[child_fd].flags = UV_INHERIT_FD;
    stdio_containers_[child_fd].data.fd = fd;
    return Just(0);
  }
  // A stream object given for a descriptor: the child inherits its
  // descriptor; a handle without one is refused.
  if (type == "wrap") {
    if (!get("handle", &value)) return Nothing<int>();
    LibuvStreamWrap* wrap =
        value->IsObject()
            ? BaseObject::FromJSObject<LibuvStreamWrap>(value.As<Object>())
            : nullptr;
    uv_os_fd_t fd = -1;
    if (wrap == nullptr ||
        uv_fileno(reinterpret_cast<uv_handle_t*>(wrap->stream()), &fd) != 0) {
      THROW_ERR_INVALID_ARG_VALUE(
          env_, "options.stdio[%d] is a stream without a descriptor",
          child_fd);
      return Nothing<int>();
    }
    stdio_containers_[child_fd].flags = UV_INHERIT_FD;
    stdio_containers_[child_fd].data.fd = fd;
    return Just(0);
  }
  THROW_ERR_INVALID_ARG_VALUE(env_, "invalid child stdio type: %s",
                              std::string(type).c_str());
  return Nothing<int>();
}

int SyncProcessRunner::AddStdioPipe(int child_fd, bool readable, bool writable,
                                    std::string input) {
  auto pipe = std::make_unique<SyncProcessStdioPipe>(this, readable, writable,
                                                     std::move(input));
  int r = pipe->Initialize(uv_loop_.get());
  // Nothing has been stored yet, so the pipe is simply destroyed here, still in its uninitialized
  // state as its destructor requires.
  if (r < 0) return r;
  uv_stdio_container_t& c = stdio_containers_[child_fd];
  // Readable and writable are seen from the child, which is also how libuv defines these two
  // flags.
  c.flags = static_cast<uv_stdio_flags>(
      UV_CREATE_PIPE | (readable ? UV_READABLE_PIPE : 0) |
      (writable ? UV_WRITABLE_PIPE : 0));
  c.data.stream = pipe->uv_stream();
  // Moving the unique_ptr leaves the pipe where it is on the heap, so the stream pointer stored
  // above remains correct.
  stdio_pipes_[child_fd] = std::move(pipe);
  return 0;
}

void SyncProcessRunner::Initialize(Local<Object> target, Local<Value> unused,
                                   Local<Context> context, void* priv) {
  SetMethod(context, target, "spawn", Spawn);
}

// A native callback installed in Initialize has to be listed here too, so that its address is
// known when a V8 snapshot refers to it.
void SyncProcessRunner::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(Spawn);
}

VORN_BINDING_CONTEXT_AWARE_INTERNAL(spawn_sync, SyncProcessRunner::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(spawn_sync,
                                SyncProcessRunner::RegisterExternalReferences)

}  // namespace vorn

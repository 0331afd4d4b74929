// An HTTP/1 parser reading a native stream directly: the stream's reads go
// into the parser without a script buffer per read, and large body pieces
// reach script without a copy.
#include "vorn_http_parser.h"

#include <algorithm>
#include <cstdlib>

#include "env-inl.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_internals.h"

namespace vorn {
namespace http_parser {

using v8::ArrayBuffer;
using v8::BackingStore;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::Value;

void Parser::Consume(const FunctionCallbackInfo<Value>& args) {
  Parser* parser;
  ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
  Environment* env = Environment::GetCurrent(args);
  // Misuse from a script is a coded error, not an abort.
  if (!args[0]->IsObject()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The stream handle must be an object");
    return;
  }
  StreamBase* stream = StreamBase::FromObject(args[0].As<Object>());
  if (stream == nullptr) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The object is not a native stream");
    return;
  }
  if (parser->stream_ != nullptr) {
    THROW_ERR_INVALID_STATE(env, "The parser already consumes a stream");
    return;
  }
  stream->PushStreamListener(parser);
}

void Parser::Unconsume(const FunctionCallbackInfo<Value>& args) {
  Parser* parser;
  ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
  if (parser->stream_ != nullptr)
    parser->stream_->RemoveStreamListener(parser);
}

uv_buf_t Parser::OnStreamAlloc(size_t suggested_size) {
  BindingData* data = binding_.get();
  if (!data->parser_buffer_busy) {
    // A larger buffer serves a smaller want as it is.
    if (data->parser_buffer == nullptr ||
        data->parser_buffer_size < read_size_) {
      free(data->parser_buffer);
      data->parser_buffer = static_cast<char*>(malloc(read_size_));
      data->parser_buffer_size = data->parser_buffer ? read_size_ : 0;
    }
    if (data->parser_buffer != nullptr) {
      data->parser_buffer_busy = true;
      return uv_buf_init(data->parser_buffer,
                         static_cast<unsigned int>(data->parser_buffer_size));
    }
  }
  if (suggested_size == 0) return uv_buf_init(nullptr, 0);
  void* block = malloc(suggested_size);
  if (block == nullptr) {
    LowMemoryNotification();
    block = malloc(suggested_size);
  }
  CHECK_NOT_NULL(block);
  return uv_buf_init(static_cast<char*>(block),
                     static_cast<unsigned int>(suggested_size));
}

void Parser::OnStreamRead(ssize_t nread, const uv_buf_t& buf) {
  HandleScope scope(env()->isolate());
  // One scope over the whole read: the ticks and microtasks that the body
  // callbacks queue run when it closes, after the parser has stopped. Run
  // from inside a body callback, a handler that destroys the request or its
  // socket would finish or reuse a parser that is still parsing. Declared
  // first, it closes after the last use of this parser below.
  InternalCallbackScope callback_scope(this);
  // Every callback of this read may run under this scope (CallScript).
  read_scope_open_ = !callback_scope.HasFailed();
  BindingData* data = binding_.get();
  const bool shared = data->parser_buffer_busy &&
                      data->parser_buffer != nullptr &&
                      buf.base == data->parser_buffer;
  if (shared) {
    lent_buffer_ = buf.base;
    lent_buffer_size_ = buf.len;
    lent_end_ = buf.base + (nread > 0 ? nread : 0);
  }
  if (nread < 0) {
    PassReadErrorToPreviousListener(nread);
  } else if (nread > 0) {
    ParseRead(buf.base, static_cast<size_t>(nread));
    // A full buffer says more was waiting: read more at once next time.
    // A read the first size would have held goes back to it.
    size_t bytes = static_cast<size_t>(nread);
    if (shared && bytes == buf.len && read_size_ < kMaxParserBufferSize) {
      read_size_ = std::min(read_size_ * 2, kMaxParserBufferSize);
    } else if (bytes <= kParserBufferSize) {
      read_size_ = kParserBufferSize;
    }
  }
  read_scope_open_ = false;
  // The buffer goes back however the read ended (it may have gone to
  // script, and the next read then makes a new one).
  lent_buffer_ = nullptr;
  lent_buffer_size_ = 0;
  lent_end_ = nullptr;
  if (shared) {
    data->parser_buffer_busy = false;
  } else {
    free(buf.base);
  }
}

namespace {

void FreeParserBlock(void* data, size_t, void*) { free(data); }

}  // namespace

// A body piece for script: the shared read buffer itself when the piece is
// large and the whole of the read, otherwise a copy. Either way the piece
// is the whole of a buffer of its own.
MaybeLocal<Object> Parser::BodyPiece(const char* at, size_t length) {
  Environment* env = this->env();
  BindingData* data = binding_.get();
  if (lent_buffer_ == nullptr || data->parser_buffer != lent_buffer_ ||
      at != lent_buffer_ || at + length != lent_end_ ||
      length < kSharedBodyMinimum || length <= lent_buffer_size_ / 2) {
    return Buffer::Copy(env, at, length);
  }
  // The parser reads no further into this read, so the buffer can go. Its
  // tail past the piece goes with it when script lets go.
  data->parser_buffer = nullptr;
  data->parser_buffer_size = 0;
  // A sink may free the piece before the read's report: it keeps no view.
  lent_end_ = nullptr;
  std::unique_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
      lent_buffer_, length, FreeParserBlock, nullptr);
  Local<ArrayBuffer> buffer =
      ArrayBuffer::New(env->isolate(), std::move(store));
  Local<v8::Uint8Array> piece;
  if (!Buffer::New(env, buffer, 0, length).ToLocal(&piece)) return {};
  return piece;
}

void Parser::ParseRead(const char* bytes, size_t length) {
  Local<Value> result;
  quiet_read_ = false;
  if (!Execute(bytes, length).ToLocal(&result)) return;
  // The script said the report would do nothing, and the read parsed whole.
  if (quiet_read_ && result->IsInt32() &&
      static_cast<size_t>(result.As<v8::Int32>()->Value()) == length) {
    quiet_read_ = false;
    return;
  }

  Local<Value> on_execute;
  if (!CallbackAt(kOnExecute).ToLocal(&on_execute) ||
      !on_execute->IsFunction()) {
    return;
  }
  // Once the read went to script whole, its bytes are script's alone.
  const bool handed = lent_buffer_ == bytes && lent_end_ == nullptr;
  current_data_ = handed ? nullptr : bytes;
  current_len_ = handed ? 0 : length;
  in_stream_read_ = true;
  CallScript(on_execute.As<v8::Function>(), 1, &result, false);
  in_stream_read_ = false;
  current_data_ = nullptr;
  current_len_ = 0;
}

}  // namespace http_parser
}  // namespace vorn

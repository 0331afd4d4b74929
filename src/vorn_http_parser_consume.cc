// An HTTP/1 parser reading a native stream directly: the stream's reads go
// into the parser without a script buffer per read.
#include "vorn_http_parser.h"

#include <cstdlib>

#include "env-inl.h"
#include "util.h"
#include "vorn_errors.h"

namespace vorn {
namespace http_parser {

using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Local;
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
    data->parser_buffer_busy = true;
    if (data->parser_buffer.empty())
      data->parser_buffer.resize(kParserBufferSize);
    return uv_buf_init(data->parser_buffer.data(), kParserBufferSize);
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
  BindingData* data = binding_.get();
  if (nread < 0) {
    PassReadErrorToPreviousListener(nread);
  } else if (nread > 0) {
    ParseRead(buf.base, static_cast<size_t>(nread));
  }
  // The buffer goes back however the read ended.
  if (buf.base != nullptr && !data->parser_buffer.empty() &&
      buf.base == data->parser_buffer.data()) {
    data->parser_buffer_busy = false;
  } else {
    free(buf.base);
  }
}

void Parser::ParseRead(const char* bytes, size_t length) {
  Local<Value> result;
  if (!Execute(bytes, length).ToLocal(&result)) return;

  Local<Value> on_execute;
  if (!CallbackAt(kOnExecute).ToLocal(&on_execute) ||
      !on_execute->IsFunction()) {
    return;
  }
  current_data_ = bytes;
  current_len_ = length;
  in_stream_read_ = true;
  MakeCallback(on_execute.As<v8::Function>(), 1, &result);
  in_stream_read_ = false;
  current_data_ = nullptr;
  current_len_ = 0;
}

}  // namespace http_parser
}  // namespace vorn

// Socket operations done synchronously by spinning the instance's private
// loop one pass at a time.
#include "internal.h"

namespace {

// Makes libuv's callback operations look synchronous. Each helper puts a small state struct on its
// own stack, hangs it on the data field of the handle or request, starts the operation and runs
// the loop until the callback sets done. Handles passed in therefore lose whatever their data
// field held.
struct FreeHandleData {
  tavrel_t* instance;
  int done;
};

void FreeHandleCb(uv_handle_t* handle) {
  auto* data = static_cast<FreeHandleData*>(handle->data);
  // data was fetched beforehand because this frees the handle that pointed to it.
  tavrel__free(data->instance, handle);
  data->done = 1;
}

struct ReadData {
  char* buf;
  size_t len;
  ssize_t nread;
  int done;
};

// Hands libuv the caller's buffer, ignoring the suggested size, so data lands there without a
// copy.
void RecvAllocCb(uv_handle_t* handle, size_t suggested, uv_buf_t* buf) {
  auto* data = static_cast<ReadData*>(handle->data);
  buf->base = data->buf;
  buf->len = data->len;
}

void DoStreamRecv(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
  auto* data = static_cast<ReadData*>(stream->data);
  if (nread == 0) return;  // nothing yet; libuv asks again
  // Stopping after the first result keeps a later pass from overwriting the buffer. Errors and end
  // of stream arrive here as negative nread.
  uv_read_stop(stream);
  data->nread = nread;
  data->done = 1;
}

struct ShutdownData {
  int status;
  int done;
};

void DoStreamShutdown(uv_shutdown_t* req, int status) {
  auto* data = static_cast<ShutdownData*>(req->data);
  data->status = status;
  data->done = 1;
}

}  // namespace

void tavrel__free_handle_sync(tavrel_t* instance, uv_handle_t* handle) {
  FreeHandleData data = {instance, 0};
  uv_loop_t* loop = handle->loop;
  handle->data = &data;
  uv_close(handle, FreeHandleCb);
  while (!data.done && uv_run(loop, UV_RUN_ONCE) != 0) {
  }
  if (!data.done) uv_run(loop, UV_RUN_NOWAIT);
}

int tavrel__read_stream_sync(uv_stream_t* stream, char* buf, size_t len,
                             ssize_t* nread) {
  ReadData data = {buf, len, 0, 0};
  stream->data = &data;
  int r = uv_read_start(stream, RecvAllocCb, DoStreamRecv);
  if (r != 0) return r;
  while (!data.done) {
    // The loop has nothing left that could deliver data; done is checked again since this last
    // pass may have finished the read.
    if (uv_run(stream->loop, UV_RUN_ONCE) == 0 && !data.done) {
      uv_read_stop(stream);
      return UV_ECANCELED;
    }
  }
  *nread = data.nread;
  return 0;
}

int tavrel__shutdown_stream_sync(uv_stream_t* stream) {
  ShutdownData data = {0, 0};
  uv_shutdown_t req;
  req.data = &data;
  int r = uv_shutdown(&req, stream, DoStreamShutdown);
  if (r != 0) return r;
  while (!data.done) {
    if (uv_run(stream->loop, UV_RUN_ONCE) == 0 && !data.done) return UV_ECANCELED;
  }
  // The outcome from the callback, distinct from r, which covers just the start.
  return data.status;
}

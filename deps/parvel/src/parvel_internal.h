/* Entry points shared by the interface layer and the state machine. */
#ifndef PARVEL_INTERNAL_H_
#define PARVEL_INTERNAL_H_

#include "parvel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Data dispatchers: call the span callback with [p, endp). -1 from the
 * callback becomes HPE_USER with a reason naming it. */
#define PARVEL_DATA_CALLBACKS(XX)                                             \
  XX(on_protocol)                                                             \
  XX(on_url)                                                                  \
  XX(on_status)                                                               \
  XX(on_method)                                                               \
  XX(on_version)                                                              \
  XX(on_header_field)                                                         \
  XX(on_header_value)                                                         \
  XX(on_chunk_extension_name)                                                 \
  XX(on_chunk_extension_value)                                                \
  XX(on_body)

/* Notification dispatchers: return the callback's result unchanged; the
 * state machine decides between pause and error. */
#define PARVEL_NOTIFY_CALLBACKS(XX)                                           \
  XX(on_message_begin)                                                        \
  XX(on_headers_complete)                                                     \
  XX(on_message_complete)                                                     \
  XX(on_protocol_complete)                                                    \
  XX(on_url_complete)                                                         \
  XX(on_status_complete)                                                      \
  XX(on_method_complete)                                                      \
  XX(on_version_complete)                                                     \
  XX(on_header_field_complete)                                                \
  XX(on_header_value_complete)                                                \
  XX(on_chunk_extension_name_complete)                                        \
  XX(on_chunk_extension_value_complete)                                       \
  XX(on_chunk_header)                                                         \
  XX(on_chunk_complete)                                                       \
  XX(on_reset)

#define PARVEL_DECLARE_DISPATCHER(name)                                       \
  int parvel__##name(parvel_t* s, const char* p, const char* endp);
PARVEL_DATA_CALLBACKS(PARVEL_DECLARE_DISPATCHER)
PARVEL_NOTIFY_CALLBACKS(PARVEL_DECLARE_DISPATCHER)
#undef PARVEL_DECLARE_DISPATCHER

typedef int (*parvel__span_cb)(parvel_t* s, const char* p, const char* endp);

/* Sets `upgrade` from the flags, method and status before
 * on_headers_complete. */
int parvel__before_headers_complete(parvel_t* s, const char* p,
                                    const char* endp);

/* The body decision after on_headers_complete. */
enum parvel__body_kind {
  PARVEL__BODY_NONE = 0,
  PARVEL__BODY_UPGRADE = 1,
  PARVEL__BODY_CHUNKED = 2,
  PARVEL__BODY_LENGTH = 3,
  PARVEL__BODY_EOF = 4,
  PARVEL__BODY_INVALID_TE = 5
};
int parvel__after_headers_complete(parvel_t* s, const char* p,
                                   const char* endp);

/* Keep-alive of the message that just ended; also resets `finish` and
 * `flags` for the next one. */
int parvel__after_message_complete(parvel_t* s, const char* p,
                                   const char* endp);

#ifdef __cplusplus
}
#endif

#endif /* PARVEL_INTERNAL_H_ */

/* The hand-written layer of parvel: set-up, entry points, names, keep-alive
 * rules and the callback dispatchers the state machine goes through. */
#include <stdio.h>
#include <string.h>

#include "parvel_internal.h"

/* Implements the public calls and the hooks through which the state machine reaches user
   callbacks. parvel_execute passes its input to parvel__internal_execute, and the generated
   dispatchers look up the callback in the settings table and return its result. Around the end of
   the headers, one hook fills in upgrade and a second turns flags, status and length into a
   PARVEL__BODY_ value; when a message ends, a third computes keep-alive and then clears the flags.
   These hooks and the keep-alive functions share the record's flags field, so the order in which
   it is read and cleared matters. */
void parvel_init(parvel_t* parser, parvel_type_t type,
                 const parvel_settings_t* settings) {
  parvel__internal_init(parser);
  parser->type = (uint8_t) type;
  parser->settings = settings;
}

void parvel_reset(parvel_t* parser) {
  /* The four values must be copied out first, because parvel__internal_init works on this same
     record. A new field that should survive a reset has to be both saved here and restored below. */
  uint8_t type = parser->type;
  const parvel_settings_t* settings = parser->settings;
  void* data = parser->data;
  uint16_t lenient_flags = parser->lenient_flags;

  parvel__internal_init(parser);
  parser->type = type;
  parser->settings = settings;
  parser->data = data;
  parser->lenient_flags = lenient_flags;
}

void parvel_settings_init(parvel_settings_t* settings) {
  memset(settings, 0, sizeof(*settings));
}

parvel_errno_t parvel_execute(parvel_t* parser, const char* data, size_t len) {
  /* Turns pointer and length into the start and end pointers that the state machine takes. */
  return (parvel_errno_t) parvel__internal_execute(parser, data, data + len);
}

parvel_errno_t parvel_finish(parvel_t* parser) {
  int err;

  /* The caller already has the error. */
  if (parser->error != 0) return HPE_OK;

  /* The finish field is read but not changed, so in the SAFE_WITH_CB state a second call would run
     the callback again. */
  switch (parser->finish) {
    case HTTP_FINISH_SAFE_WITH_CB:
      err = 0;
      if (parser->settings != NULL &&
          parser->settings->on_message_complete != NULL) {
        /* The callback is called directly, without a dispatcher, so its value is returned as it
           is. A missing callback leaves err at 0, which is HPE_OK. */
        err = parser->settings->on_message_complete(parser);
      }
      return (parvel_errno_t) err;
    case HTTP_FINISH_SAFE:
      return HPE_OK;
    case HTTP_FINISH_UNSAFE:
    default:
      parser->reason = "Invalid EOF state";
      return HPE_INVALID_EOF_STATE;
  }
}

void parvel_pause(parvel_t* parser) {
  if (parser->error != HPE_OK) return;
  parser->error = HPE_PAUSED;
  parser->reason = "Paused";
}

void parvel_resume(parvel_t* parser) {
  /* The exact comparison keeps a real error from being wiped out by a resume, and leaves an
     upgrade pause to parvel_resume_after_upgrade. */
  if (parser->error != HPE_PAUSED) return;
  parser->error = 0;
}

void parvel_resume_after_upgrade(parvel_t* parser) {
  if (parser->error != HPE_PAUSED_UPGRADE) return;
  parser->error = 0;
}

parvel_errno_t parvel_get_errno(const parvel_t* parser) {
  return (parvel_errno_t) parser->error;
}

const char* parvel_get_error_reason(const parvel_t* parser) {
  return parser->reason;
}

void parvel_set_error_reason(parvel_t* parser, const char* reason) {
  parser->reason = reason;
}

const char* parvel_get_error_pos(const parvel_t* parser) {
  return parser->error_pos;
}

int parvel_get_type(parvel_t* parser) { return parser->type; }
int parvel_get_http_major(parvel_t* parser) { return parser->http_major; }
int parvel_get_http_minor(parvel_t* parser) { return parser->http_minor; }
int parvel_get_method(parvel_t* parser) { return parser->method; }
int parvel_get_status_code(parvel_t* parser) { return parser->status_code; }
int parvel_get_upgrade(parvel_t* parser) { return parser->upgrade; }

/* Generates one setter per switch. To clear 0x8 from 0x0A, the inverted bit is cut to 0xFFF7 and
   the result is 0x02, so the other switch stays on. */
#define PARVEL_LENIENT_SETTER(name, bit)                                      \
  void parvel_set_lenient_##name(parvel_t* parser, int enabled) {             \
    if (enabled) {                                                            \
      parser->lenient_flags |= bit;                                           \
    } else {                                                                  \
      parser->lenient_flags &= (uint16_t) ~bit;                               \
    }                                                                         \
  }

PARVEL_LENIENT_SETTER(headers, LENIENT_HEADERS)
PARVEL_LENIENT_SETTER(chunked_length, LENIENT_CHUNKED_LENGTH)
PARVEL_LENIENT_SETTER(keep_alive, LENIENT_KEEP_ALIVE)
PARVEL_LENIENT_SETTER(transfer_encoding, LENIENT_TRANSFER_ENCODING)
PARVEL_LENIENT_SETTER(version, LENIENT_VERSION)
PARVEL_LENIENT_SETTER(data_after_close, LENIENT_DATA_AFTER_CLOSE)
PARVEL_LENIENT_SETTER(optional_lf_after_cr, LENIENT_OPTIONAL_LF_AFTER_CR)
PARVEL_LENIENT_SETTER(optional_crlf_after_chunk,
                      LENIENT_OPTIONAL_CRLF_AFTER_CHUNK)
PARVEL_LENIENT_SETTER(optional_cr_before_lf, LENIENT_OPTIONAL_CR_BEFORE_LF)
PARVEL_LENIENT_SETTER(spaces_after_chunk_size, LENIENT_SPACES_AFTER_CHUNK_SIZE)
PARVEL_LENIENT_SETTER(header_value_relaxed, LENIENT_HEADER_VALUE_RELAXED)

#undef PARVEL_LENIENT_SETTER

const char* parvel_errno_name(parvel_errno_t err) {
  switch (err) {
/* The # operator makes the string from the name itself, so HPE_PAUSED gives "HPE_PAUSED". New map
   entries are covered without a change here. */
#define PARVEL_ERRNO_CASE(num, name)                                          \
  case HPE_##name:                                                            \
    return "HPE_" #name;
    PARVEL_ERRNO_MAP(PARVEL_ERRNO_CASE)
#undef PARVEL_ERRNO_CASE
    default:
      return "<unknown>";
  }
}

const char* parvel_method_name(parvel_method_t method) {
  switch (method) {
/* Returns the third column, since the identifier in the second would give M_SEARCH with an
   underscore. */
#define PARVEL_METHOD_CASE(num, name, text)                                   \
  case HTTP_##name:                                                           \
    return #text;
    PARVEL_METHOD_MAP(PARVEL_METHOD_CASE)
#undef PARVEL_METHOD_CASE
    default:
      return "<unknown>";
  }
}

const char* parvel_status_name(parvel_status_t status) {
  switch (status) {
#define PARVEL_STATUS_CASE(code, name)                                        \
  case HTTP_STATUS_##name:                                                    \
    return #name;
    PARVEL_STATUS_MAP(PARVEL_STATUS_CASE)
#undef PARVEL_STATUS_CASE
    default:
      return "<unknown>";
  }
}

int parvel_message_needs_eof(const parvel_t* parser) {
  /* A request without framing headers has no body, so it never has to wait for the end of input. */
  if (parser->type == HTTP_REQUEST) return 0;

  /* Informational, No Content and Not Modified never carry a body. */
  if ((parser->status_code >= 100 && parser->status_code < 200) ||
      parser->status_code == 204 || parser->status_code == 304) {
    return 0;
  }
  if (parser->flags & F_SKIPBODY) return 0;

  /* A response whose last coding is not chunked runs to the end of input. */
  if ((parser->flags & F_TRANSFER_ENCODING) && !(parser->flags & F_CHUNKED)) {
    return 1;
  }
  /* Reached only if no other coding has replaced the framing: either the last chunk or the byte
     count marks the end. */
  if (parser->flags & (F_CHUNKED | F_CONTENT_LENGTH)) return 0;
  /* No framing at all: a plain 200 response with neither header ends when the connection does. */
  return 1;
}

int parvel_should_keep_alive(const parvel_t* parser) {
  /* Both numbers must be above 0, so 1.1 takes the first branch, while 1.0 and 0.9 take the
     second. */
  if (parser->http_major > 0 && parser->http_minor > 0) {
    /* HTTP/1.1 and the like: persistent unless told otherwise. */
    if (parser->flags & F_CONNECTION_CLOSE) return 0;
  } else {
    /* HTTP/1.0 and older: closing unless told otherwise. */
    if (!(parser->flags & F_CONNECTION_KEEP_ALIVE)) return 0;
  }
  /* Even a connection marked keep-alive cannot be reused if the body runs to the end of input. */
  return !parvel_message_needs_eof(parser);
}

void parvel__debug(parvel_t* parser, const char* p, const char* endp,
                   const char* text) {
  /* At the end of the range there is no byte at p to read, so the branch avoids touching it. */
  if (p == endp) {
    fprintf(stderr, "p=%p type=%d flags=%02x next=null debug=%s\n",
            (void*) parser, parser->type, parser->flags, text);
  } else {
    fprintf(stderr, "p=%p type=%d flags=%02x next=%02x   debug=%s\n",
            (void*) parser, parser->type, parser->flags, *p, text);
  }
}

/* Dispatchers. A missing table or callback counts as success. */

#define PARVEL_DATA_DISPATCHER(name)                                          \
  int parvel__##name(parvel_t* s, const char* p, const char* endp) {          \
    int err;                                                                  \
    if (s->settings == NULL || s->settings->name == NULL) return 0;           \
    err = s->settings->name(s, p, (size_t) (endp - p));                       \
    if (err == -1) {                                                          \
      err = HPE_USER;                                                         \
      parvel_set_error_reason(s, "Span callback error in " #name);            \
    }                                                                         \
    return err;                                                               \
  }
/* Each name in the list becomes a function: on_url gives parvel__on_url, which passes endp - p as
   the length. */
PARVEL_DATA_CALLBACKS(PARVEL_DATA_DISPATCHER)
#undef PARVEL_DATA_DISPATCHER

#define PARVEL_NOTIFY_DISPATCHER(name)                                        \
  int parvel__##name(parvel_t* s, const char* p, const char* endp) {          \
    (void) p;                                                                 \
    (void) endp;                                                              \
    if (s->settings == NULL || s->settings->name == NULL) return 0;           \
    return s->settings->name(s);                                              \
  }
PARVEL_NOTIFY_CALLBACKS(PARVEL_NOTIFY_DISPATCHER)
#undef PARVEL_NOTIFY_DISPATCHER

int parvel__before_headers_complete(parvel_t* s, const char* p,
                                    const char* endp) {
  (void) p;
  (void) endp;
  /* Both bits are required: the Upgrade header names a protocol, and the Connection header has to
     mention it as well. */
  if ((s->flags & F_UPGRADE) && (s->flags & F_CONNECTION_UPGRADE)) {
    /* A response upgrades only when the server agreed with 101. */
    s->upgrade = (s->type == HTTP_REQUEST || s->status_code == 101);
  } else {
    /* CONNECT turns the connection into a tunnel without needing an Upgrade header. */
    s->upgrade = (s->method == HTTP_CONNECT);
  }
  return 0;
}

int parvel__after_headers_complete(parvel_t* s, const char* p,
                                   const char* endp) {
  int has_body;
  (void) p;
  (void) endp;

  /* Computed before the upgrade test because an upgrade request may carry a body, which has to be
     read as HTTP before the protocol changes. */
  has_body = (s->flags & F_CHUNKED) || s->content_length > 0;
  if ((s->upgrade &&
       (s->method == HTTP_CONNECT || (s->flags & F_SKIPBODY) || !has_body)) ||
      (s->type == HTTP_RESPONSE && s->status_code == 101)) {
    /* The rest of the connection belongs to another protocol. */
    return PARVEL__BODY_UPGRADE;
  }
  /* Comes before the framing tests, so a 100 response with a Content-Length of 10 still has no
     body. */
  if (s->type == HTTP_RESPONSE && s->status_code == 100) {
    return PARVEL__BODY_NONE;
  }
  /* Must stay ahead of the chunked and length tests, since a 304 may state the length of a body it
     does not send. */
  if ((s->flags & F_SKIPBODY) ||
      (s->type == HTTP_RESPONSE &&
       (s->status_code == 102 || s->status_code == 103 ||
        s->status_code == 204 || s->status_code == 304))) {
    return PARVEL__BODY_NONE;
  }
  if (s->flags & F_CHUNKED) {
    /* Chunked framing wins over any Content-Length. */
    return PARVEL__BODY_CHUNKED;
  }
  /* Chunked has already returned, so this is a body with some other last coding. It is tested
     before Content-Length, so a stated length is not used when both headers are present. */
  if (s->flags & F_TRANSFER_ENCODING) {
    /* A request whose last coding is not chunked has no reliable length
     * (RFC 9112 6.3); a response runs to the end of input. */
    if (s->type == HTTP_REQUEST &&
        (s->lenient_flags & LENIENT_CHUNKED_LENGTH) == 0 &&
        (s->lenient_flags & LENIENT_TRANSFER_ENCODING) == 0) {
      return PARVEL__BODY_INVALID_TE;
    }
    return PARVEL__BODY_EOF;
  }
  if (s->flags & F_CONTENT_LENGTH) {
    return s->content_length == 0 ? PARVEL__BODY_NONE : PARVEL__BODY_LENGTH;
  }
  /* For a request this is always PARVEL__BODY_NONE; a response such as 200 without framing gets
     PARVEL__BODY_EOF. */
  return parvel_message_needs_eof(s) ? PARVEL__BODY_EOF : PARVEL__BODY_NONE;
}

int parvel__after_message_complete(parvel_t* s, const char* p,
                                   const char* endp) {
  int keep_alive;
  (void) p;
  (void) endp;

  /* Has to run before flags is cleared. For an HTTP/1.1 request with F_CONNECTION_CLOSE the answer
     is 0, but with the flags already zero it would be 1. */
  keep_alive = parvel_should_keep_alive(s);
  /* Between messages the input may end without an error, so parvel_finish then returns HPE_OK. */
  s->finish = HTTP_FINISH_SAFE;
  s->flags = 0;
  return keep_alive;
}

/* parvel: an incremental HTTP/1.x message parser.
 *
 * The caller owns the record and the callback table and feeds bytes in
 * pieces of any size. Items (method, target, header names and values, body)
 * are reported as spans into the caller's buffer; nothing is copied or
 * allocated, and there is no global mutable state. */
#ifndef PARVEL_H_
#define PARVEL_H_

/* Declares the parser's record, its callback table and the functions that work on them. A caller
   zeroes the table with parvel_settings_init, fills in callbacks, ties the two together with
   parvel_init and passes input to parvel_execute, then calls parvel_finish once the input has
   ended. State lives in the record: flags, status code and content length gathered from a message
   decide how its body is framed and whether the connection persists, while one error field holds
   both failures and pauses. Error codes, methods and statuses are each listed once in an X-macro,
   from which the enums and the name functions are generated. */
#define PARVEL_VERSION "1.0.0"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The struct tag and the public name parvel_t denote the same type. The names come first because
   the callback types take a parvel_t pointer, while the record in turn points to the table of
   those callbacks. */
typedef struct parvel__internal_s parvel__internal_t;
typedef parvel__internal_t parvel_t;
typedef struct parvel_settings_s parvel_settings_t;

/* The bytes are not null-terminated, so length must be respected. A span lies within one input
   buffer, so an item cut by a buffer boundary arrives in more than one call and the receiver has
   to join the pieces. Return 0 to go on; -1 is turned into HPE_USER with a reason that names the
   callback, and other values are passed on as they are. */
typedef int (*parvel_data_cb)(parvel_t*, const char* at, size_t length);
/* The dispatcher hands the return value on unchanged. Unlike with a data callback, -1 is not
   translated to HPE_USER. */
typedef int (*parvel_cb)(parvel_t*);

/* Holds the state of one parse, so each connection needs its own record. Nothing here is locked:
   two threads must not work on the same record at once. */
struct parvel__internal_s {
  int32_t match_index;
  void* span_start;
  /* Has the same shape as the generated data dispatchers, which take the start and end of a span
     and turn them into the pointer and length that a public callback expects. */
  int (*span_callback)(struct parvel__internal_s*, const char*, const char*);
  /* Zero is HPE_OK. The pause codes share this field with real failures, so a nonzero value does
     not by itself mean that the input was bad. */
  int32_t error;
  const char* reason;
  const char* error_pos;
  /* Belongs to the caller and is never followed by the functions in api.c. parvel_reset saves and
     restores it but parvel_init does not, so set it after parvel_init. */
  void* data;
  intptr_t current_state;
  /* Zero is ambiguous without F_CONTENT_LENGTH, which tells a stated length of 0 from no length at
     all. A 200 response with a stated 0 has no body, while a 200 response with no framing header
     runs to the end of input. */
  uint64_t content_length;
  /* Holds a parvel_type value. The framing rules compare it with HTTP_REQUEST or HTTP_RESPONSE
     exactly, so HTTP_BOTH matches neither of them. */
  uint8_t type;
  /* Holds a parvel_method value. Zero is HTTP_DELETE, so this field alone cannot say that no
     method has been read. */
  uint8_t method;
  uint8_t http_major;
  uint8_t http_minor;
  uint8_t header_state;
  /* Sixteen bits wide because the highest switch is 0x400. These are settings, not message state:
     parvel_reset keeps them and parvel__after_message_complete leaves them alone. */
  uint16_t lenient_flags;
  /* Set from the headers by parvel__before_headers_complete. A value of 1 does not yet end HTTP
     parsing: a POST that asks for an upgrade and has a Content-Length of 5 is still given a body
     of known length by parvel__after_headers_complete. */
  uint8_t upgrade;
  /* Holds a parvel_finish_state value, from which parvel_finish learns whether the input may end
     at this point. */
  uint8_t finish;
  /* Holds parvel_flags bits for the current message; F_TRANSFER_ENCODING is 0x200 and would not
     fit in eight bits. The field is zeroed when a message completes, so that its headers do not
     affect the next one. */
  uint16_t flags;
  /* Holds the number itself rather than an index, so a code that is not in PARVEL_STATUS_MAP can
     be stored too. */
  uint16_t status_code;
  uint8_t initial_message_completed;
  /* Borrowed: parvel_init stores the pointer and copies nothing, so the table must stay alive as
     long as the parser uses it. Several parsers may share one table. NULL is allowed and means
     that no callback is wanted. */
  const parvel_settings_t* settings;
};

/* Each member is optional. Zero the table before filling it in, because the dispatchers compare a
   member with NULL and would call through an uninitialised pointer. The dispatcher macros use the
   member names directly, so a rename here has to be carried through to the callback lists they
   expand. */
struct parvel_settings_s {
  parvel_cb on_message_begin;
  parvel_data_cb on_protocol;
  parvel_data_cb on_url;
  parvel_data_cb on_status;
  parvel_data_cb on_method;
  parvel_data_cb on_version;
  parvel_data_cb on_header_field;
  parvel_data_cb on_header_value;
  parvel_data_cb on_chunk_extension_name;
  parvel_data_cb on_chunk_extension_value;
  parvel_cb on_headers_complete;
  parvel_data_cb on_body;
  /* Can also be called from parvel_finish, outside parvel_execute, when the end of input is what
     completes the message. Its return value then becomes the result of parvel_finish. */
  parvel_cb on_message_complete;
  parvel_cb on_protocol_complete;
  parvel_cb on_url_complete;
  parvel_cb on_status_complete;
  parvel_cb on_method_complete;
  parvel_cb on_version_complete;
  parvel_cb on_header_field_complete;
  parvel_cb on_header_value_complete;
  parvel_cb on_chunk_extension_name_complete;
  parvel_cb on_chunk_extension_value_complete;
  parvel_cb on_chunk_header;
  parvel_cb on_chunk_complete;
  parvel_cb on_reset;
};

/* Applies XX to each pair of number and name. The numbers are explicit and out of order, so a new
   entry needs an unused number, not just the one after its neighbour. A repeated number would
   produce two equal case labels in parvel_errno_name and fail to compile. */
#define PARVEL_ERRNO_MAP(XX)                                                  \
  XX(0, OK)                                                                   \
  XX(1, INTERNAL)                                                             \
  XX(2, STRICT)                                                               \
  XX(25, CR_EXPECTED)                                                         \
  XX(3, LF_EXPECTED)                                                          \
  XX(4, UNEXPECTED_CONTENT_LENGTH)                                            \
  XX(30, UNEXPECTED_SPACE)                                                    \
  XX(5, CLOSED_CONNECTION)                                                    \
  XX(6, INVALID_METHOD)                                                       \
  XX(7, INVALID_URL)                                                          \
  XX(8, INVALID_CONSTANT)                                                     \
  XX(9, INVALID_VERSION)                                                      \
  XX(10, INVALID_HEADER_TOKEN)                                                \
  XX(11, INVALID_CONTENT_LENGTH)                                              \
  XX(12, INVALID_CHUNK_SIZE)                                                  \
  XX(13, INVALID_STATUS)                                                      \
  XX(14, INVALID_EOF_STATE)                                                   \
  XX(15, INVALID_TRANSFER_ENCODING)                                           \
  XX(16, CB_MESSAGE_BEGIN)                                                    \
  XX(17, CB_HEADERS_COMPLETE)                                                 \
  XX(18, CB_MESSAGE_COMPLETE)                                                 \
  XX(19, CB_CHUNK_HEADER)                                                     \
  XX(20, CB_CHUNK_COMPLETE)                                                   \
  XX(21, PAUSED)                                                              \
  XX(22, PAUSED_UPGRADE)                                                      \
  XX(23, PAUSED_H2_UPGRADE)                                                   \
  XX(24, USER)                                                                \
  XX(26, CB_URL_COMPLETE)                                                     \
  XX(27, CB_STATUS_COMPLETE)                                                  \
  XX(32, CB_METHOD_COMPLETE)                                                  \
  XX(33, CB_VERSION_COMPLETE)                                                 \
  XX(28, CB_HEADER_FIELD_COMPLETE)                                            \
  XX(29, CB_HEADER_VALUE_COMPLETE)                                            \
  XX(34, CB_CHUNK_EXTENSION_NAME_COMPLETE)                                    \
  XX(35, CB_CHUNK_EXTENSION_VALUE_COMPLETE)                                   \
  XX(38, CB_PROTOCOL_COMPLETE)                                                \
  XX(31, CB_RESET)

enum parvel_errno {
/* Pasting turns XX(25, CR_EXPECTED) into HPE_CR_EXPECTED = 25. The helper macro is undefined right
   after use so that it does not reach files that include this header. */
#define PARVEL_ERRNO_ENUM(num, name) HPE_##name = num,
  PARVEL_ERRNO_MAP(PARVEL_ERRNO_ENUM)
#undef PARVEL_ERRNO_ENUM
};
typedef enum parvel_errno parvel_errno_t;

/* Each value is a separate bit because several can hold for one message, for example
   F_CONNECTION_CLOSE together with F_CHUNKED. */
enum parvel_flags {
  /* Matters only when the major or minor version is 0, as in HTTP/1.0, where a connection closes
     unless this bit is set. */
  F_CONNECTION_KEEP_ALIVE = 0x1,
  /* Matters only when both version numbers are above 0, as in HTTP/1.1, where a connection
     persists unless this bit is set. */
  F_CONNECTION_CLOSE = 0x2,
  /* Counts as an upgrade only together with F_UPGRADE. With just one of the two set, the upgrade
     field depends on the method being CONNECT. */
  F_CONNECTION_UPGRADE = 0x4,
  /* Stands for chunked as the last transfer coding. F_TRANSFER_ENCODING without this bit therefore
     means that the body has no chunk framing to mark its end. */
  F_CHUNKED = 0x8,
  F_UPGRADE = 0x10,
  F_CONTENT_LENGTH = 0x20,
  /* Says that no body follows, whatever the framing headers claim, and is tested before them. A
     reply to HEAD needs this, since its headers may describe a body that is not sent. */
  F_SKIPBODY = 0x40,
  F_TRAILING = 0x80,
  F_TRANSFER_ENCODING = 0x200
};

enum parvel_lenient_flags {
  LENIENT_HEADERS = 0x1,
  /* Either this bit or LENIENT_TRANSFER_ENCODING lets a request whose last coding is not chunked
     be read to the end of input. With both clear, such a request yields PARVEL__BODY_INVALID_TE. */
  LENIENT_CHUNKED_LENGTH = 0x2,
  LENIENT_KEEP_ALIVE = 0x4,
  LENIENT_TRANSFER_ENCODING = 0x8,
  LENIENT_VERSION = 0x10,
  LENIENT_DATA_AFTER_CLOSE = 0x20,
  LENIENT_OPTIONAL_LF_AFTER_CR = 0x40,
  LENIENT_OPTIONAL_CRLF_AFTER_CHUNK = 0x80,
  LENIENT_OPTIONAL_CR_BEFORE_LF = 0x100,
  LENIENT_SPACES_AFTER_CHUNK_SIZE = 0x200,
  LENIENT_HEADER_VALUE_RELAXED = 0x400
};

enum parvel_type { HTTP_BOTH = 0, HTTP_REQUEST = 1, HTTP_RESPONSE = 2 };
typedef enum parvel_type parvel_type_t;

/* Tells parvel_finish how to treat the end of input at the parser's present position. */
enum parvel_finish_state {
  HTTP_FINISH_SAFE = 0,
  /* The input may end here, and its end is what completes the message, so parvel_finish itself has
     to call on_message_complete. */
  HTTP_FINISH_SAFE_WITH_CB = 1,
  /* The input may not end here: parvel_finish reports HPE_INVALID_EOF_STATE. Values outside this
     enum are handled the same way. */
  HTTP_FINISH_UNSAFE = 2
};

/* The second column has to be a valid C identifier, the third is the spelling used in HTTP. They
   differ only for M_SEARCH, because M-SEARCH cannot be part of an enum name. */
#define PARVEL_METHOD_MAP(XX)                                                 \
  XX(0, DELETE, DELETE)                                                       \
  XX(1, GET, GET)                                                             \
  XX(2, HEAD, HEAD)                                                           \
  XX(3, POST, POST)                                                           \
  XX(4, PUT, PUT)                                                             \
  XX(5, CONNECT, CONNECT)                                                     \
  XX(6, OPTIONS, OPTIONS)                                                     \
  XX(7, TRACE, TRACE)                                                         \
  XX(8, COPY, COPY)                                                           \
  XX(9, LOCK, LOCK)                                                           \
  XX(10, MKCOL, MKCOL)                                                        \
  XX(11, MOVE, MOVE)                                                          \
  XX(12, PROPFIND, PROPFIND)                                                  \
  XX(13, PROPPATCH, PROPPATCH)                                                \
  XX(14, SEARCH, SEARCH)                                                      \
  XX(15, UNLOCK, UNLOCK)                                                      \
  XX(16, BIND, BIND)                                                          \
  XX(17, REBIND, REBIND)                                                      \
  XX(18, UNBIND, UNBIND)                                                      \
  XX(19, ACL, ACL)                                                            \
  XX(20, REPORT, REPORT)                                                      \
  XX(21, MKACTIVITY, MKACTIVITY)                                              \
  XX(22, CHECKOUT, CHECKOUT)                                                  \
  XX(23, MERGE, MERGE)                                                        \
  XX(24, M_SEARCH, M-SEARCH)                                                  \
  XX(25, NOTIFY, NOTIFY)                                                      \
  XX(26, SUBSCRIBE, SUBSCRIBE)                                                \
  XX(27, UNSUBSCRIBE, UNSUBSCRIBE)                                            \
  XX(28, PATCH, PATCH)                                                        \
  XX(29, PURGE, PURGE)                                                        \
  XX(30, MKCALENDAR, MKCALENDAR)                                              \
  XX(31, LINK, LINK)                                                          \
  XX(32, UNLINK, UNLINK)                                                      \
  XX(33, SOURCE, SOURCE)                                                      \
  XX(34, PRI, PRI)                                                            \
  XX(35, DESCRIBE, DESCRIBE)                                                  \
  XX(36, ANNOUNCE, ANNOUNCE)                                                  \
  XX(37, SETUP, SETUP)                                                        \
  XX(38, PLAY, PLAY)                                                          \
  XX(39, PAUSE, PAUSE)                                                        \
  XX(40, TEARDOWN, TEARDOWN)                                                  \
  XX(41, GET_PARAMETER, GET_PARAMETER)                                        \
  XX(42, SET_PARAMETER, SET_PARAMETER)                                        \
  XX(43, REDIRECT, REDIRECT)                                                  \
  XX(44, RECORD, RECORD)                                                      \
  XX(45, FLUSH, FLUSH)                                                        \
  XX(46, QUERY, QUERY)

enum parvel_method {
/* The text column is ignored here, so XX(24, M_SEARCH, M-SEARCH) becomes HTTP_M_SEARCH = 24. */
#define PARVEL_METHOD_ENUM(num, name, text) HTTP_##name = num,
  PARVEL_METHOD_MAP(PARVEL_METHOD_ENUM)
#undef PARVEL_METHOD_ENUM
};
typedef enum parvel_method parvel_method_t;

/* One more than the highest number in the map, which runs from 0 to 46 without gaps. Nothing
   derives it from the map, so it must be raised by hand when a method is added. */
#define PARVEL_METHOD_COUNT 47

/* The numbers are the status codes as sent, with wide gaps between them, so they are unsuited to
   indexing an array. The names are identifiers rather than reason phrases. As with the error map,
   a number may appear only once. */
#define PARVEL_STATUS_MAP(XX)                                                 \
  XX(100, CONTINUE)                                                           \
  XX(101, SWITCHING_PROTOCOLS)                                                \
  XX(102, PROCESSING)                                                         \
  XX(103, EARLY_HINTS)                                                        \
  XX(110, RESPONSE_IS_STALE)                                                  \
  XX(111, REVALIDATION_FAILED)                                                \
  XX(112, DISCONNECTED_OPERATION)                                             \
  XX(113, HEURISTIC_EXPIRATION)                                               \
  XX(199, MISCELLANEOUS_WARNING)                                              \
  XX(200, OK)                                                                 \
  XX(201, CREATED)                                                            \
  XX(202, ACCEPTED)                                                           \
  XX(203, NON_AUTHORITATIVE_INFORMATION)                                      \
  XX(204, NO_CONTENT)                                                         \
  XX(205, RESET_CONTENT)                                                      \
  XX(206, PARTIAL_CONTENT)                                                    \
  XX(207, MULTI_STATUS)                                                       \
  XX(208, ALREADY_REPORTED)                                                   \
  XX(214, TRANSFORMATION_APPLIED)                                             \
  XX(226, IM_USED)                                                            \
  XX(299, MISCELLANEOUS_PERSISTENT_WARNING)                                   \
  XX(300, MULTIPLE_CHOICES)                                                   \
  XX(301, MOVED_PERMANENTLY)                                                  \
  XX(302, FOUND)                                                              \
  XX(303, SEE_OTHER)                                                          \
  XX(304, NOT_MODIFIED)                                                       \
  XX(305, USE_PROXY)                                                          \
  XX(306, SWITCH_PROXY)                                                       \
  XX(307, TEMPORARY_REDIRECT)                                                 \
  XX(308, PERMANENT_REDIRECT)                                                 \
  XX(400, BAD_REQUEST)                                                        \
  XX(401, UNAUTHORIZED)                                                       \
  XX(402, PAYMENT_REQUIRED)                                                   \
  XX(403, FORBIDDEN)                                                          \
  XX(404, NOT_FOUND)                                                          \
  XX(405, METHOD_NOT_ALLOWED)                                                 \
  XX(406, NOT_ACCEPTABLE)                                                     \
  XX(407, PROXY_AUTHENTICATION_REQUIRED)                                      \
  XX(408, REQUEST_TIMEOUT)                                                    \
  XX(409, CONFLICT)                                                           \
  XX(410, GONE)                                                               \
  XX(411, LENGTH_REQUIRED)                                                    \
  XX(412, PRECONDITION_FAILED)                                                \
  XX(413, PAYLOAD_TOO_LARGE)                                                  \
  XX(414, URI_TOO_LONG)                                                       \
  XX(415, UNSUPPORTED_MEDIA_TYPE)                                             \
  XX(416, RANGE_NOT_SATISFIABLE)                                              \
  XX(417, EXPECTATION_FAILED)                                                 \
  XX(418, IM_A_TEAPOT)                                                        \
  XX(419, PAGE_EXPIRED)                                                       \
  XX(420, ENHANCE_YOUR_CALM)                                                  \
  XX(421, MISDIRECTED_REQUEST)                                                \
  XX(422, UNPROCESSABLE_ENTITY)                                               \
  XX(423, LOCKED)                                                             \
  XX(424, FAILED_DEPENDENCY)                                                  \
  XX(425, TOO_EARLY)                                                          \
  XX(426, UPGRADE_REQUIRED)                                                   \
  XX(428, PRECONDITION_REQUIRED)                                              \
  XX(429, TOO_MANY_REQUESTS)                                                  \
  XX(430, REQUEST_HEADER_FIELDS_TOO_LARGE_UNOFFICIAL)                         \
  XX(431, REQUEST_HEADER_FIELDS_TOO_LARGE)                                    \
  XX(440, LOGIN_TIMEOUT)                                                      \
  XX(444, NO_RESPONSE)                                                        \
  XX(449, RETRY_WITH)                                                         \
  XX(450, BLOCKED_BY_PARENTAL_CONTROL)                                        \
  XX(451, UNAVAILABLE_FOR_LEGAL_REASONS)                                      \
  XX(460, CLIENT_CLOSED_LOAD_BALANCED_REQUEST)                                \
  XX(463, INVALID_X_FORWARDED_FOR)                                            \
  XX(494, REQUEST_HEADER_TOO_LARGE)                                           \
  XX(495, SSL_CERTIFICATE_ERROR)                                              \
  XX(496, SSL_CERTIFICATE_REQUIRED)                                           \
  XX(497, HTTP_REQUEST_SENT_TO_HTTPS_PORT)                                    \
  XX(498, INVALID_TOKEN)                                                      \
  XX(499, CLIENT_CLOSED_REQUEST)                                              \
  XX(500, INTERNAL_SERVER_ERROR)                                              \
  XX(501, NOT_IMPLEMENTED)                                                    \
  XX(502, BAD_GATEWAY)                                                        \
  XX(503, SERVICE_UNAVAILABLE)                                                \
  XX(504, GATEWAY_TIMEOUT)                                                    \
  XX(505, HTTP_VERSION_NOT_SUPPORTED)                                         \
  XX(506, VARIANT_ALSO_NEGOTIATES)                                            \
  XX(507, INSUFFICIENT_STORAGE)                                               \
  XX(508, LOOP_DETECTED)                                                      \
  XX(509, BANDWIDTH_LIMIT_EXCEEDED)                                           \
  XX(510, NOT_EXTENDED)                                                       \
  XX(511, NETWORK_AUTHENTICATION_REQUIRED)                                    \
  XX(520, WEB_SERVER_UNKNOWN_ERROR)                                           \
  XX(521, WEB_SERVER_IS_DOWN)                                                 \
  XX(522, CONNECTION_TIMEOUT)                                                 \
  XX(523, ORIGIN_IS_UNREACHABLE)                                              \
  XX(524, TIMEOUT_OCCURED)                                                    \
  XX(525, SSL_HANDSHAKE_FAILED)                                               \
  XX(526, INVALID_SSL_CERTIFICATE)                                            \
  XX(527, RAILGUN_ERROR)                                                      \
  XX(529, SITE_IS_OVERLOADED)                                                 \
  XX(530, SITE_IS_FROZEN)                                                     \
  XX(561, IDENTITY_PROVIDER_AUTHENTICATION_ERROR)                             \
  XX(598, NETWORK_READ_TIMEOUT)                                               \
  XX(599, NETWORK_CONNECT_TIMEOUT)

enum parvel_status {
/* Turns XX(404, NOT_FOUND) into HTTP_STATUS_NOT_FOUND = 404. The longer prefix keeps statuses
   apart from the HTTP_ names of methods and parser types. */
#define PARVEL_STATUS_ENUM(code, name) HTTP_STATUS_##name = code,
  PARVEL_STATUS_MAP(PARVEL_STATUS_ENUM)
#undef PARVEL_STATUS_ENUM
};
typedef enum parvel_status parvel_status_t;

/* Set-up. */
void parvel_init(parvel_t* parser, parvel_type_t type,
                 const parvel_settings_t* settings);
/* Prepares the record for another parse while keeping its type, settings, data pointer and lenient
   switches. Other fields get whatever parvel__internal_init gives them. */
void parvel_reset(parvel_t* parser);
/* Clears callbacks that are already set, so call it before assigning any. */
void parvel_settings_init(parvel_settings_t* settings);

/* Parsing. */
parvel_errno_t parvel_execute(parvel_t* parser, const char* data, size_t len);
/* Needed at the end of input because a response without framing has no other end mark. The outcome
   is only returned, not stored in the error field, so parvel_get_errno does not show it. */
parvel_errno_t parvel_finish(parvel_t* parser);
/* Does nothing if an error or another pause is already recorded, so a failure is not hidden behind
   HPE_PAUSED. */
void parvel_pause(parvel_t* parser);
/* Undoes HPE_PAUSED alone. It parses nothing itself; the caller goes on by calling parvel_execute
   again. */
void parvel_resume(parvel_t* parser);
/* Undoes HPE_PAUSED_UPGRADE alone, which parvel_resume deliberately does not match. Use it only
   when the bytes that follow are still to be parsed as HTTP. */
void parvel_resume_after_upgrade(parvel_t* parser);

/* Errors. */
parvel_errno_t parvel_get_errno(const parvel_t* parser);
/* The text is not the caller's to free. Resuming does not clear it, so look at the result code
   before relying on it. */
const char* parvel_get_error_reason(const parvel_t* parser);
/* Keeps the pointer without copying, so the text must outlive its use. A data callback that sets
   its own reason should return something other than -1, because for -1 the dispatcher replaces the
   reason. */
void parvel_set_error_reason(parvel_t* parser, const char* reason);
const char* parvel_get_error_pos(const parvel_t* parser);

/* Fields. */
int parvel_get_type(parvel_t* parser);
int parvel_get_http_major(parvel_t* parser);
int parvel_get_http_minor(parvel_t* parser);
int parvel_get_method(parvel_t* parser);
int parvel_get_status_code(parvel_t* parser);
int parvel_get_upgrade(parvel_t* parser);

/* Lenient switches: each sets or clears its own bit only. */
void parvel_set_lenient_headers(parvel_t* parser, int enabled);
void parvel_set_lenient_chunked_length(parvel_t* parser, int enabled);
void parvel_set_lenient_keep_alive(parvel_t* parser, int enabled);
void parvel_set_lenient_transfer_encoding(parvel_t* parser, int enabled);
void parvel_set_lenient_version(parvel_t* parser, int enabled);
void parvel_set_lenient_data_after_close(parvel_t* parser, int enabled);
void parvel_set_lenient_optional_lf_after_cr(parvel_t* parser, int enabled);
void parvel_set_lenient_optional_crlf_after_chunk(parvel_t* parser, int enabled);
void parvel_set_lenient_optional_cr_before_lf(parvel_t* parser, int enabled);
void parvel_set_lenient_spaces_after_chunk_size(parvel_t* parser, int enabled);
void parvel_set_lenient_header_value_relaxed(parvel_t* parser, int enabled);

/* Names; defined for the listed values, "<unknown>" otherwise. */
const char* parvel_errno_name(parvel_errno_t err);
/* Gives the spelling used in HTTP, such as "M-SEARCH", whereas parvel_errno_name includes the HPE_
   prefix. */
const char* parvel_method_name(parvel_method_t method);
/* Gives the identifier from the map, so 404 yields "NOT_FOUND" and not the phrase "Not Found". */
const char* parvel_status_name(parvel_status_t status);

/* Valid from on_headers_complete until the message ends. */
int parvel_should_keep_alive(const parvel_t* parser);
/* Nonzero means that only the end of input can end the body. Such a message also rules out
   keep-alive, as nothing could follow it on the connection. */
int parvel_message_needs_eof(const parvel_t* parser);

/* One line to standard error; the state machine never calls it. */
void parvel__debug(parvel_t* parser, const char* p, const char* endp,
                   const char* text);

/* Shared by the interface and the state machine. */
void parvel__internal_init(parvel_t* parser);
/* The input is the half-open range from p up to but not including endp; equal pointers mean that
   it is empty. */
int parvel__internal_execute(parvel_t* parser, const char* p,
                             const char* endp);

#ifdef __cplusplus
}
#endif

#endif /* PARVEL_H_ */

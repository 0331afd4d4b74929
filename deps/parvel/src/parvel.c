/* The byte-level state machine of parvel.
 *
 * Every state can be resumed: when a state needs a byte and the range is
 * empty, the run returns its number and the next parvel_execute continues
 * there. States that need no input (callbacks, field tests) run straight
 * through. Positions in error reports follow the grammar: "at" a byte means
 * error_pos points to it, "after" means to the byte that follows. */
#include <string.h>

#include "parvel_internal.h"

/* ---- Character classes ------------------------------------------------ */

enum {
  /* Each constant is one bit of a 16-bit table entry, so a byte can belong to several classes at
     once and one lookup tests all of them. Bits 0 to 11 are taken; four more fit before the
     uint16_t table has to be widened. */
  C_TOKEN = 1 << 0,        /* RFC 9110 tchar */
  C_VALUE = 1 << 1,        /* header value: HT, visible, obs-text */
  C_RELAXED = 1 << 2,      /* anything but NUL, CR, LF */
  C_LIST = 1 << 3,         /* list token: no controls (HT allowed), DEL, ',' */
  C_URL_PATH = 1 << 4,     /* 0x21-0x7E except '#' and '?' */
  C_URL_QUERY = 1 << 5,    /* 0x21-0x7E except '#' */
  C_URL_FRAGMENT = 1 << 6, /* 0x21-0x7E */
  C_URL_SERVER = 1 << 7,   /* authority bytes */
  C_QUOTED = 1 << 8,       /* quoted-string text */
  C_QPAIR = 1 << 9,        /* second byte of a quoted pair */
  C_HEX = 1 << 10,
  C_ALPHA = 1 << 11
};

/* The IS_ macros expand their argument several times, so pass a plain value such as *p and not an
   expression with a side effect like *p++. */
#define IS_DIGIT_(c) ((c) >= '0' && (c) <= '9')
#define IS_ALPHA_(c) (((c) >= 'a' && (c) <= 'z') || ((c) >= 'A' && (c) <= 'Z'))
#define IS_TCHAR_(c)                                                          \
  (IS_DIGIT_(c) || IS_ALPHA_(c) || (c) == '!' || (c) == '#' || (c) == '$' ||  \
   (c) == '%' || (c) == '&' || (c) == '\'' || (c) == '*' || (c) == '+' ||     \
   (c) == '-' || (c) == '.' || (c) == '^' || (c) == '_' || (c) == '`' ||      \
   (c) == '|' || (c) == '~')
#define IS_VCHAR_(c) ((c) >= 0x21 && (c) <= 0x7E)
/* Brackets and ':' are included, so an IPv6 literal with a port passes as server text. '@' is left
   out on purpose: the S_URL_SERVER state has to see it to track user info. */
#define IS_SERVER_(c)                                                         \
  (IS_DIGIT_(c) || IS_ALPHA_(c) || (c) == '!' || (c) == '$' || (c) == '%' ||  \
   (c) == '&' || (c) == '\'' || (c) == '(' || (c) == ')' || (c) == '*' ||     \
   (c) == '+' || (c) == ',' || (c) == '-' || (c) == '.' || (c) == ':' ||      \
   (c) == ';' || (c) == '=' || (c) == '[' || (c) == ']' || (c) == '_' ||      \
   (c) == '~')
#define IS_HEX_(c)                                                            \
  (IS_DIGIT_(c) || ((c) >= 'a' && (c) <= 'f') || ((c) >= 'A' && (c) <= 'F'))

/* Builds the class bits of one byte value as a constant expression, which lets the compiler fill
   the table with no start-up code. Bytes from 0x80 up get C_VALUE, C_RELAXED, C_LIST, C_QUOTED and
   C_QPAIR, but no URL or token bit, so they may occur in header values but not in targets or
   header names. */
#define CLASS_OF(c)                                                           \
  ((IS_TCHAR_(c) ? C_TOKEN : 0) |                                             \
   ((c) == 0x09 || ((c) >= 0x20 && (c) != 0x7F) ? C_VALUE : 0) |              \
   ((c) != 0 && (c) != '\r' && (c) != '\n' ? C_RELAXED : 0) |                 \
   (((c) == 0x09 || ((c) >= 0x20 && (c) != 0x7F)) && (c) != ',' ? C_LIST      \
                                                                 : 0) |       \
   (IS_VCHAR_(c) && (c) != '#' && (c) != '?' ? C_URL_PATH : 0) |              \
   (IS_VCHAR_(c) && (c) != '#' ? C_URL_QUERY : 0) |                           \
   (IS_VCHAR_(c) ? C_URL_FRAGMENT : 0) | (IS_SERVER_(c) ? C_URL_SERVER : 0) | \
   (((c) == 0x09 || ((c) >= 0x20 && (c) != 0x7F)) && (c) != '"' &&            \
            (c) != '\\'                                                       \
        ? C_QUOTED                                                            \
        : 0) |                                                                \
   ((c) == 0x09 || ((c) >= 0x20 && (c) != 0x7F) ? C_QPAIR : 0) |              \
   (IS_HEX_(c) ? C_HEX : 0) | (IS_ALPHA_(c) ? C_ALPHA : 0))

/* R4, R16 and R64 repeat CLASS_OF for consecutive byte values: R64(64) covers 64 to 127. Four R64
   blocks give the 256 entries in order, and the order matters because the index is the byte
   itself. */
#define R4(b) CLASS_OF(b), CLASS_OF(b + 1), CLASS_OF(b + 2), CLASS_OF(b + 3)
#define R16(b) R4(b), R4(b + 4), R4(b + 8), R4(b + 12)
#define R64(b) R16(b), R16(b + 16), R16(b + 32), R16(b + 48)

static const uint16_t classes[256] = {R64(0), R64(64), R64(128), R64(192)};

/* The cast keeps the index within 0 to 255 even when the argument is a plain char that is signed
   on the platform. */
#define HAS(c, cls) (classes[(unsigned char) (c)] & (cls))

/* Expects a byte that already passed the C_HEX test; other bytes give meaningless numbers. Setting
   bit 0x20 folds capitals, so 'F' (0x46) becomes 'f' (0x66) and yields 0x66 - 0x61 + 10 = 15. */
static unsigned hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

/* ---- Methods ----------------------------------------------------------- */

/* Method names in byte order, so names sharing a prefix are neighbours; the
 * request-line trie walks this list. */
static const struct {
  /* The trie needs two things from this list: byte order, with a shorter name ahead of the longer
     ones it begins (GET before GET_PARAMETER), and names of at most 15 bytes, because the match
     depth is kept in four bits. The longest entries now have 13. */
  const char* name;
  uint8_t length;
  uint8_t method;
} sorted_methods[PARVEL_METHOD_COUNT] = {
    {"ACL", 3, HTTP_ACL},
    {"ANNOUNCE", 8, HTTP_ANNOUNCE},
    {"BIND", 4, HTTP_BIND},
    {"CHECKOUT", 8, HTTP_CHECKOUT},
    {"CONNECT", 7, HTTP_CONNECT},
    {"COPY", 4, HTTP_COPY},
    {"DELETE", 6, HTTP_DELETE},
    {"DESCRIBE", 8, HTTP_DESCRIBE},
    {"FLUSH", 5, HTTP_FLUSH},
    {"GET", 3, HTTP_GET},
    {"GET_PARAMETER", 13, HTTP_GET_PARAMETER},
    {"HEAD", 4, HTTP_HEAD},
    {"LINK", 4, HTTP_LINK},
    {"LOCK", 4, HTTP_LOCK},
    {"M-SEARCH", 8, HTTP_M_SEARCH},
    {"MERGE", 5, HTTP_MERGE},
    {"MKACTIVITY", 10, HTTP_MKACTIVITY},
    {"MKCALENDAR", 10, HTTP_MKCALENDAR},
    {"MKCOL", 5, HTTP_MKCOL},
    {"MOVE", 4, HTTP_MOVE},
    {"NOTIFY", 6, HTTP_NOTIFY},
    {"OPTIONS", 7, HTTP_OPTIONS},
    {"PATCH", 5, HTTP_PATCH},
    {"PAUSE", 5, HTTP_PAUSE},
    {"PLAY", 4, HTTP_PLAY},
    {"POST", 4, HTTP_POST},
    {"PRI", 3, HTTP_PRI},
    {"PROPFIND", 8, HTTP_PROPFIND},
    {"PROPPATCH", 9, HTTP_PROPPATCH},
    {"PURGE", 5, HTTP_PURGE},
    {"PUT", 3, HTTP_PUT},
    {"QUERY", 5, HTTP_QUERY},
    {"REBIND", 6, HTTP_REBIND},
    {"RECORD", 6, HTTP_RECORD},
    {"REDIRECT", 8, HTTP_REDIRECT},
    {"REPORT", 6, HTTP_REPORT},
    {"SEARCH", 6, HTTP_SEARCH},
    {"SETUP", 5, HTTP_SETUP},
    {"SET_PARAMETER", 13, HTTP_SET_PARAMETER},
    {"SOURCE", 6, HTTP_SOURCE},
    {"SUBSCRIBE", 9, HTTP_SUBSCRIBE},
    {"TEARDOWN", 8, HTTP_TEARDOWN},
    {"TRACE", 5, HTTP_TRACE},
    {"UNBIND", 6, HTTP_UNBIND},
    {"UNLINK", 6, HTTP_UNLINK},
    {"UNLOCK", 6, HTTP_UNLOCK},
    {"UNSUBSCRIBE", 11, HTTP_UNSUBSCRIBE},
};

/* Tells whether a method may be used with the protocol named on the request line; the
   S_PROTO_CHECK states pass 0, 1 or 2. The range tests compare the numeric values of the HTTP_
   constants, so renumbering them or inserting one inside a range changes which requests are
   accepted. */
static int method_allowed(uint8_t method, int protocol) {
  switch (protocol) {
    case 0: /* HTTP: everything but the RTSP methods */
      return method <= HTTP_PRI || method == HTTP_QUERY;
    case 1: /* RTSP */
      return (method >= HTTP_DESCRIBE && method <= HTTP_FLUSH) ||
             method == HTTP_GET || method == HTTP_POST ||
             method == HTTP_OPTIONS;
    default: /* ICE */
      return method == HTTP_SOURCE;
  }
}

/* ---- States ------------------------------------------------------------ */

enum state {
  /* Zero doubles as the return value of run() that means "look at s->error". Real states are
     therefore non-zero, and a record that was only zeroed must still be given S_START. Many steps
     have a separate state for what follows a callback: a pause stores that next state, so the
     callback is not repeated on resume. */
  S_ERROR = 0,
  S_START,
  S_START_RESET_DONE,
  S_START_BEGIN_DONE,
  S_DETECT,
  S_DETECT_H,
  S_DETECT_HTTP,
  S_DETECT_HEAD,
  S_REQ_METHOD_START,
  S_METHOD_COMPLETE,
  S_REQ_AFTER_METHOD,
  S_REQ_SPACES,
  S_URL_START,
  S_URL_SCHEME,
  S_URL_SLASH1,
  S_URL_SLASH2,
  S_URL_SERVER,
  S_URL_SERVER_AT,
  S_URL_PATH,
  S_URL_QUERY,
  S_URL_FRAGMENT,
  S_URL_END,
  S_URL_END_SP,
  S_URL_AFTER_SP,
  S_URL_COMPLETE_PROTO,
  S_URL_END_LINE,
  S_URL_CR,
  S_URL_09,
  S_URL_COMPLETE_09,
  S_REQ_PROTO_SPACES,
  S_PROTOCOL,
  S_PROTO_HTTP,
  S_PROTO_RTSP,
  S_PROTO_ICE,
  S_PROTO_HTTP_DONE,
  S_PROTO_RTSP_DONE,
  S_PROTO_ICE_DONE,
  S_PROTO_CHECK_HTTP,
  S_PROTO_CHECK_RTSP,
  S_PROTO_CHECK_ICE,
  S_PROTO_SLASH,
  S_VERSION_START,
  S_VERSION_MAJOR,
  S_VERSION_DOT,
  S_VERSION_MINOR,
  S_VERSION_COMPLETE,
  S_VERSION_DONE,
  S_REQ_PRI_PREFACE,
  S_REQ_LINE_END,
  S_REQ_LINE_CR,
  S_RES_AFTER_VERSION,
  S_RES_STATUS,
  S_RES_AFTER_STATUS,
  S_RES_LINE_CR,
  S_RES_REASON_START,
  S_RES_REASON,
  S_RES_REASON_END,
  S_RES_LINE_DONE,
  S_HEADERS_START,
  S_HEADER_LINE_START,
  S_HEADERS_CR,
  S_HF_START,
  S_HF_CON,
  S_HF_MATCH_CONNECTION,
  S_HF_MATCH_CONTENT_LENGTH,
  S_HF_MATCH_PROXY,
  S_HF_MATCH_TE,
  S_HF_MATCH_UPGRADE,
  S_HF_SPECIAL_END,
  S_HF_SPECIAL_SPACES,
  S_HF_GENERAL,
  S_HF_COLON,
  S_HF_COLON_SKIP,
  S_HF_CON_NEXT,
  S_HV_LENIENT_LF,
  S_HF_COMPLETE,
  S_HF_CHECKS,
  S_HV_START,
  S_HV_START_CR,
  S_HV_EMPTY,
  S_HV_EMPTY_COMPLETE,
  S_HV_OPEN,
  S_HV_PLAIN,
  S_HV_LENIENT,
  S_HV_RELAXED,
  S_HV_END,
  S_HV_END_CR,
  S_HV_END_LF,
  S_HV_LF,
  S_HV_LINE_END,
  S_HV_COMPLETE,
  S_HV_CONN_START,
  S_HV_CONN_CLOSE,
  S_HV_CONN_KEEP_ALIVE,
  S_HV_CONN_UPGRADE,
  S_HV_CONN_AFTER,
  S_HV_CONN_REST,
  S_HV_CL,
  S_HV_CL_SPACES,
  S_HV_TE_CODING,
  S_HV_TE_AFTER_CHUNKED,
  S_HV_TE_REST,
  S_HV_TE_SPACES,
  S_HEADERS_END,
  S_HEADERS_COMPLETE_CALL,
  S_AFTER_HEADERS_COMPLETE,
  S_TRAILERS_DONE,
  S_MESSAGE_COMPLETE,
  S_MESSAGE_CHECK_UPGRADE,
  S_MESSAGE_COMPLETE_UPGRADE,
  S_MESSAGE_UPGRADE_PAUSE,
  S_MESSAGE_AFTER,
  S_CLOSED,
  S_BODY_LENGTH,
  S_BODY_EOF,
  S_CHUNK_SIZE_START,
  S_CHUNK_SIZE_FIRST,
  S_CHUNK_SIZE,
  S_CHUNK_SIZE_OTHER,
  S_CHUNK_SIZE_CR,
  S_CHUNK_HEADER,
  S_CHUNK_AFTER_HEADER,
  S_CHUNK_DATA,
  S_CHUNK_DATA_END,
  S_CHUNK_DATA_CR,
  S_CHUNK_COMPLETE,
  S_CHUNK_EXT_START,
  S_CHUNK_EXT_NAME,
  S_CHUNK_EXT_NAME_END,
  S_CHUNK_EXT_NAME_EQ,
  S_CHUNK_EXT_NAME_COMPLETE_VALUE,
  S_CHUNK_EXT_NAME_COMPLETE_NEXT,
  S_CHUNK_EXT_NAME_COMPLETE_CR,
  S_CHUNK_EXT_NAME_COMPLETE_LF,
  S_CHUNK_EXT_VALUE,
  S_CHUNK_EXT_VALUE_END,
  S_CHUNK_EXT_VALUE_COMPLETE_NEXT,
  S_CHUNK_EXT_VALUE_COMPLETE_CR,
  S_CHUNK_EXT_VALUE_COMPLETE_LF,
  S_CHUNK_EXT_QUOTED,
  S_CHUNK_EXT_QPAIR,
  S_CHUNK_EXT_QUOTE_CLOSED,
  S_CHUNK_EXT_AFTER_QUOTE,
  S_CHUNK_LINE_LF,
  /* The method trie: S_METHOD_TRIE + 16 * (index in sorted_methods) +
   * number of bytes matched. */
  S_METHOD_TRIE = 0x1000
};

/* ---- Helpers ------------------------------------------------------------ */

enum { MATCH_COMPLETE, MATCH_MORE, MATCH_MISMATCH };
/* FOLD_LETTERS changes only A to Z. FOLD_OR20 sets bit 0x20 on whatever byte arrives, which is
   equivalent for a literal made of letters but not for one with '-': CR (0x0D) would turn into '-'
   (0x2D) and match. Here it is used for "chunked" alone. */
enum { FOLD_NONE, FOLD_LETTERS, FOLD_OR20 };

/* Compares the input with a lowercase (or exact) literal, resuming where the
 * previous buffer stopped. On completion *pp is past the literal's last
 * byte; on a mismatch it is on the differing byte. */
static int match_literal(parvel_t* s, const unsigned char** pp,
                         const unsigned char* endp, const char* literal,
                         size_t length, int fold) {
  const unsigned char* p = *pp;
  /* match_index is the number of literal bytes matched in earlier buffers. It has to be 0 when a
     new literal begins, which is why both final results reset it. With an empty buffer the loop
     does not run and the index is stored back unchanged. */
  size_t index = (size_t) s->match_index;
  for (; p != endp; p++) {
    unsigned char c = *p;
    if (fold == FOLD_LETTERS && c >= 'A' && c <= 'Z') c |= 0x20;
    if (fold == FOLD_OR20) c |= 0x20;
    if (c != (unsigned char) literal[index]) {
      /* Bytes matched before the mismatch are not given back. Callers that go on after a mismatch
         do so in a general state that would have accepted those bytes too, and the open span still
         covers them. For "cookie" the "co" is consumed and *pp is left on the second 'o'. */
      s->match_index = 0;
      *pp = p;
      return MATCH_MISMATCH;
    }
    if (++index == length) {
      s->match_index = 0;
      *pp = p + 1;
      return MATCH_COMPLETE;
    }
  }
  /* The buffer ended inside the literal. Saving the index lets the same state continue at the next
     literal byte when more input comes. */
  s->match_index = (int32_t) index;
  *pp = p;
  return MATCH_MORE;
}

/* Delivers the bytes from the span's start up to, but not including, p, and returns the callback's
   own result. span_start is cleared before the call because a non-NULL value means "open" to
   parvel__internal_execute, which would otherwise reopen the finished span in the next buffer. */
static int span_end(parvel_t* s, const unsigned char* p) {
  parvel__span_cb callback = (parvel__span_cb) s->span_callback;
  const char* start = (const char*) s->span_start;
  s->span_start = NULL;
  return callback(s, start, (const char*) p);
}

/* Folds ASCII capitals only. The header name and Connection value switches use it to pick a
   literal by its first letter without touching other bytes. */
static unsigned char lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? (unsigned char) (c | 0x20) : c;
}

/* Reads the local variable s, so it works only inside a function that has the parser under that
   name. The result is the masked flag, zero or non-zero, not necessarily 1. */
#define LENIENT(bit) (s->lenient_flags & (bit))

/* Ends the parse for good: S_ERROR goes into the record as well as to the caller, so there is no
   state left to resume. The code, text and position must be stored before returning, since
   parvel__internal_execute hands back s->error. */
#define FAIL(code, text, pos)                                                 \
  do {                                                                        \
    s->error = (code);                                                        \
    s->reason = (text);                                                       \
    s->error_pos = (const char*) (pos);                                       \
    s->current_state = S_ERROR;                                               \
    return S_ERROR;                                                           \
  } while (0)

/* Also returns S_ERROR, but stores the state to continue with. That return value keeps
   parvel__internal_execute from overwriting current_state. The error position is p, the first byte
   not yet consumed, so input has to continue from there. */
#define PAUSE(code, text, next)                                               \
  do {                                                                        \
    s->error = (code);                                                        \
    s->reason = (text);                                                       \
    s->error_pos = (const char*) p;                                           \
    s->current_state = (next);                                                \
    return S_ERROR;                                                           \
  } while (0)

/* Only records where the data begins and who receives it; nothing is delivered yet and p does not
   move. It has to be used with p on the first byte of the item. If the buffer ends first,
   parvel__internal_execute delivers the part seen so far. */
#define SPAN_START(name)                                                      \
  do {                                                                        \
    s->span_start = (void*) p;                                                \
    s->span_callback = parvel__##name;                                        \
  } while (0)

/* Closes the open span at p; a non-zero result stops the run with the
 * state that would have followed, so a pause resumes right after the span. */
#define SPAN_END(next)                                                        \
  do {                                                                        \
    int span_err_ = span_end(s, p);                                           \
    if (span_err_ != 0) {                                                     \
      s->error = span_err_;                                                   \
      s->error_pos = (const char*) p;                                         \
      s->current_state = (next);                                              \
      return S_ERROR;                                                         \
    }                                                                         \
  } while (0)

/* A zero-length data item at p. */
#define EMPTY_SPAN(name, next)                                                \
  do {                                                                        \
    int span_err_ = parvel__##name(s, (const char*) p, (const char*) p);      \
    if (span_err_ != 0) {                                                     \
      s->error = span_err_;                                                   \
      s->error_pos = (const char*) p;                                         \
      s->current_state = (next);                                              \
      return S_ERROR;                                                         \
    }                                                                         \
  } while (0)

/* Runs a callback that carries no data. HPE_PAUSED stops the run with the following state stored,
   while any other non-zero result becomes the fixed code given here, so the callback's own number
   is not passed on. Span callbacks differ: their result is put into s->error as it is. */
#define NOTIFY(name, pause_text, code, text, next)                            \
  do {                                                                        \
    int notify_err_ = parvel__##name(s, (const char*) p, (const char*) endp); \
    if (notify_err_ == HPE_PAUSED) PAUSE(HPE_PAUSED, pause_text, next);       \
    if (notify_err_ != 0) FAIL(code, text, p);                                \
  } while (0)

/* Leaves the run with the state to re-enter when the range is used up. It must come before the
   first read of *p in a state, because the previous step may have consumed the last byte. */
#define NEED_INPUT(st)                                                        \
  if (p == endp) return (st)

/* Leaves the enclosing switch so that the loop dispatches on the new state. A do-while wrapper
   would not work, as the break would leave only the wrapper. Inside a nested switch it leaves just
   that one, so such a switch must be followed by another break; inside a while or for loop it
   cannot be used at all. */
#define GOTO(st)                                                              \
  {                                                                           \
    state = (st);                                                             \
    break;                                                                    \
  }

/* Steps through states until the input is used up, a callback stops the run or an error occurs. A
   returned state number other than S_ERROR means that the whole range was consumed, which is why
   no position has to be returned. On S_ERROR the record holds the code and the position. */
static int run(parvel_t* s, const unsigned char* p,
               const unsigned char* endp) {
  intptr_t state = s->current_state;
  int match;

  for (;;) {
    /* Trie states are computed numbers and not enumerators, so they are taken out before the
       switch. Bits 4 and up hold a list index, the low four bits the count of matched bytes. */
    if (state >= S_METHOD_TRIE) {
      /* Request method: follow the names that share the bytes seen. */
      size_t first = (size_t) ((state - S_METHOD_TRIE) >> 4);
      size_t depth = (size_t) ((state - S_METHOD_TRIE) & 15);
      size_t i;
      int found = 0;
      NEED_INPUT(state);
      for (i = first; i < PARVEL_METHOD_COUNT; i++) {
        /* The names are sorted, so those sharing the matched prefix lie side by side from first
           on. The first one that differs, or is too short, ends the search. */
        if (sorted_methods[i].length < depth ||
            memcmp(sorted_methods[i].name, sorted_methods[first].name,
                   depth) != 0) {
          break;
        }
        if (sorted_methods[i].length > depth &&
            (unsigned char) sorted_methods[i].name[depth] == *p) {
          found = 1;
          break;
        }
      }
      if (found) {
        p++;
        /* The new index is the first name in the list with the longer prefix. After "GET" the
           state stands for entry 9 with depth 3; a '_' is found in entry 10, giving 0x1000 + 10 *
           16 + 4 = 4260. */
        state = S_METHOD_TRIE + (intptr_t) (i * 16 + depth + 1);
        continue;
      }
      /* A name equal to the bytes matched sorts ahead of its extensions, so looking at the entry
         first is enough. "GET " ends here as GET, while "GE " fails because that entry has three
         bytes and not two. The byte that ended the name is not consumed, and S_REQ_AFTER_METHOD
         insists that it is a space, so "GETX" fails there. */
      if (sorted_methods[first].length == depth) {
        /* A complete name that this byte cannot extend. */
        s->method = sorted_methods[first].method;
        SPAN_END(S_METHOD_COMPLETE);
        state = S_METHOD_COMPLETE;
        continue;
      }
      FAIL(HPE_INVALID_METHOD, "Invalid method encountered", p);
    }

    switch ((enum state) state) {
      case S_ERROR:
        return S_ERROR;

      /* ---- Message cycle ---- */
      case S_START:
        NEED_INPUT(S_START);
        /* Empty lines ahead of a message are dropped before any callback runs. */
        if (*p == '\r' || *p == '\n') {
          p++;
          GOTO(S_START);
        }
        /* on_reset is held back until the first byte of a following message is seen. A connection
           that ends after one message, or sends only line breaks after it, gets no such call. */
        if (s->initial_message_completed) {
          NOTIFY(on_reset, "on_reset pause", HPE_CB_RESET,
                 "`on_reset` callback error", S_START_RESET_DONE);
        }
        GOTO(S_START_RESET_DONE);

      case S_START_RESET_DONE:
        /* Set before on_message_begin runs, so the callback already sees the value that belongs to
           a message in progress. */
        s->finish = HTTP_FINISH_UNSAFE;
        NOTIFY(on_message_begin, "on_message_begin pause",
               HPE_CB_MESSAGE_BEGIN, "`on_message_begin` callback error",
               S_START_BEGIN_DONE);
        GOTO(S_START_BEGIN_DONE);

      case S_START_BEGIN_DONE:
        /* With any other type the first bytes decide. Detection then writes the type into the
           record, so while it stays set, later messages go straight to the matching start state. */
        if (s->type == HTTP_REQUEST) GOTO(S_REQ_METHOD_START);
        if (s->type == HTTP_RESPONSE) GOTO(S_PROTOCOL);
        GOTO(S_DETECT);

      case S_DETECT:
        NEED_INPUT(S_DETECT);
        /* Only 'H' is ambiguous: it begins both "HTTP/" and HEAD, the one method in the list with
           that letter. Anything else is taken for a request, so a status line that starts with
           "RTSP/" is not recognised by detection and fails as a method. */
        if (*p != 'H') {
          s->type = HTTP_REQUEST;
          GOTO(S_REQ_METHOD_START);
        }
        /* The 'H' has to be covered by a span now, before it is known what it belongs to, because
           it may be the last byte of this buffer. */
        SPAN_START(on_method);
        p++;
        GOTO(S_DETECT_H);

      case S_DETECT_H:
        NEED_INPUT(S_DETECT_H);
        if (*p == 'T') {
          p++;
          GOTO(S_DETECT_HTTP);
        }
        if (*p == 'E') {
          p++;
          GOTO(S_DETECT_HEAD);
        }
        FAIL(HPE_INVALID_CONSTANT, "Invalid word encountered", p);

      case S_DETECT_HTTP:
        match = match_literal(s, &p, endp, "TP/", 3, FOLD_NONE);
        if (match == MATCH_MORE) return S_DETECT_HTTP;
        if (match == MATCH_MISMATCH) {
          FAIL(HPE_INVALID_CONSTANT, "Invalid word encountered", p);
        }
        /* The literal included the slash, so this path joins at the version and passes by the
           protocol states. on_protocol and on_protocol_complete are therefore not called for a
           detected response; the span that closes here is the on_method one opened at the 'H'. */
        s->type = HTTP_RESPONSE;
        SPAN_END(S_VERSION_START);
        GOTO(S_VERSION_START);

      case S_DETECT_HEAD:
        match = match_literal(s, &p, endp, "AD", 2, FOLD_NONE);
        if (match == MATCH_MORE) return S_DETECT_HEAD;
        if (match == MATCH_MISMATCH) {
          FAIL(HPE_INVALID_CONSTANT, "Invalid word encountered", p);
        }
        s->type = HTTP_REQUEST;
        /* The trie was bypassed, so the method has to be stored by hand before the common
           S_METHOD_COMPLETE step. */
        s->method = HTTP_HEAD;
        SPAN_END(S_METHOD_COMPLETE);
        GOTO(S_METHOD_COMPLETE);

      /* ---- Request line ---- */
      case S_REQ_METHOD_START:
        NEED_INPUT(S_REQ_METHOD_START);
        SPAN_START(on_method);
        /* Index 0 and depth 0: no byte matched yet and every name still possible. The first byte
           is left for the trie to read. */
        state = S_METHOD_TRIE;
        continue;

      case S_METHOD_COMPLETE:
        NOTIFY(on_method_complete, "on_method_complete pause",
               HPE_CB_METHOD_COMPLETE, "`on_method_complete` callback error",
               S_REQ_AFTER_METHOD);
        GOTO(S_REQ_AFTER_METHOD);

      case S_REQ_AFTER_METHOD:
        NEED_INPUT(S_REQ_AFTER_METHOD);
        if (*p != ' ') {
          FAIL(HPE_INVALID_METHOD, "Expected space after method", p);
        }
        p++;
        GOTO(S_REQ_SPACES);

      case S_REQ_SPACES:
        NEED_INPUT(S_REQ_SPACES);
        /* Extra spaces before the target are skipped, and they stay outside the on_url span, which
           opens at the first other byte. */
        if (*p == ' ') {
          p++;
          GOTO(S_REQ_SPACES);
        }
        GOTO(S_URL_START);

      case S_URL_START:
        NEED_INPUT(S_URL_START);
        if (*p == '\t' || *p == '\f') {
          FAIL(HPE_INVALID_URL, "Invalid characters in url", p + 1);
        }
        SPAN_START(on_url);
        /* A CONNECT target is an authority such as "host:443" with no scheme or leading slash, so
           it is read as server text from its first byte. */
        if (s->method == HTTP_CONNECT) GOTO(S_URL_SERVER);
        /* '*' shares the path state, which makes "OPTIONS *" work: the star is consumed here and
           the space after it ends the target. */
        if (*p == '/' || *p == '*') {
          p++;
          GOTO(S_URL_PATH);
        }
        /* The letter is not consumed; the scheme loop reads it again. That guarantees at least one
           letter in front of the ':'. */
        if (HAS(*p, C_ALPHA)) GOTO(S_URL_SCHEME);
        if (*p == '\r' || *p == '\n' || *p == ' ') {
          FAIL(HPE_INVALID_URL, "Invalid characters in url", p + 1);
        }
        FAIL(HPE_INVALID_URL, "Unexpected start char in url", p);

      /* A scheme consists of letters only, so a digit, '+', '-' or '.' in it is an error. The name
         is not compared with a list of known schemes. */
      case S_URL_SCHEME:
        while (p != endp && HAS(*p, C_ALPHA)) p++;
        NEED_INPUT(S_URL_SCHEME);
        if (*p == ':') {
          p++;
          GOTO(S_URL_SLASH1);
        }
        if (*p == '\t' || *p == '\n' || *p == '\f' || *p == '\r' ||
            *p == ' ') {
          FAIL(HPE_INVALID_URL, "Invalid characters in url", p + 1);
        }
        FAIL(HPE_INVALID_URL, "Unexpected char in url schema", p);

      case S_URL_SLASH1:
        NEED_INPUT(S_URL_SLASH1);
        if (*p == '/') {
          p++;
          GOTO(S_URL_SLASH2);
        }
        if (*p == '\t' || *p == '\n' || *p == '\f' || *p == '\r' ||
            *p == ' ') {
          FAIL(HPE_INVALID_URL, "Invalid characters in url", p + 1);
        }
        FAIL(HPE_INVALID_URL, "Unexpected char in url schema", p);

      case S_URL_SLASH2:
        NEED_INPUT(S_URL_SLASH2);
        if (*p == '/') {
          p++;
          GOTO(S_URL_SERVER);
        }
        FAIL(HPE_INVALID_URL, "Unexpected char in url schema", p);

      case S_URL_SERVER:
      /* Shares all the code of S_URL_SERVER but remembers that the previous byte was '@'. Any
         server byte leads back to the plain state, so "a@@b" fails on the second '@' while
         "user@host" passes. */
      case S_URL_SERVER_AT:
        NEED_INPUT((intptr_t) state);
        if (state == S_URL_SERVER_AT && *p == '@') {
          FAIL(HPE_INVALID_URL, "Double @ in url", p + 1);
        }
        if (HAS(*p, C_URL_SERVER)) {
          p++;
          while (p != endp && HAS(*p, C_URL_SERVER)) p++;
          GOTO(S_URL_SERVER);
        }
        if (*p == '/') {
          p++;
          GOTO(S_URL_PATH);
        }
        if (*p == '?') {
          p++;
          GOTO(S_URL_QUERY);
        }
        if (*p == '@') {
          p++;
          GOTO(S_URL_SERVER_AT);
        }
        if (*p == ' ' || *p == '\r' || *p == '\n') GOTO(S_URL_END);
        if (*p == '\t' || *p == '\f') {
          FAIL(HPE_INVALID_URL, "Invalid characters in url", p + 1);
        }
        FAIL(HPE_INVALID_URL, "Unexpected char in url server", p);

      /* The loop stops at '?' and '#', which are not in the path class, and at everything outside
         0x21 to 0x7E. SP, CR and LF end the target normally; other stops are errors. */
      case S_URL_PATH:
        while (p != endp && HAS(*p, C_URL_PATH)) p++;
        NEED_INPUT(S_URL_PATH);
        if (*p == '?') {
          p++;
          GOTO(S_URL_QUERY);
        }
        if (*p == '#') {
          p++;
          GOTO(S_URL_FRAGMENT);
        }
        if (*p == ' ' || *p == '\r' || *p == '\n') GOTO(S_URL_END);
        if (*p == '\t' || *p == '\f') {
          FAIL(HPE_INVALID_URL, "Invalid characters in url", p + 1);
        }
        FAIL(HPE_INVALID_URL, "Invalid char in url path", p);

      /* A further '?' is ordinary query text here, as only '#' is excluded from the class.
         "/a?b?c" thus has the query "b?c". */
      case S_URL_QUERY:
        while (p != endp && HAS(*p, C_URL_QUERY)) p++;
        NEED_INPUT(S_URL_QUERY);
        if (*p == '#') {
          p++;
          GOTO(S_URL_FRAGMENT);
        }
        if (*p == ' ' || *p == '\r' || *p == '\n') GOTO(S_URL_END);
        if (*p == '\t' || *p == '\f') {
          FAIL(HPE_INVALID_URL, "Invalid characters in url", p + 1);
        }
        FAIL(HPE_INVALID_URL, "Invalid char in url query", p);

      case S_URL_FRAGMENT:
        while (p != endp && HAS(*p, C_URL_FRAGMENT)) p++;
        NEED_INPUT(S_URL_FRAGMENT);
        if (*p == ' ' || *p == '\r' || *p == '\n') GOTO(S_URL_END);
        if (*p == '\t' || *p == '\f') {
          FAIL(HPE_INVALID_URL, "Invalid characters in url", p + 1);
        }
        FAIL(HPE_INVALID_URL, "Invalid char in url fragment start", p);

      case S_URL_END:
        NEED_INPUT(S_URL_END);
        /* p is on the SP, CR or LF that ends the target. */
        if (*p == ' ') {
          /* The span ends before the space, and the space is consumed only in the next state. If
             on_url pauses, error_pos points at the space and the resumed input begins with it.
             S_URL_END_SP counts on that, since it skips one byte without looking at it. */
          SPAN_END(S_URL_END_SP);
          GOTO(S_URL_END_SP);
        }
        SPAN_END(S_URL_END_LINE);
        GOTO(S_URL_END_LINE);

      case S_URL_END_SP:
        NEED_INPUT(S_URL_END_SP);
        p++;
        GOTO(S_URL_AFTER_SP);

      case S_URL_AFTER_SP:
        NEED_INPUT(S_URL_AFTER_SP);
        if (*p == '\t' || *p == '\f') {
          FAIL(HPE_INVALID_URL, "Invalid characters in url", p + 1);
        }
        GOTO(S_URL_COMPLETE_PROTO);

      case S_URL_COMPLETE_PROTO:
        NOTIFY(on_url_complete, "on_url_complete pause", HPE_CB_URL_COMPLETE,
               "`on_url_complete` callback error", S_REQ_PROTO_SPACES);
        GOTO(S_REQ_PROTO_SPACES);

      /* The target was ended by a line break with no protocol after it, as in "GET /" and CRLF.
         Either CR or LF is on hand here, as S_URL_END lets nothing else through. */
      case S_URL_END_LINE:
        NEED_INPUT(S_URL_END_LINE);
        if (*p == '\r') {
          p++;
          GOTO(S_URL_CR);
        }
        p++;
        GOTO(S_URL_09);

      case S_URL_CR:
        NEED_INPUT(S_URL_CR);
        if (*p != '\n') FAIL(HPE_INVALID_URL, "Expected CRLF", p);
        p++;
        GOTO(S_URL_09);

      case S_URL_09:
        NEED_INPUT(S_URL_09);
        if (*p == '\t' || *p == '\f') {
          FAIL(HPE_INVALID_URL, "Invalid characters in url", p + 1);
        }
        /* A request line without a protocol means HTTP/0.9. The version is stored directly, so
           on_version and on_version_complete do not run. One byte after the line must arrive
           before this happens, and parsing goes on with the header section. */
        s->http_major = 0;
        s->http_minor = 9;
        GOTO(S_URL_COMPLETE_09);

      case S_URL_COMPLETE_09:
        NOTIFY(on_url_complete, "on_url_complete pause", HPE_CB_URL_COMPLETE,
               "`on_url_complete` callback error", S_HEADERS_START);
        GOTO(S_HEADERS_START);

      case S_REQ_PROTO_SPACES:
        NEED_INPUT(S_REQ_PROTO_SPACES);
        if (*p == ' ') {
          p++;
          GOTO(S_REQ_PROTO_SPACES);
        }
        GOTO(S_PROTOCOL);

      /* ---- Protocol and version (request and status line) ---- */
      case S_PROTOCOL:
        NEED_INPUT(S_PROTOCOL);
        SPAN_START(on_protocol);
        if (*p == 'H') {
          p++;
          GOTO(S_PROTO_HTTP);
        }
        if (*p == 'R') {
          p++;
          GOTO(S_PROTO_RTSP);
        }
        if (*p == 'I') {
          p++;
          GOTO(S_PROTO_ICE);
        }
        /* The span was opened on this very byte, so on_protocol gets a zero-length call before the
           error is raised. S_ERROR as the next state means that nothing can resume from here, even
           if the callback itself stops the run. */
        SPAN_END(S_ERROR);
        FAIL(HPE_INVALID_CONSTANT, "Expected HTTP/, RTSP/ or ICE/", p);

      case S_PROTO_HTTP:
      case S_PROTO_RTSP:
      case S_PROTO_ICE: {
        /* The first letter was consumed by S_PROTOCOL, so only the rest is compared. Three states
           are needed because the chosen literal must be known again when the word is split between
           buffers; all of them run this block. */
        const char* literal =
            state == S_PROTO_HTTP ? "TTP" : state == S_PROTO_RTSP ? "TSP" : "CE";
        intptr_t done = state == S_PROTO_HTTP   ? S_PROTO_HTTP_DONE
                        : state == S_PROTO_RTSP ? S_PROTO_RTSP_DONE
                                                : S_PROTO_ICE_DONE;
        match = match_literal(s, &p, endp, literal, strlen(literal), FOLD_NONE);
        if (match == MATCH_MORE) return state;
        if (match == MATCH_MISMATCH) {
          SPAN_END(S_ERROR);
          FAIL(HPE_INVALID_CONSTANT, "Expected HTTP/, RTSP/ or ICE/", p);
        }
        SPAN_END(done);
        GOTO(done);
      }

      /* Each protocol has its own pair of states around the same callback. After a pause the
         stored state number is the only record of which word was read, and the method check that
         follows depends on it. */
      case S_PROTO_HTTP_DONE:
        NOTIFY(on_protocol_complete, "on_protocol_complete pause",
               HPE_CB_PROTOCOL_COMPLETE,
               "`on_protocol_complete` callback error", S_PROTO_CHECK_HTTP);
        GOTO(S_PROTO_CHECK_HTTP);
      case S_PROTO_RTSP_DONE:
        NOTIFY(on_protocol_complete, "on_protocol_complete pause",
               HPE_CB_PROTOCOL_COMPLETE,
               "`on_protocol_complete` callback error", S_PROTO_CHECK_RTSP);
        GOTO(S_PROTO_CHECK_RTSP);
      case S_PROTO_ICE_DONE:
        NOTIFY(on_protocol_complete, "on_protocol_complete pause",
               HPE_CB_PROTOCOL_COMPLETE,
               "`on_protocol_complete` callback error", S_PROTO_CHECK_ICE);
        GOTO(S_PROTO_CHECK_ICE);

      /* Only requests are checked, since a response has no method. "GET / ICE/1.0" is refused in
         this group because ICE accepts SOURCE alone. The check comes after on_protocol_complete,
         so that callback has run even for a refused pairing. */
      case S_PROTO_CHECK_HTTP:
        if (s->type == HTTP_REQUEST && !method_allowed(s->method, 0)) {
          FAIL(HPE_INVALID_CONSTANT, "Invalid method for HTTP/x.x request", p);
        }
        GOTO(S_PROTO_SLASH);
      case S_PROTO_CHECK_RTSP:
        if (s->type == HTTP_REQUEST && !method_allowed(s->method, 1)) {
          FAIL(HPE_INVALID_CONSTANT, "Invalid method for RTSP/x.x request", p);
        }
        GOTO(S_PROTO_SLASH);
      case S_PROTO_CHECK_ICE:
        if (s->type == HTTP_REQUEST && !method_allowed(s->method, 2)) {
          FAIL(HPE_INVALID_CONSTANT,
               "Expected SOURCE method for ICE/x.x request", p);
        }
        GOTO(S_PROTO_SLASH);

      case S_PROTO_SLASH:
        NEED_INPUT(S_PROTO_SLASH);
        if (*p != '/') {
          FAIL(HPE_INVALID_CONSTANT, "Expected HTTP/, RTSP/ or ICE/", p);
        }
        p++;
        GOTO(S_VERSION_START);

      case S_VERSION_START:
        NEED_INPUT(S_VERSION_START);
        SPAN_START(on_version);
        GOTO(S_VERSION_MAJOR);

      case S_VERSION_MAJOR:
        NEED_INPUT(S_VERSION_MAJOR);
        /* Each part of the version is a single digit. "HTTP/10.1" therefore fails in the next
           state, where the '0' stands in the place of the dot. On failure the span is closed
           first, so on_version receives what was read. */
        if (!IS_DIGIT_(*p)) {
          SPAN_END(S_ERROR);
          FAIL(HPE_INVALID_VERSION, "Invalid major version", p);
        }
        s->http_major = (uint8_t) (*p - '0');
        p++;
        GOTO(S_VERSION_DOT);

      case S_VERSION_DOT:
        NEED_INPUT(S_VERSION_DOT);
        if (*p != '.') {
          SPAN_END(S_ERROR);
          FAIL(HPE_INVALID_VERSION, "Expected dot", p);
        }
        p++;
        GOTO(S_VERSION_MINOR);

      case S_VERSION_MINOR:
        NEED_INPUT(S_VERSION_MINOR);
        if (!IS_DIGIT_(*p)) {
          SPAN_END(S_ERROR);
          FAIL(HPE_INVALID_VERSION, "Invalid minor version", p);
        }
        s->http_minor = (uint8_t) (*p - '0');
        p++;
        /* Without the lenient flag the accepted pairs are 0.9, 1.0, 1.1 and 2.0. With it, any two
           digits pass. The digit is already consumed, so the error position lies just after the
           version and the on_version span holds all of it. */
        if (!LENIENT(LENIENT_VERSION)) {
          int major = s->http_major;
          int minor = s->http_minor;
          if (!((major == 0 && minor == 9) || (major == 1 && minor <= 1) ||
                (major == 2 && minor == 0))) {
            SPAN_END(S_ERROR);
            FAIL(HPE_INVALID_VERSION, "Invalid HTTP version", p);
          }
        }
        SPAN_END(S_VERSION_COMPLETE);
        GOTO(S_VERSION_COMPLETE);

      case S_VERSION_COMPLETE:
        NOTIFY(on_version_complete, "on_version_complete pause",
               HPE_CB_VERSION_COMPLETE, "`on_version_complete` callback error",
               S_VERSION_DONE);
        GOTO(S_VERSION_DONE);

      case S_VERSION_DONE:
        if (s->type == HTTP_RESPONSE) GOTO(S_RES_AFTER_VERSION);
        /* PRI is the pseudo-method that opens an HTTP/2 connection, so it is followed by a fixed
           byte sequence and not by header lines. */
        if (s->method == HTTP_PRI) GOTO(S_REQ_PRI_PREFACE);
        GOTO(S_REQ_LINE_END);

      case S_REQ_PRI_PREFACE:
        match = match_literal(s, &p, endp, "\r\n\r\nSM\r\n\r\n", 10,
                              FOLD_NONE);
        if (match == MATCH_MORE) return S_REQ_PRI_PREFACE;
        if (match == MATCH_MISMATCH) {
          FAIL(HPE_INVALID_VERSION, "Expected HTTP/2 Connection Preface", p);
        }
        /* The connection speaks HTTP/2 from here on; nothing resumes. */
        FAIL(HPE_PAUSED_H2_UPGRADE, "Pause on PRI/Upgrade", p);

      case S_REQ_LINE_END:
        NEED_INPUT(S_REQ_LINE_END);
        if (*p == '\r') {
          p++;
          GOTO(S_REQ_LINE_CR);
        }
        /* A bare LF is accepted only with the flag that makes the CR optional. This pattern
           returns at the other line ends, each with its own error text. */
        if (*p == '\n') {
          if (LENIENT(LENIENT_OPTIONAL_CR_BEFORE_LF)) {
            p++;
            GOTO(S_HEADERS_START);
          }
          FAIL(HPE_INVALID_VERSION, "Expected CRLF after version", p + 1);
        }
        FAIL(HPE_INVALID_VERSION, "Expected CRLF after version", p);

      case S_REQ_LINE_CR:
        NEED_INPUT(S_REQ_LINE_CR);
        if (*p == '\n') {
          p++;
          GOTO(S_HEADERS_START);
        }
        /* With the flag, the CR alone ends the line. The byte at p is not consumed, as it already
           belongs to the first header line. */
        if (LENIENT(LENIENT_OPTIONAL_LF_AFTER_CR)) GOTO(S_HEADERS_START);
        FAIL(HPE_STRICT, "Expected CRLF after version", p);

      /* ---- Status line ---- */
      case S_RES_AFTER_VERSION:
        NEED_INPUT(S_RES_AFTER_VERSION);
        if (*p != ' ') {
          FAIL(HPE_INVALID_VERSION, "Expected space after version", p);
        }
        p++;
        /* Both values must be cleared here: the code is built up digit by digit, and match_index
           is borrowed as the digit counter. */
        s->status_code = 0;
        s->match_index = 0;
        GOTO(S_RES_STATUS);

      case S_RES_STATUS:
        /* match_index counts the digits read so far. */
        NEED_INPUT(S_RES_STATUS);
        if (!IS_DIGIT_(*p)) FAIL(HPE_INVALID_STATUS, "Invalid status code", p);
        /* Read one digit at a time so that the number may be split between buffers: for 404 the
           value goes 4, 40, 404. With three digits the largest result is 999, which fits in 16
           bits. */
        s->status_code = (uint16_t) (s->status_code * 10 + (*p - '0'));
        p++;
        if (++s->match_index < 3) GOTO(S_RES_STATUS);
        /* The counter is handed back as 0, because the next match_literal call would otherwise
           begin in the middle of its literal. */
        s->match_index = 0;
        GOTO(S_RES_AFTER_STATUS);

      /* Exactly three digits have been read, so a fourth is an error here. The reason phrase may
         be left out: "200" followed by CRLF makes no on_status call, while "200 " followed by CRLF
         makes one with zero length. */
      case S_RES_AFTER_STATUS:
        NEED_INPUT(S_RES_AFTER_STATUS);
        if (*p == ' ') {
          p++;
          GOTO(S_RES_REASON_START);
        }
        if (*p == '\r') {
          p++;
          GOTO(S_RES_LINE_CR);
        }
        if (*p == '\n') {
          if (LENIENT(LENIENT_OPTIONAL_CR_BEFORE_LF)) {
            p++;
            GOTO(S_RES_LINE_DONE);
          }
          FAIL(HPE_INVALID_STATUS, "Invalid response status", p + 1);
        }
        FAIL(HPE_INVALID_STATUS, "Invalid response status", p);

      case S_RES_LINE_CR:
        NEED_INPUT(S_RES_LINE_CR);
        if (*p == '\n') {
          p++;
          GOTO(S_RES_LINE_DONE);
        }
        if (LENIENT(LENIENT_OPTIONAL_LF_AFTER_CR)) GOTO(S_RES_LINE_DONE);
        FAIL(HPE_STRICT, "Expected LF after CR", p);

      case S_RES_REASON_START:
        NEED_INPUT(S_RES_REASON_START);
        SPAN_START(on_status);
        GOTO(S_RES_REASON);

      /* The phrase is free text: any byte but CR and LF is taken, control bytes and NUL included. */
      case S_RES_REASON:
        while (p != endp && *p != '\r' && *p != '\n') p++;
        NEED_INPUT(S_RES_REASON);
        SPAN_END(S_RES_REASON_END);
        GOTO(S_RES_REASON_END);

      case S_RES_REASON_END:
        NEED_INPUT(S_RES_REASON_END);
        if (*p == '\r') {
          p++;
          GOTO(S_RES_LINE_CR);
        }
        /* The only byte left at this point is LF, since the phrase stops at CR or LF and CR was
           handled above. It is consumed before the flag is tested, so the error position lies
           after it. */
        p++;
        if (LENIENT(LENIENT_OPTIONAL_CR_BEFORE_LF)) GOTO(S_RES_LINE_DONE);
        FAIL(HPE_CR_EXPECTED, "Missing expected CR after response line", p);

      case S_RES_LINE_DONE:
        NOTIFY(on_status_complete, "on_status_complete pause",
               HPE_CB_STATUS_COMPLETE, "`on_status_complete` callback error",
               S_HEADERS_START);
        GOTO(S_HEADERS_START);

      /* ---- Header section ---- */
      case S_HEADERS_START:
        NEED_INPUT(S_HEADERS_START);
        /* Looked at for the first line only. A space here could pass for the continuation of a
           header that does not exist. Lenient mode drops a single space; a second one is then
           rejected as part of a header name. */
        if (*p == ' ') {
          p++;
          if (!LENIENT(LENIENT_HEADERS)) {
            FAIL(HPE_UNEXPECTED_SPACE, "Unexpected space after start line", p);
          }
        }
        GOTO(S_HEADER_LINE_START);

      /* The loop over header lines comes back here after every value, and S_CHUNK_AFTER_HEADER
         enters it for trailers. A line break at this point is the blank line that ends the
         section. */
      case S_HEADER_LINE_START:
        NEED_INPUT(S_HEADER_LINE_START);
        if (*p == '\n') {
          if (LENIENT(LENIENT_OPTIONAL_CR_BEFORE_LF)) {
            p++;
            GOTO(S_HEADERS_END);
          }
          FAIL(HPE_INVALID_HEADER_TOKEN, "Invalid header field char", p + 1);
        }
        if (*p == '\r') {
          p++;
          GOTO(S_HEADERS_CR);
        }
        /* A line that starts with ':' would have an empty name, so it is refused before the name
           span opens. */
        if (*p == ':') FAIL(HPE_INVALID_HEADER_TOKEN, "Invalid header token", p);
        SPAN_START(on_header_field);
        GOTO(S_HF_START);

      case S_HEADERS_CR:
        NEED_INPUT(S_HEADERS_CR);
        if (*p == '\n') {
          p++;
          GOTO(S_HEADERS_END);
        }
        if (LENIENT(LENIENT_OPTIONAL_LF_AFTER_CR)) GOTO(S_HEADERS_END);
        FAIL(HPE_STRICT, "Expected LF after headers", p);

      case S_HF_START:
        NEED_INPUT(S_HF_START);
        /* header_state says what the current header means to the parser: 0 nothing special, 1
           Connection or Proxy-Connection, 2 Content-Length, 3 Transfer-Encoding, 4 Upgrade. While
           a value is read it can become 5 keep-alive, 6 close, 7 upgrade or 8 chunked, a finding
           that turns into a flag later. Clearing it here keeps one header from affecting the next. */
        s->header_state = 0;
        switch (lower(*p)) {
          case 'c':
            p++;
            GOTO(S_HF_CON);
          case 'p':
            p++;
            GOTO(S_HF_MATCH_PROXY);
          case 't':
            p++;
            GOTO(S_HF_MATCH_TE);
          case 'u':
            p++;
            GOTO(S_HF_MATCH_UPGRADE);
          default:
            GOTO(S_HF_GENERAL);
        }
        /* GOTO left only the inner switch, so this break is needed to leave the outer one and
           reach the new state. */
        break;

      case S_HF_CON:
        /* "con" is shared by Connection and Content-Length. */
        match = match_literal(s, &p, endp, "on", 2, FOLD_LETTERS);
        if (match == MATCH_MORE) return S_HF_CON;
        if (match == MATCH_MISMATCH) GOTO(S_HF_GENERAL);
        GOTO(S_HF_CON_NEXT);

      /* The byte after "con" separates the two names: 'n' for Connection, 't' for Content-Length.
         Any other byte, as in "Content" misspelt or "Cone", makes it an ordinary name, with the
         letters read so far still inside the open span. */
      case S_HF_CON_NEXT:
        NEED_INPUT(S_HF_CON_NEXT);
        if (lower(*p) == 't') {
          p++;
          GOTO(S_HF_MATCH_CONTENT_LENGTH);
        }
        if (lower(*p) == 'n') {
          p++;
          GOTO(S_HF_MATCH_CONNECTION);
        }
        GOTO(S_HF_GENERAL);

      case S_HF_MATCH_CONNECTION:
      case S_HF_MATCH_CONTENT_LENGTH:
      case S_HF_MATCH_PROXY:
      case S_HF_MATCH_TE:
      case S_HF_MATCH_UPGRADE: {
        /* The literals omit the letters that led here. Connection, for example, is read as "c",
           "on", "n" and then "ection". A change to one of these pieces must keep the joined name
           intact. */
        const char* literal;
        uint8_t header_state;
        switch (state) {
          case S_HF_MATCH_CONNECTION:
            literal = "ection";
            header_state = 1;
            break;
          case S_HF_MATCH_CONTENT_LENGTH:
            literal = "ent-length";
            header_state = 2;
            break;
          case S_HF_MATCH_PROXY:
            literal = "roxy-connection";
            header_state = 1;
            break;
          case S_HF_MATCH_TE:
            literal = "ransfer-encoding";
            header_state = 3;
            break;
          default:
            literal = "pgrade";
            header_state = 4;
            break;
        }
        match =
            match_literal(s, &p, endp, literal, strlen(literal), FOLD_LETTERS);
        if (match == MATCH_MORE) return state;
        if (match == MATCH_MISMATCH) GOTO(S_HF_GENERAL);
        /* Set only when the whole name has matched. After a mismatch it is still 0 from
           S_HF_START, so the general path needs no clean-up. */
        s->header_state = header_state;
        GOTO(S_HF_SPECIAL_END);
      }

      /* A known name counts only if it ends here. "Upgrade-Insecure-Requests" matches "upgrade"
         first, then the '-' resets header_state and the rest is read as part of an ordinary name. */
      case S_HF_SPECIAL_END:
        NEED_INPUT(S_HF_SPECIAL_END);
        if (*p == ':') GOTO(S_HF_COLON);
        if (*p == ' ') {
          /* A space between name and colon is an error unless header leniency is on. In that case
             the spaces are read while the span is open, so on_header_field receives them as part
             of the name. */
          if (LENIENT(LENIENT_HEADERS)) {
            p++;
            GOTO(S_HF_SPECIAL_SPACES);
          }
          SPAN_END(S_ERROR);
          FAIL(HPE_INVALID_HEADER_TOKEN, "Invalid header field char", p + 1);
        }
        s->header_state = 0;
        GOTO(S_HF_GENERAL);

      case S_HF_SPECIAL_SPACES:
        NEED_INPUT(S_HF_SPECIAL_SPACES);
        if (*p == ' ') {
          p++;
          GOTO(S_HF_SPECIAL_SPACES);
        }
        if (*p == ':') GOTO(S_HF_COLON);
        s->header_state = 0;
        GOTO(S_HF_GENERAL);

      case S_HF_GENERAL:
        while (p != endp && HAS(*p, C_TOKEN)) p++;
        NEED_INPUT(S_HF_GENERAL);
        /* The token loop stops at the first byte that cannot be in a name, and only a colon may be
           that byte. */
        if (*p != ':') FAIL(HPE_INVALID_HEADER_TOKEN, "Invalid header token", p);
        GOTO(S_HF_COLON);

      case S_HF_COLON:
        /* p is on the ':'. */
        SPAN_END(S_HF_COLON_SKIP);
        GOTO(S_HF_COLON_SKIP);

      case S_HF_COLON_SKIP:
        NEED_INPUT(S_HF_COLON_SKIP);
        p++;
        GOTO(S_HF_COMPLETE);

      case S_HF_COMPLETE:
        NOTIFY(on_header_field_complete, "on_header_field_complete pause",
               HPE_CB_HEADER_FIELD_COMPLETE,
               "`on_header_field_complete` callback error", S_HF_CHECKS);
        GOTO(S_HF_CHECKS);

      case S_HF_CHECKS:
        /* Both framings at once is the classic smuggling vector. */
        if (!LENIENT(LENIENT_CHUNKED_LENGTH)) {
          /* The flags tell which framing header was accepted earlier, and header_state names the
             one just read, so whichever comes second is refused, in either order. It happens
             before the value is looked at. */
          if (s->header_state == 2 && (s->flags & F_TRANSFER_ENCODING)) {
            FAIL(HPE_INVALID_CONTENT_LENGTH,
                 "Content-Length can't be present with Transfer-Encoding", p);
          }
          if (s->header_state == 3 && (s->flags & F_CONTENT_LENGTH)) {
            FAIL(HPE_INVALID_TRANSFER_ENCODING,
                 "Transfer-Encoding can't be present with Content-Length", p);
          }
        }
        GOTO(S_HV_START);

      /* Blanks before the value are skipped while no span is open, so on_header_value does not see
         them. Folded lines come back here when the value has not begun yet. */
      case S_HV_START:
        while (p != endp && (*p == ' ' || *p == '\t')) p++;
        NEED_INPUT(S_HV_START);
        if (*p == '\n') {
          if (LENIENT(LENIENT_OPTIONAL_CR_BEFORE_LF)) {
            p++;
            GOTO(S_HV_EMPTY);
          }
          FAIL(HPE_INVALID_HEADER_TOKEN, "Invalid header value char", p + 1);
        }
        if (*p == '\r') {
          p++;
          GOTO(S_HV_START_CR);
        }
        GOTO(S_HV_OPEN);

      case S_HV_START_CR:
        NEED_INPUT(S_HV_START_CR);
        if (*p == '\n') {
          p++;
          GOTO(S_HV_EMPTY);
        }
        if (LENIENT(LENIENT_HEADERS)) GOTO(S_HV_EMPTY);
        FAIL(HPE_STRICT, "Expected LF after CR", p);

      /* The line ended with no value so far, and the first byte of the next line decides what that
         means. A blank there is a folded continuation, refused by default and read as more leading
         space in lenient mode. */
      case S_HV_EMPTY:
        NEED_INPUT(S_HV_EMPTY);
        if (*p == ' ' || *p == '\t') {
          p++;
          if (LENIENT(LENIENT_HEADERS)) GOTO(S_HV_START);
          FAIL(HPE_INVALID_HEADER_TOKEN, "Invalid header value char", p);
        }
        /* For the two framing headers an empty value leaves the body length undecided, so it is an
           error. Other headers may be empty. An empty Upgrade header does not set F_UPGRADE, since
           that is done in S_HV_OPEN, which is not reached. */
        if (s->header_state == 2) {
          FAIL(HPE_INVALID_CONTENT_LENGTH, "Empty Content-Length", p);
        }
        if (s->header_state == 3) {
          FAIL(HPE_INVALID_TRANSFER_ENCODING, "Empty Transfer-Encoding", p);
        }
        /* No span is open for an empty value, so the callback is made directly with start equal to
           end. Users thus get an on_header_value call for a header without a value as well. */
        EMPTY_SPAN(on_header_value, S_HV_EMPTY_COMPLETE);
        GOTO(S_HV_EMPTY_COMPLETE);

      case S_HV_EMPTY_COMPLETE:
        NOTIFY(on_header_value_complete, "on_header_value_complete pause",
               HPE_CB_HEADER_VALUE_COMPLETE,
               "`on_header_value_complete` callback error",
               S_HEADER_LINE_START);
        GOTO(S_HEADER_LINE_START);

      /* Reached at the first value byte, and again for each folded line in lenient mode, which
         then opens a new span. header_state selects how the value is read. */
      case S_HV_OPEN:
        NEED_INPUT(S_HV_OPEN);
        SPAN_START(on_header_value);
        switch (s->header_state) {
          case 1:
            GOTO(S_HV_CONN_START);
          case 2:
            /* F_CONTENT_LENGTH is set only after a complete valid number, so finding it here means
               that a second value has begun, even if both numbers are equal. */
            if (s->flags & F_CONTENT_LENGTH) {
              FAIL(HPE_UNEXPECTED_CONTENT_LENGTH, "Duplicate Content-Length",
                   p);
            }
            s->content_length = 0;
            GOTO(S_HV_CL);
          case 3:
            /* An earlier Transfer-Encoding line already ended in chunked, and another line would
               add codings after it. Strict requests fail here, while responses and lenient
               requests go on. */
            if ((s->flags & F_CHUNKED) && s->type == HTTP_REQUEST &&
                !LENIENT(LENIENT_TRANSFER_ENCODING)) {
              /* chunked must be the last coding of a request. */
              SPAN_END(S_ERROR);
              FAIL(HPE_INVALID_TRANSFER_ENCODING,
                   "Invalid `Transfer-Encoding` header value", p + 1);
            }
            /* The last coding over all Transfer-Encoding lines counts, so an earlier chunked is
               withdrawn. In a response, "chunked" on one line and "gzip" on the next leave
               F_CHUNKED clear; it returns only if the new line ends in chunked too. */
            s->flags |= F_TRANSFER_ENCODING;
            s->flags &= (uint16_t) ~F_CHUNKED;
            GOTO(S_HV_TE_CODING);
          case 4:
            /* The presence of a non-empty value is all that is recorded. The protocol names in it
               are passed to the callback but not compared with anything. */
            s->flags |= F_UPGRADE;
            s->header_state = 0;
            GOTO(S_HV_PLAIN);
          default:
            GOTO(S_HV_PLAIN);
        }
        break;

      case S_HV_PLAIN:
        while (p != endp && HAS(*p, C_VALUE)) p++;
        NEED_INPUT(S_HV_PLAIN);
        GOTO(S_HV_END);

      /* Everything up to the line end is accepted, NUL and other control bytes included.
         header_state is left as it was, so what the value has shown so far still applies. */
      case S_HV_LENIENT:
        while (p != endp && *p != '\r' && *p != '\n') p++;
        NEED_INPUT(S_HV_LENIENT);
        if (*p == '\r') {
          SPAN_END(S_HV_END_CR);
          GOTO(S_HV_END_CR);
        }
        /* A bare LF ends a lenient value whatever the other flags say. */
        SPAN_END(S_HV_LENIENT_LF);
        GOTO(S_HV_LENIENT_LF);

      case S_HV_LENIENT_LF:
        NEED_INPUT(S_HV_LENIENT_LF);
        p++;
        GOTO(S_HV_LINE_END);

      /* The class excludes only NUL, CR and LF, so the loop can stop at no other byte. NUL is the
         difference from S_HV_LENIENT: there it passes, here it is an error. */
      case S_HV_RELAXED:
        while (p != endp && HAS(*p, C_RELAXED)) p++;
        NEED_INPUT(S_HV_RELAXED);
        if (*p == 0) {
          SPAN_END(S_ERROR);
          FAIL(HPE_INVALID_HEADER_TOKEN, "Invalid header value char", p);
        }
        GOTO(S_HV_END);

      case S_HV_END:
        NEED_INPUT(S_HV_END);
        /* p is on the first byte that is not part of a plain value. */
        if (*p == '\r') {
          SPAN_END(S_HV_END_CR);
          GOTO(S_HV_END_CR);
        }
        if (*p == '\n') {
          SPAN_END(S_HV_END_LF);
          GOTO(S_HV_END_LF);
        }
        /* The order matters when both flags are set: header leniency is asked first and wins, so
           NUL is then accepted. With the relaxed flag alone a NUL goes to the error below. */
        if (LENIENT(LENIENT_HEADERS)) GOTO(S_HV_LENIENT);
        if (LENIENT(LENIENT_HEADER_VALUE_RELAXED) && *p != 0) {
          GOTO(S_HV_RELAXED);
        }
        SPAN_END(S_ERROR);
        FAIL(HPE_INVALID_HEADER_TOKEN, "Invalid header value char", p);

      case S_HV_END_CR:
        NEED_INPUT(S_HV_END_CR);
        p++;
        GOTO(S_HV_LF);

      case S_HV_END_LF:
        NEED_INPUT(S_HV_END_LF);
        /* The span is closed already, so on_header_value has received the value even when the bare
           LF is then refused. */
        if (LENIENT(LENIENT_OPTIONAL_CR_BEFORE_LF)) {
          p++;
          GOTO(S_HV_LINE_END);
        }
        FAIL(HPE_CR_EXPECTED, "Missing expected CR after header value", p);

      case S_HV_LF:
        NEED_INPUT(S_HV_LF);
        if (*p != '\n') {
          FAIL(HPE_LF_EXPECTED, "Missing expected LF after header value", p);
        }
        p++;
        GOTO(S_HV_LINE_END);

      case S_HV_LINE_END:
        /* The value is not finished until the first byte of the next line is known, as a blank
           there continues it. Flags and the complete callback wait for that byte. */
        NEED_INPUT(S_HV_LINE_END);
        if (*p == ' ' || *p == '\t') {
          /* obs-fold: only when asked to be lenient. */
          if (!LENIENT(LENIENT_HEADERS)) {
            FAIL(HPE_INVALID_HEADER_TOKEN,
                 "Unexpected whitespace after header value", p);
          }
          /* The line ended in chunked, but the folded line adds more text, so chunked is no longer
             the last coding. With 0 the remainder is read as a plain value and F_CHUNKED is not
             set. */
          if (s->header_state == 8) s->header_state = 0;
          GOTO(S_HV_OPEN);
        }
        /* Findings become flags only now, when the value can no longer grow. Only the last list
           element is pending at this point; earlier Connection elements were recorded at their
           commas. */
        switch (s->header_state) {
          case 5:
            s->flags |= F_CONNECTION_KEEP_ALIVE;
            break;
          case 6:
            s->flags |= F_CONNECTION_CLOSE;
            break;
          case 7:
            s->flags |= F_CONNECTION_UPGRADE;
            break;
          case 8:
            s->flags |= F_CHUNKED;
            break;
          default:
            break;
        }
        GOTO(S_HV_COMPLETE);

      case S_HV_COMPLETE:
        NOTIFY(on_header_value_complete, "on_header_value_complete pause",
               HPE_CB_HEADER_VALUE_COMPLETE,
               "`on_header_value_complete` callback error",
               S_HEADER_LINE_START);
        GOTO(S_HEADER_LINE_START);

      /* Connection: a comma-separated list of tokens. */
      case S_HV_CONN_START:
        while (p != endp && (*p == ' ' || *p == '\t')) p++;
        NEED_INPUT(S_HV_CONN_START);
        /* Each list element starts afresh, so a keyword found in the one before cannot be counted
           for this one. */
        s->header_state = 1;
        switch (lower(*p)) {
          case 'c':
            p++;
            GOTO(S_HV_CONN_CLOSE);
          case 'k':
            p++;
            GOTO(S_HV_CONN_KEEP_ALIVE);
          case 'u':
            p++;
            GOTO(S_HV_CONN_UPGRADE);
          default:
            GOTO(S_HV_CONN_REST);
        }
        break;

      case S_HV_CONN_CLOSE:
      case S_HV_CONN_KEEP_ALIVE:
      case S_HV_CONN_UPGRADE: {
        const char* literal = state == S_HV_CONN_CLOSE        ? "lose"
                              : state == S_HV_CONN_KEEP_ALIVE ? "eep-alive"
                                                              : "pgrade";
        match =
            match_literal(s, &p, endp, literal, strlen(literal), FOLD_LETTERS);
        if (match == MATCH_MORE) return state;
        if (match == MATCH_MISMATCH) GOTO(S_HV_CONN_REST);
        /* Still provisional: "closed" also matches "close", and S_HV_CONN_AFTER has to see what
           follows before the keyword counts. */
        s->header_state = state == S_HV_CONN_CLOSE        ? 6
                          : state == S_HV_CONN_KEEP_ALIVE ? 5
                                                          : 7;
        GOTO(S_HV_CONN_AFTER);
      }

      case S_HV_CONN_AFTER:
        while (p != endp && (*p == ' ' || *p == '\t')) p++;
        NEED_INPUT(S_HV_CONN_AFTER);
        if (*p == ',') {
          /* The comma confirms the element, and header_state is about to be reused, so the flag
             must be set here. For "keep-alive, Upgrade" the 5 is stored at the comma; the 7 stays
             pending until S_HV_LINE_END. */
          if (s->header_state == 5) s->flags |= F_CONNECTION_KEEP_ALIVE;
          if (s->header_state == 6) s->flags |= F_CONNECTION_CLOSE;
          if (s->header_state == 7) s->flags |= F_CONNECTION_UPGRADE;
          s->header_state = 1;
          p++;
          GOTO(S_HV_CONN_START);
        }
        if (*p == '\r' || *p == '\n') GOTO(S_HV_END);
        /* The token went on ("closed"): it is some other token. */
        s->header_state = 0;
        GOTO(S_HV_CONN_REST);

      /* Skips an element that means nothing to the parser. Blanks are in the list class, so they
         are passed over too, and the next comma starts a new element. */
      case S_HV_CONN_REST:
        while (p != endp && HAS(*p, C_LIST)) p++;
        NEED_INPUT(S_HV_CONN_REST);
        if (*p == ',') {
          p++;
          GOTO(S_HV_CONN_START);
        }
        GOTO(S_HV_END);

      /* Content-Length: digits only, no list, no sign. */
      case S_HV_CL:
        while (p != endp && IS_DIGIT_(*p)) {
          uint64_t digit = (uint64_t) (*p - '0');
          /* Tests before multiplying, since the product would wrap silently. With
             1844674407370955161 read so far, a 5 gives exactly UINT64_MAX and passes, while a 6
             makes the limit 1844674407370955160 and fails. */
          if (s->content_length > (UINT64_MAX - digit) / 10) {
            p++;
            SPAN_END(S_ERROR);
            FAIL(HPE_INVALID_CONTENT_LENGTH, "Content-Length overflow", p);
          }
          s->content_length = s->content_length * 10 + digit;
          p++;
        }
        NEED_INPUT(S_HV_CL);
        GOTO(S_HV_CL_SPACES);

      /* A state apart from the digits, so that blanks may end the number but not split it: "1 2"
         fails at the 2. A value that does not begin with a digit also ends up here and fails. */
      case S_HV_CL_SPACES:
        while (p != endp && (*p == ' ' || *p == '\t')) p++;
        NEED_INPUT(S_HV_CL_SPACES);
        if (*p == '\r' || *p == '\n') {
          /* Set only when the line end confirms the number. The duplicate test and the check
             against Transfer-Encoding both rely on this flag. */
          s->flags |= F_CONTENT_LENGTH;
          GOTO(S_HV_END);
        }
        SPAN_END(S_ERROR);
        FAIL(HPE_INVALID_CONTENT_LENGTH, "Invalid character in Content-Length",
             p);

      /* Transfer-Encoding: chunked counts only as the last coding. */
      case S_HV_TE_CODING:
        match = match_literal(s, &p, endp, "chunked", 7, FOLD_OR20);
        if (match == MATCH_MORE) return S_HV_TE_CODING;
        /* Some other coding, such as gzip, is skipped up to the next comma, after which the
           comparison starts again. In "gzip, chunked" the second element matches and chunked
           counts. */
        if (match == MATCH_MISMATCH) GOTO(S_HV_TE_REST);
        GOTO(S_HV_TE_AFTER_CHUNKED);

      case S_HV_TE_AFTER_CHUNKED:
        while (p != endp && *p == ' ') p++;
        NEED_INPUT(S_HV_TE_AFTER_CHUNKED);
        if (*p == '\r' || *p == '\n') {
          /* The line end follows directly, so chunked is the last coding so far. F_CHUNKED itself
             waits for S_HV_LINE_END, as a folded line could still add another. */
          s->header_state = 8;
          GOTO(S_HV_END);
        }
        /* A comma promises a further coding after chunked, so strict requests are refused at once.
           For responses the list is read on, and "chunked, gzip" ends with header_state 0 and no
           F_CHUNKED. */
        if (*p == ',' && s->type == HTTP_REQUEST &&
            !LENIENT(LENIENT_TRANSFER_ENCODING)) {
          SPAN_END(S_ERROR);
          FAIL(HPE_INVALID_TRANSFER_ENCODING,
               "Invalid `Transfer-Encoding` header value", p + 1);
        }
        GOTO(S_HV_TE_REST);

      case S_HV_TE_REST:
        while (p != endp && HAS(*p, C_LIST)) p++;
        NEED_INPUT(S_HV_TE_REST);
        if (*p == ',') {
          p++;
          GOTO(S_HV_TE_SPACES);
        }
        s->header_state = 0;
        GOTO(S_HV_END);

      case S_HV_TE_SPACES:
        while (p != endp && (*p == ' ' || *p == '\t')) p++;
        NEED_INPUT(S_HV_TE_SPACES);
        GOTO(S_HV_TE_CODING);

      /* ---- End of the header section ---- */
      case S_HEADERS_END:
        /* The blank line ends either the header section or the trailers after the last chunk, and
           F_TRAILING tells them apart. Trailers must not run the headers-complete steps again; the
           on_chunk_complete call for the zero-size chunk is made here, after its trailers. */
        if (s->flags & F_TRAILING) {
          NOTIFY(on_chunk_complete, "on_chunk_complete pause",
                 HPE_CB_CHUNK_COMPLETE, "`on_chunk_complete` callback error",
                 S_MESSAGE_COMPLETE);
          GOTO(S_MESSAGE_COMPLETE);
        }
        /* Has a place of its own ahead of the callback state, so it runs before
           on_headers_complete and is not repeated when that callback pauses. */
        parvel__before_headers_complete(s, (const char*) p, (const char*) endp);
        GOTO(S_HEADERS_COMPLETE_CALL);

      case S_HEADERS_COMPLETE_CALL:
        /* Here the callback's result has meaning beyond success: 0 goes on, 1 says that no body
           follows, 2 says the same and marks the connection as upgraded. HPE_PAUSED resumes after
           the callback, and any other value is an error. */
        switch (parvel__on_headers_complete(s, (const char*) p,
                                            (const char*) endp)) {
          case 0:
            break;
          case 1:
            s->flags |= F_SKIPBODY;
            break;
          case 2:
            s->upgrade = 1;
            s->flags |= F_SKIPBODY;
            break;
          case HPE_PAUSED:
            PAUSE(HPE_PAUSED, "Paused by on_headers_complete",
                  S_AFTER_HEADERS_COMPLETE);
          default:
            FAIL(HPE_CB_HEADERS_COMPLETE, "User callback error", p);
        }
        GOTO(S_AFTER_HEADERS_COMPLETE);

      /* Picks the way the body is read. The upgrade case ends the message and stops without
         reading a body; the default case is a message that has none. */
      case S_AFTER_HEADERS_COMPLETE:
        switch (parvel__after_headers_complete(s, (const char*) p,
                                               (const char*) endp)) {
          case PARVEL__BODY_UPGRADE:
            GOTO(S_MESSAGE_COMPLETE_UPGRADE);
          case PARVEL__BODY_CHUNKED:
            GOTO(S_CHUNK_SIZE_START);
          case PARVEL__BODY_LENGTH:
            GOTO(S_BODY_LENGTH);
          case PARVEL__BODY_EOF:
            /* The body runs until the connection ends, so the end of input is then a normal finish
               and not a cut-off message. The mark must be set before waiting for data, because the
               input may end at any time. */
            s->finish = HTTP_FINISH_SAFE_WITH_CB;
            GOTO(S_BODY_EOF);
          case PARVEL__BODY_INVALID_TE:
            FAIL(HPE_INVALID_TRANSFER_ENCODING,
                 "Request has invalid `Transfer-Encoding`", p);
          default:
            GOTO(S_MESSAGE_COMPLETE);
        }
        break;

      case S_MESSAGE_COMPLETE:
        NOTIFY(on_message_complete, "on_message_complete pause",
               HPE_CB_MESSAGE_COMPLETE, "`on_message_complete` callback error",
               S_MESSAGE_CHECK_UPGRADE);
        GOTO(S_MESSAGE_CHECK_UPGRADE);

      case S_MESSAGE_CHECK_UPGRADE:
        /* Covers a message that is upgraded but still had its end reached in the usual way. The
           pause leaves p on the first byte after the message, which belongs to the new protocol. */
        if (s->upgrade) {
          PAUSE(HPE_PAUSED_UPGRADE, "Pause on CONNECT/Upgrade",
                S_MESSAGE_AFTER);
        }
        GOTO(S_MESSAGE_AFTER);

      /* The same callback as S_MESSAGE_COMPLETE, but followed by an unconditional pause. It needs
         its own states so that a pause requested by the callback resumes at the upgrade pause and
         not past it. */
      case S_MESSAGE_COMPLETE_UPGRADE:
        NOTIFY(on_message_complete, "on_message_complete pause",
               HPE_CB_MESSAGE_COMPLETE, "`on_message_complete` callback error",
               S_MESSAGE_UPGRADE_PAUSE);
        GOTO(S_MESSAGE_UPGRADE_PAUSE);

      case S_MESSAGE_UPGRADE_PAUSE:
        PAUSE(HPE_PAUSED_UPGRADE, "Pause on CONNECT/Upgrade", S_MESSAGE_AFTER);

      case S_MESSAGE_AFTER:
        /* The function stands on the left of the ||, so it runs after each message even if the
           keep-alive flag alone would decide the outcome. */
        if (parvel__after_message_complete(s, (const char*) p,
                                           (const char*) endp) ||
            LENIENT(LENIENT_KEEP_ALIVE)) {
          /* The parser is made ready for another message on the same connection.
             initial_message_completed makes S_START call on_reset once its first byte arrives. */
          s->content_length = 0;
          s->initial_message_completed = 1;
          GOTO(S_START);
        }
        GOTO(S_CLOSED);

      /* No further message is expected. Stray line breaks are still tolerated, and with the
         lenient flag all remaining input is discarded by moving p to the end. */
      case S_CLOSED:
        NEED_INPUT(S_CLOSED);
        if (*p == '\r' || *p == '\n') {
          p++;
          GOTO(S_CLOSED);
        }
        if (LENIENT(LENIENT_DATA_AFTER_CLOSE)) {
          p = endp;
          return S_CLOSED;
        }
        FAIL(HPE_CLOSED_CONNECTION, "Data after `Connection: close`", p + 1);

      /* ---- Bodies ---- */
      case S_BODY_LENGTH:
      /* Both kinds of counted data share this code; content_length holds the bytes still to come.
         With 10 left and a buffer of 4, on_body gets 4 bytes and 6 remain. If the next buffer has
         8, on_body gets 6 and the other 2 are parsed as what follows. */
      case S_CHUNK_DATA: {
        uint64_t available;
        NEED_INPUT((intptr_t) state);
        SPAN_START(on_body);
        available = (uint64_t) (endp - p);
        /* The span stays open on this path, and parvel__internal_execute delivers the bytes after
           the run returns. A buffer that holds exactly the remaining bytes takes the path below,
           so the message completes without waiting for another byte. */
        if (available < s->content_length) {
          s->content_length -= available;
          p = endp;
          return state;
        }
        p += s->content_length;
        s->content_length = 0;
        if (state == S_BODY_LENGTH) {
          SPAN_END(S_MESSAGE_COMPLETE);
          GOTO(S_MESSAGE_COMPLETE);
        }
        SPAN_END(S_CHUNK_DATA_END);
        GOTO(S_CHUNK_DATA_END);
      }

      /* There is no way out of this state through input: each buffer is passed to on_body as a
         whole when the run returns. */
      case S_BODY_EOF:
        NEED_INPUT(S_BODY_EOF);
        SPAN_START(on_body);
        p = endp;
        return S_BODY_EOF;

      case S_CHUNK_SIZE_START:
        s->content_length = 0;
        GOTO(S_CHUNK_SIZE_FIRST);

      case S_CHUNK_SIZE_FIRST:
        NEED_INPUT(S_CHUNK_SIZE_FIRST);
        /* At least one digit is required. Without this test an empty size line would read as 0 and
           pass for the last chunk. */
        if (!HAS(*p, C_HEX)) {
          FAIL(HPE_INVALID_CHUNK_SIZE, "Invalid character in chunk size", p);
        }
        GOTO(S_CHUNK_SIZE);

      case S_CHUNK_SIZE:
        while (p != endp && HAS(*p, C_HEX)) {
          /* One more digit multiplies by 16, which would exceed 64 bits once the value has reached
             2 to the power 60. Sixteen 'f' digits still pass, since fifteen give one less than
             that limit. Leading zeros are not counted against it. */
          if (s->content_length >= ((uint64_t) 1 << 60)) {
            FAIL(HPE_INVALID_CHUNK_SIZE, "Chunk size overflow", p + 1);
          }
          /* Reuses content_length for the chunk's size. For "1a" the value goes from 0 to 1 and
             then to 1 * 16 + 10 = 26. */
          s->content_length = s->content_length * 16 + hex_value(*p);
          p++;
        }
        NEED_INPUT(S_CHUNK_SIZE);
        GOTO(S_CHUNK_SIZE_OTHER);

      /* Digits are no longer accepted once this state is reached, so a size cannot be split by
         blanks: in lenient mode "1 2" skips the space and then fails at the 2. */
      case S_CHUNK_SIZE_OTHER:
        NEED_INPUT(S_CHUNK_SIZE_OTHER);
        if (*p == ' ' || *p == '\t') {
          if (LENIENT(LENIENT_SPACES_AFTER_CHUNK_SIZE)) {
            p++;
            GOTO(S_CHUNK_SIZE_OTHER);
          }
          FAIL(HPE_INVALID_CHUNK_SIZE, "Invalid character in chunk size",
               p + 1);
        }
        if (*p == ';') {
          p++;
          GOTO(S_CHUNK_EXT_START);
        }
        if (*p == '\r') {
          p++;
          GOTO(S_CHUNK_SIZE_CR);
        }
        if (*p == '\n') {
          if (LENIENT(LENIENT_OPTIONAL_CR_BEFORE_LF)) {
            p++;
            GOTO(S_CHUNK_HEADER);
          }
          FAIL(HPE_CR_EXPECTED, "Missing expected CR after chunk size", p + 1);
        }
        FAIL(HPE_INVALID_CHUNK_SIZE, "Invalid character in chunk size", p);

      /* Also the way out for chunk extensions whose line ends in CR, so the LF check is written
         once for all size lines. */
      case S_CHUNK_SIZE_CR:
        NEED_INPUT(S_CHUNK_SIZE_CR);
        if (*p == '\n') {
          p++;
          GOTO(S_CHUNK_HEADER);
        }
        if (LENIENT(LENIENT_OPTIONAL_LF_AFTER_CR)) GOTO(S_CHUNK_HEADER);
        FAIL(HPE_STRICT, "Expected LF after chunk size", p);

      /* content_length already holds the chunk's size when the callback runs, and it is 0 for the
         last chunk. */
      case S_CHUNK_HEADER:
        NOTIFY(on_chunk_header, "on_chunk_header pause", HPE_CB_CHUNK_HEADER,
               "`on_chunk_header` callback error", S_CHUNK_AFTER_HEADER);
        GOTO(S_CHUNK_AFTER_HEADER);

      case S_CHUNK_AFTER_HEADER:
        /* S_CHUNK_DATA is entered only with bytes to read. The zero chunk goes to the header line
           loop, and F_TRAILING makes S_HEADERS_END finish the message there. */
        if (s->content_length > 0) GOTO(S_CHUNK_DATA);
        /* The last chunk: what follows are trailer lines. */
        s->flags |= F_TRAILING;
        GOTO(S_HEADER_LINE_START);

      case S_CHUNK_DATA_END:
        NEED_INPUT(S_CHUNK_DATA_END);
        if (*p == '\r') {
          p++;
          GOTO(S_CHUNK_DATA_CR);
        }
        if (*p == '\n') {
          if (LENIENT(LENIENT_OPTIONAL_CR_BEFORE_LF)) {
            p++;
            GOTO(S_CHUNK_COMPLETE);
          }
          FAIL(HPE_CR_EXPECTED, "Missing expected CR after chunk data", p + 1);
        }
        /* With this flag the line break after the data may be left out entirely. p is not moved,
           as the byte is taken for the next chunk's size. */
        if (LENIENT(LENIENT_OPTIONAL_CRLF_AFTER_CHUNK)) GOTO(S_CHUNK_COMPLETE);
        FAIL(HPE_STRICT, "Expected LF after chunk data", p);

      case S_CHUNK_DATA_CR:
        NEED_INPUT(S_CHUNK_DATA_CR);
        if (*p == '\n') {
          p++;
          GOTO(S_CHUNK_COMPLETE);
        }
        if (LENIENT(LENIENT_OPTIONAL_CRLF_AFTER_CHUNK)) GOTO(S_CHUNK_COMPLETE);
        FAIL(HPE_STRICT, "Expected LF after chunk data", p);

      /* Runs after the line break that closes the data, for chunks with data only.
         S_CHUNK_SIZE_START then clears the size before new digits are added. */
      case S_CHUNK_COMPLETE:
        NOTIFY(on_chunk_complete, "on_chunk_complete pause",
               HPE_CB_CHUNK_COMPLETE, "`on_chunk_complete` callback error",
               S_CHUNK_SIZE_START);
        GOTO(S_CHUNK_SIZE_START);

      /* Chunk extensions: ;name[=token|"quoted"] ... */
      case S_CHUNK_EXT_START:
        NEED_INPUT(S_CHUNK_EXT_START);
        /* A name must follow the ';' directly. A space, or the end of the line after a trailing
           ';', is refused. */
        if (*p == ' ' || *p == '\r') {
          FAIL(HPE_STRICT, "Invalid character in chunk extensions", p + 1);
        }
        SPAN_START(on_chunk_extension_name);
        GOTO(S_CHUNK_EXT_NAME);

      case S_CHUNK_EXT_NAME:
        while (p != endp && HAS(*p, C_TOKEN)) p++;
        NEED_INPUT(S_CHUNK_EXT_NAME);
        SPAN_END(S_CHUNK_EXT_NAME_END);
        GOTO(S_CHUNK_EXT_NAME_END);

      case S_CHUNK_EXT_NAME_END:
        NEED_INPUT(S_CHUNK_EXT_NAME_END);
        /* The byte that ended the name decides what comes next. It is turned into one of four
           states because the name-complete callback may pause, and the choice has to survive that. */
        switch (*p) {
          case '=':
            p++;
            /* The value's span opens before the name's complete callback has run. If that callback
               pauses, the span stays open, and parvel__internal_execute moves its start to the
               resumed input, whose first byte is the first byte of the value. */
            SPAN_START(on_chunk_extension_value);
            GOTO(S_CHUNK_EXT_NAME_COMPLETE_VALUE);
          case ';':
            p++;
            GOTO(S_CHUNK_EXT_NAME_COMPLETE_NEXT);
          case '\r':
            p++;
            GOTO(S_CHUNK_EXT_NAME_COMPLETE_CR);
          case '\n':
            /* The LF is not consumed here, so the callback and any error about it have p on the
               LF. */
            GOTO(S_CHUNK_EXT_NAME_COMPLETE_LF);
          default:
            p++;
            FAIL(HPE_STRICT, "Invalid character in chunk extensions name", p);
        }
        break;

      case S_CHUNK_EXT_NAME_COMPLETE_VALUE:
      case S_CHUNK_EXT_NAME_COMPLETE_NEXT:
      case S_CHUNK_EXT_NAME_COMPLETE_CR:
      case S_CHUNK_EXT_NAME_COMPLETE_LF: {
        /* One block serves the four states, which differ only in where they lead: the value,
           another extension, the LF after a CR, or a bare LF. next is also the state stored when
           the callback pauses. */
        intptr_t next = state == S_CHUNK_EXT_NAME_COMPLETE_VALUE
                            ? S_CHUNK_EXT_VALUE
                        : state == S_CHUNK_EXT_NAME_COMPLETE_NEXT
                            ? S_CHUNK_EXT_START
                        : state == S_CHUNK_EXT_NAME_COMPLETE_CR
                            ? S_CHUNK_SIZE_CR
                            : S_CHUNK_LINE_LF;
        NOTIFY(on_chunk_extension_name_complete, "on_chunk_extension_name pause",
               HPE_CB_CHUNK_EXTENSION_NAME_COMPLETE,
               "`on_chunk_extension_name` callback error", next);
        if (next == S_CHUNK_LINE_LF && !LENIENT(LENIENT_OPTIONAL_CR_BEFORE_LF)) {
          FAIL(HPE_CR_EXPECTED, "Missing expected CR after chunk extension name",
               p);
        }
        GOTO(next);
      }

      case S_CHUNK_LINE_LF:
        /* A bare LF ends the size line (lenient mode checked already). */
        NEED_INPUT(S_CHUNK_LINE_LF);
        p++;
        GOTO(S_CHUNK_HEADER);

      case S_CHUNK_EXT_VALUE:
        while (p != endp && HAS(*p, C_TOKEN)) p++;
        NEED_INPUT(S_CHUNK_EXT_VALUE);
        /* The span is already open, so the quote becomes part of it. on_chunk_extension_value
           receives a quoted value with its quotes and backslashes, and decoding is left to the
           receiver. */
        if (*p == '"') {
          p++;
          GOTO(S_CHUNK_EXT_QUOTED);
        }
        SPAN_END(S_CHUNK_EXT_VALUE_END);
        GOTO(S_CHUNK_EXT_VALUE_END);

      case S_CHUNK_EXT_VALUE_END:
        NEED_INPUT(S_CHUNK_EXT_VALUE_END);
        switch (*p) {
          case ';':
            p++;
            GOTO(S_CHUNK_EXT_VALUE_COMPLETE_NEXT);
          case '\r':
            p++;
            GOTO(S_CHUNK_EXT_VALUE_COMPLETE_CR);
          case '\n':
            GOTO(S_CHUNK_EXT_VALUE_COMPLETE_LF);
          default:
            p++;
            FAIL(HPE_STRICT, "Invalid character in chunk extensions value", p);
        }
        break;

      case S_CHUNK_EXT_VALUE_COMPLETE_NEXT:
      case S_CHUNK_EXT_VALUE_COMPLETE_CR:
      case S_CHUNK_EXT_VALUE_COMPLETE_LF:
      case S_CHUNK_EXT_QUOTE_CLOSED: {
        /* The closed quote joins the three endings of a token value because all of them make the
           same callback. It alone leads to a state that still has to read the separator, whereas
           the others have already seen theirs. */
        intptr_t next = state == S_CHUNK_EXT_VALUE_COMPLETE_NEXT
                            ? S_CHUNK_EXT_START
                        : state == S_CHUNK_EXT_VALUE_COMPLETE_CR
                            ? S_CHUNK_SIZE_CR
                        : state == S_CHUNK_EXT_VALUE_COMPLETE_LF
                            ? S_CHUNK_LINE_LF
                            : S_CHUNK_EXT_AFTER_QUOTE;
        NOTIFY(on_chunk_extension_value_complete,
               "on_chunk_extension_value pause",
               HPE_CB_CHUNK_EXTENSION_VALUE_COMPLETE,
               "`on_chunk_extension_value` callback error", next);
        if (next == S_CHUNK_LINE_LF && !LENIENT(LENIENT_OPTIONAL_CR_BEFORE_LF)) {
          FAIL(HPE_CR_EXPECTED,
               "Missing expected CR after chunk extension value", p);
        }
        GOTO(next);
      }

      case S_CHUNK_EXT_QUOTED:
        while (p != endp && HAS(*p, C_QUOTED)) p++;
        NEED_INPUT(S_CHUNK_EXT_QUOTED);
        /* The byte after a backslash is checked in a state of its own, so an escaped quote does
           not end the value and the pair may be split between buffers. */
        if (*p == '\\') {
          p++;
          GOTO(S_CHUNK_EXT_QPAIR);
        }
        if (*p == '"') {
          /* Moving on first puts the closing quote into the span. */
          p++;
          SPAN_END(S_CHUNK_EXT_QUOTE_CLOSED);
          GOTO(S_CHUNK_EXT_QUOTE_CLOSED);
        }
        SPAN_END(S_ERROR);
        FAIL(HPE_STRICT, "Invalid character in chunk extensions quoted value",
             p + 1);

      case S_CHUNK_EXT_QPAIR:
        NEED_INPUT(S_CHUNK_EXT_QPAIR);
        if (HAS(*p, C_QPAIR)) {
          p++;
          GOTO(S_CHUNK_EXT_QUOTED);
        }
        SPAN_END(S_ERROR);
        FAIL(HPE_STRICT, "Invalid quoted-pair in chunk extensions quoted value",
             p + 1);

      /* After the closing quote only another extension or the end of the line may follow, so text
         directly behind the quote is an error. */
      case S_CHUNK_EXT_AFTER_QUOTE:
        NEED_INPUT(S_CHUNK_EXT_AFTER_QUOTE);
        if (*p == ';') {
          p++;
          GOTO(S_CHUNK_EXT_START);
        }
        if (*p == '\r') {
          p++;
          GOTO(S_CHUNK_SIZE_CR);
        }
        if (*p == '\n') {
          if (LENIENT(LENIENT_OPTIONAL_CR_BEFORE_LF)) {
            p++;
            GOTO(S_CHUNK_HEADER);
          }
          FAIL(HPE_CR_EXPECTED,
               "Missing expected CR after chunk extension value", p);
        }
        FAIL(HPE_STRICT, "Invalid character in chunk extensions quote value",
             p);

      default:
        /* Unknown state: treat the record as broken rather than guess. */
        FAIL(HPE_INTERNAL, "Invalid state", p);
    }
  }
}

/* Zeroes the whole record, including type, lenient_flags and the span fields. Anything the caller
   wants to set in it has to be written after this call. Only the start state differs from zero,
   because 0 is S_ERROR. */
void parvel__internal_init(parvel_t* s) {
  memset(s, 0, sizeof(*s));
  s->current_state = S_START;
}

/* Parses one buffer and returns 0 or the code in s->error. Input may be cut at any byte; what
   carries over is in the record: the state, match_index, header_state, content_length and whether
   a span is open. */
int parvel__internal_execute(parvel_t* s, const char* p, const char* endp) {
  int next;
  int err;

  /* Errors and unresumed pauses are sticky. */
  if (s->error != 0) return s->error;

  /* A span open at the end of the last buffer goes on in this one. */
  if (s->span_start != NULL) s->span_start = (void*) p;

  next = run(s, (const unsigned char*) p, (const unsigned char*) endp);
  /* The macros that stop a run have stored current_state already, either S_ERROR or the state to
     resume with. Writing next over it would lose the resume point. */
  if (next == S_ERROR) return s->error;
  s->current_state = next;

  /* The buffer belongs to the caller and may be gone by the next call, so the part of the span
     that lies in it is delivered now. span_start keeps its value as the sign that the item goes
     on, which means one item can reach its callback in several pieces. */
  if (s->span_start != NULL) {
    parvel__span_cb callback = (parvel__span_cb) s->span_callback;
    err = callback(s, (const char*) s->span_start, endp);
    if (err != 0) {
      /* current_state was saved before the callback ran, so a pause from here continues where
         parsing stopped. The position is endp because the run had consumed the whole buffer. */
      s->error = err;
      s->error_pos = endp;
      return err;
    }
  }
  return 0;
}

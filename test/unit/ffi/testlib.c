/* A shared library for the foreign-function tests: every integer width
 * and sign, floats, eight arguments, buffers, strings, null pointers and
 * callbacks. */
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

int8_t add_i8(int8_t a, int8_t b) { return (int8_t)(a + b); }
uint8_t add_u8(uint8_t a, uint8_t b) { return (uint8_t)(a + b); }
int16_t add_i16(int16_t a, int16_t b) { return (int16_t)(a + b); }
uint16_t add_u16(uint16_t a, uint16_t b) { return (uint16_t)(a + b); }
int32_t add_i32(int32_t a, int32_t b) { return a + b; }
uint32_t add_u32(uint32_t a, uint32_t b) { return a + b; }
int64_t add_i64(int64_t a, int64_t b) { return a + b; }
uint64_t add_u64(uint64_t a, uint64_t b) { return a + b; }
float add_f32(float a, float b) { return a + b; }
double add_f64(double a, double b) { return a + b; }
int32_t noop(int32_t x) { return x; }
int32_t answer(void) { return 42; }
uint32_t u32_max(void) { return 0xFFFFFFFFu; }

/* Each argument lands in its own decimal place, so a swapped or lost
 * argument shows. */
int64_t eight_mixed(int8_t a, uint8_t b, int16_t c, uint16_t d, int32_t e,
                    uint32_t f, int64_t g, uint64_t h) {
  return a * 1 + b * 10 + c * 100 + d * 1000 + (int64_t)e * 10000 +
         (int64_t)f * 100000 + g * 1000000 + (int64_t)h * 10000000;
}
int64_t six_ints(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                 int32_t f) {
  return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f;
}
int8_t six_ints_i8(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                   int32_t f) {
  return (int8_t)(a + b + c + d + e + f);
}
double mixed_floats(float a, double b, int32_t c, float d, double e) {
  return a + 10 * b + 100 * c + 1000 * d + 10000 * e;
}
double eight_doubles(double a, double b, double c, double d, double e,
                     double f, double g, double h) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

/* Returns with garbage above the low byte: 0x80 is -128 as int8. */
__asm__(".globl garbage_i8\n.type garbage_i8,@function\ngarbage_i8:\n"
        "  movl $0x12345680, %eax\n  ret\n");

uint64_t buf_sum(const uint8_t* p, uint64_t n) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < n; i++) sum += p[i];
  return sum;
}
void buf_fill(uint8_t* p, uint64_t n, uint8_t v) { memset(p, v, n); }
int32_t first_byte(const uint8_t* p) { return p == NULL ? -1 : p[0]; }
int32_t buffer_and_ints(const uint8_t* p, int32_t a, int32_t b, int32_t c) {
  return p[0] + a * 10 + b * 100 + c * 1000;
}
int32_t int_then_buffer(int32_t a, const uint8_t* p) { return a * 1000 + p[1]; }
uint64_t str_len(const char* s) { return s == NULL ? 0 : strlen(s); }
int32_t str_eq(const char* a, const char* b) { return strcmp(a, b) == 0; }
const char* greeting(void) { return "hello, w\xc3\xb6rld"; }
int32_t is_null(const void* p) { return p == NULL; }
const void* identity_ptr(const void* p) { return p; }

int32_t call_i32_cb(int32_t (*cb)(int32_t), int32_t n) {
  int32_t sum = 0;
  for (int32_t i = 0; i < n; i++) sum += cb(i);
  return sum;
}
void call_void_cb(void (*cb)(void)) { cb(); }
double call_double_cb(double (*cb)(double, double), double a, double b) {
  return cb(a, b);
}
int32_t call_ptr_cb(int32_t (*cb)(const void*), const void* p) {
  return cb(p);
}
int64_t call_i64_cb(int64_t (*cb)(int64_t, uint8_t), int64_t v) {
  return cb(v, 200);
}

static void (*stored)(void);
void store_cb(void (*cb)(void)) { stored = cb; }
void call_stored(void) { stored(); }
int32_t call_stored_i32(void) { return ((int32_t (*)(void))stored)(); }

static void* run_cb(void* cb) {
  ((void (*)(void))cb)();
  return NULL;
}
void call_cb_on_thread(void (*cb)(void)) {
  pthread_t thread;
  pthread_create(&thread, NULL, run_cb, (void*)cb);
  pthread_join(thread, NULL);
}

/* C that keeps a buffer's address past the call that handed it over. */
static const uint8_t* kept;
void keep_ptr(const uint8_t* p) { kept = p; }
int32_t kept_byte(void) { return kept == NULL ? -1 : kept[0]; }

/* C that writes the bytes it was given before and after a callback that is
 * handed the same address, and reports the sum it reads after the callback
 * returned: what script wrote meanwhile must be there. */
uint64_t mark_around_cb(uint8_t* p, uint64_t n, void (*cb)(uint8_t*)) {
  uint64_t sum = 0;
  p[0] = 0xC1;
  cb(p);
  for (uint64_t i = 0; i < n; i++) sum += p[i];
  p[n - 1] = 0xC2;
  return sum;
}
/* The same with one buffer argument (the fast path) and a stored callback. */
static void (*stored_ptr_cb)(uint8_t*);
void store_ptr_cb(void (*cb)(uint8_t*)) { stored_ptr_cb = cb; }
int32_t mark_around_stored(uint8_t* p) {
  p[0] = 0xC1;
  stored_ptr_cb(p);
  p[3] = 0xC2;
  return p[1];
}

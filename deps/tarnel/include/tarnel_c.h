/* The C interface of tarnel, exported from the executable for add-ons and
 * embedders. Every function tolerates a null handle. */
#ifndef TARNEL_C_H_
#define TARNEL_C_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TARNEL_EXTERN __attribute__((visibility("default")))

typedef struct tarnel_analysis tarnel_analysis;

typedef struct tarnel_location {
  uint32_t line;
  uint32_t column;
} tarnel_location;

typedef struct tarnel_string {
  const char* data; /* not terminated */
  size_t length;
} tarnel_string;

typedef struct tarnel_version_components {
  int major;
  int minor;
  int revision;
} tarnel_version_components;

/* Parses `length` bytes at `input` (null parses the empty source). The
 * handle holds views into `input`, which must outlive it. When `location`
 * is given it is zeroed, then set to the error's position on failure. Null
 * only when memory for the handle cannot be had. */
TARNEL_EXTERN tarnel_analysis* tarnel_parse_commonjs(const char* input,
                                                     size_t length,
                                                     tarnel_location* location);
TARNEL_EXTERN int tarnel_is_valid(const tarnel_analysis* handle);
TARNEL_EXTERN void tarnel_free(tarnel_analysis* handle);

TARNEL_EXTERN size_t tarnel_get_exports_count(const tarnel_analysis* handle);
TARNEL_EXTERN size_t tarnel_get_reexports_count(const tarnel_analysis* handle);
TARNEL_EXTERN tarnel_string tarnel_get_export_name(const tarnel_analysis* handle,
                                                   size_t index);
TARNEL_EXTERN tarnel_string
tarnel_get_reexport_name(const tarnel_analysis* handle, size_t index);
TARNEL_EXTERN uint32_t tarnel_get_export_line(const tarnel_analysis* handle,
                                              size_t index);
TARNEL_EXTERN uint32_t tarnel_get_reexport_line(const tarnel_analysis* handle,
                                                size_t index);

/* The calling thread's last error code; -1 after a successful parse or
 * before any parse. */
TARNEL_EXTERN int tarnel_get_last_error(void);

TARNEL_EXTERN const char* tarnel_get_version(void);
TARNEL_EXTERN tarnel_version_components tarnel_get_version_components(void);

#ifdef __cplusplus
}
#endif

#endif /* TARNEL_C_H_ */

// Whole-file reads and writes for native code that runs without a script
// environment (start-up, snapshots, configuration). They block, never throw
// and always close what they open; results are 0 or a negative libuv code.
#ifndef SRC_VORN_FILE_UTILS_H_
#define SRC_VORN_FILE_UTILS_H_

#include <uv.h>

#include <cstdio>
#include <string>
#include <vector>

#include "v8.h"

namespace vorn {

// Opens a file a user named for reading when it is a regular file, or
// returns UV_EISDIR / UV_EFTYPE ("not a regular file") without reading:
// a device such as /dev/zero would never end and a FIFO would wait for a
// writer (the open itself does not wait). A descriptor or a negative libuv
// code.
int OpenRegularFile(const char* path);

// A file a user names as input (a certificate bundle, an application's
// configuration): a regular file, or a pipe or FIFO read to its end as any
// reader reads it, of at most kMaxInputFileSize bytes (UV_EFBIG past it).
// Anything else is refused as OpenRegularFile refuses it.
constexpr size_t kMaxInputFileSize = size_t{512} * 1024 * 1024;
int ReadInputFileSync(const char* path, std::string* result);

// Whole regular files only, as OpenRegularFile admits them.
int ReadFileSync(const char* path, std::string* result);
int ReadFileSync(std::string* result, const char* path);
int ReadFileSync(const char* path, std::vector<unsigned char>* result);
// The stream's whole content from its start; empty when it cannot be
// sized or read.
std::vector<char> ReadFileSync(FILE* fp);

// A new or truncated file, readable and writable by its owner only. A
// failed write or close removes the partial file.
int WriteFileSync(const char* path, uv_buf_t* bufs, size_t buf_count);
int WriteFileSync(const char* path, uv_buf_t buf);
int WriteFileSync(v8::Isolate* isolate, const char* path,
                  v8::Local<v8::String> string);

// After a failed write through `fd` (still open) to `path`: empties the
// file and removes `path` when it names that same regular file, so no
// truncated document is left behind. Devices (/dev/full) and files put in
// its place meanwhile are left alone.
void RemovePartialFile(int fd, const char* path);
// Closes `fd`, written to `path`. Some file systems report a failed write
// only here (quota, network): then the file is removed as above. 0 or a
// negative error number.
int CloseWrittenFile(int fd, const char* path);

}  // namespace vorn

#endif  // SRC_VORN_FILE_UTILS_H_

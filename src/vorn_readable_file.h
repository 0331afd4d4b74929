// Opening and reading whole files that a user names to the runtime (a
// settings file, a script, a certificate bundle). Which kinds a reader
// takes is the caller's choice; the check never changes how the file is
// read. Engine-free, so option handling links without the engine.
#ifndef SRC_VORN_READABLE_FILE_H_
#define SRC_VORN_READABLE_FILE_H_

#include <cstddef>
#include <string>

namespace vorn {

enum class FileKinds {
  // Regular files only.
  kRegular,
  // Regular files, and pipes and FIFOs (a shell's process substitution,
  // /dev/stdin fed by a pipe): read to their end.
  kRegularOrPipe,
};

// Opens `path` for reading. A regular file opens without waiting. A pipe
// or FIFO that `kinds` takes opens as any reader opens it, waiting for a
// writer; one it does not take is refused without opening. A device (one
// such as /dev/zero would never end) or a socket is refused with UV_EFTYPE
// ("not a regular file"), a directory with UV_EISDIR. A descriptor or a
// negative libuv code.
int OpenReadableFile(const char* path, FileKinds kinds);

// The whole content of what OpenReadableFile(path, kinds) opens, at most
// `max_size` bytes (UV_EFBIG past it). 0 or a negative libuv code;
// *result is empty on failure.
int ReadReadableFile(const char* path, FileKinds kinds, size_t max_size,
                     std::string* result);

}  // namespace vorn

#endif  // SRC_VORN_READABLE_FILE_H_

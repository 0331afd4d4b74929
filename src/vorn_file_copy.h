#ifndef SRC_VORN_FILE_COPY_H_
#define SRC_VORN_FILE_COPY_H_

// Copying a file: every copyFile and cp path copies through here, never
// through uv_fs_copyfile, which spins once its source is shorter than it
// was when opened. A copy ends at the source's end, with the bytes it could
// read, or with an error.
//
// The destination may be a device, FIFO or socket. libuv's copy would
// change such a node's mode, try to truncate it and, when that fails,
// unlink it: the node is written into here instead, as a shell redirection
// would.

#include <sys/types.h>
#include <uv.h>

namespace vorn::fs {

// A node that is written into rather than replaced.
bool IsSpecialFile(mode_t mode);

// Copies on the calling thread; answers 0 or a libuv error. A regular or
// new destination gets uv_fs_copyfile's treatment (its flags, the source's
// mode, removed again when the copy fails). An existing special destination
// refuses UV_FS_COPYFILE_EXCL (EEXIST) and UV_FS_COPYFILE_FICLONE_FORCE
// (ENOTSUP) and keeps its mode.
int CopyFileBlocking(const char* src, const char* dest, int flags);

// The same in uv_fs_copyfile's shape: synchronous without `cb`, else run on
// the thread pool with `cb` called on the loop thread. `req` reports the
// result and names `src` as its path, as a copy request does.
int CopyFileAny(uv_loop_t* loop, uv_fs_t* req, const char* src,
                const char* dest, int flags, uv_fs_cb cb);

}  // namespace vorn::fs

#endif  // SRC_VORN_FILE_COPY_H_

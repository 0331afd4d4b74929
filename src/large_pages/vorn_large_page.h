// Moving the executable's own code onto 2 MB transparent huge pages, once,
// early in process start-up (--use-largepages=on|silent).
#ifndef SRC_LARGE_PAGES_VORN_LARGE_PAGE_H_
#define SRC_LARGE_PAGES_VORN_LARGE_PAGE_H_

namespace vorn {

// 0 when the code was moved; 13 when huge pages are not enabled, 2 when
// there is no whole huge page of code, -1 when the move failed. On every
// result other than 0 the code stays where and as it was.
int MapStaticCodeToLargePages();

// The text reported for a result of MapStaticCodeToLargePages.
const char* LargePagesError(int status);

}  // namespace vorn

#endif  // SRC_LARGE_PAGES_VORN_LARGE_PAGE_H_

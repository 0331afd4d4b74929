// libmozjs exports an abort() of its own that prints a note and dies with
// SIGSEGV. Linked after it, a plain abort() call anywhere in the program would
// bind to that one, and a failed assertion would look like a crash (exit 139)
// instead of an abort (134). Every program that links the adapter routes
// abort() here (-Wl,--wrap=abort), which does what the C library's does.
#include <signal.h>
#include <unistd.h>

extern "C" [[noreturn]] void __wrap_abort() {
  // First with the current disposition, so an installed handler still runs.
  raise(SIGABRT);
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(SIGABRT, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGABRT);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGABRT);
  _exit(127);
}

#include "cli/signals.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace cli {

namespace {
// Lock-free, so safe in the handler.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
extern "C" void note_interrupt(int) { g_interrupted.store(true, std::memory_order_relaxed); }
}  // namespace

void ignore_broken_pipes_and_file_limits() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = note_interrupt;  // no SA_RESTART: a waiting call returns with EINTR
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool interrupted() { return g_interrupted.load(std::memory_order_relaxed); }

}  // namespace cli

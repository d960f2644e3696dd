/*
 * Blocks a thread forever, so a forced unwind never leaves its handler.
 */
#include "binding/interpreter_exit.hpp"

#include <unistd.h>

namespace pellacor::binding {

// pause returns after each caught signal, hence the loop.
void park_thread() noexcept {
    while (true) ::pause();
}

}  // namespace pellacor::binding

// The main of every UI test binary: texts are catalogue keys; widget binaries add the toolkit's
// set-up through their own environment.
#include <gtest/gtest.h>

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/ui/support/key_passthrough.hpp"
#include "tests/ui/support/media_fixtures.hpp"

namespace {

// A crash on a loaded CI machine rarely repeats by hand: leave the stack in the test's output
// (module and offset per frame, for addr2line), then die of the same signal.
void printStackAndDie(int signal) {
    static const char head[] = "\n*** fatal signal; stack (module(+offset)):\n";
    (void)!::write(STDERR_FILENO, head, sizeof head - 1);
    void* frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void printStackOnCrash() {
    void* warm[1];
    (void)::backtrace(warm, 1);  // loads the unwinder now, not inside the handler
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(s, printStackAndDie);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    printStackOnCrash();
    talvo::ui::testing::installKeyPassthrough();
    const int status = RUN_ALL_TESTS();
    talvo::ui::testing::removeRunFolders();
    // As the program does: the engine's threads live as long as the process, so no static
    // destructor may run beside them.
    std::fflush(nullptr);
    std::_Exit(status);
}

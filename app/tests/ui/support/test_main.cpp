// The main of every UI test binary: texts are catalogue keys; widget binaries add the toolkit's
// set-up through their own environment.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/ui/support/key_passthrough.hpp"
#include "tests/ui/support/media_fixtures.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    talvo::ui::testing::installKeyPassthrough();
    const int status = RUN_ALL_TESTS();
    talvo::ui::testing::removeRunFolders();
    // As the program does: the engine's threads live as long as the process, so no static
    // destructor may run beside them.
    std::fflush(nullptr);
    std::_Exit(status);
}

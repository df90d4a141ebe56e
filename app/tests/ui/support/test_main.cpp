// The main of every UI test binary: texts are catalogue keys; widget binaries add the toolkit's
// set-up through their own environment.
#include <gtest/gtest.h>

#include "tests/ui/support/key_passthrough.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    talvo::ui::testing::installKeyPassthrough();
    return RUN_ALL_TESTS();
}

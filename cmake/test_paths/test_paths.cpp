/*
 * Each getter returns a macro that the build must define as a string.
 */
#include "test_paths.hpp"

namespace talvo::test_paths {

const char* sourceDir() { return TALVO_SOURCE_DIR; }
const char* binaryDir() { return TALVO_BINARY_DIR; }
const char* uiShotsDir() { return TALVO_UI_SHOTS_DIR; }

}  // namespace talvo::test_paths

#pragma once

// Folders of the build the tests were made by. They are compiled into one object of their own rather
// than defined on every test file's command line, so a test object does not depend on where the tree
// lies and another clone or worktree finds it in the compiler cache.
namespace talvo::test_paths {

// The source tree.
const char* sourceDir();
// The build folder.
const char* binaryDir();
// Where interface tests write their PNG shots.
const char* uiShotsDir();

}  // namespace talvo::test_paths

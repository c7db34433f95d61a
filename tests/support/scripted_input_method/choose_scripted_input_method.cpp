// Linked into a test program, this makes Qt load the scripted input method
// when the program's application is made: the choice must come before that.
#include <cstdlib>

namespace {

const bool chosen = [] {
    setenv("QT_IM_MODULE", "scripted", 1);
    setenv("QT_PLUGIN_PATH", SCRIVLET_BINARY_DIR "/plugins", 1);
    return true;
}();

} // namespace

// Loads the engine the way the program does and shows which file the process mapped.
#include <fstream>
#include <iostream>
#include <string>

#include "service/engine/engine_binding.hpp"

// Creates the engine binding, then reads the process's own memory map and returns 0 only if the
// engine library is mapped and each line naming it holds the path in the program's library folder.
// A failed load, a copy from elsewhere or no mapping returns 1.
int main() {
    namespace eng = talvo::service::engine;
    try {
        auto& binding = eng::EngineBinding::instance();
        (void)binding;
    } catch (const std::exception& e) {
        std::cerr << "not loaded: " << e.what() << "\n";
        return 1;
    }
    const std::string own = (eng::EngineBinding::programLibraryFolder() / "libte_engine.so").string();
    std::ifstream maps("/proc/self/maps");
    bool mapped = false;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("libte_engine.so") == std::string::npos) continue;
        if (line.find(own) == std::string::npos) {
            std::cerr << "another engine mapped: " << line << "\n";
            return 1;
        }
        mapped = true;
    }
    if (!mapped) std::cerr << "the engine is not mapped from " << own << "\n";
    return mapped ? 0 : 1;
}

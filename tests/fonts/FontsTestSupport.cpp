/*
 * Turns configuration lines into an EngineConfig that is current for the helper's lifetime. The
 * constructor expands each line, writes the text to a scratch file, builds the object from it with
 * HOME already redirected, and keeps the pointer it displaced. The destructor reinstalls that
 * pointer, so nested helpers must end in reverse order of creation.
 */
#include "fonts/FontsTestSupport.h"

#include <filesystem>

namespace fontstest {

namespace {

std::string expand(std::string line, const std::string& dir) {
    for (size_t p; (p = line.find("$DIR")) != std::string::npos;) line.replace(p, 4, dir);
    return line;
}

}  // namespace

ScopedConfig::ScopedConfig(const std::vector<std::string>& lines)
    : homeEnv("HOME", std::optional<std::string>(home.path())) {
    std::string text;
    for (const auto& line : lines) text += expand(line, scratch.path()) + "\n";
    const std::string file = scratch.file("zarnrc");
    qvxtest::writeFile(file, text);
    config = std::make_unique<EngineConfig>(file.c_str());
    previous = installEngineConfig(config.get());
}

// The body runs before the members are destroyed, so the old object is current again before config
// is freed.
ScopedConfig::~ScopedConfig() { installEngineConfig(previous); }

void ScopedConfig::write(const std::string& relativePath, const std::string& data) const {
    const std::filesystem::path path = std::filesystem::path(scratch.path()) / relativePath;
    std::filesystem::create_directories(path.parent_path());
    qvxtest::writeFile(path.string(), data);
}

std::string bytesOfHex(const std::string& hex) {
    std::string out;
    // Takes two digits per byte; an odd last digit is dropped, so "814" gives just 0x81.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

}  // namespace fontstest

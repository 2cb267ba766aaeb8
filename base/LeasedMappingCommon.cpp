#include <mutex>

#include "LeasedMapping.h"

// What LeasedMapping.h offers alike on every platform, over the platform's MapFile.

namespace files {

namespace {

// The mappings, for the window's thread to look through.
std::mutex liveMutex;
std::vector<std::weak_ptr<LeasedMapping>> liveMappings;

std::shared_ptr<LeasedMapping> Registered(std::shared_ptr<LeasedMapping> mapping) {
    if (!mapping) return nullptr;
    std::lock_guard<std::mutex> lock(liveMutex);
    std::erase_if(liveMappings, [](const auto& weak) { return weak.expired(); });
    liveMappings.push_back(mapping);
    return mapping;
}

}  // namespace

std::shared_ptr<LeasedMapping> LeasedMapping::Map(const File& file, std::string fileName) {
    return Registered(MapFile(file, std::move(fileName)));
}

std::vector<std::shared_ptr<LeasedMapping>> LiveMappings() {
    std::vector<std::shared_ptr<LeasedMapping>> alive;
    std::lock_guard<std::mutex> lock(liveMutex);
    for (const auto& weak : liveMappings) {
        if (auto mapping = weak.lock()) alive.push_back(std::move(mapping));
    }
    return alive;
}

}  // namespace files

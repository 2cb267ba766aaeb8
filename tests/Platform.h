#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the tests need of the system, written for each platform (PlatformLinux.cpp,
// PlatformWindows.cpp): memory in whole pages whose access a test may change, and names that
// take no text.

size_t PageSize();
// `bytes` (whole pages) of fresh zero pages, readable and writable, that take no memory until
// touched; raises std::bad_alloc where there is no memory for them.
char* MapPages(size_t bytes);
void UnmapPages(char* start, size_t bytes);
// Makes whole pages readable only, or not even readable.
void ProtectPages(char* start, size_t bytes, bool readable);
// Whether any page of the range still holds memory of this process.
bool AnyPageMapped(char* start, size_t bytes);
// The memory the machine has, in bytes.
int64_t PhysicalBytes();
// Names in `folder` (made there where needed) and of the system that are no ordinary files: a
// folder, a pipe, devices.
std::vector<std::string> NamesOfNoOrdinaryFile(const std::filesystem::path& folder);

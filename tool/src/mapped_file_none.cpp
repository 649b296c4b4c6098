// Where no mapping is used (Windows), standard input is always streamed.
#include <optional>

#include "mapped_file.hpp"

namespace varnok::tool {

std::optional<MappedFile> MappedFile::Map(int /*fd*/) noexcept { return std::nullopt; }

MappedFile::MappedFile(MappedFile&& other) noexcept = default;
MappedFile& MappedFile::operator=(MappedFile&& other) noexcept = default;
MappedFile::~MappedFile() = default;

void MappedFile::Release(const char* /*upTo*/) noexcept {}

}  // namespace varnok::tool

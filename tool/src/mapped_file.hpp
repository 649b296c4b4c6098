// Standard input read in place when it is a regular file.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace varnok::tool {

// A read-only mapping of a whole file. Reading a file in place spares
// copying it into fresh memory, which costs more than encoding it.
class MappedFile {
 public:
  // Maps `fd` when it is a non-empty regular file, nullopt otherwise (or
  // when mapping fails): the caller then reads it as a stream. While a
  // mapping exists, a file cut short under it ends the program with
  // "varnok: read error: input file shrank while being read" and exit 2,
  // which is the only way such a mapping can report it.
  [[nodiscard]] static std::optional<MappedFile> Map(int fd) noexcept;

  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();

  [[nodiscard]] std::string_view Bytes() const noexcept { return {data_, size_}; }

  // Hands back the pages wholly before `upTo` (a point in Bytes()), which
  // the caller will not read again, so memory stays bounded on large files.
  void Release(const char* upTo) noexcept;

 private:
  MappedFile(const char* data, std::size_t size) noexcept : data_(data), size_(size) {}

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
};

}  // namespace varnok::tool

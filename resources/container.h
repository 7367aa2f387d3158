#pragma once
// Building and inspecting the resource block at the end of a program file:
// the packed entries, the catalogue entry, the info block and the 16-byte
// "TMI:" trailer. The running program only reads (modules.h); the build and
// qbpack use these.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TPackedItem {
  std::string Name;   // entry name, written upper-cased
  std::string Entry;  // the packed TZ1 entry
};

struct TCatalogueLine {
  std::string Name;
  std::int64_t Offset = 0;
  std::int64_t Size = 0;
};

inline constexpr std::size_t kTrailerSize = 16;

// The whole file: image, then the entries, the catalogue, the info block
// "CR LF CR LF <info> CR LF CR LF" and the trailer. The catalogue's first
// line names the image itself (imageName;0;image size).
std::string BuildContainer(std::string_view image, std::string_view imageName,
                           const std::vector<TPackedItem>& items, std::string_view info);

struct TContainerInfo {
  bool HasTrailer = false;  // the last 16 bytes begin with "TMI:"
  std::uint32_t CatalogueOffset = 0;
  std::uint32_t CatalogueSize = 0;
  bool CatalogueValid = false;  // the catalogue entry passes every check
  std::vector<TCatalogueLine> Lines;
  std::string Info;             // the info line between the CR LF pairs
  std::int64_t ImageSize = -1;  // size of the first catalogue line, if it has offset 0
};

// Reads the trailer and catalogue of a container held in memory.
TContainerInfo InspectContainer(std::string_view file);

// The items of a container (name and entry bytes, without the first line for
// the image itself).
std::vector<TPackedItem> ContainerItems(std::string_view file, const TContainerInfo& info);

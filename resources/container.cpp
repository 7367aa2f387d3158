/*
 * Puts a resource block behind a program image and takes it apart again, working on bytes held in
 * memory. BuildContainer appends the entries while noting where each one lands, then the packed
 * catalogue of those positions and a trailer pointing back at it. InspectContainer goes the other
 * way, from trailer to catalogue to info block. ContainerItems relies on the lines found there, so
 * it needs the same file bytes.
 */
#include "resources/container.h"

#include <limits>

#include "resources/packed.h"
#include "util/checksum.h"
#include "util/number.h"
#include "util/text.h"

namespace {

// Eighteen digits fit in 64 bits, so longer fields are dropped unparsed. An unusable field reads
// as 0, just like a stored 0.
std::int64_t Number(std::string_view field) {
  if (field.size() > 18) return 0;
  return ParseNumber<std::int64_t>(field, 0, std::numeric_limits<std::int64_t>::max()).value_or(0);
}

}  // namespace

std::string BuildContainer(std::string_view image, std::string_view imageName,
                           const std::vector<TPackedItem>& items, std::string_view info) {
  std::string file(image);
  std::vector<std::string> catalogue;
  catalogue.push_back(UpperText(imageName) + ";0;" + std::to_string(image.size()));
  for (const auto& item : items) {
    // The line must be made before the entry is appended, because the current size is the entry's
    // offset. A 1000-byte image with entries of 50 and 70 bytes gives 1000;50 and then 1050;70.
    catalogue.push_back(UpperText(item.Name) + ";" + std::to_string(file.size()) + ";" +
                        std::to_string(item.Entry.size()));
    file += item.Entry;
  }
  const std::uint32_t catalogueOffset = static_cast<std::uint32_t>(file.size());
  const std::string packedCatalogue = PackLines(catalogue);
  file += packedCatalogue;
  file += "\r\n\r\n";
  file += info;
  file += "\r\n\r\n";
  file += "TMI:";
  AppendLe32(file, catalogueOffset);
  AppendLe32(file, static_cast<std::uint32_t>(packedCatalogue.size()));
  // Computed before its own four bytes are added, so it covers everything ahead of it, trailer
  // fields included.
  AppendLe32(file, Crc32(file));
  return file;
}

TContainerInfo InspectContainer(std::string_view file) {
  TContainerInfo info;
  if (file.size() < kTrailerSize) return info;
  const std::string_view trailer = file.substr(file.size() - kTrailerSize);
  if (trailer.substr(0, 4) != "TMI:") return info;
  info.HasTrailer = true;
  info.CatalogueOffset = ReadLe32(trailer, 4);
  info.CatalogueSize = ReadLe32(trailer, 8);
  // A larger offset would make substr throw; one equal to the file size gives an empty entry. A
  // size reaching past the end is clipped.
  if (info.CatalogueOffset > file.size()) return info;
  const std::string_view entry = file.substr(info.CatalogueOffset, info.CatalogueSize);
  info.CatalogueValid = PackedEntryFault(entry).empty();
  for (const auto& line : UnpackLines(entry)) {
    std::string rest = line;
    TCatalogueLine l;
    l.Name = UpperText(TakeToken(rest, ";"));
    l.Offset = Number(TakeToken(rest, ";"));
    l.Size = Number(TakeToken(rest, ";"));
    info.Lines.push_back(std::move(l));
  }
  if (!info.Lines.empty() && info.Lines[0].Offset == 0) info.ImageSize = info.Lines[0].Size;
  const std::size_t infoStart = static_cast<std::size_t>(info.CatalogueOffset) + info.CatalogueSize;
  const std::size_t infoEnd = file.size() - kTrailerSize;
  if (infoStart <= infoEnd) {
    std::string_view block = file.substr(infoStart, infoEnd - infoStart);
    // Eight bytes are needed for the two separators not to overlap; exactly eight means an empty
    // info text.
    if (block.size() >= 8 && block.substr(0, 4) == "\r\n\r\n" &&
        block.substr(block.size() - 4) == "\r\n\r\n")
      info.Info = std::string(block.substr(4, block.size() - 8));
  }
  return info;
}

std::vector<TPackedItem> ContainerItems(std::string_view file, const TContainerInfo& info) {
  std::vector<TPackedItem> items;
  for (std::size_t i = 1; i < info.Lines.size(); ++i) {
    const auto& l = info.Lines[i];
    TPackedItem item{l.Name, {}};
    // An offset beyond the file leaves the entry empty but keeps the item, so item i - 1 still
    // belongs to line i.
    if (l.Offset >= 0 && static_cast<std::uint64_t>(l.Offset) <= file.size())
      item.Entry = std::string(
          file.substr(static_cast<std::size_t>(l.Offset), static_cast<std::size_t>(l.Size)));
    items.push_back(std::move(item));
  }
  return items;
}

// qbres: builds the resource block of the program file and appends it.
//
//   qbres block OUT DATADIR   compile the language sources of DATADIR and
//                             draw the pictures into a resource block file
//   qbres preview DIR         write every picture (and the message icons)
//                             as a BMP file into DIR, to look at them
//   qbres append PROGRAM BLOCK
//                             put the block's entries behind the program's
//                             image (replacing a block appended before)
//   qbres icons DIR NAME      write the program's icon for the desktop as
//                             DIR/<n>x<n>/apps/NAME.png, the sizes of the
//                             hicolor theme, and DIR/scalable/apps/NAME.svg
//
// The block file is itself a container with an empty image, so qbpack can
// inspect it.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "lang/lang.h"
#include "lang/lang_compile.h"
#include "resources/bitmap.h"
#include "resources/canvas.h"
#include "resources/container.h"
#include "resources/packed.h"
#include "tools/qbres/art.h"
#include "tools/qbres/art_parts.h"
#include "tools/qbres/png.h"
#include "util/file_replace.h"
#include "util/text.h"

namespace {

const char kProgramName[] = "QBSetup";
const std::string kInfo = std::string("QBSetup;Ver:12.03.08a;") + kProductName + ";";
// The languages this build ships; the others stay unavailable.
const char* const kShipped[] = {"cz", "en", "sk"};

int Fail(const std::string& message) {
  std::cerr << "qbres: " << message << "\n";
  return 1;
}

int BuildBlock(const std::string& out, const std::string& dataDir) {
  const std::string masterPath = dataDir + "/__ML_" + kProductName + ".TXT";
  const std::string keysPath = dataDir + "/__SC_" + kProductName + ".TXT";
  const std::optional<std::string> master = ReadFileContent(masterPath);
  if (!master) return Fail("cannot read " + masterPath);
  const std::optional<std::string> keys = ReadFileContent(keysPath);
  if (!keys) return Fail("cannot read " + keysPath);

  const TMasterCompile texts = CompileMasterText(SplitLines(*master), dataDir + "/");
  if (texts.BadHeader >= 0) {
    std::string error = MasterHeaderErrorText(texts.BadHeader, masterPath);
    for (char& c : error)
      if (c == '\r') c = '\n';
    return Fail(Cp1250ToUtf8(error));
  }
  // Gaps in a shipped language are worth a warning, not a failed build: the
  // program shows the fallback text.
  for (const auto& line : texts.Report) {
    std::string shown;
    for (const char* code : kShipped)
      if (line.find(std::string(" ") + code) != std::string::npos) shown += std::string(" ") + code;
    if (!shown.empty())
      std::cerr << "qbres: warning: text " << line.substr(0, 5) << " lacks" << shown << "\n";
  }

  std::vector<TPackedItem> items;
  items.push_back(
      {std::string(kProductName) + "_CT.TZS", PackLines(CompileKeySource(SplitLines(*keys)))});
  for (const char* code : kShipped)
    items.push_back(
        {std::string(kProductName) + "_" + code + ".LNG", PackLines(texts.Texts[LangIndex(code)])});
  for (const auto& picture : DrawAllPictures())
    items.push_back({picture.Name, PackEntry(picture.Data)});
  // The same pictures for screens at twice the pixel density, beside them.
  for (const auto& picture : DrawAllPictures(2))
    items.push_back({picture.Name, PackEntry(picture.Data)});

  const std::string block = BuildContainer("", kProgramName, items, kInfo);
  if (!ReplaceFileContent(out, block)) return Fail("cannot write " + out);
  return 0;
}

int Append(const std::string& program, const std::string& blockPath) {
  const std::optional<std::string> read = ReadFileContent(program);
  if (!read) return Fail("cannot read " + program);
  const std::optional<std::string> readBlock = ReadFileContent(blockPath);
  if (!readBlock) return Fail("cannot read " + blockPath);
  const std::string& file = *read;
  const std::string& block = *readBlock;

  // A program that carries a block already (the rule ran before without a
  // new link) keeps only its image.
  std::string image = file;
  const TContainerInfo existing = InspectContainer(file);
  if (existing.HasTrailer) {
    if (!existing.CatalogueValid || existing.ImageSize < 0 ||
        static_cast<std::uint64_t>(existing.ImageSize) > file.size())
      return Fail(program + " ends in a damaged resource block; relink it");
    image.resize(static_cast<std::size_t>(existing.ImageSize));
  }

  const TContainerInfo info = InspectContainer(block);
  if (!info.CatalogueValid) return Fail(blockPath + " is not a resource block");
  const std::vector<TPackedItem> items = ContainerItems(block, info);
  for (const auto& item : items)
    if (!PackedEntryFault(item.Entry).empty())
      return Fail("entry " + item.Name + " of " + blockPath + " is damaged");

  // The program keeps its permissions, and an interrupted build never leaves
  // half of it.
  if (!ReplaceFileContent(program, BuildContainer(image, kProgramName, items, info.Info)))
    return Fail("cannot write " + program);
  return 0;
}

int Preview(const std::string& dir) {
  std::vector<std::pair<std::string, TRawBitmap>> all;
  for (const auto& picture : DrawAllPictures()) {
    TRawBitmap bmp;
    if (DecodeRawBitmap(picture.Data, bmp) && picture.Name != "FORMICON")
      all.emplace_back(picture.Name, bmp);
  }
  const char* const iconNames[] = {"MSG_INFORMATION", "MSG_CONFIRMATION", "MSG_WARNING",
                                   "MSG_ERROR", "MSG_STOP"};
  for (int i = 0; i < 5; ++i) all.emplace_back(iconNames[i], BuiltInIcon(i));
  for (const auto& [name, bmp] : all)
    if (!ReplaceFileContent(dir + "/" + name + ".bmp", BmpFileFromRaw(bmp)))
      return Fail("cannot write into " + dir);
  return 0;
}

int Icons(const std::string& dir, const std::string& name) {
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const std::string folder =
        dir + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string png = EncodePngRgba(size, size, DrawProgramIconRgba(size));
    if (!ReplaceFileContent(folder + "/" + name + ".png", png))
      return Fail("cannot write into " + folder);
  }
  const std::string scalable = dir + "/scalable/apps";
  std::error_code ec;
  std::filesystem::create_directories(scalable, ec);
  if (!ReplaceFileContent(scalable + "/" + name + ".svg", DrawProgramIconSvg()))
    return Fail("cannot write into " + scalable);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "block") return BuildBlock(args[1], args[2]);
  if (args.size() == 3 && args[0] == "append") return Append(args[1], args[2]);
  if (args.size() == 2 && args[0] == "preview") return Preview(args[1]);
  if (args.size() == 3 && args[0] == "icons") return Icons(args[1], args[2]);
  std::cerr << "Usage: qbres block OUT DATADIR\n       qbres append PROGRAM BLOCK\n       qbres "
               "preview DIR\n"
               "       qbres icons DIR NAME\n";
  return 2;
}

#pragma once
// Small helpers shared by the fuzz targets.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace fuzz {

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A broken promise of the code under test: report it and stop, so that
// libFuzzer keeps the input.
#define QB_FUZZ_REQUIRE(cond)                                                             \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "%s:%d: requirement failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

// The text before and after the first separator; all of it and nothing
// when there is none.
inline std::pair<std::string_view, std::string_view> SplitOnce(std::string_view text,
                                                               std::string_view separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + separator.size())};
}

// A folder of this process's own below the temporary folder, made on first
// use and removed when the process ends normally.
inline const std::string& ScratchFolder() {
  // Never destroyed: the handler that removes it runs after static
  // destructors may have run.
  static const std::string* folder = [] {
    const char* base = std::getenv("TMPDIR");
    auto* f = new std::string(std::string(base && *base ? base : "/tmp") + "/qb-fuzz-" +
                              std::to_string(static_cast<long>(getpid())) + "/");
    if (::mkdir(f->c_str(), 0700) != 0) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return f;
  }();
  return *folder;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

}  // namespace fuzz

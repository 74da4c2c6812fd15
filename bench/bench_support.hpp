// Helpers the benchmarks share: reading a whole file (the recorded npm documents among them) and
// the process's memory figures from /proc/self/status. Plain functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ios>
#include <string>

namespace tessary::bench {

/// The whole file at `path` in `out`, in one allocation of its exact size; false when it cannot be
/// read.
inline bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  out.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(out.size())));
}

/// The path of the recorded npm document of `name` (fixtures/npm/NAME.json).
inline std::string NPMDocumentPath(const std::string& name) {
  return std::string(TESSARY_FIXTURES_DIR "/npm/") + name + ".json";
}

/// The recorded npm document of `name` in `out`; false when the fixture is absent.
inline bool ReadNPMDocument(const std::string& name, std::string& out) {
  return ReadWholeFile(NPMDocumentPath(name), out);
}

/// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
inline long StatusKB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') {
      return std::atol(line.c_str() + n + 1);
    }
  }
  return -1;
}

}  // namespace tessary::bench

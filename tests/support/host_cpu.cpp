// The processor's features as the operating system lists them (host_cpu.h).
#include "support/host_cpu.h"

#include <cstdio>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>

namespace corvel::testing {
namespace {

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)

struct CpuFlags {
  bool known = false;
  std::string reason;  // where not known
  std::set<std::string> flags;
};

// The first "flags" line of /proc/cpuinfo: every processor of the machine
// lists the same ones.
CpuFlags ReadCpuFlags() {
  CpuFlags result;
#if defined(_WIN32)
  // Wine maps the Linux root to Z:; on Windows itself there is no such file.
  const char *const path = "Z:\\proc\\cpuinfo";
#else
  const char *const path = "/proc/cpuinfo";
#endif
  std::FILE *file = std::fopen(path, "r");
  if (file == nullptr) {
    result.reason = std::string(path) + " cannot be read";
    return result;
  }
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 5, "flags") != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream words(line.substr(colon + 1));
    for (std::string word; words >> word;) result.flags.insert(word);
    result.known = true;
    return result;
  }
  result.reason = std::string(path) + " lists no x86 flags";
  return result;
}

HostHas X86Has(std::initializer_list<const char *> names, std::string *reason) {
  static const CpuFlags cpu = ReadCpuFlags();
  if (!cpu.known) {
    *reason = cpu.reason;
    return HostHas::kUnknown;
  }
  for (const char *name : names) {
    if (cpu.flags.count(name) == 0) return HostHas::kNo;
  }
  return HostHas::kYes;
}

#endif

}  // namespace

HostHas HostRunsKernel(const std::string &name, std::string *reason) {
  if (name == "plain") return HostHas::kYes;
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
  // Linux lists avx only where it has enabled the AVX registers' state in
  // XCR0 (it clears avx and the features built on it otherwise), so avx
  // stands for the OS's part.
  if (name == "sse2") return X86Has({"sse2"}, reason);
  if (name == "avx2") return X86Has({"avx", "avx2"}, reason);
  if (name == "avx2fma") return X86Has({"avx", "avx2", "fma"}, reason);
#elif defined(__aarch64__) || defined(_M_ARM64)
  if (name == "neon") return HostHas::kYes;  // part of every aarch64 processor
#elif defined(__wasm_simd128__)
  if (name == "simd128") return HostHas::kYes;  // the module would not have loaded
#endif
  if (name == "sse2" || name == "avx2" || name == "avx2fma" || name == "neon" ||
      name == "simd128") {
    return HostHas::kNo;  // another target's
  }
  *reason = "no kernel is called " + name;
  return HostHas::kUnknown;
}

std::string FastestHostKernel(const std::set<std::string> &built, std::string *reason) {
  for (const char *name : {"avx2fma", "avx2", "sse2", "neon", "simd128", "plain"}) {
    if (built.count(name) == 0) continue;
    switch (HostRunsKernel(name, reason)) {
      case HostHas::kYes:
        return name;
      case HostHas::kUnknown:
        return "";
      case HostHas::kNo:
        break;
    }
  }
  *reason = "the build has no plain kernel";
  return "";
}

}  // namespace corvel::testing

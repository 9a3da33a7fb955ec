// simdutf's UTF-16LE -> UTF-8, timed inside Node.js, whose executable exports the
// library's functions: a Node-API module whose symbols resolve against node itself.
// Built by bench/run with the system's g++ (not part of the CMake build) and loaded
// with process.dlopen; it exports run(command, path, repeats), which returns lines of
// text:
//   implementation                 the implementation simdutf chose on this processor
//   memory IMPL                    the file in memory, converted in 64 KiB blocks
//   process IMPL                   the file read in 64 KiB blocks, each converted and
//                                  written to standard output (a converter's loop)
//   floor                          the same read loop with a memcpy (bench/floor.c)
//   dump IMPL OUTPUT               the conversion of the whole file, written to OUTPUT
// IMPL is active (the library's own choice, through its top-level function), haswell
// (AVX2) or icelake (AVX-512). Every conversion validates: an invalid block fails.
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The few functions of simdutf called here, declared as the library declares them.
namespace simdutf {
class implementation;
std::size_t convert_utf16le_to_utf8(const char16_t* input, std::size_t length, char* output);
// Returns a reference to an atomic pointer to the implementation in use: read here as a
// plain pointer, which it holds.
const implementation* const& get_active_implementation();
}  // namespace simdutf

// One implementation's member function, called directly (this first, as a member
// function is called).
using MemberConvert = std::size_t (*)(const simdutf::implementation*, const char16_t*, std::size_t,
                                      char*);
extern "C" std::size_t haswellConvert(
    const simdutf::implementation*, const char16_t*, std::size_t,
    char*) __asm__("_ZNK7simdutf7haswell14implementation23convert_utf16le_to_utf8EPKDsmPc");
extern "C" std::size_t icelakeConvert(
    const simdutf::implementation*, const char16_t*, std::size_t,
    char*) __asm__("_ZNK7simdutf7icelake14implementation23convert_utf16le_to_utf8EPKDsmPc");

// Node-API, the few declarations used.
extern "C" {
typedef struct napi_env__* napi_env;
typedef struct napi_value__* napi_value;
typedef struct napi_callback_info__* napi_callback_info;
typedef int napi_status;
typedef napi_value (*napi_callback)(napi_env, napi_callback_info);
napi_status napi_get_cb_info(napi_env, napi_callback_info, std::size_t* argc, napi_value* argv,
                             napi_value* self, void** data);
napi_status napi_get_value_string_utf8(napi_env, napi_value, char* buffer, std::size_t size,
                                       std::size_t* length);
napi_status napi_get_value_int32(napi_env, napi_value, std::int32_t* result);
napi_status napi_create_string_utf8(napi_env, const char* text, std::size_t length,
                                    napi_value* result);
napi_status napi_create_function(napi_env, const char* name, std::size_t length, napi_callback cb,
                                 void* data, napi_value* result);
napi_status napi_set_named_property(napi_env, napi_value object, const char* name,
                                    napi_value value);
napi_value napi_register_module_v1(napi_env env, napi_value exports);
}

namespace {

constexpr std::size_t kBlock = 1 << 16;  // bytes read at a time, as yomel reads

const simdutf::implementation* active() {
  char16_t a = u'a';
  char out[4];
  simdutf::convert_utf16le_to_utf8(&a, 1, out);  // the choice is made at the first call
  return simdutf::get_active_implementation();
}

// The implementation's name, from the symbol of its virtual table.
std::string activeName() {
  const void* vtable = *reinterpret_cast<void* const*>(active());
  Dl_info info{};
  if (dladdr(vtable, &info) == 0 || info.dli_sname == nullptr) return "unknown";
  int status = 0;
  char* name = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string text = name != nullptr ? name : info.dli_sname;
  std::free(name);
  const std::string prefix = "vtable for simdutf::";
  if (text.starts_with(prefix)) text = text.substr(prefix.size());
  if (const auto colon = text.find("::"); colon != std::string::npos) text.resize(colon);
  return text;
}

struct Converter {
  MemberConvert member;  // or null: the top-level function
  const simdutf::implementation* self;
  std::size_t operator()(const char16_t* input, std::size_t units, char* output) const {
    return member != nullptr ? member(self, input, units, output)
                             : simdutf::convert_utf16le_to_utf8(input, units, output);
  }
};

bool converterNamed(const std::string& name, Converter& converter) {
  converter = {nullptr, active()};
  if (name == "haswell")
    converter.member = haswellConvert;
  else if (name == "icelake")
    converter.member = icelakeConvert;
  else if (name != "active")
    return false;
  return true;
}

// The units of a block that end it: all of them, less a high surrogate at its end,
// which goes with the next block.
std::size_t wholeUnits(const char16_t* input, std::size_t units, bool last) {
  if (!last && units > 0 && (input[units - 1] & 0xFC00) == 0xD800) return units - 1;
  return units;
}

std::vector<char16_t> readUnits(const char* path) {
  std::vector<char16_t> units;
  if (FILE* file = std::fopen(path, "rb")) {
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    units.resize(static_cast<std::size_t>(size) / 2);
    if (std::fread(units.data(), 2, units.size(), file) != units.size()) units.clear();
    std::fclose(file);
  }
  return units;
}

// The file in memory to UTF-8 in one output buffer, 64 KiB of input at a time: the
// bytes written, or 0 if a block is invalid.
std::size_t convertInMemory(const Converter& convert, const std::vector<char16_t>& input,
                            std::vector<char>& output) {
  const char16_t* p = input.data();
  const char16_t* end = p + input.size();
  char* q = output.data();
  while (p < end) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    const std::size_t take = wholeUnits(p, std::min(left, kBlock / 2), left <= kBlock / 2);
    const std::size_t written = convert(p, take, q);
    if (written == 0 && take != 0) return 0;
    p += take;
    q += written;
  }
  return static_cast<std::size_t>(q - output.data());
}

bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A converter's loop: read 64 KiB, convert what is whole, write it, keep the rest (an
// odd byte, a high surrogate) for the next block. Converter null: a memcpy, the floor.
bool convertFile(const Converter* convert, const char* path, int out) {
  const int in = open(path, O_RDONLY);
  if (in < 0) return false;
  alignas(64) static char input[kBlock + 4];
  alignas(64) static char output[kBlock * 3 / 2 + 8];
  std::size_t kept = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, input + kept, kBlock);
    if (n < 0) {
      ok = false;
      break;
    }
    const std::size_t have = kept + static_cast<std::size_t>(n);
    if (convert == nullptr) {
      std::memcpy(output, input, have);
      if (n == 0 || !writeAll(out, output, have)) break;
      continue;
    }
    const auto* units = reinterpret_cast<const char16_t*>(input);
    const std::size_t take = wholeUnits(units, have / 2, n == 0);
    const std::size_t written = (*convert)(units, take, output);
    if ((written == 0 && take != 0) || !writeAll(out, output, written)) {
      ok = false;
      break;
    }
    kept = have - 2 * take;
    std::memmove(input, input + 2 * take, kept);
    if (n == 0) {
      ok = kept == 0;  // an odd byte at the end
      break;
    }
  }
  close(in);
  return ok;
}

template <class Run>
std::string timed(const char* label, std::size_t bytes, int repeats, Run run) {
  std::vector<double> seconds;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return std::string(label) + " failed\n";
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double best = seconds.front();
  const double median = seconds[seconds.size() / 2];
  char line[256];
  std::snprintf(line, sizeof line, "%s best %.6f s median %.6f s %.2f GB/s (median)\n", label, best,
                median, static_cast<double>(bytes) / median / 1e9);
  return line;
}

std::string runCommand(const std::string& command, const char* path, int repeats) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at <= command.size();) {
    const std::size_t space = std::min(command.find(' ', at), command.size());
    words.push_back(command.substr(at, space - at));
    at = space + 1;
  }
  const std::string verb = words[0];
  const std::string name = words.size() > 1 ? words[1] : "active";
  if (verb == "implementation") return activeName() + "\n";
  Converter convert{};
  if (verb != "floor" && !converterNamed(name, convert)) return "unknown implementation\n";
  const std::string label = verb == "floor" ? verb : verb + " " + name;
  if (verb == "memory" || verb == "dump") {
    const std::vector<char16_t> input = readUnits(path);
    std::vector<char> output(input.size() * 3 + 16);
    if (verb == "dump") {
      const std::size_t n = convertInMemory(convert, input, output);
      const int out =
          words.size() > 2 ? open(words[2].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
      const bool ok = out >= 0 && (n != 0 || input.empty()) && writeAll(out, output.data(), n);
      if (out >= 0) close(out);
      return ok ? "" : "dump failed\n";
    }
    convertInMemory(convert, input, output);  // the pages of the output, touched
    return timed(label.c_str(), input.size() * 2, repeats,
                 [&] { return convertInMemory(convert, input, output) != 0; });
  }
  if (verb == "process" || verb == "floor") {
    const int out = open("/dev/null", O_WRONLY);
    FILE* file = std::fopen(path, "rb");
    if (out < 0 || file == nullptr) return label + " failed\n";
    std::fseek(file, 0, SEEK_END);
    const auto size = static_cast<std::size_t>(std::ftell(file));
    std::fclose(file);
    const Converter* c = verb == "floor" ? nullptr : &convert;
    std::string line =
        timed(label.c_str(), size, repeats, [&] { return convertFile(c, path, out); });
    close(out);
    return line;
  }
  return "unknown command\n";
}

std::string stringArgument(napi_env env, napi_value value) {
  char buffer[4096];
  std::size_t length = 0;
  if (napi_get_value_string_utf8(env, value, buffer, sizeof buffer, &length) != 0) return "";
  return std::string(buffer, length);
}

napi_value run(napi_env env, napi_callback_info info) {
  std::size_t argc = 3;
  napi_value argv[3] = {};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  const std::string command = argc > 0 ? stringArgument(env, argv[0]) : "";
  const std::string path = argc > 1 ? stringArgument(env, argv[1]) : "";
  std::int32_t repeats = 1;
  if (argc > 2) napi_get_value_int32(env, argv[2], &repeats);
  const std::string text = runCommand(command, path.c_str(), std::max(1, repeats));
  napi_value result = nullptr;
  napi_create_string_utf8(env, text.data(), text.size(), &result);
  return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(
    napi_env env, napi_value exports) {
  napi_value function = nullptr;
  napi_create_function(env, "run", 3, run, nullptr, &function);
  napi_set_named_property(env, exports, "run", function);
  return exports;
}

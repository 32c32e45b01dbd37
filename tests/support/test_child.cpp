// The child program of the process tests. Each argument is one step, run in
// order:
//   out=TEXT / err=TEXT   write TEXT to standard output / error
//   outn=N / errn=N       write N bytes to standard output / error
//   pwd                   write the working directory and a newline
//   sleep=MS              wait MS milliseconds
//   args                  write every later argument, each ended by a newline
//   exit=N                exit with status N (else 0 at the end)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

int run(const std::vector<std::string>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string& step = steps[i];
    auto value = [&](std::string_view name) { return step.substr(name.size()); };
    if (step.starts_with("out=")) {
      write(stdout, value("out="));
    } else if (step.starts_with("err=")) {
      write(stderr, value("err="));
    } else if (step.starts_with("outn=")) {
      write(stdout, std::string(std::stoul(value("outn=")), 'o'));
    } else if (step.starts_with("errn=")) {
      write(stderr, std::string(std::stoul(value("errn=")), 'e'));
    } else if (step == "pwd") {
      auto text = std::filesystem::current_path().u8string();
      write(stdout, std::string(text.begin(), text.end()) + "\n");
    } else if (step.starts_with("sleep=")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(value("sleep="))));
    } else if (step == "args") {
      for (++i; i < steps.size(); ++i) write(stdout, steps[i] + "\n");
    } else if (step.starts_with("exit=")) {
      return std::stoi(value("exit="));
    } else {
      write(stderr, "unknown step: " + step + "\n");
      return 99;
    }
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  // Binary streams: "\n" stays one byte.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> steps;
  for (int i = 1; i < argc; ++i) {
    auto text = std::filesystem::path(argv[i]).u8string();
    steps.emplace_back(text.begin(), text.end());
  }
  return run(steps);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif

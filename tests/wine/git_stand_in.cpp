// git.exe for the smoke tests under wine. Wine cannot start the build host's
// git for a Windows program, so this stand-in sends each call (working
// directory, arguments, GIT_* variables and HOME, piped standard input) over
// 127.0.0.1 to git_relay.py, which runs the real git and sends back its
// standard output, standard error and exit status.
//
// Wire format, both ways: a list of fields, each a 4-byte little-endian
// length and the bytes. Request: cwd, argument count, arguments, variable
// count, NAME=VALUE variables, standard input. Answer: exit status, standard
// output, standard error.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
  auto u8 = std::filesystem::path(text).u8string();
  return std::string(u8.begin(), u8.end());
}

void put(std::string& out, const std::string& field) {
  auto size = static_cast<std::uint32_t>(field.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  out += field;
}

bool take(const std::string& in, std::size_t& pos, std::string& field) {
  if (in.size() - pos < 4) return false;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  pos += 4;
  if (in.size() - pos < size) return false;
  field = in.substr(pos, size);
  pos += size;
  return true;
}

void write_all(HANDLE handle, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (!::WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr)) return;
    done += written;
  }
}

std::string read_stdin() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return {};
  DWORD type = ::GetFileType(in);
  if (type != FILE_TYPE_PIPE && type != FILE_TYPE_DISK) return {};
  std::string data;
  char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(in, buffer, sizeof buffer, &read, nullptr) && read > 0) data.append(buffer, read);
  return data;
}

int fail(const char* message) {
  write_all(::GetStdHandle(STD_ERROR_HANDLE), std::string("git stand-in: ") + message + "\n");
  return 127;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const char* port = std::getenv("VELKRAN_GIT_RELAY_PORT");
  if (port == nullptr) return fail("VELKRAN_GIT_RELAY_PORT is not set");

  std::string request;
  // A working directory too long for a process comes as its 8.3 short form;
  // the relay needs the names the host knows.
  static wchar_t cwd[32768], long_cwd[32768];
  DWORD length = ::GetCurrentDirectoryW(32768, cwd);
  DWORD long_length = ::GetLongPathNameW(cwd, long_cwd, 32768);
  if (long_length > 0 && long_length < 32768) {
    put(request, utf8(long_cwd));
  } else {
    put(request, utf8(std::wstring(cwd, length).c_str()));
  }
  put(request, std::to_string(argc - 1));
  for (int i = 1; i < argc; ++i) put(request, utf8(argv[i]));
  std::vector<std::string> variables;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      std::string variable = utf8(entry);
      if (_strnicmp(variable.c_str(), "GIT_", 4) == 0 || _strnicmp(variable.c_str(), "HOME=", 5) == 0) {
        variables.push_back(variable);
      }
    }
    ::FreeEnvironmentStringsW(block);
  }
  put(request, std::to_string(variables.size()));
  for (const auto& variable : variables) put(request, variable);
  put(request, read_stdin());

  WSADATA wsa;
  if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return fail("WSAStartup failed");
  SOCKET sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sock == INVALID_SOCKET || ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return fail("cannot reach the relay");
  }
  for (std::size_t sent = 0; sent < request.size();) {
    int n = ::send(sock, request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n <= 0) return fail("send failed");
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(sock, SD_SEND);
  std::string answer;
  char buffer[65536];
  while (true) {
    int n = ::recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::closesocket(sock);

  std::size_t pos = 0;
  std::string status, out, err;
  if (!take(answer, pos, status) || !take(answer, pos, out) || !take(answer, pos, err)) {
    return fail("incomplete answer from the relay");
  }
  write_all(::GetStdHandle(STD_OUTPUT_HANDLE), out);
  write_all(::GetStdHandle(STD_ERROR_HANDLE), err);
  return std::atoi(status.c_str());
}

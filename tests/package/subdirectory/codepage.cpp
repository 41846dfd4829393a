// A user's program that needs only the platform library: bytes of the
// Windows code pages 1252 and 1251, given as arguments in hexadecimal,
// printed as UTF-8.
#include <vexlane/platform/utf.h>
#include <vexlane/platform/win_codepage.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  for (int i = 2; i + 1 <= argc; i += 2) {
    const uint32_t page = uint32_t(std::strtoul(argv[i - 1], nullptr, 10));
    std::string bytes;
    for (const char* h = argv[i]; h[0] && h[1]; h += 2) bytes += char(std::stoi(std::string(h, 2), nullptr, 16));
    const int n = MultiByteToWideChar(page, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    if (n <= 0) return std::printf("code page %u: cannot convert\n", page), 1;
    std::u16string wide(size_t(n), u'\0');
    MultiByteToWideChar(page, 0, bytes.data(), int(bytes.size()), wide.data(), n);
    std::printf("%s\n", VXUTF16ToUTF8(wide).c_str());
  }
}

// SPDX-License-Identifier: MIT

#include "tests/Samples.h"

#include <stdexcept>

namespace calvaro::testing {
namespace {

// Lays out a small executable-like file in memory: a 64-byte head, module names, then UTF-16LE key
// and value entries, zero-filled to a fixed size. AppendVersionEntry writes each text low byte
// first, ends it with a two-byte NUL and pads it to four bytes.
void AppendUtf16(std::string& out, std::u16string_view text) {
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xff);
    out += static_cast<char>(c >> 8);
  }
  out.append(2, '\0');
}

void PadTo4(std::string& out, std::size_t start) {
  while ((out.size() - start) % 4 != 0) out += '\0';
}

}  // namespace

void AppendVersionEntry(std::string& out, std::u16string_view key,
                        std::u16string_view value) {
  // Padding counts from here: CompanyName takes 6 + 24 = 30 bytes, so two zeros follow and its
  // value starts at 32.
  const std::size_t start = out.size();
  out.append(6, '\x01');  // header words; never read by the search
  AppendUtf16(out, key);
  PadTo4(out, start);
  AppendUtf16(out, value);
  PadTo4(out, start);
}

std::string AuthoredExecutable() {
  std::string bytes("MZ");
  bytes.append(62, '\0');
  // Module names as import tables hold them: NUL-terminated, in any case.
  bytes += std::string_view("KERNEL32.DLL\0helper.dll\0NOWHERE.OCX\0", 37);
  // 101 bytes so far; 27 zeros bring the first entry to offset 128, a multiple of 4.
  bytes.append(64 - bytes.size() % 64, '\0');
  AppendVersionEntry(bytes, u"CompanyName", u"Società Prova");
  AppendVersionEntry(bytes, u"FileDescription", u"Programma di prova");
  AppendVersionEntry(bytes, u"FileVersion", u"5.1.2600.0");
  AppendVersionEntry(bytes, u"InternalName", u"sample");
  AppendVersionEntry(bytes, u"LegalCopyright", u"© 2002 Prova");
  AppendVersionEntry(bytes, u"OriginalFilename", u"sample.exe");
  AppendVersionEntry(bytes, u"ProductName", u"Calvaro Prova");
  AppendVersionEntry(bytes, u"ProductVersion", u"5.1");
  AppendVersionEntry(bytes, u"Comments", u"Nessun commento");
  // Checked before the resize, which would silently cut off the last entries.
  if (bytes.size() > static_cast<std::size_t>(kAuthoredSize)) {
    throw std::logic_error("authored executable too large");
  }
  bytes.resize(static_cast<std::size_t>(kAuthoredSize), '\0');
  return bytes;
}

}  // namespace calvaro::testing

// SPDX-License-Identifier: MIT

#include "tests/ReferenceScanners.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace calvaro::reference {
namespace {

// Searches files for module names and version texts in a plain, step-by-step way, with positions
// counted from 1. GetDependencies reads a file in windows that start kReadStride bytes apart and
// passes each to ScanChunkForModules, which adds names to the caller's list; ResolveDependencies
// can then replace those names with full paths. GetVersionString makes the same walk with
// VersionValueInWindow, stops at the first value and lets Shape cut out the wanted part. Nothing
// is kept between calls, so all results are in the list or the return value.
constexpr std::string_view kModuleNameChars =
    "_ABCDEFGHIJKLMNOPQRSTUVWXYZ.-+0123456789";

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Changes ASCII letters only and keeps the length, so a position found in the result is valid in
// the original text too.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

// 1-based character of a text.
char At(std::string_view text, std::int64_t position) {
  // The position must lie between 1 and the length; nothing here checks it.
  return text[static_cast<std::size_t>(position - 1)];
}

// 1-based position of what in text from 1-based start; 0 when absent.
std::int64_t InStr(std::int64_t start, std::string_view text,
                   std::string_view what) {
  // A start one past the end is allowed and finds nothing, which lets a search go on after a match
  // at the very end.
  std::size_t found = text.find(what, static_cast<std::size_t>(start - 1));
  return found == std::string_view::npos ? 0
                                         : static_cast<std::int64_t>(found) + 1;
}

std::string Mid(std::string_view text, std::int64_t start,
                std::int64_t length) {
  return std::string(text.substr(static_cast<std::size_t>(start - 1),
                                 static_cast<std::size_t>(length)));
}

// The code points in UTF-8, by the C library's own converter rather than an
// encoder written like the scanners' one, so that a fault of theirs at a
// sequence length's edge shows.
std::string Utf8Of(const std::vector<std::uint32_t>& codePoints) {
  std::string in;
  for (std::uint32_t c : codePoints) {
    // Lowest byte first, to suit the UTF-32LE named below, which expects no byte order mark.
    for (int shift = 0; shift < 32; shift += 8) {
      in += static_cast<char>(c >> shift & 0xFF);
    }
  }
  iconv_t converter = iconv_open("UTF-8", "UTF-32LE");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    throw std::system_error(errno, std::generic_category(), "iconv_open");
  }
  std::string out(in.size(), '\0');  // at most four bytes a code point
  char* from = in.data();
  std::size_t fromLeft = in.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  const std::size_t done = iconv(converter, &from, &fromLeft, &to, &toLeft);
  // Saved at once, because iconv_close may change errno.
  const int err = errno;
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) {
    throw std::system_error(err, std::generic_category(), "iconv");
  }
  out.resize(out.size() - toLeft);
  return out;
}

struct Entry {
  const char* key;
  // How many NUL bytes follow the widened key in the search pattern.
  int nuls;
};
// Indexed by selector. Selectors 2 to 5 share FileVersion and 6 to 9 share ProductVersion; Shape
// then tells them apart.
constexpr Entry kKeyOf[kVersionSelectors] = {
    {"ProductName", 3},    {"CompanyName", 4},      {"FileVersion", 4},
    {"FileVersion", 4},    {"FileVersion", 4},      {"FileVersion", 4},
    {"ProductVersion", 2}, {"ProductVersion", 2},   {"ProductVersion", 2},
    {"ProductVersion", 2}, {"LegalCopyright", 2},   {"FileDescription", 4},
    {"Comments", 2},       {"OriginalFilename", 2}, {"InternalName", 2},
};

std::string Shape(const std::string& value, int selector) {
  std::size_t d1 = value.find('.');
  std::size_t d2 =
      d1 == std::string::npos ? std::string::npos : value.find('.', d1 + 1);
  switch (selector) {
    case 3:
    case 7:  // first part; a value without a dot is all first part
      return d1 == std::string::npos ? value : value.substr(0, d1);
    case 4:
    case 8:  // second part
      if (d1 == std::string::npos) return "";
      if (d2 == std::string::npos) return value.substr(d1 + 1);
      return value.substr(d1 + 1, d2 - d1 - 1);
    case 5:
    case 9:  // rest after the second dot
      return d2 == std::string::npos ? "" : value.substr(d2 + 1);
    default:
      return value;
  }
}

}  // namespace

std::int64_t LastWindow(std::int64_t length) {
  // nearbyint follows the current rounding mode, so it is set first. Halves go to the even number:
  // 1.5 strides give 2, and so do 2.5. After rounding up, the last window can start past the end
  // of the file, where reading gives an empty string.
  std::fesetround(FE_TONEAREST);
  return static_cast<std::int64_t>(std::nearbyint(
      static_cast<double>(length) / static_cast<double>(kReadStride)));
}

void ScanChunkForModules(std::string_view chunk, NameList& list,
                         bool chunkStartsFile) {
  // The search runs on this copy, while names are taken from the chunk and keep their own case.
  const std::string upper = Upper(chunk);
  for (std::string_view extension : {".DLL", ".OCX"}) {
    const auto extensionLength = static_cast<std::int64_t>(extension.size());
    std::int64_t pos = InStr(1, upper, extension);
    while (pos > 0) {
      // Counts backwards from the dot, which is itself a name character, so i reaches at least 1.
      // In " AB.DLL" the dot is at 4 and the run stops at the blank with i = 3. The name then
      // starts at 2 and is 3 + 4 - 1 = 6 characters long.
      std::int64_t i = 0;
      bool take = false;
      for (;;) {
        if (kModuleNameChars.find(At(upper, pos - i)) ==
            std::string_view::npos) {
          // At least one character has to stand before the dot, so a bare ".DLL" is not a name.
          take = i >= 2;
          break;
        }
        ++i;
        if (pos - i < 1) {
          // The window's first byte: only the file's start cuts no name.
          take = chunkStartsFile && i >= 2;
          break;
        }
      }
      // The name: the run's i characters, the dot included, then the rest of
      // the extension.
      const std::int64_t length = i + extensionLength - 1;
      // A name that is too long is passed over whole, not shortened.
      if (take && length <= static_cast<std::int64_t>(kMaxModuleName)) {
        std::string name = Mid(chunk, pos - i + 1, length);
        ListIndex index;
        if (!FindInList(name, list, index)) AddToList(list, name, false);
      }
      // One further and not past the extension: " A.DLL.DLL" gives "A.DLL" and then "A.DLL.DLL".
      pos = InStr(pos + 1, upper, extension);
    }
  }
}

bool GetDependencies(const std::string& path, NameList& list) {
  std::optional<platform::BinaryFile> file;
  std::int64_t last = 0;
  try {
    if (!FileExists(path, true)) return false;
    // A list without slots is refused before the file is opened.
    if (list.slots.empty()) return false;
    file.emplace(platform::BinaryFile::Open(path));
    last = LastWindow(file->Length());
  } catch (const std::system_error&) {
    return false;
  }
  for (std::int64_t i = 0; i <= last; ++i) {
    std::string chunk;
    try {
      chunk = file->ReadWindow(i * kReadStride + 1, kReadWindow);
    } catch (const std::system_error&) {
      // Names from the windows already read stay in the list, so false does not mean that it is
      // unchanged.
      return false;
    }
    // Qualified, so that argument-dependent lookup cannot bring in a function of the same name
    // from NameList's namespace.
    reference::ScanChunkForModules(chunk, list, i == 0);
    platform::RunEventPump();
  }
  return true;
}

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Whether folder + name exists; rethrows the test's error only when the
// folder itself cannot be searched.
bool Exists(const std::string& folder, const std::string& listed,
            const std::string& name) {
  try {
    return FileExists(folder + name, true);
  } catch (const std::system_error&) {
    try {
      // Asks about the folder itself. If it is missing or no folder, the name just does not exist;
      // any other error, such as a denied search, is passed on by the bare throw, which rethrows
      // folderError.
      platform::QueryLength(listed + ".");
    } catch (const std::system_error& folderError) {
      if (folderError.code() != std::errc::no_such_file_or_directory &&
          folderError.code() != std::errc::not_a_directory) {
        throw;
      }
    }
    return false;
  }
}

std::optional<std::string> FindIn(const std::string& folder,
                                  const std::string& entry) {
  const std::size_t slash = folder.rfind('/');
  if (!folder.empty() && slash == std::string::npos) return std::nullopt;
  const std::string listed =
      slash == std::string::npos ? "" : folder.substr(0, slash + 1);
  const std::string tail = folder.substr(listed.size());
  if (Exists(folder, listed, entry)) return entry;
  std::vector<std::string> matches;
  platform::Listing listing(listed + "*.*", platform::kListingTypeBits);
  platform::Listing::Entry found;
  while (listing.Next(found)) {
    if (found.name.rfind(tail, 0) != 0) continue;
    std::string name = found.name.substr(tail.size());
    if (Lower(name) == Lower(entry)) matches.push_back(name);
  }
  // All upper case, then all lower case, then the other cases in byte order.
  const auto rank = [&](const std::string& name) {
    return name == Upper(entry) ? 0 : name == Lower(entry) ? 1 : 2;
  };
  std::sort(matches.begin(), matches.end(),
            [&](const std::string& a, const std::string& b) {
              return std::pair(rank(a), a) < std::pair(rank(b), b);
            });
  for (const std::string& name : matches) {
    if (name != entry && Exists(folder, listed, name)) return name;
  }
  return std::nullopt;
}

}  // namespace

bool ResolveDependencies(std::string_view fileFolder,
                         std::string_view systemFolder, NameList& list,
                         ListIndex firstIndex) {
  // The file's own folder comes first and wins over the system folder.
  const std::string folders[] = {WithSeparator(std::string(fileFolder)),
                                 WithSeparator(std::string(systemFolder))};
  bool allFound = true;
  for (ListIndex k = firstIndex; k <= UpperBound(list); ++k) {
    // A copy, since the list item is overwritten below.
    const std::string entry(ListItem(list, k));
    bool found = false;
    for (const std::string& folder : folders) {
      if (std::optional<std::string> name = FindIn(folder, entry)) {
        SetListItem(list, k, folder + *name);
        found = true;
        break;
      }
    }
    // The entry keeps its bare name and the loop goes on, so later ones are still resolved.
    if (!found) allFound = false;
  }
  return allFound;
}

std::string VersionPattern(int selector) {
  // An empty pattern is the sign for an unknown selector; both callers check for it before
  // searching.
  if (selector < 0 || selector >= kVersionSelectors) return "";
  const Entry& entry = kKeyOf[selector];
  return WidenText(entry.key) +
         std::string(static_cast<std::size_t>(entry.nuls), '\0');
}

std::optional<std::string> VersionValueInWindow(std::string_view window,
                                                int selector) {
  const std::string pattern = VersionPattern(selector);
  if (pattern.empty()) return std::nullopt;
  std::int64_t p = InStr(1, window, pattern);
  if (p == 0) return std::nullopt;
  auto start = static_cast<std::size_t>(p - 1) + pattern.size();  // 0-based
  // A fourth NUL may follow the three of the pattern. Unless it is skipped, the pairs below start
  // one byte early and 'A' is read as 0x4100.
  if (kKeyOf[selector].nuls == 3 && start < window.size() &&
      window[start] == '\0') {
    ++start;
  }
  std::vector<std::uint32_t> units;
  std::size_t at = start;
  for (;; at += 2) {
    // A value cut by the window's end is dropped whole; a later window may hold it complete.
    if (at + 1 >= window.size()) return std::nullopt;  // no terminator here
    // Without the unsigned casts a byte of 0x80 or more could turn negative and spoil the upper
    // bits.
    auto unit = static_cast<std::uint32_t>(
        static_cast<unsigned char>(window[at]) |
        static_cast<unsigned char>(window[at + 1]) << 8);
    if (unit == 0) break;
    units.push_back(unit);
  }
  std::vector<std::uint32_t> codePoints;
  for (std::size_t k = 0; k < units.size(); ++k) {
    std::uint32_t unit = units[k];
    bool high = unit >= 0xD800 && unit < 0xDC00;
    bool low = unit >= 0xDC00 && unit < 0xE000;
    if (high && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
        units[k + 1] < 0xE000) {
      // For example, D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half is then
      // skipped.
      codePoints.push_back(0x10000 + ((unit - 0xD800) << 10) +
                           (units[k + 1] - 0xDC00));
      ++k;
    } else if (high || low) {
      // Half a pair has no UTF-8 form and iconv would refuse it, so U+FFFD takes its place.
      codePoints.push_back(0xFFFD);
    } else {
      codePoints.push_back(unit);
    }
  }
  return Utf8Of(codePoints);
}

std::string GetVersionString(const std::string& path, int selector) {
  if (VersionPattern(selector).empty()) return "";
  std::optional<platform::BinaryFile> file;
  std::int64_t last = 0;
  try {
    if (!FileExists(path, true)) return "";
    file.emplace(platform::BinaryFile::Open(path));
    last = LastWindow(file->Length());
  } catch (const std::system_error&) {
    return "";
  }
  for (std::int64_t i = 0; i <= last; ++i) {
    std::string window;
    try {
      window = file->ReadWindow(i * kReadStride + 1, kReadWindow);
    } catch (const std::system_error&) {
      return "";
    }
    // An empty value also counts as found and ends the search, as only a missing or cut one gives
    // nullopt.
    if (std::optional<std::string> value =
            reference::VersionValueInWindow(window, selector)) {
      return Shape(*value, selector);
    }
    platform::RunEventPump();
  }
  return "";
}

}  // namespace calvaro::reference

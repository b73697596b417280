// Version texts: the string entries of a version resource, found by their
// UTF-16LE keys in the file's raw bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "routines/ByteFilters.h"
#include "routines/Calvaro.h"
#include "routines/WindowReader.h"

namespace calvaro {
namespace {

// A key, and how many NULs its search pattern takes after the widened key:
// the key's terminator and the padding to the value's 4-byte boundary, except
// for ProductName, whose pattern leaves one padding NUL before the value.
struct Key {
  std::string_view name;
  std::size_t nuls;
};
constexpr std::size_t kKeyCount = 9;
constexpr std::array<Key, kKeyCount> kKeys = {{
    {"ProductName", 3},
    {"CompanyName", 4},
    {"FileVersion", 4},
    {"ProductVersion", 2},
    {"LegalCopyright", 2},
    {"FileDescription", 4},
    {"Comments", 2},
    {"OriginalFilename", 2},
    {"InternalName", 2},
}};
constexpr std::size_t kProductName = 0;
// The filter's letter set holds up to eight distinct first letters.
constexpr std::size_t FirstLetters() {
  std::size_t distinct = 0;
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    bool seen = false;
    for (std::size_t j = 0; j < k; ++j) {
      seen = seen || kKeys[j].name[0] == kKeys[k].name[0];
    }
    if (!seen) ++distinct;
  }
  return distinct;
}
static_assert(FirstLetters() <= 8);

enum class Shape { kWhole, kFirstPart, kSecondPart, kRest };
struct Selector {
  std::size_t key;
  Shape shape;
};
constexpr std::array<Selector, kVersionSelectors> kSelectors = {{
    {0, Shape::kWhole},
    {1, Shape::kWhole},
    {2, Shape::kWhole},
    {2, Shape::kFirstPart},
    {2, Shape::kSecondPart},
    {2, Shape::kRest},
    {3, Shape::kWhole},
    {3, Shape::kFirstPart},
    {3, Shape::kSecondPart},
    {3, Shape::kRest},
    {4, Shape::kWhole},
    {5, Shape::kWhole},
    {6, Shape::kWhole},
    {7, Shape::kWhole},
    {8, Shape::kWhole},
}};

using KeySet = unsigned;  // bit k: kKeys[k]
constexpr KeySet Bit(std::size_t key) { return 1u << key; }

const std::array<std::string, kKeyCount>& Patterns() {
  static const std::array<std::string, kKeyCount> patterns = [] {
    std::array<std::string, kKeyCount> built;
    for (std::size_t k = 0; k < kKeyCount; ++k) {
      built[k] = WidenText(kKeys[k].name) + std::string(kKeys[k].nuls, '\0');
    }
    return built;
  }();
  return patterns;
}

// Where each key of wanted first occurs in a window. Every pattern is an
// ASCII letter, a NUL, a letter, a NUL...: positions are filtered by those
// NULs and the first letter of the keys wanted, and only the few that pass
// are compared, so all keys cost one pass.
class KeySearch {
 public:
  explicit KeySearch(KeySet wanted) {
    for (std::size_t k = 0; k < kKeyCount; ++k) {
      if ((wanted & Bit(k)) == 0) continue;
      auto letter = static_cast<unsigned char>(kKeys[k].name[0]);
      letters_.Add(letter);
      byLetter_[letter] |= Bit(k);
    }
    loop_ = detail::WideLettersLoop(letters_);
  }

  // Writes the first position of each key of wanted (a subset of the keys
  // given to the constructor) into at; answers the keys found.
  KeySet Find(std::string_view window, KeySet wanted,
              std::array<std::size_t, kKeyCount>& at) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
    const std::size_t size = window.size();
    KeySet found = 0;
    std::size_t pos =
        detail::Filter(loop_, window, letters_, [&](std::size_t candidate) {
          found |= Compare(window, candidate, wanted & ~found, at);
          return found == wanted;
        });
    for (; pos + 4 <= size; ++pos) {
      if (bytes[pos + 1] != 0 || bytes[pos + 3] != 0) continue;
      found |= Compare(window, pos, wanted & ~found, at);
      if (found == wanted) return found;
    }
    return found;
  }

 private:
  // The keys of open that occur at pos.
  KeySet Compare(std::string_view window, std::size_t pos, KeySet open,
                 std::array<std::size_t, kKeyCount>& at) const {
    KeySet candidates =
        byLetter_[static_cast<unsigned char>(window[pos])] & open;
    KeySet found = 0;
    for (std::size_t k = 0; candidates != 0; ++k, candidates >>= 1) {
      if ((candidates & 1) == 0) continue;
      const std::string& pattern = Patterns()[k];
      if (window.size() - pos >= pattern.size() &&
          std::memcmp(window.data() + pos, pattern.data(), pattern.size()) ==
              0) {
        at[k] = pos;
        found |= Bit(k);
      }
    }
    return found;
  }

  std::array<KeySet, 256> byLetter_{};
  detail::LetterSet letters_;
  detail::FilterLoop loop_ = nullptr;
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The UTF-16LE text from start to the first U+0000 unit, in UTF-8; no value
// when the window ends before that unit.
std::optional<std::string> ValueAt(std::string_view window, std::size_t start) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
  auto unitAt = [&](std::size_t at) -> char32_t {
    return static_cast<char32_t>(bytes[at] | bytes[at + 1] << 8);
  };
  std::size_t end = start;
  while (end + 2 <= window.size() && unitAt(end) != 0) end += 2;
  if (end + 2 > window.size()) return std::nullopt;

  std::string value;
  value.reserve((end - start) / 2);
  for (std::size_t at = start; at < end; at += 2) {
    char32_t unit = unitAt(at);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 2 < end &&
        unitAt(at + 2) >= 0xDC00 && unitAt(at + 2) <= 0xDFFF) {
      AppendUtf8(value,
                 0x10000 + ((unit - 0xD800) << 10) + (unitAt(at + 2) - 0xDC00));
      at += 2;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(value, 0xFFFD);  // a surrogate without its pair
    } else {
      AppendUtf8(value, unit);
    }
  }
  return value;
}

using Values = std::array<std::optional<std::string>, kKeyCount>;

// The values of the keys of wanted, from one pass over the file that ends when
// all have one. A key keeps no value when none was found before a failure.
Values ReadValues(const std::string& path, KeySet wanted) {
  Values values;
  if (wanted == 0) return values;
  // Only the platform's calls sit inside the try blocks: an error of the
  // event pump passes to the caller.
  std::optional<platform::BinaryFile> file;
  std::optional<detail::WindowReader> reader;
  try {
    file.emplace(platform::BinaryFile::Open(path));
    reader.emplace(*file);
  } catch (const std::system_error&) {
    return values;
  }
  const KeySearch search(wanted);
  KeySet open = wanted;
  std::array<std::size_t, kKeyCount> at{};
  for (;;) {
    std::string_view window;
    try {
      if (!reader->Next(window)) return values;
    } catch (const std::system_error&) {
      return values;
    }
    // Only the first occurrence of a key in a window counts; when its value
    // runs past the window's end, a later window may hold it whole.
    KeySet found = search.Find(window, open, at);
    for (std::size_t k = 0; k < kKeyCount; ++k) {
      if ((found & Bit(k)) == 0) continue;
      std::size_t start = at[k] + Patterns()[k].size();
      if (k == kProductName && start < window.size() && window[start] == '\0') {
        ++start;  // the padding NUL the 3-NUL pattern leaves
      }
      if (std::optional<std::string> value = ValueAt(window, start)) {
        values[k] = std::move(value);
        open &= ~Bit(k);
      }
    }
    if (open == 0) return values;
    platform::RunEventPump();
  }
}

std::string Shaped(const std::string& value, Shape shape) {
  if (shape == Shape::kWhole) return value;
  std::size_t first = value.find('.');
  if (first == std::string::npos) {
    // A number without a dot is all first part.
    return shape == Shape::kFirstPart ? value : std::string();
  }
  std::size_t second = value.find('.', first + 1);
  switch (shape) {
    case Shape::kFirstPart:
      return value.substr(0, first);
    case Shape::kSecondPart:
      return second == std::string::npos
                 ? value.substr(first + 1)
                 : value.substr(first + 1, second - first - 1);
    default:
      return second == std::string::npos ? std::string()
                                         : value.substr(second + 1);
  }
}

bool Valid(int selector) {
  return selector >= 0 && selector < kVersionSelectors;
}

const Selector& SelectorOf(int selector) {
  return kSelectors[static_cast<std::size_t>(selector)];
}

}  // namespace

std::string GetVersionString(const std::string& path, int selector) {
  return GetVersionStrings(path, std::span<const int>(&selector, 1)).front();
}

std::vector<std::string> GetVersionStrings(const std::string& path,
                                           std::span<const int> selectors) {
  KeySet wanted = 0;
  for (int selector : selectors) {
    if (Valid(selector)) wanted |= Bit(SelectorOf(selector).key);
  }
  const Values values = ReadValues(path, wanted);
  std::vector<std::string> texts;
  texts.reserve(selectors.size());
  for (int selector : selectors) {
    const std::optional<std::string>* value =
        Valid(selector) ? &values[SelectorOf(selector).key] : nullptr;
    texts.push_back(value != nullptr && value->has_value()
                        ? Shaped(**value, SelectorOf(selector).shape)
                        : std::string());
  }
  return texts;
}

}  // namespace calvaro

// SPDX-License-Identifier: MIT

// The PE tables, read with bounds. One parser reads through a small source
// of bytes, a file's (ReadAt) or an image in memory, so the fuzzed code is
// the code that reads files. Layouts and rules are the PE format's own.
#include "routines/PeTables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calvaro {
namespace {

// --- Sources of bytes -------------------------------------------------------

class Source {
 public:
  virtual ~Source() = default;
  // The bytes at offset, fewer than size only at the end.
  virtual std::size_t ReadAt(std::uint64_t offset, char* buffer,
                             std::size_t size) const = 0;
};

class FileSource final : public Source {
 public:
  explicit FileSource(const platform::BinaryFile& file) : file_(file) {}
  std::size_t ReadAt(std::uint64_t offset, char* buffer,
                     std::size_t size) const override {
    // Offsets stay below the length, itself an int64.
    return file_.ReadAt(static_cast<std::int64_t>(offset), buffer, size);
  }

 private:
  const platform::BinaryFile& file_;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view image) : image_(image) {}
  std::size_t ReadAt(std::uint64_t offset, char* buffer,
                     std::size_t size) const override {
    if (offset >= image_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(
        size, image_.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, image_.data() + offset, n);
    return n;
  }

 private:
  std::string_view image_;
};

// Reads through a few cached blocks, each costing one ReadAt: the tables'
// small reads cluster, but go back and forth between an array of pointers
// and what they point at (names, thunks), so one block would be read again
// at every step. A block's place in the cache is its number modulo kBlocks.
// Nothing past size is ever asked for.
class Bytes {
 public:
  static constexpr std::size_t kBlock = 4096;
  static constexpr std::size_t kBlocks = 16;

  Bytes(const Source& source, std::uint64_t size)
      : source_(source), size_(size), blocks_(kBlocks * kBlock) {}
  std::uint64_t size() const { return size_; }

  // Copies the n bytes at offset; false when the file ends before them.
  bool Read(std::uint64_t offset, std::size_t n, char* out) {
    return ReadSome(offset, n, out) == n;
  }
  // Copies up to n bytes at offset, fewer only where the file ends.
  std::size_t ReadSome(std::uint64_t offset, std::size_t n, char* out) {
    std::size_t done = 0;
    while (done < n) {
      std::string_view held = From(offset + done);
      if (held.empty()) break;
      const std::size_t take = std::min(n - done, held.size());
      std::memcpy(out + done, held.data(), take);
      done += take;
    }
    return done;
  }

  // The bytes held from offset on to the block's end, at least one; empty
  // when the file ends at offset.
  std::string_view From(std::uint64_t offset) {
    if (offset >= size_) return {};
    const std::uint64_t start = offset - offset % kBlock;
    const auto index = static_cast<std::size_t>(start / kBlock % kBlocks);
    Slot& slot = slots_[index];
    char* data = blocks_.data() + index * kBlock;
    if (!slot.loaded || slot.start != start) {
      slot.loaded = false;
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(kBlock, size_ - start));
      slot.held = source_.ReadAt(start, data, want);
      slot.start = start;
      slot.loaded = true;
    }
    const auto at = static_cast<std::size_t>(offset - start);
    if (at >= slot.held) return {};
    return {data + at, slot.held - at};
  }

 private:
  struct Slot {
    std::uint64_t start = 0;
    std::size_t held = 0;
    bool loaded = false;
  };

  const Source& source_;
  std::uint64_t size_;
  std::vector<char> blocks_;
  std::array<Slot, kBlocks> slots_{};
};

// Little-endian fields.
std::uint16_t U16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}
std::uint32_t U32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
         std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}
std::uint64_t U64(const char* p) {
  return std::uint64_t{U32(p)} | std::uint64_t{U32(p + 4)} << 32;
}

// A table that cannot be read to its end; what says why.
struct Malformed {
  std::string what;
};

// --- Layouts (the PE format's) ----------------------------------------------

constexpr std::size_t kDosHeader = 64;
constexpr std::size_t kLfanewField = 0x3C;
constexpr std::size_t kFileHeader = 20;  // after the 4-byte signature
constexpr std::uint16_t kFileDll = 0x2000;
constexpr std::uint16_t kMagicPe32 = 0x10b;
constexpr std::uint16_t kMagicPe32Plus = 0x20b;
constexpr std::size_t kSectionHeader = 40;
constexpr std::size_t kDirectories = 16;
constexpr std::size_t kExportDirectory = 0;
constexpr std::size_t kImportDirectory = 1;
constexpr std::size_t kDelayImportDirectory = 13;

// The optional header's fields that differ between PE32 and PE32+.
struct OptionalLayout {
  int bits;
  std::size_t imageBase;
  std::size_t imageBaseSize;
  std::size_t rvaCount;  // NumberOfRvaAndSizes; the directories follow it
};
constexpr OptionalLayout kPe32{32, 28, 4, 92};
constexpr OptionalLayout kPe32Plus{64, 24, 8, 108};
constexpr std::size_t kSizeOfHeadersField = 60;
constexpr std::size_t kSubsystemField = 68;
constexpr std::size_t kOptionalMax = kPe32Plus.rvaCount + 4 + 8 * kDirectories;

// An import or delay-import directory: a descriptor array, each naming a
// module and its name table.
struct DirectoryLayout {
  const char* what;
  std::size_t descriptor;  // bytes of one descriptor
  std::size_t moduleName;  // field offsets in it
  std::size_t nameTable;
  // The field whose table stands for a zero name table: the import address
  // table, whose entries are the names until the loader binds them.
  std::optional<std::size_t> nameTableElse;
  // The field that marks the RVA form in bit 0; without one, always RVAs.
  std::optional<std::size_t> attributes;
  // The array ends at the first descriptor where one of these is zero (for
  // imports Name or FirstThunk, as Windows' loader walks it); the all-zero
  // descriptor is the usual end.
  std::array<std::optional<std::size_t>, 2> endIfZero;
};
// IMAGE_IMPORT_DESCRIPTOR: OriginalFirstThunk, TimeDateStamp,
// ForwarderChain, Name, FirstThunk.
constexpr DirectoryLayout kImports{"import", 20, 12, 0, 16, {}, {{12, 16}}};
// ImgDelayDescr: grAttrs, rvaDLLName, rvaHmod, rvaIAT, rvaINT, rvaBoundIAT,
// rvaUnloadIAT, dwTimeStamp.
constexpr DirectoryLayout kDelayImports{"delay-import", 32, 4, 16, {}, 0,
                                        {{4, {}}}};

// IMAGE_EXPORT_DIRECTORY fields.
constexpr std::size_t kExportSize = 40;
constexpr std::size_t kExportNameField = 12;
constexpr std::size_t kExportBaseField = 16;
constexpr std::size_t kExportFunctionsField = 20;
constexpr std::size_t kExportNamesField = 24;
constexpr std::size_t kExportAddressesField = 28;
constexpr std::size_t kExportNamePointersField = 32;

struct Section {
  std::uint32_t address;    // VirtualAddress
  std::uint32_t rawSize;    // SizeOfRawData
  std::uint32_t rawOffset;  // PointerToRawData
};

// --- The image: headers read, RVAs mapped -----------------------------------

// Where bytes at an RVA lie in the file, and how many follow there in the
// same region (the headers or one section's bytes in the file).
struct Place {
  std::uint64_t offset;
  std::uint64_t room;
  bool headers;

  std::string PastItsEnd(const std::string& what) const {
    return what + (headers ? " past the end of the headers"
                           : " past the end of its section");
  }
};

// The names one table has taken, against kMaxPeTableNames and
// kMaxPeTableBytes.
struct Budget {
  std::string table;
  std::size_t names = 0;
  std::size_t bytes = 0;
};

class Image {
 public:
  Image(Bytes& bytes, std::uint64_t sizeOfHeaders,
        std::vector<Section> sections, std::uint64_t imageBase, int bits)
      : bytes_(bytes),
        sizeOfHeaders_(sizeOfHeaders),
        sections_(std::move(sections)),
        imageBase_(imageBase),
        bits_(bits) {}

  int bits() const { return bits_; }
  std::uint64_t imageBase() const { return imageBase_; }

  // Windows' own mapping: an RVA below SizeOfHeaders is its own offset,
  // else it lies in the first section whose bytes in the file hold it.
  std::optional<Place> Map(std::uint64_t rva) const {
    if (rva < sizeOfHeaders_) return Place{rva, sizeOfHeaders_ - rva, true};
    for (const Section& s : sections_) {
      if (rva >= s.address && rva - s.address < s.rawSize) {
        const std::uint64_t into = rva - s.address;
        return Place{s.rawOffset + into, s.rawSize - into, false};
      }
    }
    return std::nullopt;
  }

  // Where rva lies; throws naming what when nowhere.
  Place Find(std::uint64_t rva, const std::string& what) const {
    const std::optional<Place> place = Map(rva);
    if (!place) throw Malformed{what + " outside the sections"};
    return *place;
  }
  // The file offset of the n bytes at skip bytes into place; throws naming
  // what when they do not all lie in its region and in the file.
  std::uint64_t Within(const Place& place, std::uint64_t skip, std::uint64_t n,
                       const std::string& what) const {
    if (skip > place.room || n > place.room - skip) {
      throw Malformed{place.PastItsEnd(what)};
    }
    const std::uint64_t offset = place.offset + skip;
    if (offset > bytes_.size() || n > bytes_.size() - offset) {
      throw Malformed{what + " past the end of the file"};
    }
    return offset;
  }
  std::uint64_t Locate(std::uint64_t rva, std::uint64_t n,
                       const std::string& what) const {
    return Within(Find(rva, what), 0, n, what);
  }

  // The n bytes at a file offset Within gave.
  void ReadAt(std::uint64_t offset, std::size_t n, char* out,
              const std::string& what) {
    if (!bytes_.Read(offset, n, out)) {
      throw Malformed{what + " past the end of the file"};
    }
  }
  std::uint32_t Word32(std::uint64_t offset, const std::string& what) {
    char b[4];
    ReadAt(offset, sizeof b, b, what);
    return U32(b);
  }
  std::uint64_t Thunk(std::uint64_t offset, const std::string& what) {
    char b[8];
    ReadAt(offset, ThunkSize(), b, what);
    return bits_ == 64 ? U64(b) : U32(b);
  }
  std::size_t ThunkSize() const { return bits_ == 64 ? 8 : 4; }

  // The NUL-ended name at rva, counted against the table's budget.
  std::string Name(std::uint64_t rva, const std::string& what, Budget& budget) {
    const std::optional<Place> place = Map(rva);
    if (!place) throw Malformed{what + " outside the sections"};
    std::string name;
    std::uint64_t offset = place->offset;
    for (;;) {
      if (name.size() >= place->room) throw Malformed{place->PastItsEnd(what)};
      std::string_view held = bytes_.From(offset);
      if (held.empty()) throw Malformed{what + " past the end of the file"};
      held = held.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(
                                held.size(), place->room - name.size())));
      const std::size_t nul = held.find('\0');
      const std::size_t take = std::min(nul, held.size());
      if (name.size() + take > kMaxPeName) {
        throw Malformed{what + " longer than " + std::to_string(kMaxPeName) +
                        " bytes"};
      }
      name.append(held.substr(0, take));
      if (nul != std::string_view::npos) break;
      offset += take;
    }
    if (++budget.names > kMaxPeTableNames ||
        (budget.bytes += name.size()) > kMaxPeTableBytes) {
      throw Malformed{budget.table + " of too many names"};
    }
    return name;
  }

 private:
  Bytes& bytes_;
  std::uint64_t sizeOfHeaders_;
  std::vector<Section> sections_;
  std::uint64_t imageBase_;
  int bits_;
};

// --- The tables -------------------------------------------------------------

std::string OrdinalText(std::uint64_t ordinal) {
  return "#" + std::to_string(ordinal & 0xFFFF);  // its low 16 bits
}

std::vector<PeImport> ReadImports(Image& image, std::uint32_t directory,
                                  const DirectoryLayout& layout) {
  const std::string what = layout.what;
  const std::string table = what + " directory";
  const std::uint64_t ordinalFlag = std::uint64_t{1} << (image.bits() - 1);
  Budget budget{table};
  std::vector<PeImport> imports;
  std::array<char, 32> d;
  static_assert(sizeof d >= kImports.descriptor &&
                sizeof d >= kDelayImports.descriptor);
  const Place descriptors = image.Find(directory, table);
  for (std::size_t i = 0;; ++i) {
    image.ReadAt(image.Within(descriptors, std::uint64_t{i} * layout.descriptor,
                              layout.descriptor, table),
                 layout.descriptor, d.data(), table);
    if (std::any_of(layout.endIfZero.begin(), layout.endIfZero.end(),
                    [&](std::optional<std::size_t> field) {
                      return field && U32(d.data() + *field) == 0;
                    })) {
      break;
    }
    if (i == kMaxPeModules) {
      throw Malformed{table + " of more than " + std::to_string(kMaxPeModules) +
                      " modules"};
    }
    // The old delay-import form holds virtual addresses, the image base
    // added (grAttrs bit 0 clear).
    const bool virtualAddresses =
        layout.attributes && (U32(d.data() + *layout.attributes) & 1) == 0;
    auto toRva = [&](std::uint64_t address) {
      if (!virtualAddresses) return address;
      if (address < image.imageBase()) {
        throw Malformed{what + " address below the image base"};
      }
      return address - image.imageBase();
    };
    PeImport module;
    module.module = image.Name(toRva(U32(d.data() + layout.moduleName)),
                               what + " module name", budget);
    std::uint32_t names = U32(d.data() + layout.nameTable);
    if (names == 0 && layout.nameTableElse) {
      names = U32(d.data() + *layout.nameTableElse);
    }
    if (names != 0) {
      const std::string nameTable = what + " name table";
      const Place thunks = image.Find(toRva(names), nameTable);
      for (std::size_t f = 0;; ++f) {
        const std::uint64_t thunk = image.Thunk(
            image.Within(thunks, std::uint64_t{f} * image.ThunkSize(),
                         image.ThunkSize(), nameTable),
            nameTable);
        if (thunk == 0) break;
        if (f == kMaxPeFunctions) {
          throw Malformed{nameTable + " of more than " +
                          std::to_string(kMaxPeFunctions) + " functions"};
        }
        if (thunk & ordinalFlag) {
          module.functions.push_back(OrdinalText(thunk));
        } else {
          // A hint (2 bytes), then the name.
          module.functions.push_back(
              image.Name(toRva(thunk) + 2, what + " function name", budget));
        }
      }
    }
    imports.push_back(std::move(module));
  }
  return imports;
}

void ReadExports(Image& image, std::uint32_t directory, PeTables& tables,
                 bool exportLists) {
  const std::string table = "export directory";
  char d[kExportSize];
  image.ReadAt(image.Locate(directory, kExportSize, table), kExportSize, d,
               table);
  Budget budget{table};
  std::string name;
  if (const std::uint32_t rva = U32(d + kExportNameField); rva != 0) {
    name = image.Name(rva, "export name", budget);
  }

  if (!exportLists) {
    tables.exportName = std::move(name);
    return;
  }
  const std::uint32_t base = U32(d + kExportBaseField);
  const std::uint32_t functions = U32(d + kExportFunctionsField);
  const std::uint32_t names = U32(d + kExportNamesField);
  if (functions > kMaxPeExports || names > kMaxPeExports) {
    throw Malformed{"export directory of more than " +
                    std::to_string(kMaxPeExports) + " exports"};
  }
  if (functions > 0 && base > UINT32_MAX - (functions - 1)) {
    throw Malformed{"export ordinals past 4294967295"};
  }
  std::vector<std::uint32_t> ordinals;
  if (functions > 0) {
    const std::string what = "export address table";
    const std::uint64_t at = image.Locate(U32(d + kExportAddressesField),
                                          std::uint64_t{functions} * 4, what);
    for (std::uint32_t i = 0; i < functions; ++i) {
      // Forwarders too: their address names the forwarded function's text.
      if (image.Word32(at + std::uint64_t{i} * 4, what) != 0) {
        ordinals.push_back(base + i);
      }
    }
  }
  std::vector<std::string> exported;
  if (names > 0) {
    const std::string what = "export name table";
    const std::uint64_t at = image.Locate(U32(d + kExportNamePointersField),
                                          std::uint64_t{names} * 4, what);
    exported.reserve(names);
    for (std::uint32_t i = 0; i < names; ++i) {
      exported.push_back(
          image.Name(image.Word32(at + std::uint64_t{i} * 4, what),
                     "exported name", budget));
    }
    std::sort(exported.begin(), exported.end());
  }
  tables.exportName = std::move(name);
  tables.exportNames = std::move(exported);
  tables.exportOrdinals = std::move(ordinals);
}

void Note(PeTables& tables, const std::string& why) {
  if (!tables.tablesError.empty()) tables.tablesError += "; ";
  tables.tablesError += why;
}

std::optional<PeTables> Parse(const Source& source, std::uint64_t size,
                              bool exportLists) {
  Bytes bytes(source, size);
  char dos[kDosHeader];
  if (!bytes.Read(0, kDosHeader, dos) || dos[0] != 'M' || dos[1] != 'Z') {
    return std::nullopt;
  }
  const std::uint64_t pe = U32(dos + kLfanewField);
  char file[4 + kFileHeader];
  if (!bytes.Read(pe, sizeof file, file) ||
      std::memcmp(file, "PE\0\0", 4) != 0) {
    return std::nullopt;
  }
  const std::uint64_t optional = pe + sizeof file;
  char magic[2];
  if (!bytes.Read(optional, sizeof magic, magic)) return std::nullopt;
  const OptionalLayout* layout = U16(magic) == kMagicPe32       ? &kPe32
                                 : U16(magic) == kMagicPe32Plus ? &kPe32Plus
                                                                : nullptr;
  if (!layout) return std::nullopt;

  PeTables tables;
  tables.machine = U16(file + 4);
  tables.bits = layout->bits;
  tables.dll = (U16(file + 4 + 18) & kFileDll) != 0;
  const std::uint16_t sectionCount = U16(file + 4 + 2);
  const std::uint16_t optionalSize = U16(file + 4 + 16);

  // The optional header's fields are read where the format puts them;
  // SizeOfOptionalHeader only places the section table.
  std::array<char, kOptionalMax> opt{};
  const std::size_t held = bytes.ReadSome(optional, opt.size(), opt.data());
  if (held >= kSubsystemField + 2) {
    tables.subsystem = U16(opt.data() + kSubsystemField);
  }
  if (held < layout->rvaCount + 4) {
    tables.tablesError = "optional header past the end of the file";
    return tables;
  }
  const std::size_t directoryCount =
      std::min<std::size_t>(U32(opt.data() + layout->rvaCount), kDirectories);
  if (held < layout->rvaCount + 4 + 8 * directoryCount) {
    tables.tablesError = "data directories past the end of the file";
    return tables;
  }
  std::array<std::uint32_t, kDirectories> directories{};  // their RVAs
  for (std::size_t i = 0; i < directoryCount; ++i) {
    const char* entry = opt.data() + layout->rvaCount + 4 + 8 * i;
    directories[i] = U32(entry);  // each followed by a size of no use here
  }

  if (sectionCount > kMaxPeSections) {
    tables.tablesError =
        "more than " + std::to_string(kMaxPeSections) + " sections";
    return tables;
  }
  std::vector<Section> sections;
  const std::uint64_t sectionTable = optional + optionalSize;
  for (std::size_t i = 0; i < sectionCount; ++i) {
    char s[kSectionHeader];
    if (!bytes.Read(sectionTable + i * kSectionHeader, sizeof s, s)) {
      tables.tablesError = "section table past the end of the file";
      return tables;
    }
    sections.push_back({U32(s + 12), U32(s + 16), U32(s + 20)});
  }
  const char* base = opt.data() + layout->imageBase;
  const std::uint64_t imageBase =
      layout->imageBaseSize == 8 ? U64(base) : U32(base);
  Image image(bytes, U32(opt.data() + kSizeOfHeadersField), std::move(sections),
              imageBase, layout->bits);

  // Each table stands or falls alone: a directory is there when its RVA is
  // not zero, as Windows takes it.
  auto each = [&](std::size_t index, auto read) {
    if (directories[index] == 0) return;
    try {
      read(directories[index]);
    } catch (const Malformed& malformed) {
      Note(tables, malformed.what);
    }
  };
  each(kImportDirectory, [&](std::uint32_t d) {
    tables.imports = ReadImports(image, d, kImports);
  });
  each(kDelayImportDirectory, [&](std::uint32_t d) {
    tables.delayImports = ReadImports(image, d, kDelayImports);
  });
  each(kExportDirectory,
       [&](std::uint32_t d) { ReadExports(image, d, tables, exportLists); });
  return tables;
}

}  // namespace

std::optional<PeTables> ReadPeTables(const platform::BinaryFile& file,
                                     bool exportLists) {
  const std::int64_t length = file.Length();
  return Parse(FileSource(file),
               static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0)),
               exportLists);
}

std::optional<PeTables> ReadPeTables(const std::string& path) {
  return ReadPeTables(platform::BinaryFile::Open(path));
}

std::optional<PeTables> ParsePeTables(std::string_view image) {
  return Parse(MemorySource(image), image.size(), true);
}

bool PeExports(const PeTables& module, std::string_view function) {
  if (function.size() > 1 && function[0] == '#') {
    std::uint32_t ordinal = 0;
    const char* end = function.data() + function.size();
    const auto [stop, error] =
        std::from_chars(function.data() + 1, end, ordinal);
    if (error == std::errc() && stop == end) {
      return std::binary_search(module.exportOrdinals.begin(),
                                module.exportOrdinals.end(), ordinal);
    }
  }
  return std::binary_search(module.exportNames.begin(),
                            module.exportNames.end(), function);
}

std::string PeMachineName(std::uint16_t machine) {
  switch (machine) {
    case kMachineX86:
      return "x86";
    case kMachineX64:
      return "x86_64";
    case kMachineArm:
      return "arm";
    case kMachineArm64:
      return "arm64";
    default: {
      char text[7];
      std::snprintf(text, sizeof text, "0x%04x", machine);
      return text;
    }
  }
}

}  // namespace calvaro

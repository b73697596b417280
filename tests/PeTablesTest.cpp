// SPDX-License-Identifier: MIT

// The PE tables: an image laid out by hand and broken one field at a time,
// cut short at every length, real programs and libraries built by mingw-w64
// and by clang with lld, and every module of this machine's Wine and
// mingw-w64 against what objdump prints of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "routines/PeTables.h"
#include "tests/FaultInjection.h"
#include "tests/TestSupport.h"

namespace calvaro {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;

// --- Texts of the tables, so a difference reads as one ----------------------

std::string Text(const std::vector<PeImport>& imports) {
  // One line for each module, such as "KERNEL32.dll: ReadFile #7". An empty table gives an empty
  // text, which the tests compare with.
  std::string text;
  for (const PeImport& module : imports) {
    text += module.module + ":";
    for (const std::string& function : module.functions) text += " " + function;
    text += "\n";
  }
  return text;
}

std::string ExportsText(const PeTables& tables) {
  // The built image reads "me.dll: alpha zeta / 3 5 6". With no name, names or ordinals the result
  // is ": /", the mark of an empty export table in the tests below.
  std::string text = tables.exportName + ":";
  for (const std::string& name : tables.exportNames) text += " " + name;
  text += " /";
  for (std::uint32_t ordinal : tables.exportOrdinals) {
    text += " " + std::to_string(ordinal);
  }
  return text;
}

// The functions of each module sorted: the order a linker lays them in is
// its own.
std::vector<PeImport> Sorted(std::vector<PeImport> imports) {
  // Works on its own copy and keeps the modules in their order; only the functions within each are
  // sorted.
  for (PeImport& module : imports) {
    std::sort(module.functions.begin(), module.functions.end());
  }
  return imports;
}

std::string ReadWhole(const std::string& path) {
  const platform::BinaryFile file = platform::BinaryFile::Open(path);
  std::string bytes(static_cast<std::size_t>(file.Length()), '\0');
  // Cut to the count actually read, so a file that gives fewer bytes than its length said leaves
  // no padding at the end.
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

// --- An image laid out by hand ----------------------------------------------
// The headers up to kSizeOfHeaders, then one section at kSectionRva that
// holds every table at the RVAs below, so a case can break one field.

constexpr std::uint32_t kLfanew = 0x80;
// The four bytes skipped are the signature. This puts the file header at 0x84 and the optional
// header at 0x98.
constexpr std::uint32_t kFileHeaderAt = kLfanew + 4;
constexpr std::uint32_t kOptionalAt = kFileHeaderAt + 20;
// The section's file bytes start here, so RVA 0x1000 lies at file offset 0x400.
constexpr std::uint32_t kSizeOfHeaders = 0x400;
constexpr std::uint32_t kSectionRva = 0x1000;
// Three descriptors of 20 bytes take 0x3C, just short of the delay-import table at 0x1040. Moving
// one table means checking the next.
constexpr std::uint32_t kImportsRva = 0x1000;  // two descriptors, the end
// Two descriptors of 32 bytes fill the 0x40 up to the export directory exactly.
constexpr std::uint32_t kDelayRva = 0x1040;    // one descriptor, the end
constexpr std::uint32_t kExportRva = 0x1080;
constexpr std::uint32_t kAddressesRva = 0x10C0;     // four entries
constexpr std::uint32_t kNamePointersRva = 0x10E0;  // two
constexpr std::uint32_t kNameOrdinalsRva = 0x10F0;
// Each thunk table gets 0x20 bytes: two thunks and the ending zero take 24 bytes in the 64-bit
// form and 12 in the 32-bit one.
constexpr std::uint32_t kNameTableRva = 0x1100;  // KERNEL32.dll's
constexpr std::uint32_t kIatRva = 0x1120;        // KERNEL32.dll's
constexpr std::uint32_t kIatOnlyRva = 0x1140;    // user32.dll's, no name table
constexpr std::uint32_t kDelayNamesRva = 0x1160;
constexpr std::uint32_t kDelayIatRva = 0x1180;
constexpr std::uint32_t kTextsRva = 0x1200;
// The constructor writes nothing from here on, so with the default section size a case has 0x800
// zero bytes to fill.
constexpr std::uint32_t kFreeRva = 0x1800;  // to the section's end
constexpr std::uint32_t kImportDescriptor = 20;
constexpr std::uint32_t kDelayDescriptor = 32;
// Not 0 or 1, so an ordinal can't be mistaken for an index into the address table: index 0 is
// ordinal 3.
constexpr std::uint32_t kExportBase = 3;

// Holds the file bytes of one small DLL. The constructor writes a well-formed image, and Expected
// says by hand what a reader must get from it. A test then patches single fields through the Put
// methods and parses bytes(). Put16, Put32 and Put64 take file offsets; the methods with an rva
// parameter translate through At.
class Image {
 public:
  // The bytes start as zeros, and the tables rely on it: the descriptors that end the import and
  // delay-import tables are never written. A larger section gives room above RVA 0x2000 for long
  // tables.
  explicit Image(int bits, std::uint32_t sectionSize = 0x1000)
      : bits_(bits),
        imageBase_(bits == 64 ? 0x180000000 : 0x10000000),
        bytes_(kSizeOfHeaders + sectionSize, '\0') {
    bytes_.replace(0, 2, "MZ");
    Put32(0x3C, kLfanew);
    // The length is passed because the signature holds two NULs, at which a plain literal would
    // end.
    bytes_.replace(kLfanew, 4, std::string("PE\0\0", 4));
    Put16(kFileHeaderAt, bits == 64 ? kMachineX64 : kMachineX86);
    Put16(kFileHeaderAt + 2, 1);  // NumberOfSections
    // The section table is found by adding this size to the optional header's start, so it must
    // agree with SectionTableAt.
    Put16(kFileHeaderAt + 16, static_cast<std::uint16_t>(OptionalSize()));
    Put16(kFileHeaderAt + 18, 0x2002);  // executable, DLL
    // The magic picks the layout of what follows: 0x20b for PE32+ and 0x10b for PE32.
    Put16(kOptionalAt, bits == 64 ? 0x20b : 0x10b);
    if (bits == 64) {
      // PE32+ has an 8-byte image base at 24. PE32 has a 4-byte one at 28, after a field PE32+
      // lacks, so the offsets from 32 to 71 agree again and the next two writes need no case.
      Put64(kOptionalAt + 24, imageBase_);
    } else {
      Put32(kOptionalAt + 28, static_cast<std::uint32_t>(imageBase_));
    }
    Put32(kOptionalAt + 60, kSizeOfHeaders);
    Put16(kOptionalAt + 68, 2);  // the GUI subsystem
    // Sixteen entries of 8 bytes fill the rest of the optional header: 112 + 128 is 240, and 96 +
    // 128 is 224.
    Put32(DirectoryCountAt(), 16);
    // Entry 0 is the export directory, 1 the imports and 13 the delay imports.
    Directory(0, kExportRva, 40);
    Directory(1, kImportsRva, 3 * kImportDescriptor);
    Directory(13, kDelayRva, 2 * kDelayDescriptor);
    const std::uint32_t section = SectionTableAt();
    // The name field has 8 bytes; the two left over stay zero.
    bytes_.replace(section, 6, ".rdata");
    // The virtual and raw sizes are equal, so every RVA of the section has a byte in the file.
    // Some broken cases raise the raw size alone.
    Put32(section + 8, sectionSize);      // VirtualSize
    Put32(section + 12, kSectionRva);     // VirtualAddress
    Put32(section + 16, sectionSize);     // SizeOfRawData
    Put32(section + 20, kSizeOfHeaders);  // PointerToRawData

    // KERNEL32.dll: ReadFile, #7 by its name table; user32.dll: Beep, by
    // its import address table alone.
    PutDescriptor(kImportsRva, kNameTableRva, Text("KERNEL32.dll"), kIatRva);
    // A name table RVA of 0 makes the reader fall back to the import address table for the
    // function names.
    PutDescriptor(kImportsRva + kImportDescriptor, 0, Text("user32.dll"),
                  kIatOnlyRva);
    // A thunk is either the RVA of a hint and name, or an ordinal with the top bit set, which the
    // reader gives as #7.
    PutThunks(kNameTableRva, {Hint("ReadFile"), OrdinalFlag() | 7});
    // These entries name nothing sensible. A reader that took them although a name table is
    // present would not get ReadFile and #7.
    PutThunks(kIatRva, {1, 1});
    PutThunks(kIatOnlyRva, {Hint("Beep")});
    // libd.dll: Delayed, #9, in the RVA form.
    PutRva32(kDelayRva, 1);
    // The descriptor's fields used here are the module name at 4, the address table at 12 and the
    // name table at 16. The attribute 1 written before them marks all of them as RVAs.
    PutRva32(kDelayRva + 4, Text("libd.dll"));
    PutRva32(kDelayRva + 12, kDelayIatRva);
    PutRva32(kDelayRva + 16, kDelayNamesRva);
    PutThunks(kDelayNamesRva, {Hint("Delayed"), OrdinalFlag() | 9});
    // me.dll: ordinals 3, 5 (a forwarder) and 6, names zeta and alpha.
    PutRva32(kExportRva + 12, Text("me.dll"));
    PutRva32(kExportRva + 16, kExportBase);
    // Four addresses but two names: the other exports can be reached by ordinal alone.
    PutRva32(kExportRva + 20, 4);
    PutRva32(kExportRva + 24, 2);
    PutRva32(kExportRva + 28, kAddressesRva);
    PutRva32(kExportRva + 32, kNamePointersRva);
    PutRva32(kExportRva + 36, kNameOrdinalsRva);
    const std::uint32_t forwarder = Text("KERNEL32.Sleep");
    // Index 1 holds zero, so ordinal 4 is a hole: indexes 0, 2 and 3 with base 3 give the ordinals
    // 3, 5 and 6.
    const std::uint32_t addresses[] = {0x2000, 0, forwarder, 0x2010};
    for (std::uint32_t i = 0; i < 4; ++i) {
      PutRva32(kAddressesRva + 4 * i, addresses[i]);
    }
    // The names are stored with zeta first while Expected lists alpha first, so the reader has to
    // sort them.
    PutRva32(kNamePointersRva, Text("zeta"));
    PutRva32(kNamePointersRva + 4, Text("alpha"));
  }

  // What the tables hold as built.
  static PeTables Expected(int bits) {
    // Written out by hand and not derived from the image, so it must be changed together with the
    // constructor.
    PeTables tables;
    tables.machine = bits == 64 ? kMachineX64 : kMachineX86;
    tables.bits = bits;
    tables.dll = true;
    tables.subsystem = 2;
    tables.imports = {{"KERNEL32.dll", {"ReadFile", "#7"}},
                      {"user32.dll", {"Beep"}}};
    tables.delayImports = {{"libd.dll", {"Delayed", "#9"}}};
    tables.exportName = "me.dll";
    tables.exportNames = {"alpha", "zeta"};
    tables.exportOrdinals = {3, 5, 6};
    return tables;
  }

  const std::string& bytes() const { return bytes_; }
  std::string& bytes() { return bytes_; }
  int bits() const { return bits_; }
  std::uint64_t imageBase() const { return imageBase_; }
  std::uint32_t OptionalSize() const { return bits_ == 64 ? 240 : 224; }
  std::uint32_t DirectoryCountAt() const {
    // The count follows the stack and heap sizes, four fields that are 8 bytes wide in PE32+ and 4
    // in PE32. That is the 16 bytes between 108 and 92.
    return kOptionalAt + (bits_ == 64 ? 108 : 92);
  }
  std::uint32_t DirectoryAt(int index) const {
    // Skips the 4-byte count. For 64 bits the count is at 0x104, so entry 1 is at 0x110.
    return DirectoryCountAt() + 4 + 8 * static_cast<std::uint32_t>(index);
  }
  std::uint32_t SectionTableAt() const { return kOptionalAt + OptionalSize(); }
  std::uint32_t ThunkSize() const { return bits_ == 64 ? 8 : 4; }
  // Bit 63 or bit 31. The one is 64 bits wide because shifting an int by 63 is undefined.
  std::uint64_t OrdinalFlag() const { return std::uint64_t{1} << (bits_ - 1); }

  // The file offset of an RVA in the headers or the section.
  static std::size_t At(std::uint32_t rva) {
    // RVA 0x1040 becomes offset 0x440. RVAs from 0x400 to 0xFFF lie in neither part and must not
    // be passed: the subtraction would wrap round.
    return rva < kSizeOfHeaders ? rva : rva - kSectionRva + kSizeOfHeaders;
  }
  void Put16(std::size_t at, std::uint16_t value) { Put(at, value, 2); }
  void Put32(std::size_t at, std::uint32_t value) { Put(at, value, 4); }
  void Put64(std::size_t at, std::uint64_t value) { Put(at, value, 8); }
  void PutRva32(std::uint32_t rva, std::uint32_t value) {
    Put32(At(rva), value);
  }
  std::uint32_t Get32(std::size_t at) const {
    std::uint32_t value = 0;
    // Goes from the highest byte down, as the fields are little-endian. The cast to unsigned char
    // keeps a byte of 0x80 or more from being sign-extended over the others.
    for (int i = 3; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(
                               bytes_[at + static_cast<std::size_t>(i)]);
    }
    return value;
  }
  void Directory(int index, std::uint32_t rva, std::uint32_t size) {
    Put32(DirectoryAt(index), rva);
    Put32(DirectoryAt(index) + 4, size);
  }
  void PutDescriptor(std::uint32_t rva, std::uint32_t names, std::uint32_t name,
                     std::uint32_t iat) {
    // The fields at 4 and 8, a time stamp and a forwarder chain, are left as they are.
    PutRva32(rva, names);
    PutRva32(rva + 12, name);
    PutRva32(rva + 16, iat);
  }
  // Thunks from rva on, and the zero that ends them.
  void PutThunks(std::uint32_t rva, const std::vector<std::uint64_t>& thunks) {
    std::uint32_t at = rva;
    for (std::uint64_t thunk : thunks) {
      // The width follows the image's bits. A 64-bit image needs all 8 bytes, since the ordinal
      // flag sits in the last one.
      Put(At(at), thunk, ThunkSize());
      at += ThunkSize();
    }
    Put(At(at), 0, ThunkSize());
  }
  // Places a NUL-ended text after the last; returns its RVA.
  std::uint32_t Text(std::string_view text) {
    const std::uint32_t rva = nextText_;
    // Replaces exactly as many bytes as it writes, so the image keeps its size and later offsets
    // stay valid.
    bytes_.replace(At(rva), text.size() + 1, std::string(text) + '\0');
    // Adds the NUL and rounds up to an even address, where hint and name entries must start: 12
    // characters advance by 14, and so do 13.
    nextText_ += static_cast<std::uint32_t>(text.size() + 2) & ~1u;
    return rva;
  }
  // A hint and name entry, hint 0.
  std::uint32_t Hint(std::string_view name) {
    // The two zero bytes are the 16-bit hint before the name. A thunk points at the hint, not at
    // the name.
    return Text(std::string(2, '\0') + std::string(name));
  }

  // The delay-import descriptor in the old form: virtual addresses, the
  // image base added, in the descriptor and in the name table.
  void DelayAsVirtualAddresses() {
    // Meant for 32-bit images: the 64-bit base, 0x180000000, doesn't fit and would lose its top
    // bit here.
    const auto base = static_cast<std::uint32_t>(imageBase_);
    // An attribute of 0 tells the reader that the fields are virtual addresses.
    PutRva32(kDelayRva, 0);
    for (std::uint32_t field : {4u, 12u, 16u}) {
      // The name table's RVA 0x1160 becomes 0x10001160.
      PutRva32(kDelayRva + field, Get32(At(kDelayRva + field)) + base);
    }
    // Only the first thunk is an address. The second is an ordinal with its flag, which takes no
    // base.
    PutRva32(kDelayNamesRva, Get32(At(kDelayNamesRva)) + base);
  }

 private:
  void Put(std::size_t at, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      // Lowest byte first: 0x1234 in two bytes is written as 34 12. The shift binds before the
      // mask.
      bytes_[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
  }

  int bits_;
  std::uint64_t imageBase_;
  std::string bytes_;
  // Runs upward from kTextsRva and must stay below kFreeRva, which the broken cases overwrite.
  std::uint32_t nextText_ = kTextsRva;
};

// Whether each table is whole or empty, with a reason for every empty one
// that should be whole, and the headers as built.
void ExpectWholeOrEmpty(const PeTables& tables, const PeTables& whole,
                        const std::string& context) {
  EXPECT_EQ(tables.machine, whole.machine) << context;
  EXPECT_EQ(tables.bits, whole.bits) << context;
  EXPECT_EQ(tables.dll, whole.dll) << context;
  // A table counts as whole when its text equals that of the uncut one. A table empty in both is
  // whole too, such as the exports of a program that has none.
  const bool imports = Text(tables.imports) == Text(whole.imports);
  const bool delay = Text(tables.delayImports) == Text(whole.delayImports);
  const bool exports = ExportsText(tables) == ExportsText(whole);
  EXPECT_TRUE(imports || tables.imports.empty()) << context;
  EXPECT_TRUE(delay || tables.delayImports.empty()) << context;
  EXPECT_TRUE(exports || ExportsText(tables) == ": /") << context;
  // Holds in both directions: a lost table needs a reason, and a reason needs a lost table.
  EXPECT_EQ(tables.tablesError.empty(), imports && delay && exports)
      << context << ": " << tables.tablesError;
}

TEST(PeTablesTest, ReadsAnImageLaidOutByHand) {
  for (int bits : {32, 64}) {
    const Image image(bits);
    const std::optional<PeTables> tables = ParsePeTables(image.bytes());
    // Ends the test when there is no value, as the lines below dereference it.
    ASSERT_TRUE(tables) << bits;
    const PeTables expected = Image::Expected(bits);
    EXPECT_EQ(tables->machine, expected.machine) << bits;
    EXPECT_EQ(tables->bits, bits);
    EXPECT_TRUE(tables->dll) << bits;
    EXPECT_EQ(tables->subsystem, 2) << bits;
    EXPECT_EQ(Text(tables->imports), Text(expected.imports)) << bits;
    EXPECT_EQ(Text(tables->delayImports), Text(expected.delayImports)) << bits;
    EXPECT_EQ(ExportsText(*tables), ExportsText(expected)) << bits;
    EXPECT_EQ(tables->tablesError, "") << bits;
  }
}

// The old delay-import form, which only 32-bit images used: every address
// holds the image base, and reads as the RVA form does.
TEST(PeTablesTest, ReadsTheOldDelayImportFormOfVirtualAddresses) {
  // The base is 0x10000000, so each address is the RVA with that added.
  Image image(32);
  image.DelayAsVirtualAddresses();
  const std::optional<PeTables> tables = ParsePeTables(image.bytes());
  ASSERT_TRUE(tables);
  EXPECT_EQ(Text(tables->delayImports), "libd.dll: Delayed #9\n");
  EXPECT_EQ(tables->tablesError, "");

  // An address below the image base is malformed in that form.
  image.PutRva32(kDelayRva + 4, 0x1000);
  const std::optional<PeTables> below = ParsePeTables(image.bytes());
  ASSERT_TRUE(below);
  EXPECT_TRUE(below->delayImports.empty());
  EXPECT_EQ(below->tablesError, "delay-import address below the image base");
  // The import table doesn't depend on the delay-import form and must still be read.
  EXPECT_EQ(Text(below->imports), Text(Image::Expected(32).imports));
}

// Copies of user32.dll's descriptor from rva on, count of them.
void RepeatDescriptor(Image& image, std::uint32_t rva, std::size_t count) {
  // Taken from the image as it is now, so changes to the descriptor have to be made first.
  const std::size_t from = Image::At(kImportsRva + kImportDescriptor);
  const std::string descriptor = image.bytes().substr(from, kImportDescriptor);
  for (std::size_t i = 0; i < count; ++i) {
    // Writes no ending descriptor. The list ends only if the caller leaves zero bytes after the
    // copies, and several cases leave none.
    image.bytes().replace(Image::At(rva) + i * kImportDescriptor,
                          kImportDescriptor, descriptor);
  }
}

// One way to spoil the image and what the reader must then give. The three flags matter only when
// error has a value; an empty error text means that nothing may be reported although a field was
// changed.
struct BrokenCase {
  const char* name;
  // Large enough for the tables the case writes past RVA 0x2000; the others use the default
  // 0x1000.
  std::uint32_t sectionSize;
  std::function<void(Image&)> breakIt;
  // No value: no PE at all. Else the reason, and which tables stand whole
  // (the others are empty).
  std::optional<std::string> error;
  bool imports = false;
  bool delayImports = false;
  bool exports = false;
};

std::vector<BrokenCase> BrokenCases(int bits) {
  // The same as Image::ThunkSize, needed here because the cases are built before an image exists.
  const std::uint32_t thunk = bits == 64 ? 8 : 4;
  // Leaves room from RVA 0x2000 for the cap and two more entries of 8 bytes. The 32-bit image gets
  // the same size and fills half of it.
  const std::uint32_t big =
      0x1000 + static_cast<std::uint32_t>((kMaxPeFunctions + 2) * 8);
  const std::string cap = std::to_string(kMaxPeName);
  auto directory = [](int index, std::uint32_t rva) {
    // Captures by copy, because the returned function runs long after the arguments are gone.
    return [=](Image& image) { image.Put32(image.DirectoryAt(index), rva); };
  };
  return {
      {"no MZ", 0x1000, [](Image& i) { i.bytes()[0] = 'X'; }, std::nullopt},
      {"e_lfanew past the end", 0x1000,
       [](Image& i) {
         // An offset equal to the file's size is the first that has no byte behind it.
         i.Put32(0x3C, static_cast<std::uint32_t>(i.bytes().size()));
       },
       std::nullopt},
      {"e_lfanew near 2^32", 0x1000,
       [](Image& i) { i.Put32(0x3C, 0xFFFFFFF0); }, std::nullopt},
      {"no PE signature", 0x1000,
       [](Image& i) { i.bytes()[kLfanew + 2] = 'X'; }, std::nullopt},
      {"a ROM image's magic", 0x1000,
       [](Image& i) { i.Put16(kOptionalAt, 0x107); }, std::nullopt},
      {"more sections than the cap", 0x1000,
       [](Image& i) {
         // One above the cap. The count is refused before any table is read, so all three tables
         // are empty.
         i.Put16(kFileHeaderAt + 2,
                 static_cast<std::uint16_t>(kMaxPeSections + 1));
       },
       "more than " + std::to_string(kMaxPeSections) + " sections"},
      // The sections after the first are whatever bytes follow; the first
      // that holds an RVA is the one it lies in.
      {"as many sections as the cap", 0x1000,
       [](Image& i) {
         i.Put16(kFileHeaderAt + 2, static_cast<std::uint16_t>(kMaxPeSections));
       },
       "", true, true, true},
      {"section table past the end", 0x1000,
       [](Image& i) { i.Put16(kFileHeaderAt + 16, 0xFFFF); },
       "section table past the end of the file"},
      {"one data directory", 0x1000,
       [](Image& i) { i.Put32(i.DirectoryCountAt(), 1); }, "", false, false,
       true},
      {"a directory count near 2^32", 0x1000,
       [](Image& i) { i.Put32(i.DirectoryCountAt(), 0xFFFFFFFF); }, "", true,
       true, true},
      {"import directory near 2^32", 0x1000, directory(1, 0xFFFFFFF0),
       "import directory outside the sections", false, true, true},
      {"import directory past the end of the file", 0x1000,
       [](Image& i) {
         // With the raw size raised, the section claims bytes the file doesn't have. RVA 0x3000
         // maps to offset 0x2400 while the file ends at 0x1400, so the reason names the file and
         // not the sections.
         i.Put32(i.SectionTableAt() + 16, 0x100000);  // SizeOfRawData
         i.Put32(i.DirectoryAt(1), kSectionRva + 0x2000);
       },
       "import directory past the end of the file", false, true, true},
      {"import descriptors to the section's end", 0x1000,
       [](Image& i) {
         // 0x400 / 20 is 51 copies, 1020 bytes. The 4 bytes left can't hold the ending descriptor,
         // so reading on leaves the section.
         RepeatDescriptor(i, 0x1C00, 0x400 / kImportDescriptor);
         i.Put32(i.DirectoryAt(1), 0x1C00);
       },
       "import directory past the end of its section", false, true, true},
      {"more import descriptors than the cap",
       static_cast<std::uint32_t>(0x2000 +
                                  (kMaxPeModules + 1) * kImportDescriptor),
       [](Image& i) {
         // The copies run exactly to the section's end with no ending descriptor. The cap's reason
         // must come before the one about the end.
         RepeatDescriptor(i, 0x3000, kMaxPeModules + 1);
         i.Put32(i.DirectoryAt(1), 0x3000);
       },
       "import directory of more than " + std::to_string(kMaxPeModules) +
           " modules",
       false, true, true},
      // The headers map to themselves: a table there reads as one in a
      // section does.
      {"import directory in the headers", 0x1000,
       [](Image& i) {
         // The section table ends at 0x1B0 at the latest, so 0x200 is free. The three descriptors
         // copied include the zero one that ends the list.
         i.bytes().replace(
             0x200, 3 * kImportDescriptor,
             i.bytes().substr(Image::At(kImportsRva), 3 * kImportDescriptor));
         i.Put32(i.DirectoryAt(1), 0x200);
       },
       "", true, true, true},
      {"import descriptors to the headers' end", 0x1000,
       [](Image& i) {
         // 25 copies take 500 of the 512 bytes up to 0x400, too few left for an ending descriptor.
         RepeatDescriptor(i, 0x200, 0x200 / kImportDescriptor);
         i.Put32(i.DirectoryAt(1), 0x200);
       },
       "import directory past the end of the headers", false, true, true},
      {"name table to the section's end", 0x1000,
       [=](Image& i) {
         // The RVA of Beep's hint and name. Each entry of the long table then names a valid
         // function, so only the missing end can be reported.
         const std::uint32_t name = i.Get32(Image::At(kIatOnlyRva));
         for (std::uint32_t at = kFreeRva; at < 0x2000; at += thunk) {
           // Writes the low 4 bytes. In an 8-byte thunk the upper half is already zero, so the
           // value is the same in both widths.
           i.PutRva32(at, name);
         }
         // The field at 16 is the second descriptor's address table. It is read for names because
         // that descriptor has no name table.
         i.PutRva32(kImportsRva + kImportDescriptor + 16, kFreeRva);
       },
       "import name table past the end of its section", false, true, true},
      {"more functions than the cap", big,
       [=](Image& i) {
         const std::uint32_t name = i.Get32(Image::At(kIatOnlyRva));
         // The bound is inclusive, so this writes one more than the cap. A zero entry still
         // follows, so the cap refuses the table and not the section's end.
         for (std::size_t f = 0; f <= kMaxPeFunctions; ++f) {
           i.PutRva32(static_cast<std::uint32_t>(0x2000 + f * thunk), name);
         }
         i.PutRva32(kImportsRva + kImportDescriptor + 16, 0x2000);
       },
       "import name table of more than " + std::to_string(kMaxPeFunctions) +
           " functions",
       false, true, true},
      {"a function named at 0x7FFFFFF0", 0x1000,
       [](Image& i) { i.PutRva32(kIatOnlyRva, 0x7FFFFFF0); },
       "import function name outside the sections", false, true, true},
      {"a module name to the section's end", 0x1000,
       [](Image& i) {
         // The last 8 bytes hold no NUL, so the name at 0x1FF8 runs out of the section.
         i.bytes().replace(i.bytes().size() - 8, 8, "xxxxxxxx");
         i.PutRva32(kImportsRva + 12, 0x2000 - 8);
       },
       "import module name past the end of its section", false, true, true},
      {"a module name to the file's end", 0x1000,
       [](Image& i) {
         // The same name as in the case before, but now the section claims more than the file
         // holds, so the file's end is met first.
         i.Put32(i.SectionTableAt() + 16, 0x100000);  // SizeOfRawData
         i.bytes().replace(i.bytes().size() - 8, 8, "xxxxxxxx");
         i.PutRva32(kImportsRva + 12, 0x2000 - 8);
       },
       "import module name past the end of the file", false, true, true},
      {"a module name over the cap", 0x3000,
       [](Image& i) {
         // One byte more than the cap without a NUL. The zero bytes that follow come too late to
         // end the name in time.
         i.bytes().replace(Image::At(0x2000), kMaxPeName + 1,
                           std::string(kMaxPeName + 1, 'x'));
         i.PutRva32(kImportsRva + 12, 0x2000);
       },
       "import module name longer than " + cap + " bytes", false, true, true},
      {"a delay-import module name at 0xFFFFFFF0", 0x1000,
       [](Image& i) { i.PutRva32(kDelayRva + 4, 0xFFFFFFF0); },
       "delay-import module name outside the sections", true, false, true},
      {"delay-import names to the section's end", 0x1000,
       [=](Image& i) {
         // As with the imports, a valid name is repeated without an ending zero, here for the
         // delay-import table.
         const std::uint32_t name = i.Get32(Image::At(kDelayNamesRva));
         for (std::uint32_t at = kFreeRva; at < 0x2000; at += thunk) {
           i.PutRva32(at, name);
         }
         i.PutRva32(kDelayRva + 16, kFreeRva);
       },
       "delay-import name table past the end of its section", true, false,
       true},
      {"export directory near 2^32", 0x1000, directory(0, 0xFFFFFFF0),
       "export directory outside the sections", true, true, false},
      {"NumberOfNames near 2^32", 0x1000,
       [](Image& i) { i.PutRva32(kExportRva + 24, 0xFFFFFFF0); },
       "export directory of more than " + std::to_string(kMaxPeExports) +
           " exports",
       true, true, false},
      {"NumberOfFunctions at the cap", 0x1000,
       [](Image& i) {
         // The cap itself is an allowed count, so the check that fails is the next one: the
         // address table doesn't fit in the section.
         i.PutRva32(kExportRva + 20, static_cast<std::uint32_t>(kMaxPeExports));
       },
       "export address table past the end of its section", true, true, false},
      {"ordinals past 2^32", 0x1000,
       [](Image& i) { i.PutRva32(kExportRva + 16, 0xFFFFFFFE); },
       "export ordinals past 4294967295", true, true, false},
      {"name pointers at 0xFFFFFFF0", 0x1000,
       [](Image& i) { i.PutRva32(kExportRva + 32, 0xFFFFFFF0); },
       "export name table outside the sections", true, true, false},
      {"an exported name at 0xFFFFFFF0", 0x1000,
       [](Image& i) { i.PutRva32(kNamePointersRva + 4, 0xFFFFFFF0); },
       "exported name outside the sections", true, true, false},
      // Seventeen modules share one name table of kMaxPeFunctions names.
      {"more names in one table than its cap",
       static_cast<std::uint32_t>(0x2000 + (kMaxPeFunctions + 1) * 8),
       [=](Image& i) {
         const std::uint32_t name = i.Get32(Image::At(kIatOnlyRva));
         // Exactly the cap, with a zero entry after it, so the table is whole on its own. Only the
         // sum over all the modules is too large.
         for (std::size_t f = 0; f < kMaxPeFunctions; ++f) {
           i.PutRva32(static_cast<std::uint32_t>(0x2000 + f * thunk), name);
         }
         // One module more than the total allows, by division: the total cap over the cap of one
         // table, plus one.
         const std::size_t modules = kMaxPeTableNames / kMaxPeFunctions + 1;
         RepeatDescriptor(i, kFreeRva, modules);
         for (std::size_t m = 0; m < modules; ++m) {
           // Points every copy's address table at the shared names. The zero bytes after the last
           // copy end the list.
           i.PutRva32(static_cast<std::uint32_t>(kFreeRva +
                                                 m * kImportDescriptor + 16),
                      0x2000);
         }
         i.Put32(i.DirectoryAt(1), kFreeRva);
       },
       "import directory of too many names", false, true, true},
      // One name of kMaxPeName bytes, named more often than the bytes'
      // cap allows.
      {"more name bytes in one table than its cap",
       static_cast<std::uint32_t>(0x4000 +
                                  (kMaxPeTableBytes / kMaxPeName + 1) * 8),
       [=](Image& i) {
         // The bytes are the 2 of the hint, the longest name allowed and its NUL, hence the 3
         // added.
         i.bytes().replace(
             Image::At(0x2000), kMaxPeName + 3,
             std::string(2, '\0') + std::string(kMaxPeName, 'x') + '\0');
         // The number of names stays small while their bytes, added up, go past the cap: repeats
         // of one text are counted each time.
         const std::size_t names = kMaxPeTableBytes / kMaxPeName + 1;
         for (std::size_t f = 0; f < names; ++f) {
           i.PutRva32(static_cast<std::uint32_t>(0x4000 + f * thunk), 0x2000);
         }
         i.PutRva32(kImportsRva + kImportDescriptor + 16, 0x4000);
       },
       "import directory of too many names", false, true, true},
      {"two tables broken", 0x1000,
       [](Image& i) {
         // Both reasons are reported, joined by a semicolon, with the imports first although the
         // export directory has the lower index. The delay imports stand.
         i.Put32(i.DirectoryAt(1), 0xFFFFFFF0);
         i.Put32(i.DirectoryAt(0), 0xFFFFFFF0);
       },
       "import directory outside the sections; export directory outside the "
       "sections",
       false, true, false},
  };
}

TEST(PeTablesTest, AMalformedTableIsEmptyAndSaysWhyTheOthersStand) {
  for (int bits : {32, 64}) {
    const PeTables whole = Image::Expected(bits);
    for (const BrokenCase& broken : BrokenCases(bits)) {
      const std::string context =
          std::string(broken.name) + ", " + std::to_string(bits) + " bits";
      // Each case starts from a new image, so the damage doesn't add up.
      Image image(bits, broken.sectionSize);
      broken.breakIt(image);
      std::optional<PeTables> tables;
      // Malformed bytes are an answer and not an exception; the parser may not throw for any of
      // these cases.
      ASSERT_NO_THROW(tables = ParsePeTables(image.bytes())) << context;
      if (!broken.error) {
        EXPECT_FALSE(tables) << context;
        // With no value there is nothing more to compare.
        continue;
      }
      ASSERT_TRUE(tables) << context;
      EXPECT_EQ(tables->machine, whole.machine) << context;
      EXPECT_EQ(tables->bits, bits) << context;
      EXPECT_EQ(tables->tablesError, *broken.error) << context;
      // Stricter than ExpectWholeOrEmpty: the case says which tables must be whole, and the reason
      // must match word for word.
      EXPECT_EQ(Text(tables->imports),
                broken.imports ? Text(whole.imports) : "")
          << context;
      EXPECT_EQ(Text(tables->delayImports),
                broken.delayImports ? Text(whole.delayImports) : "")
          << context;
      EXPECT_EQ(ExportsText(*tables),
                broken.exports ? ExportsText(whole) : ": /")
          << context;
    }
  }
}

// As many descriptors as kMaxPeModules, and the end after them, are whole.
TEST(PeTablesTest, AsManyModulesAsTheCapAreRead) {
  // The same size as in the case one above the cap. Here the last 20 bytes stay zero and end the
  // list.
  Image image(64, static_cast<std::uint32_t>(0x2000 + (kMaxPeModules + 1) *
                                                          kImportDescriptor));
  RepeatDescriptor(image, 0x3000, kMaxPeModules);
  image.Put32(image.DirectoryAt(1), 0x3000);
  const std::optional<PeTables> tables = ParsePeTables(image.bytes());
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->tablesError, "");
  ASSERT_EQ(tables->imports.size(), kMaxPeModules);
  // The last one is checked to show that the list was read to its end. The braces make a table of
  // one module.
  EXPECT_EQ(Text({tables->imports.back()}), "user32.dll: Beep\n");
}

// A name of exactly kMaxPeName bytes is whole.
TEST(PeTablesTest, ANameAsLongAsTheCapIsRead) {
  Image image(64, 0x3000);
  // The NUL lies right after the longest allowed name; in the broken case an x stands in its
  // place.
  image.bytes().replace(Image::At(0x2000), kMaxPeName + 1,
                        std::string(kMaxPeName, 'x') + '\0');
  image.PutRva32(kImportsRva + 12, 0x2000);
  const std::optional<PeTables> tables = ParsePeTables(image.bytes());
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->tablesError, "");
  ASSERT_EQ(tables->imports.size(), 2u);
  EXPECT_EQ(tables->imports[0].module, std::string(kMaxPeName, 'x'));
}

// Cut at every length: no PE until the optional header's magic is whole,
// then the headers and each table whole or empty with a reason.
TEST(PeTablesTest, AnImageCutShortAtEveryLength) {
  for (int bits : {32, 64}) {
    const Image image(bits);
    const PeTables whole = Image::Expected(bits);
    // The bound is inclusive, so the uncut image is tried as well.
    for (std::size_t length = 0; length <= image.bytes().size(); ++length) {
      const std::string context =
          std::to_string(bits) + " bits, " + std::to_string(length) + " bytes";
      std::optional<PeTables> tables;
      ASSERT_NO_THROW(tables = ParsePeTables(
                          std::string_view(image.bytes()).substr(0, length)))
          << context;
      // The magic's two bytes end at 0x9A. Below 154 bytes the layout can't be known, so there is
      // no value at all.
      if (length < kOptionalAt + 2) {
        EXPECT_FALSE(tables) << context;
        continue;
      }
      ASSERT_TRUE(tables) << context;
      ExpectWholeOrEmpty(*tables, whole, context);
      // A section header has 40 bytes, so the table ends at 432 bytes for 64 bits and 416 for 32.
      // Before that no section can map an RVA, and a reason is due.
      if (length < image.SectionTableAt() + 40) {
        EXPECT_FALSE(tables->tablesError.empty()) << context;
      } else if (length == image.bytes().size()) {
        // In between, a cut may fall in the unused tail and cost nothing, so only
        // ExpectWholeOrEmpty's pairing of loss and reason is asked for there.
        EXPECT_EQ(tables->tablesError, "") << context;
      }
    }
  }
}

// The file reader gives what the memory reader gives, and lets the
// platform's read errors through.
TEST(PeTablesTest, AFileReadsAsItsBytesAndItsReadErrorsReachTheCaller) {
  TempDir dir;
  const Image image(64);
  const std::string path = dir.Write("me.dll", image.bytes());
  const std::optional<PeTables> read = ReadPeTables(path);
  ASSERT_TRUE(read);
  const PeTables whole = Image::Expected(64);
  EXPECT_EQ(Text(read->imports), Text(whole.imports));
  EXPECT_EQ(Text(read->delayImports), Text(whole.delayImports));
  EXPECT_EQ(ExportsText(*read), ExportsText(whole));

  for (int error : {EIO, EINTR}) {
    // Has no bound of its own: each round makes a later read fail, and the loop ends once the file
    // is read without reaching the chosen one.
    for (int nth = 1;; ++nth) {
      const std::string context =
          "read #" + std::to_string(nth) + " failing: " + std::strerror(error);
      // Made anew in each round, after the file was written, so only the reads of ReadPeTables
      // meet it.
      testing::FaultInjector fault(testing::Syscall::kRead, nth, error);
      try {
        const std::optional<PeTables> tables = ReadPeTables(path);
        ASSERT_TRUE(tables) << context;
        EXPECT_EQ(ExportsText(*tables), ExportsText(whole)) << context;
        EXPECT_EQ(tables->tablesError, "") << context;
        // The fault didn't fire: fewer than nth reads were needed, so every one of them has had
        // its turn.
        if (!fault.fired()) break;
        // The fault fired and yet the tables are whole. That is right only for an interrupted
        // read, which can be tried again; a real I/O error must not be swallowed.
        EXPECT_EQ(error, EINTR) << context;
      } catch (const std::system_error& e) {
        // The exception has to carry the very error that was injected.
        EXPECT_EQ(e.code(), testing::ErrnoCode(error)) << context;
      }
    }
  }
  // A file that can't be opened or read throws, while the empty file below can be read and merely
  // is no PE.
  EXPECT_THROW(ReadPeTables(dir.path() + "missing.dll"), std::system_error);
  EXPECT_THROW(ReadPeTables(dir.path()), std::system_error);
  EXPECT_FALSE(ReadPeTables(dir.Write("empty.dll", "")));
}

TEST(PeTablesTest, PeExportsByNameAndByOrdinal) {
  // The image is a temporary that ends with this statement, so the tables must hold their own
  // copies of the texts.
  const std::optional<PeTables> tables = ParsePeTables(Image(64).bytes());
  ASSERT_TRUE(tables);
  // Names match by exact case and an ordinal must be all digits. 4294967299 is 2^32 + 3, which
  // would pass for ordinal 3 if it were cut to 32 bits.
  const struct {
    const char* function;
    bool offered;
  } cases[] = {
      {"alpha", true}, {"zeta", true}, {"Alpha", false},       {"alph", false},
      {"#3", true},    {"#5", true},  // a forwarder is an export
      {"#4", false},                  // an address of zero offers nothing
      {"#6", true},    {"#7", false},  {"#2", false},          {"#", false},
      {"#x", false},   {"#3x", false}, {"#4294967299", false}, {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PeExports(*tables, c.function), c.offered) << c.function;
  }
}

TEST(PeTablesTest, MachineNames) {
  const struct {
    std::uint16_t machine;
    const char* name;
  } cases[] = {
      {kMachineX86, "x86"},     {kMachineX64, "x86_64"}, {kMachineArm, "arm"},
      {kMachineArm64, "arm64"}, {0x0200, "0x0200"},      {0, "0x0000"},
      {0xFFFF, "0xffff"},
  };
  for (const auto& c : cases) {
    // A machine without a name is given as four lowercase hex digits, zeros kept.
    EXPECT_EQ(PeMachineName(c.machine), c.name) << c.machine;
  }
}

// --- Real modules, built at run time ----------------------------------------

struct Target {
  const char* name;
  const char* gcc;
  const char* dlltoolMachine;  // llvm-dlltool -m
  const char* clangTarget;
  std::uint16_t machine;
  int bits;
};
constexpr Target kTargets[] = {
    {"x86_64", "x86_64-w64-mingw32-gcc", "i386:x86-64",
     "x86_64-w64-windows-gnu", kMachineX64, 64},
    {"i686", "i686-w64-mingw32-gcc", "i386", "i686-w64-windows-gnu",
     kMachineX86, 32},
};

// A DLL whose own name differs from its file's, exporting pe_named by name,
// pe_hidden by ordinal alone and pe_ticks as a forwarder, with a hole in
// its ordinals.
constexpr char kLibraryDef[] =
    "LIBRARY libpe.dll\n"
    "EXPORTS\n"
    "  pe_named @1\n"
    "  pe_ticks = kernel32.GetTickCount @2\n"
    "  pe_hidden @5 NONAME\n";
constexpr char kLibrarySource[] =
    "int pe_named(void) { return 1; }\n"
    "int pe_hidden(void) { return 2; }\n";
constexpr char kProgramSource[] =
    "int pe_named(void);\nint pe_hidden(void);\n"
    "int main(void) { return pe_named() + pe_hidden(); }\n";

const PeImport* FindModule(const std::vector<PeImport>& imports,
                           std::string_view name) {
  for (const PeImport& module : imports) {
    // Matches by exact case. The pointer leads into the caller's vector, which must outlive it and
    // stay unchanged.
    if (module.module == name) return &module;
  }
  return nullptr;
}

TEST(PeTablesTest, MingwLibraryAndProgramsImportingFromIt) {
  for (const Target& target : kTargets) {
    const std::optional<std::string> gcc = testing::FindOnPath(target.gcc);
    if (!gcc) {
      // The skip leaves the whole test, so a missing compiler for the first target also passes
      // over the second.
      GTEST_SKIP() << target.gcc << " is not on PATH; install mingw-w64 "
                   << "(apt-get install mingw-w64)";
    }
    TempDir dir;
    const std::string def = dir.Write("libpe.def", kLibraryDef);
    // The file is called otherwise than the LIBRARY line says, so the export name can only come
    // from the export directory.
    const std::string library = dir.path() + "renamed.dll";
    const std::string importLibrary = dir.path() + "libpe.a";
    // Links the DLL and writes the import library the programs below need. The def file gives
    // pe_hidden no name, so they import it as #5.
    ASSERT_EQ(testing::RunProgram({*gcc, "-shared", "-o", library,
                                   dir.Write("libpe.c", kLibrarySource), def,
                                   "-Wl,--out-implib," + importLibrary}),
              0)
        << target.name;
    const std::string source = dir.Write("prog.c", kProgramSource);
    const std::string console = dir.path() + "console.exe";
    const std::string gui = dir.path() + "gui.exe";
    ASSERT_EQ(testing::RunProgram({*gcc, "-o", console, source, importLibrary}),
              0);
    // The same program, but -mwindows marks it for the GUI subsystem, 2 in place of the console's
    // 3.
    ASSERT_EQ(testing::RunProgram(
                  {*gcc, "-mwindows", "-o", gui, source, importLibrary}),
              0);

    const std::optional<PeTables> dll = ReadPeTables(library);
    ASSERT_TRUE(dll) << target.name;
    EXPECT_EQ(dll->machine, target.machine) << target.name;
    EXPECT_EQ(dll->bits, target.bits) << target.name;
    EXPECT_TRUE(dll->dll) << target.name;
    EXPECT_EQ(dll->exportName, "libpe.dll") << target.name;
    // pe_hidden is missing here because it has no name, while the forwarder pe_ticks counts like
    // any other export.
    EXPECT_EQ(dll->exportNames, (Names{"pe_named", "pe_ticks"})) << target.name;
    // Ordinals 3 and 4 are the hole between @2 and @5; their zero addresses must not be listed.
    EXPECT_EQ(dll->exportOrdinals, (std::vector<std::uint32_t>{1, 2, 5}))
        << target.name;
    EXPECT_NE(FindModule(dll->imports, "KERNEL32.dll"), nullptr) << target.name;
    EXPECT_TRUE(dll->delayImports.empty()) << target.name;
    EXPECT_EQ(dll->tablesError, "") << target.name;

    for (const auto& [program, subsystem] :
         {std::pair{console, 3}, std::pair{gui, 2}}) {
      const std::string context = std::string(target.name) + " " + program;
      const std::optional<PeTables> exe = ReadPeTables(program);
      ASSERT_TRUE(exe) << context;
      EXPECT_EQ(exe->machine, target.machine) << context;
      EXPECT_EQ(exe->bits, target.bits) << context;
      EXPECT_FALSE(exe->dll) << context;
      EXPECT_EQ(exe->subsystem, subsystem) << context;
      EXPECT_EQ(exe->exportName, "") << context;
      EXPECT_EQ(exe->tablesError, "") << context;
      const PeImport* libpe = FindModule(exe->imports, "libpe.dll");
      ASSERT_NE(libpe, nullptr) << context << "\n" << Text(exe->imports);
      // Sorted puts #5 first, as the number sign comes before letters in ASCII.
      EXPECT_EQ(Text(Sorted({*libpe})), "libpe.dll: #5 pe_named\n") << context;
      for (const std::string& function : libpe->functions) {
        // Ties both readings together: what a program imports, by name or by ordinal, the library
        // must offer.
        EXPECT_TRUE(PeExports(*dll, function)) << context << " " << function;
      }
      EXPECT_NE(FindModule(exe->imports, "msvcrt.dll"), nullptr) << context;
    }
    // The function is there under #5, but asking for it by name must fail.
    EXPECT_FALSE(PeExports(*dll, "pe_hidden")) << target.name;
  }
}

// lld writes a delay-import directory in the RVA form from an import library
// made by llvm-dlltool.
TEST(PeTablesTest, ClangDelayImports) {
  const std::optional<std::string> clang = testing::FindOnPath("clang");
  const std::optional<std::string> dlltool =
      testing::FindOnPath("llvm-dlltool");
  // ld.lld is only looked for, since clang starts it by itself through -fuse-ld=lld.
  if (!clang || !dlltool || !testing::FindOnPath("ld.lld")) {
    GTEST_SKIP() << "needs clang, lld and llvm-dlltool (apt-get install clang "
                    "lld llvm)";
  }
  for (const Target& target : kTargets) {
    const std::optional<std::string> gcc = testing::FindOnPath(target.gcc);
    if (!gcc) {
      GTEST_SKIP() << target.gcc << " is not on PATH; install mingw-w64 "
                   << "(apt-get install mingw-w64)";
    }
    // clang links mingw-w64's runtime but finds gcc's own library only
    // where gcc says it lies.
    std::optional<std::string> libgcc =
        testing::ProgramOutput({*gcc, "-print-libgcc-file-name"});
    ASSERT_TRUE(libgcc) << target.name;
    // Drops the newline the compiler prints after the path, which would otherwise become part of
    // it.
    libgcc->erase(libgcc->find_last_not_of('\n') + 1);
    const std::string libgccFolder =
        std::filesystem::path(*libgcc).parent_path().string();

    TempDir dir;
    // dother has no name, so the program must import it as #7; dfunc goes by name.
    const std::string def = dir.Write(
        "libd.def", "LIBRARY libd.dll\nEXPORTS\n  dfunc\n  dother @7 NONAME\n");
    const std::string importLibrary = dir.path() + "libd.a";
    // The import library is made from the def file alone. No libd.dll is built, and none is
    // needed, as the program is linked but not run.
    ASSERT_EQ(testing::RunProgram({*dlltool, "-m", target.dlltoolMachine, "-d",
                                   def, "-l", importLibrary}),
              0)
        << target.name;
    const std::string source =
        dir.Write("delay.c",
                  "int dfunc(void);\nint dother(void);\n"
                  "int main(void) { return dfunc() + dother(); }\n");
    const std::string program = dir.path() + "delay.exe";
    ASSERT_EQ(testing::RunProgram(
                  {*clang, std::string("--target=") + target.clangTarget,
                   "-fuse-ld=lld", "-L" + libgccFolder, "-o", program, source,
                   importLibrary, "-Wl,-delayload,libd.dll"}),
              0)
        << target.name;

    const std::optional<PeTables> exe = ReadPeTables(program);
    ASSERT_TRUE(exe) << target.name;
    EXPECT_EQ(exe->machine, target.machine) << target.name;
    EXPECT_EQ(exe->bits, target.bits) << target.name;
    // Delay-loaded functions appear here and, as the next check says, not among the ordinary
    // imports.
    EXPECT_EQ(Text(Sorted(exe->delayImports)), "libd.dll: #7 dfunc\n")
        << target.name;
    EXPECT_EQ(FindModule(exe->imports, "libd.dll"), nullptr) << target.name;
    EXPECT_NE(FindModule(exe->imports, "KERNEL32.dll"), nullptr) << target.name;
    EXPECT_EQ(exe->tablesError, "") << target.name;

    // Cut at the header fields' edges and along the whole file.
    const std::string bytes = ReadWhole(program);
    const std::optional<PeTables> whole = ParsePeTables(bytes);
    ASSERT_TRUE(whole);
    // 0x3C and 0x40 are the start and the end of the field that holds the PE header's offset.
    std::vector<std::size_t> lengths = {0, 1, 2, 0x3C, 0x40};
    // Reads the low two bytes of that offset, lowest first, which is enough for a header below 64
    // KiB.
    const std::size_t pe =
        std::size_t{static_cast<unsigned char>(bytes[0x3C])} |
        std::size_t{static_cast<unsigned char>(bytes[0x3D])} << 8;
    // The signature, the file header's fields, the optional header's magic,
    // subsystem, directory counts and directories of either form.
    constexpr std::size_t kEdges[] = {
        0,       4,       6,       8,        24,       26,       24 + 68,
        24 + 70, 24 + 92, 24 + 96, 24 + 108, 24 + 112, 24 + 224, 24 + 240};
    for (std::size_t edge : kEdges) {
      // One byte short of the edge and exactly at it, so each field is seen both cut and whole.
      lengths.push_back(pe + edge - 1);
      lengths.push_back(pe + edge);
    }
    // The step of 509 slips 3 bytes against 512 each time, so the cuts don't keep falling on the
    // boundaries of sections in the file.
    for (std::size_t length = 0; length < bytes.size(); length += 509) {
      lengths.push_back(length);
    }
    for (std::size_t length : lengths) {
      const std::string context =
          std::string(target.name) + ", " + std::to_string(length) + " bytes";
      // Clamped below to the file's size, because substr reads at most what is there and the
      // context names the length asked for.
      std::optional<PeTables> cut;
      ASSERT_NO_THROW(cut = ParsePeTables(std::string_view(bytes).substr(
                          0, std::min(length, bytes.size()))))
          << context;
      // No value is accepted at any length here. The hand-made image above checks where a PE must
      // begin to be recognised.
      if (cut) ExpectWholeOrEmpty(*cut, *whole, context);
    }
  }
}

// --- Against objdump --------------------------------------------------------

// What `objdump -p` prints of the tables: the import tables, the export
// name, the ordinals of the export address table (it lists only nonzero
// entries) and the exported names.
struct Dumped {
  std::vector<PeImport> imports;
  std::string exportName;
  Names exportNames;
  std::vector<std::uint32_t> exportOrdinals;
  std::uint32_t delayImportRva = 0;
};

Dumped ParseObjdump(const std::string& output) {
  // The first group is the thunk's value in hex, the second the name; the hint between them is
  // skipped.
  static const std::regex function(R"(^\t([0-9a-f]+)\t *[0-9a-f]+  (\S+))");
  static const std::regex ordinal(R"(^\t\[ *[0-9]+\] \+base\[ *([0-9]+)\] )");
  static const std::regex name(R"(^\t\[ *[0-9]+\] (\S+)$)");
  // The directories are numbered in hex, so entry d is 13, the delay imports.
  static const std::regex delay(R"(^Entry d ([0-9a-f]+) )");
  static const std::regex exportName(R"(^Name \t+[0-9a-f]+ (.*)$)");
  // Remembers which table the indented lines belong to, since objdump's headings stand only at the
  // top of each.
  enum class Part { kOther, kImports, kAddresses, kNames } part = Part::kOther;
  Dumped dumped;
  std::istringstream lines(output);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    // The headings are tested before the branch for other unindented lines, which would take them
    // for the end of a table.
    if (line.rfind("The Import Tables", 0) == 0) {
      part = Part::kImports;
    } else if (line.rfind("Export Address Table -- ", 0) == 0) {
      part = Part::kAddresses;
    } else if (line.rfind("[Ordinal/Name Pointer] Table", 0) == 0) {
      part = Part::kNames;
    } else if (!line.empty() && line[0] != '\t' && line[0] != ' ') {
      // Any other line that starts at the margin closes the table. The two values wanted outside
      // the tables, the delay entry and the export name, are on such lines.
      part = Part::kOther;
      if (std::regex_search(line, m, delay)) {
        dumped.delayImportRva =
            static_cast<std::uint32_t>(std::stoull(m[1].str(), nullptr, 16));
      } else if (std::regex_search(line, m, exportName)) {
        dumped.exportName = m[1].str();
      }
    } else if (part == Part::kImports) {
      if (line.rfind("\tDLL Name: ", 0) == 0) {
        // The prefix is 11 characters long, the tab included. Functions that follow are added to
        // this last module.
        dumped.imports.push_back({line.substr(11), {}});
      } else if (std::regex_search(line, m, function) &&
                 !dumped.imports.empty()) {
        // By ordinal: the thunk's low 16 bits, which objdump prints in
        // decimal for PE32 and in hex for PE32+.
        dumped.imports.back().functions.push_back(
            m[2].str() == "<none>"
                ? "#" + std::to_string(std::stoull(m[1].str(), nullptr, 16) &
                                       0xFFFF)
                : m[2].str());
      }
    } else if (part == Part::kAddresses &&
               std::regex_search(line, m, ordinal)) {
      // The group is the number after +base, where the ordinal base is already added, and not the
      // plain index before it.
      dumped.exportOrdinals.push_back(
          static_cast<std::uint32_t>(std::stoul(m[1].str())));
    } else if (part == Part::kNames && std::regex_search(line, m, name)) {
      dumped.exportNames.push_back(m[1].str());
    }
  }
  // PeTables holds its names sorted, while the ordinals stay as printed.
  std::sort(dumped.exportNames.begin(), dumped.exportNames.end());
  return dumped;
}

// Every .dll and .exe under the folders Debian's Wine and mingw-w64
// install, found now.
Names SystemModules() {
  Names found;
  std::vector<std::string> roots = {"/usr/lib/x86_64-linux-gnu/wine",
                                    "/usr/lib/wine", "/usr/x86_64-w64-mingw32",
                                    "/usr/i686-w64-mingw32"};
  // Errors are collected and not looked at: a folder that isn't there gives an end iterator and so
  // no modules.
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/lib/gcc", ignored)) {
    const std::string name = entry.path().filename().string();
    // Takes a compiler folder such as x86_64-w64-mingw32, where the compiler's own DLLs lie.
    if (name.ends_with("-w64-mingw32")) {
      roots.push_back(entry.path().string());
    }
  }
  for (const std::string& root : roots) {
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied,
             ignored);
         it != std::filesystem::recursive_directory_iterator();
         it.increment(ignored)) {
      std::string extension = it->path().extension().string();
      // Lowercased so that .DLL counts as well. The lambda takes unsigned char because tolower is
      // undefined for negative values.
      std::transform(extension.begin(), extension.end(), extension.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      // Symbolic links are left out, so a module isn't compared again under a second name.
      if ((extension == ".dll" || extension == ".exe") &&
          it->is_regular_file(ignored) && !it->is_symlink(ignored)) {
        found.push_back(it->path().string());
      }
    }
  }
  // Directory order isn't specified; sorting gives the same sequence on each run.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(PeTablesTest, EveryWineAndMingwModuleReadsAsObjdumpPrintsIt) {
  const std::optional<std::string> objdump =
      testing::FindOnPath("x86_64-w64-mingw32-objdump");
  if (!objdump) {
    GTEST_SKIP() << "x86_64-w64-mingw32-objdump is not on PATH; install "
                    "binutils-mingw-w64";
  }
  const Names modules = SystemModules();
  if (modules.empty()) {
    GTEST_SKIP() << "no Wine or mingw-w64 modules here (apt-get install wine64 "
                    "mingw-w64)";
  }
  std::size_t compared = 0;
  std::size_t functions = 0;
  std::size_t exports = 0;
  for (const std::string& path : modules) {
    const std::optional<std::string> output =
        testing::ProgramOutput({*objdump, "-p", path});
    // Output without a pei- format means objdump saw no PE image, and the reader must then agree
    // by giving no value.
    if (!output || output->find("file format pei-") == std::string::npos) {
      // Not a PE file to objdump: none to the reader either.
      EXPECT_FALSE(ReadPeTables(path)) << path;
      continue;
    }
    const std::optional<PeTables> tables = ReadPeTables(path);
    // Ends the whole test, not just this module, when the reader finds no PE where objdump did.
    ASSERT_TRUE(tables) << path;
    const Dumped dumped = ParseObjdump(*output);
    EXPECT_EQ(tables->tablesError, "") << path;
    // Not sorted on either side: modules and functions must come in the order in which the file
    // holds them.
    EXPECT_EQ(Text(tables->imports), Text(dumped.imports)) << path;
    EXPECT_EQ(tables->exportName, dumped.exportName) << path;
    EXPECT_EQ(tables->exportNames, dumped.exportNames) << path;
    EXPECT_EQ(tables->exportOrdinals, dumped.exportOrdinals) << path;
    // This objdump prints no delay-import table, only its directory.
    EXPECT_EQ(tables->delayImports.empty(), dumped.delayImportRva == 0) << path;
    ++compared;
    // Counted from objdump's side, so the totals say how much was there to be compared.
    for (const PeImport& module : dumped.imports) {
      functions += module.functions.size();
    }
    exports += dumped.exportNames.size() + dumped.exportOrdinals.size();
  }
  // Printed because a pass alone doesn't show how many modules this machine had.
  std::printf(
      "compared %zu of %zu modules with objdump: %zu imported functions, %zu "
      "exported names and ordinals\n",
      compared, modules.size(), functions, exports);
}

}  // namespace
}  // namespace calvaro

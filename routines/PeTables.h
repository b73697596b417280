// SPDX-License-Identifier: MIT

// The tables of a Windows program or library (the PE format) that say which
// modules it needs and what it offers: its machine and kind, its import and
// delay-import directories, and its export directory. Read beside the byte
// scan, never instead of it: the scan finds every name, the tables say which
// of them the loader will really ask for.
//
// Only the headers and those tables are read, never the whole file. Every
// offset, size and count is checked against the file's size and against the
// caps below before it is followed, so a malformed file gives its headers
// with a reason in tablesError, or no tables at all, never a crash, a hang
// or a large allocation.
#ifndef CALVARO_ROUTINES_PETABLES_H_
#define CALVARO_ROUTINES_PETABLES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace calvaro {

// IMAGE_FILE_HEADER.Machine values Windows runs.
inline constexpr std::uint16_t kMachineX86 = 0x014c;
inline constexpr std::uint16_t kMachineX64 = 0x8664;
inline constexpr std::uint16_t kMachineArm = 0x01c4;  // ARMv7 Thumb-2
inline constexpr std::uint16_t kMachineArm64 = 0xaa64;

// Caps no real module comes near: past them a table is malformed.
inline constexpr std::size_t kMaxPeSections = 96;  // Windows' own loader cap
inline constexpr std::size_t kMaxPeModules = 4096;
inline constexpr std::size_t kMaxPeFunctions = 65536;  // per module, in all
inline constexpr std::size_t kMaxPeExports = 65536;
inline constexpr std::size_t kMaxPeName = 4096;  // bytes of one name
// What one table's names may come to in all: name tables whose entries all
// point at one long name must not fill memory.
inline constexpr std::size_t kMaxPeTableNames = std::size_t{1} << 20;
inline constexpr std::size_t kMaxPeTableBytes = std::size_t{1} << 24;

// The modules one directory names, each with what is asked of it.
struct PeImport {
  std::string module;  // the name as the table holds it
  // Functions imported by name, and by ordinal as "#N", in table order.
  std::vector<std::string> functions;
};

struct PeTables {
  std::uint16_t machine = 0;           // IMAGE_FILE_HEADER.Machine
  int bits = 0;                        // 32 for PE32, 64 for PE32+
  bool dll = false;                    // IMAGE_FILE_DLL
  std::uint16_t subsystem = 0;         // IMAGE_SUBSYSTEM_*: 2 GUI, 3 console
  std::vector<PeImport> imports;       // the import directory
  std::vector<PeImport> delayImports;  // the delay-import directory
  // The export directory: the file's own DLL name (empty where it has
  // none), its exported names sorted by byte (forwarders among them), and
  // the ordinals that have an address, sorted.
  std::string exportName;
  std::vector<std::string> exportNames;
  std::vector<std::uint32_t> exportOrdinals;
  // Why a table could not be read to its end, one reason per such table
  // joined by "; ": that table is left empty, the others stand. Headers
  // that cannot be read (the optional header or section table cut short,
  // more than kMaxPeSections sections) leave every table empty. Empty when
  // all were read.
  std::string tablesError;
};

// The tables of an open file. No value when it is no PE file: no "MZ"
// header, no "PE\0\0" signature where it points, or an optional header of
// neither PE32 nor PE32+. Throws std::system_error when a read fails.
// With exportLists false, exportNames and exportOrdinals stay empty, and
// of the export directory its own name alone is read: what a file needs,
// not what it offers, at a fraction of the cost for a library exporting
// thousands of names.
std::optional<PeTables> ReadPeTables(const platform::BinaryFile& file,
                                     bool exportLists = true);
// The same for a file named by path; throws when it cannot be opened.
std::optional<PeTables> ReadPeTables(const std::string& path);
// The same for an image in memory, as a file's bytes.
std::optional<PeTables> ParsePeTables(std::string_view image);

// Whether module offers function as importer names it: "#N" by ordinal, a
// name by exact (case-sensitive) match among the exported names.
bool PeExports(const PeTables& module, std::string_view function);

// "x86", "x86_64", "arm", "arm64", or "0x" and four lower-case hex digits.
std::string PeMachineName(std::uint16_t machine);

}  // namespace calvaro

#endif  // CALVARO_ROUTINES_PETABLES_H_

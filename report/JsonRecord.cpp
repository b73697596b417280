// SPDX-License-Identifier: MIT

#include "report/JsonRecord.h"

#include <locale.h>
#include <string.h>
#include <time.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace calvaro::report {
namespace {

// Writes the record of a file or of a folder as one line of compact JSON ended by a newline. Small
// helpers turn each kind of value into JSON, mostly with null for what is not known, and the two
// JsonLine functions gather the results into one object. File-system names go out as text and,
// where that text cannot hold them exactly, also as hex. For a file, the object is first
// serialized with an empty modules array, which is then replaced by the text ModulesText builds,
// so the replacement has to follow the serialization.
constexpr const char* kAttributeKeys[records::kAttributeCount] = {
    "read_only", "hidden", "system",    "directory",
    "archive",   "normal", "temporary", "compressed"};
// Key i is written with record.scan.versions[i], so the order matters. The assertion below
// compares only the counts: two swapped keys would still compile and put each text under the
// other's name.
constexpr const char* kVersionKeys[] = {
    "ProductName", "FileDescription", "LegalCopyright",
    "Comments",    "InternalName",    "OriginalFilename",
    "FileVersion", "ProductVersion",  "CompanyName"};
static_assert(std::size(kVersionKeys) == records::kVersionSelectors.size());

// Decoding puts U+FFFD in place of invalid bytes, so encoding again gives different bytes: a lone
// 0xE9 comes back as EF BF BD and the comparison fails. A U+FFFD properly encoded in the input
// survives the trip and does not count as invalid.
bool IsUtf8(std::string_view bytes) {
  const QByteArray array(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return QString::fromUtf8(array).toUtf8() == array;
}

// The bytes as text, each invalid byte as U+FFFD.
QJsonValue Text(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
// The exact bytes in lower-case hex where they are not valid UTF-8.
QJsonValue Hex(std::string_view bytes) {
  // Null tells the reader that the text beside it is exact. A name of the single byte 0xE9 gives
  // U+FFFD as its text and "e9" here.
  if (IsUtf8(bytes)) return QJsonValue::Null;
  return QString::fromLatin1(
      QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex());
}

QJsonValue Integer(const std::optional<std::int64_t>& value) {
  // An absent value becomes null and not 0, so an empty file's size stays distinct from an unknown
  // one. The cast picks QJsonValue's qint64 constructor, since std::int64_t may be another type of
  // the same width.
  return value ? QJsonValue(static_cast<qint64>(*value)) : QJsonValue::Null;
}

// "2024-05-01T08:12:33.120000000Z", or null for a moment not known.
QJsonValue Rfc3339(const std::optional<platform::UnixTime>& moment) {
  if (!moment) return QJsonValue::Null;
  const platform::UnixTime& time = *moment;
  const time_t seconds = static_cast<time_t>(time.seconds);
  tm utc{};
  // gmtime_r returns null when the year does not fit its field. tm_year counts from 1900, so the
  // last year let through, 9999, is a tm_year of 8099. The limits keep the year at the four digits
  // the format has room for; a moment outside them is written as null, like an unknown one.
  if (gmtime_r(&seconds, &utc) == nullptr || utc.tm_year + 1900 > 9999 ||
      utc.tm_year + 1900 < 1) {
    return QJsonValue::Null;
  }
  char text[96];  // room for any int fields, as the compiler counts
  // tm_mon counts from 0, hence the + 1. The nanoseconds are padded to nine digits, or 5 ns would
  // read as half a second: 0 seconds and 5 nanoseconds give "1970-01-01T00:00:00.000000005Z".
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09uZ",
                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                utc.tm_min, utc.tm_sec, time.nanoseconds);
  return QString::fromLatin1(text);
}

// The eight flags, or null for an entry that could not be queried: its
// boxes say nothing of it.
QJsonValue Attributes(const std::array<bool, records::kAttributeCount>& set,
                      const std::optional<platform::EntryStatus>& status) {
  if (!status) return QJsonValue::Null;
  QJsonObject object;
  for (std::size_t i = 0; i < set.size(); ++i) {
    // The index i picks both the flag and its key, so the keys must keep the order of the flags:
    // set[3] is written as "directory", just as caption 3 is "Cartella".
    object.insert(QLatin1String(kAttributeKeys[i]), set[i]);
  }
  return object;
}

QJsonValue AttributeSourceName(platform::AttributeSource source) {
  // With no default label, a compiler that checks switches over enums can warn when an enumerator
  // is added. Until it gets a case, its value leaves the switch and is written as "derived". The
  // other enum switches here work the same way, each with its own last return.
  switch (source) {
    case platform::AttributeSource::kFatIoctl:
      return QStringLiteral("fat_ioctl");
    case platform::AttributeSource::kNtfsXattr:
      return QStringLiteral("ntfs_xattr");
    case platform::AttributeSource::kCifsXattr:
      return QStringLiteral("cifs_xattr");
    case platform::AttributeSource::kSambaDosAttrib:
      return QStringLiteral("samba_dosattrib");
    case platform::AttributeSource::kDerived:
      break;
  }
  return QStringLiteral("derived");
}

// No source gives null here, where AttributeSourceName falls back to a string. The Samba source is
// written "dosattrib" in this field but "samba_dosattrib" in attributes_source, so a script has to
// compare each field with its own spelling.
QJsonValue CreationSourceName(platform::CreationSource source) {
  switch (source) {
    case platform::CreationSource::kStatx:
      return QStringLiteral("statx");
    case platform::CreationSource::kNtfsCrtime:
      return QStringLiteral("ntfs_crtime");
    case platform::CreationSource::kSambaDosAttrib:
      return QStringLiteral("dosattrib");
    case platform::CreationSource::kCifs:
      return QStringLiteral("cifs");
    case platform::CreationSource::kNone:
      break;
  }
  return QJsonValue::Null;
}

// The attribute word and where it came from, from the entry's status.
void AddWord(QJsonObject& object,
             const std::optional<platform::EntryStatus>& status) {
  // Both members are written in either case and are null together, so a script finds the keys even
  // for an entry without a status. The word is a plain decimal number: 0x21 appears as 33.
  object.insert(QStringLiteral("attributes_word"),
                status ? QJsonValue(static_cast<qint64>(status->attributes))
                       : QJsonValue::Null);
  object.insert(QStringLiteral("attributes_source"),
                status ? AttributeSourceName(status->attributesSource)
                       : QJsonValue::Null);
}

// {"code": "ENOENT", "message": "No such file or directory"}: the errno
// name and the C locale's text, the same whatever the user's language.
QJsonValue Error(std::error_code code) {
  // An error_code of value 0 converts to false, so null stands for no error.
  if (!code) return QJsonValue::Null;
  // The category is not looked at: the value is read as an errno number, so a code passed in must
  // carry one.
  const int error = code.value();
  // The result is null for a number the C library has no name for; the code is then "E" and the
  // number, as in "E9999".
  const char* name = strerrorname_np(error);
  // Created on the first call and kept for the life of the process, so it is not freed. If
  // newlocale fails it stays null, and the message below comes from strerror in the current
  // locale.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  QJsonObject object;
  object.insert(QStringLiteral("code"), name != nullptr
                                            ? QString::fromLatin1(name)
                                            : QStringLiteral("E%1").arg(error));
  object.insert(QStringLiteral("message"),
                QString::fromLocal8Bit(c != locale_t{} ? strerror_l(error, c)
                                                       : strerror(error)));
  return object;
}

// JsonLine writes null itself for kNone and calls this only for the other kinds.
QJsonValue TreeKind(WindowsTreeKind kind) {
  switch (kind) {
    case WindowsTreeKind::kWinePrefix:
      return QStringLiteral("wine_prefix");
    case WindowsTreeKind::kInstallation:
      return QStringLiteral("windows_tree");
    case WindowsTreeKind::kUserPrefix:
      return QStringLiteral("user_prefix");
    case WindowsTreeKind::kNone:
      break;
  }
  return QJsonValue::Null;
}

// A regular file shares "other" with kOther. ModulesText asks only for entries passed over because
// they were no regular file.
QString TypeName(platform::EntryStatus::Type type) {
  using Type = platform::EntryStatus::Type;
  switch (type) {
    case Type::kFifo:
      return QStringLiteral("fifo");
    case Type::kDevice:
      return QStringLiteral("device");
    case Type::kSocket:
      return QStringLiteral("socket");
    case Type::kDirectory:
      return QStringLiteral("directory");
    case Type::kRegularFile:
    case Type::kOther:
      break;
  }
  return QStringLiteral("other");
}

// The strings are part of the output and do not always follow the enumerators: kSystemFolder is
// "system" and kSearchFolder is "search_dir". Renaming one here changes what scripts must compare
// with.
QJsonValue StateName(ModuleState state) {
  switch (state) {
    case ModuleState::kOwnFolder:
      return QStringLiteral("own_folder");
    case ModuleState::kSystemFolder:
      return QStringLiteral("system");
    case ModuleState::kApiSet:
      return QStringLiteral("api_set");
    case ModuleState::kMissing:
      return QStringLiteral("missing");
    case ModuleState::kSearchFolder:
      return QStringLiteral("search_dir");
    case ModuleState::kWrongMachine:
      return QStringLiteral("wrong_machine");
    case ModuleState::kMissingFunctions:
      return QStringLiteral("missing_functions");
    case ModuleState::kPrefixOnly:
      return QStringLiteral("prefix_only");
    case ModuleState::kWindowsOnly:
      return QStringLiteral("windows_only");
    case ModuleState::kNotSearched:
      break;
  }
  return QStringLiteral("not_searched");
}

QJsonValue NeedName(records::Need need) {
  switch (need) {
    case records::Need::kImport:
      return QStringLiteral("import");
    case records::Need::kDelayImport:
      return QStringLiteral("delay_import");
    case records::Need::kSelf:
      return QStringLiteral("self");
    case records::Need::kText:
      break;
  }
  return QStringLiteral("text");
}

// Windows' IMAGE_SUBSYSTEM_* values, by the names scripts would use.
QJsonValue SubsystemName(std::uint16_t subsystem) {
  switch (subsystem) {
    case 1:
      return QStringLiteral("native");
    case 2:
      return QStringLiteral("windows_gui");
    case 3:
      return QStringLiteral("windows_cui");
    case 5:
      return QStringLiteral("os2_cui");
    case 7:
      return QStringLiteral("posix_cui");
    case 9:
      return QStringLiteral("windows_ce_gui");
    case 10:
      return QStringLiteral("efi_application");
    case 11:
      return QStringLiteral("efi_boot_service_driver");
    case 12:
      return QStringLiteral("efi_runtime_driver");
    case 13:
      return QStringLiteral("efi_rom");
    case 14:
      return QStringLiteral("xbox");
    case 16:
      return QStringLiteral("windows_boot_application");
    default:
      break;
  }
  // A value without a name above is still told, as four hex digits padded with zeros: 4 gives
  // "0x0004".
  return QStringLiteral("0x%1").arg(subsystem, 4, 16, QLatin1Char('0'));
}

QJsonValue Pe(const std::optional<PeTables>& pe) {
  if (!pe) return QJsonValue::Null;
  QJsonObject object;
  object.insert(QStringLiteral("machine"),
                QString::fromStdString(PeMachineName(pe->machine)));
  object.insert(QStringLiteral("bits"), pe->bits);
  object.insert(QStringLiteral("dll"), pe->dll);
  object.insert(QStringLiteral("subsystem"), SubsystemName(pe->subsystem));
  // An empty text is written as null, so a script tests for null and not for an empty string.
  object.insert(QStringLiteral("tables_error"),
                pe->tablesError.empty()
                    ? QJsonValue::Null
                    : QJsonValue(QString::fromStdString(pe->tablesError)));
  return object;
}

// The modules array's text, written a module at a time: a file may name
// millions, and a document of them all would take some 2 KB a module.
QByteArray ModulesText(const records::FileRecord& record) {
  QByteArray modules("[");
  // A record not scanned gives "[]". JsonLine puts the result into its line unparsed, so what is
  // returned on either path must be a complete JSON array.
  if (!record.scanned) return modules + ']';
  // foundNames, when it has entries, supplies the names, as a slot of modules can hold the path of
  // the file found instead. Without it, modules supplies the names too. Both operands are lvalues
  // of one type, so the reference binds to the record's own list and nothing is copied.
  const NameList& found =
      UpperBound(record.foundNames) >= 1 ? record.foundNames : record.modules;
  // Slots count from 1 up to and including the upper bound. The same number picks the entry in the
  // name list, in modules, in missingFunctions and in the records lookups, so all of these must
  // stay in step.
  for (ListIndex slot = 1; slot <= UpperBound(record.modules); ++slot) {
    const std::string_view name = ListItem(found, slot);
    const ModuleState state = records::StateOf(record, slot);
    const bool hasFile = records::HasFile(state);
    QJsonObject module;
    module.insert(QStringLiteral("name"), Text(name));
    module.insert(QStringLiteral("name_hex"), Hex(name));
    module.insert(QStringLiteral("state"), StateName(state));
    module.insert(QStringLiteral("needed"),
                  NeedName(records::NeedOf(record, slot)));
    // What a module found does not export of what the file takes from it.
    QJsonValue lacking = QJsonValue::Null;
    QJsonValue lackingCount = QJsonValue::Null;
    // A slot with no entry leaves both values null. The count comes from its own field and not
    // from the size of names, so the array's length need not equal it.
    if (const auto missing = record.missingFunctions.find(slot);
        missing != record.missingFunctions.end()) {
      QJsonArray names;
      for (const std::string& function : missing->second.names) {
        names.append(Text(function));
      }
      lacking = names;
      lackingCount = static_cast<qint64>(missing->second.count);
    }
    module.insert(QStringLiteral("missing_functions"), lacking);
    module.insert(QStringLiteral("missing_functions_count"), lackingCount);
    // The machine of the file that is not the module, for one of another.
    module.insert(QStringLiteral("machine"),
                  state == ModuleState::kWrongMachine
                      ? QJsonValue(QString::fromStdString(PeMachineName(
                            records::StatusOf(record, slot).machine())))
                      : QJsonValue::Null);
    module.insert(
        QStringLiteral("path"),
        hasFile ? Text(ListItem(record.modules, slot)) : QJsonValue::Null);
    // Set for a module found whose own modules could not be read.
    QJsonValue followError = QJsonValue::Null;
    // Only a slot with a file holds a path that can be compared with the unfollowed ones. The
    // first equal path ends the search; with none, the value stays null.
    if (hasFile) {
      for (const auto& unfollowed : record.unfollowed) {
        if (unfollowed.path == ListItem(record.modules, slot)) {
          followError = Error(unfollowed.error);
          break;
        }
      }
    }
    module.insert(QStringLiteral("follow_error"), followError);
    const ModuleStatus status = records::StatusOf(record, slot);
    module.insert(QStringLiteral("known_dll"), status.knownDll);
    // The entry of the name that was no regular file, passed over unopened.
    QJsonValue notAFile = QJsonValue::Null;
    // A null pointer means nothing was passed over for this slot, and not_a_file is then null.
    if (const NotAFile* passed = records::NotAFileOf(record, slot)) {
      QJsonObject entry;
      entry.insert(QStringLiteral("path"), Text(passed->path));
      entry.insert(QStringLiteral("type"), TypeName(passed->type));
      notAFile = entry;
    }
    module.insert(QStringLiteral("not_a_file"), notAFile);
    // Set for the modules that following others found.
    const ListIndex followed = slot - record.directModules - 1;
    module.insert(
        QStringLiteral("via"),
        followed >= 0 && static_cast<std::size_t>(followed) < record.via.size()
            ? Text(record.via[static_cast<std::size_t>(followed)])
            : QJsonValue::Null);
    // The comma goes before each module but the first, so the array has none at its end, which
    // JSON does not allow.
    if (slot > 1) modules += ',';
    modules += QJsonDocument(module).toJson(QJsonDocument::Compact);
  }
  return modules + ']';
}

QByteArray Line(const QJsonObject& object) {
  // Compact form adds no line breaks, and a newline inside a string is written as an escape, so
  // the one added here is the only one in the line and a reader can split records at it.
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

// QJsonObject keeps its members sorted by key, so the order of the inserts does not show in the
// output. What matters is that each key is inserted once, as a second insert would replace the
// first value.
QByteArray JsonLine(const records::FileRecord& record) {
  const auto& status = record.status;
  QJsonObject object;
  object.insert(QStringLiteral("format"), kJsonFormat);
  object.insert(QStringLiteral("kind"), QStringLiteral("file"));
  object.insert(QStringLiteral("path"), Text(record.path));
  object.insert(QStringLiteral("path_hex"), Hex(record.path));
  object.insert(QStringLiteral("folder"), Text(record.folder));
  object.insert(QStringLiteral("name"), Text(record.name));
  object.insert(QStringLiteral("extension"), Text(record.extension));
  object.insert(QStringLiteral("link_target"), record.linkTarget
                                                   ? Text(*record.linkTarget)
                                                   : QJsonValue::Null);
  object.insert(QStringLiteral("size"), Integer(record.size));
  object.insert(QStringLiteral("created"), Rfc3339(record.created));
  object.insert(QStringLiteral("modified"), Rfc3339(record.lastWrite));
  object.insert(QStringLiteral("accessed"), Rfc3339(record.lastAccess));
  object.insert(QStringLiteral("attributes"),
                Attributes(record.attributes, record.status));
  AddWord(object, status);
  // A source is named only when the record holds a creation time as well as a status.
  object.insert(QStringLiteral("created_source"),
                status && record.created
                    ? CreationSourceName(status->creationSource)
                    : QJsonValue::Null);
  const WindowsTree& tree = record.resolution.tree;
  // Only system_tree depends on the kind. The system folders and the bad prefix below are taken
  // from the same tree whatever its kind, so they can be present beside a null system_tree.
  if (tree.kind == WindowsTreeKind::kNone) {
    object.insert(QStringLiteral("system_tree"), QJsonValue::Null);
  } else {
    QJsonObject systemTree;
    systemTree.insert(QStringLiteral("kind"), TreeKind(tree.kind));
    systemTree.insert(QStringLiteral("root"), Text(tree.root));
    // Told of a 64-bit tree only: whether it runs 32-bit programs.
    systemTree.insert(QStringLiteral("wow64"),
                      tree.wow64 ? QJsonValue(*tree.wow64) : QJsonValue::Null);
    object.insert(QStringLiteral("system_tree"), systemTree);
  }
  QJsonArray folders;
  for (const std::string& folder : tree.systemFolders) {
    folders.append(Text(folder));
  }
  object.insert(QStringLiteral("system_folders"), folders);
  // The folders WINEPATH added after the caller's search folders.
  QJsonArray winePath;
  const Resolution& resolution = record.resolution;
  // The WINEPATH folders are the last winePathFolders entries: with 5 search folders of which 2
  // were added, i runs over 3 and 4. The minimum keeps the unsigned subtraction from wrapping
  // should the count exceed the list, in which case the whole list is written.
  for (std::size_t i = resolution.searchFolders.size() -
                       std::min(resolution.winePathFolders,
                                resolution.searchFolders.size());
       i < resolution.searchFolders.size(); ++i) {
    winePath.append(Text(resolution.searchFolders[i]));
  }
  object.insert(QStringLiteral("wine_path_folders"), winePath);
  object.insert(
      QStringLiteral("bad_wineprefix"),
      tree.badWinePrefix ? Text(*tree.badWinePrefix) : QJsonValue::Null);
  // The folder whose failure stopped the search for modules.
  QJsonValue searchFailure = QJsonValue::Null;
  if (resolution.failure) {
    // Error gives code and message as an object, to which the folder is added. Were the code 0,
    // the null it returns would turn into an empty object here and only the folder would be
    // written.
    QJsonObject failure = Error(resolution.failure->error).toObject();
    failure.insert(QStringLiteral("folder"), Text(resolution.failure->folder));
    searchFailure = failure;
  }
  object.insert(QStringLiteral("search_failure"), searchFailure);
  object.insert(QStringLiteral("pe"), Pe(record.pe));
  // A stand-in the array's text replaces: the key is the object's only
  // "modules", and no string holds an unescaped quote.
  object.insert(QStringLiteral("modules"), QJsonArray());
  QJsonObject version;
  // Every key is written, with an empty string and not null for a text that is not known. The size
  // check inside the loop covers a list of versions shorter than the keys.
  for (std::size_t i = 0; i < std::size(kVersionKeys); ++i) {
    // What the window shows: nothing for a file that could not be read.
    const bool known =
        record.scanned && !record.scan.error && i < record.scan.versions.size();
    version.insert(
        QLatin1String(kVersionKeys[i]),
        known ? QString::fromUtf8(record.scan.versions[i]) : QString());
  }
  object.insert(QStringLiteral("version"), version);
  object.insert(QStringLiteral("sha256"),
                record.sha256
                    ? QJsonValue(QString::fromStdString(*record.sha256))
                    : QJsonValue::Null);
  object.insert(QStringLiteral("complete"), records::IsComplete(record));
  object.insert(QStringLiteral("error"), Error(records::RecordError(record)));
  QByteArray line = Line(object);
  static constexpr char kStandIn[] = "\"modules\":[]";
  const qsizetype at = line.indexOf(kStandIn);
  // sizeof counts the closing NUL, so 13 - 1 = 12 characters are replaced. The rest of the line,
  // with its newline at the end, stays as it was.
  return line.replace(at, sizeof kStandIn - 1,
                      "\"modules\":" + ModulesText(record));
}

// Unlike a file's line, this one is built wholly as a single object, the list of unreadable paths
// included.
QByteArray JsonLine(const records::FolderRecord& record) {
  QJsonObject object;
  object.insert(QStringLiteral("format"), kJsonFormat);
  object.insert(QStringLiteral("kind"), QStringLiteral("folder"));
  object.insert(QStringLiteral("path"), Text(record.folder));
  object.insert(QStringLiteral("path_hex"), Hex(record.folder));
  object.insert(QStringLiteral("own_size"), Integer(record.ownSize));
  object.insert(QStringLiteral("tree_size"), Integer(record.treeSize));
  // Either walk passing over an entry is enough to make the record partial.
  object.insert(QStringLiteral("partial"),
                record.ownSkipped > 0 || record.treeSkipped > 0);
  // The larger count is used and not the sum, since the tree's walk counts the folder's own
  // unreadable entries again: 2 in the folder and 5 in the tree give 5, not 7.
  object.insert(
      QStringLiteral("unreadable"),
      static_cast<qint64>(std::max(record.ownSkipped, record.treeSkipped)));
  // Known beside each total; the tree's walk meets every unreadable entry
  // the own one does.
  auto count = [](const std::optional<std::int64_t>& total,
                  std::int64_t value) {
    // Without its total a count is null, so a 0 left in the counts is not taken for an empty
    // folder.
    return total ? QJsonValue(static_cast<qint64>(value)) : QJsonValue::Null;
  };
  object.insert(QStringLiteral("own_files"),
                count(record.ownSize, record.ownCounts.files));
  object.insert(QStringLiteral("own_folders"),
                count(record.ownSize, record.ownCounts.folders));
  object.insert(QStringLiteral("tree_files"),
                count(record.treeSize, record.treeCounts.files));
  object.insert(QStringLiteral("tree_folders"),
                count(record.treeSize, record.treeCounts.folders));
  // The own list is used only when the own total is known and the tree's is not. With both totals
  // known the tree's list is taken, and with neither known as well.
  const FolderCounts& named =
      record.treeSize || !record.ownSize ? record.treeCounts : record.ownCounts;
  QJsonArray unreadablePaths;
  QJsonArray unreadableHex;
  // The two arrays grow together, so index i means the same path in both; the hex entry is null
  // where the text is exact.
  for (const std::string& path : named.unreadable) {
    unreadablePaths.append(Text(path));
    unreadableHex.append(Hex(path));
  }
  object.insert(QStringLiteral("unreadable_paths"), unreadablePaths);
  object.insert(QStringLiteral("unreadable_paths_hex"), unreadableHex);
  object.insert(QStringLiteral("attributes"),
                Attributes(record.attributes, record.status));
  AddWord(object, record.status);
  object.insert(QStringLiteral("complete"), records::IsComplete(record));
  object.insert(QStringLiteral("error"), Error(records::RecordError(record)));
  return Line(object);
}

}  // namespace calvaro::report

// SPDX-License-Identifier: MIT

#include "window/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "routines/Calvaro.h"
#include "window/FCalvaro.h"

namespace calvaro::window {
namespace {

// Turns argv into a CommandLine value, which RunCommand later carries out on the window.
// QCommandLineParser decides whether the options are valid; argv is then read again, for the
// path's exact bytes or for the wording of an error. The result is a text to print, a usage error,
// or a path with the command that suits it. HasGraphicalSession and NoSessionMessage serve the
// separate question of whether a window can be opened.
const char kHelp[] =
    "Uso: calvaro [OPZIONE] [FILE | CARTELLA]\n"
    "Mostra cartella, nome, estensione, dimensione, date e attributi di un\n"
    "file, i moduli (.DLL, .OCX) nominati nei suoi byte e le informazioni\n"
    "sulla versione; oppure le dimensioni e gli attributi di una cartella.\n"
    "\n"
    "Con un FILE esegue subito ApriFile su di esso, con una CARTELLA esegue\n"
    "ApriFilePerCartella su di essa; senza argomenti apre la finestra.\n"
    "Serve una sessione grafica.\n"
    "\n"
    "Opzioni:\n"
    "  -h, --help     mostra questo aiuto ed esce\n"
    "  -v, --version  mostra la versione ed esce\n";

const char kHint[] = "Usare «calvaro --help» per le istruzioni.\n";

CommandLine UsageError(const std::string& problem) {
  CommandLine line;
  line.outcome = CommandLine::Outcome::kUsageError;
  line.text = "calvaro: " + problem + "\n" + kHint;
  return line;
}

// The arguments QCommandLineParser takes as positional, as argv's bytes: all
// after "--", and before it those that are not options ("-" alone is not).
std::vector<std::string> PositionalBytes(int argc, const char* const* argv) {
  std::vector<std::string> paths;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    // Only the first "--" is a separator. After it, "-x" and even another "--" are taken as paths.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      paths.emplace_back(arg);
    }
  }
  return paths;
}

// What the parser refused, as the user wrote it.
std::string BadOption(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--") break;
    if (arg.starts_with("--")) {
      // Cuts the value off, so "--foo=1" is reported as the unknown option "--foo". "--help=1"
      // passes the name check, but its name is shorter than the argument, so it is reported as
      // taking no value.
      const std::string_view name = arg.substr(0, arg.find('='));
      if (name != "--help" && name != "--version") {
        return "opzione sconosciuta: " + std::string(name);
      }
      if (name.size() != arg.size()) {
        return "l'opzione " + std::string(name) + " non accetta valori";
      }
    } else if (arg.size() > 1 && arg[0] == '-' &&
               arg.find_first_not_of("hv", 1) != std::string_view::npos) {
      // Short options may be joined: "-hv" is accepted, while "-hx" is reported whole.
      return "opzione sconosciuta: " + std::string(arg);
    }
  }
  // Reached when the parser refused something this scan does not recognise.
  return "opzione non valida";
}

// "." components and repeated separators change nothing the kernel sees;
// ".." stays, since a symbolic link before it decides where it leads.
std::string Tidy(std::string_view path) {
  std::string out;
  bool endsInFolder = false;
  std::size_t start = 0;
  // The bound is inclusive so that a final separator yields one last empty part, which keeps the
  // slash at the end. "/a/./b//" becomes "/a/b/", "/a/b" stays as it is, and "/" gives no parts
  // and becomes "/" again.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    endsInFolder = part.empty() || part == ".";
    if (!endsInFolder) {
      out += '/';
      out += part;
    }
    start = end + 1;
  }
  if (out.empty() || endsInFolder) out += '/';
  return out;
}

// As the open-file dialog gives it: absolute, from the working folder.
std::string Absolute(const std::string& path) {
  // front() needs a non-empty path; ParseCommandLine refuses an empty one before calling this.
  if (path.front() == '/') return Tidy(path);
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  // A working folder that is gone leaves the name as given.
  if (error) return path;
  return Tidy(here.native() + "/" + path);
}

bool IsFolder(const std::string& path) {
  try {
    return HasAttribute(path, kFolderAttribute, false);
  } catch (const std::system_error&) {
    // Missing or unreachable: the file command shows what it can.
    return false;
  }
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  QStringList arguments;
  // The program's name is included, since parse() expects it as the first element and skips it.
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  QCommandLineParser parser;
  const QCommandLineOption help(
      QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(
      QStringList{QStringLiteral("v"), QStringLiteral("version")});
  parser.addOption(help);
  parser.addOption(version);
  // Checked before help and version, so an invalid option is an error even beside "--help". When
  // both valid options are given, help wins.
  if (!parser.parse(arguments)) return UsageError(BadOption(argc, argv));

  CommandLine line;
  if (parser.isSet(help)) {
    line.outcome = CommandLine::Outcome::kPrint;
    line.text = kHelp;
    return line;
  }
  if (parser.isSet(version)) {
    line.outcome = CommandLine::Outcome::kPrint;
    line.text = std::string("calvaro ") + CALVARO_VERSION + "\n";
    return line;
  }

  // Paths from argv itself: a QString would lose bytes that are not valid
  // in the locale's encoding.
  const std::vector<std::string> paths = PositionalBytes(argc, argv);
  if (paths.size() > 1) {
    return UsageError(
        "un solo FILE o CARTELLA alla volta (ne sono stati dati " +
        std::to_string(paths.size()) + ")");
  }
  // Without a path the line goes back as it was initialised.
  if (paths.empty()) return line;
  if (paths.front().empty()) return UsageError("percorso vuoto");

  line.path = Absolute(paths.front());
  if (IsFolder(line.path)) {
    line.command = CommandLine::Command::kFolder;
    // Tidy keeps a slash the user typed, so one is added only where it is absent: "/a/docs" and
    // "/a/docs/" both end as "/a/docs/".
    if (line.path.back() != '/') line.path += '/';
  } else {
    // Whatever is not known to be a folder goes here, including a path that does not exist.
    line.command = CommandLine::Command::kFile;
  }
  return line;
}

bool HasGraphicalSession(
    const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = getenv(name);
    // A variable that is set but empty counts as unset. Any one of the three is enough, so
    // QT_QPA_PLATFORM alone passes without a display variable.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

std::string NoSessionMessage() {
  return "calvaro: serve una sessione grafica (né DISPLAY né WAYLAND_DISPLAY "
         "sono impostate)\n";
}

void RunCommand(const CommandLine& line, FCalvaro& window) {
  switch (line.command) {
    case CommandLine::Command::kFile:
      window.InspectFile(line.path);
      break;
    case CommandLine::Command::kFolder:
      window.InspectFolder(line.path);
      break;
    case CommandLine::Command::kNone:
      break;
  }
}

}  // namespace calvaro::window

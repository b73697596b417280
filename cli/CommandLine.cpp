// SPDX-License-Identifier: MIT

#include "cli/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "routines/Calvaro.h"

namespace calvaro::cli {
namespace {

// Turns argv into a CommandLine that says whether to print a text, run one headless mode or open
// the window, and builds the messages for a graphical session that is missing or does not open.
// QCommandLineParser judges which options are set and well formed; paths and option values are
// then read again from argv, so that their bytes stay as given. Both readings have to agree on
// which options take a value, or a value would be counted as a path. A refusal comes back as a
// CommandLine made by UsageError: nothing here prints or exits.
const char kHelp[] = QT_TRANSLATE_NOOP(
    "Calvaro",
    "Uso: calvaro [OPZIONE] [FILE | CARTELLA]\n"
    "  o: calvaro --json PERCORSO...\n"
    "  o: calvaro --json --files0-from=F\n"
    "  o: calvaro --report PERCORSO...\n"
    "  o: calvaro --to-ship PERCORSO...\n"
    "  o: calvaro --to-ship --files0-from=F\n"
    "Mostra cartella, nome, estensione, dimensione, date e attributi di un\n"
    "file, i moduli (.DLL, .OCX) nominati nei suoi byte e le informazioni\n"
    "sulla versione; oppure le dimensioni e gli attributi di una cartella.\n"
    "\n"
    "Con un FILE esegue subito ApriFile su di esso, con una CARTELLA esegue\n"
    "ApriFilePerCartella su di essa; senza argomenti apre la finestra.\n"
    "Serve una sessione grafica, tranne che con --json, --report e --to-ship.\n"
    "\n"
    "Opzioni:\n"
    "  --json              senza finestra: un oggetto JSON per riga per ogni\n"
    "                      PERCORSO, nell'ordine dato\n"
    "  --files0-from=F     con --json, --report o --to-ship: i percorsi dal\n"
    "                      file F (\"-\" = standard input), separati da NUL;\n"
    "                      un nome vuoto ha anch'esso il suo risultato\n"
    "  --report            senza finestra: il testo di \"Copia tutto\" per\n"
    "                      ogni PERCORSO, con una riga vuota fra l'uno e\n"
    "                      l'altro\n"
    "  --to-ship           senza finestra: solo i percorsi dei moduli trovati\n"
    "                      fuori dalle cartelle di sistema, uno per riga; i\n"
    "                      nomi mancanti sullo standard error\n"
    "  --search-dir=DIR    una cartella dove cercare i moduli dopo quelle di\n"
    "                      sistema (anche più volte, nell'ordine); vale anche\n"
    "                      per la finestra\n"
    "  --toolchain[=TRIPLET]\n"
    "                      cerca i moduli anche nelle cartelle delle librerie\n"
    "                      di mingw-w64 (x86_64-w64-mingw32 o "
    "i686-w64-mingw32\n"
    "                      secondo il programma); vale anche per la finestra\n"
    "  --transitive        esamina anche ogni modulo trovato fuori dalle\n"
    "                      cartelle di sistema, una volta sola, e ne elenca i\n"
    "                      moduli\n"
    "  -0, --null          con --to-ship: termina ogni percorso con NUL\n"
    "  --hash              con --json: aggiunge lo SHA-256 di ogni file\n"
    "  -h, --help          mostra questo aiuto ed esce\n"
    "  -v, --version       mostra la versione ed esce\n"
    "\n"
    "Stato di uscita di --json, --report e --to-ship: 0 se ogni percorso è\n"
    "stato ispezionato per intero, 1 se uno non lo è stato o se la scrittura\n"
    "o la lettura dell'elenco F sono fallite, 2 per una riga di comando\n"
    "sbagliata o un elenco F che non si apre. Con --to-ship è 1 anche quando\n"
    "manca un modulo che le tabelle del programma richiedono; un nome che\n"
    "manca ed è solo nel testo è segnalato e non cambia lo stato.\n");

// Options that take a value, and those that take none.
constexpr std::string_view kValueOptions[] = {"--files0-from", "--search-dir"};
// Both lists repeat by hand what ParseCommandLine registers with the parser, so a new option has
// to be added in both places. PositionalBytes would otherwise count the separate value of a valued
// option as a path, and BadOption would call the option unknown. The short forms are not listed:
// BadOption holds them as "hv0".
constexpr std::string_view kFlagOptions[] = {
    "--help",    "--version",    "--json", "--report",
    "--to-ship", "--transitive", "--null", "--hash"};

// The macro only marks the text for the translators' tools; UsageError looks the translation up
// when it needs it, with the same "Calvaro" context.
const char kHint[] =
    QT_TRANSLATE_NOOP("Calvaro", "Usare «calvaro --help» per le istruzioni.\n");

// Takes a problem already translated and without a line end, and adds the program's name and the
// hint. For "percorso vuoto" the text is "calvaro: percorso vuoto", then the hint on a line of its
// own. The result is a fresh CommandLine, so nothing parsed before the error is carried along.
CommandLine UsageError(const std::string& problem) {
  CommandLine line;
  line.outcome = CommandLine::Outcome::kUsageError;
  line.text = "calvaro: " + problem + "\n" +
              QCoreApplication::translate("Calvaro", kHint).toStdString();
  return line;
}

// The arguments QCommandLineParser takes as positional, as argv's bytes: all
// after "--", and before it those that are not options ("-" alone is not).
// A valued option given without "=" takes the next argument as its value.
std::vector<std::string> PositionalBytes(int argc, const char* const* argv) {
  std::vector<std::string> paths;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    // Only the first "--" is dropped; a second one is a path like any other.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      paths.emplace_back(arg);
    } else if (std::find(std::begin(kValueOptions), std::end(kValueOptions),
                         arg) != std::end(kValueOptions)) {
      // Skips the value: "--search-dir lib a.exe" yields a.exe alone. "--search-dir=lib" matches
      // no entry of the list, so nothing after it is skipped.
      ++i;
    }
  }
  return paths;
}

// Every value of a valued option, in order, as argv's bytes.
std::vector<std::string> OptionValues(int argc, const char* const* argv,
                                      std::string_view option) {
  std::vector<std::string> values;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--") break;
    // The next argument is the value whatever it looks like, and stepping over it keeps it from
    // being read as an option. An option left without a value at the end adds nothing here; the
    // parser has refused such a line before this is called.
    if (arg == option && i + 1 < argc) {
      values.emplace_back(argv[++i]);
    } else if (arg.starts_with(option) && arg.size() > option.size() &&
               arg[option.size()] == '=') {
      // The value may be empty: "--search-dir=" gives "", which ParseCommandLine refuses itself.
      values.emplace_back(arg.substr(option.size() + 1));
    }
  }
  return values;
}

// What the parser refused, as the user wrote it.
std::string BadOption(int argc, const char* const* argv) {
  // Runs only after the parser has failed, and goes over argv again to find the first argument
  // that explains it. Each test returns at once, so one problem is reported even when there are
  // several.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--") break;
    if (arg.starts_with("--")) {
      // Without "=", find gives npos and the name is the whole argument; the size comparisons
      // below rely on that to tell whether a value was attached. "--json=1" has the name "--json",
      // 6 characters against 8, so it is a flag given a value.
      const std::string_view name = arg.substr(0, arg.find('='));
      const bool flag =
          std::find(std::begin(kFlagOptions), std::end(kFlagOptions), name) !=
          std::end(kFlagOptions);
      const bool valued =
          std::find(std::begin(kValueOptions), std::end(kValueOptions), name) !=
          std::end(kValueOptions);
      if (!flag && !valued) {
        return QCoreApplication::translate("Calvaro", "opzione sconosciuta: ")
                   .toStdString() +
               std::string(name);
      }
      if (flag && name.size() != arg.size()) {
        return QCoreApplication::translate("Calvaro", "l'opzione ")
                   .toStdString() +
               std::string(name) +
               QCoreApplication::translate("Calvaro", " non accetta valori")
                   .toStdString();
      }
      if (valued && name.size() == arg.size() && i + 1 >= argc) {
        return QCoreApplication::translate("Calvaro", "l'opzione ")
                   .toStdString() +
               std::string(name) +
               QCoreApplication::translate("Calvaro", " richiede un valore")
                   .toStdString();
      }
    } else if (arg.size() > 1 && arg[0] == '-' &&
               arg.find_first_not_of("hv0", 1) != std::string_view::npos) {
      // Short flags may be joined, so every letter after the dash is checked: "-hv" passes, while
      // "-hx" stops at the x and is reported whole.
      return QCoreApplication::translate("Calvaro", "opzione sconosciuta: ")
                 .toStdString() +
             std::string(arg);
    }
  }
  return QCoreApplication::translate("Calvaro", "opzione non valida")
      .toStdString();
}

// "." components and repeated separators change nothing the kernel sees;
// ".." stays, since a symbolic link before it decides where it leads.
std::string Tidy(std::string_view path) {
  std::string out;
  bool endsInFolder = false;
  std::size_t start = 0;
  // The bound is inclusive so that a path ending in "/" yields one last empty part, which sets
  // endsInFolder. "/a/./b//" splits into "", "a", ".", "b", "" and "", and comes out as "/a/b/".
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
  // The root leaves out empty and still needs its separator. A final "." counts as a folder too,
  // so "/a/." becomes "/a/"; a final ".." gets no separator here, and InspectedPath adds it once
  // IsFolder has confirmed the folder.
  if (out.empty() || endsInFolder) out += '/';
  return out;
}

// As the open-file dialog gives it: absolute, from the working folder.
std::string Absolute(const std::string& path) {
  // The path must not be empty, since front() needs a character; ParseCommandLine refuses an empty
  // one before it gets here.
  if (path.front() == '/') return Tidy(path);
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  // A working folder that is gone leaves the name as given.
  if (error) return path;
  // When the working folder is "/" this joins to "//name", which Tidy reduces to "/name".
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

// Always sets folder, and the returned path ends in "/" exactly when folder is true. From /home/u,
// an existing folder "docs" gives "/home/u/docs/"; "gone/" counts as a folder without the disk
// being asked.
std::string InspectedPath(const std::string& path, bool& folder) {
  std::string inspected = Absolute(path);
  // Written with its separator, a path names a folder, as in the window,
  // even where it cannot be reached.
  folder = inspected.back() == '/' || IsFolder(inspected);
  if (folder && inspected.back() != '/') inspected += '/';
  return inspected;
}

// Checks run in a fixed order and the first that fails decides the message: syntax, then help and
// version, then the rules shared by all modes. A headless mode is completed and returned inside
// its own block; what follows that block concerns the window only.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
  // --toolchain takes its value only after "=", which the parser cannot
  // tell: it is read here and kept from the parser.
  std::optional<std::string> toolchain;
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--") {
      // Copies "--" and all that follows untouched, so a file named "--toolchain" can still be
      // given after it.
      for (; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
      break;
    }
    // Argument 0 is the program's name, which the parser expects to find first, so it is never
    // examined. No option leaves toolchain unset, the bare form stores an empty string, and a
    // triplet is taken from character 12, just past "--toolchain=". If the option is repeated, the
    // last one counts.
    if (i > 0 && (arg == "--toolchain" || arg.starts_with("--toolchain="))) {
      toolchain =
          arg == "--toolchain" ? std::string() : std::string(arg.substr(12));
      // "--toolchain=" names no triplet.
      if (arg == "--toolchain=") toolchain = "=";
      continue;
    }
    arguments << QString::fromLocal8Bit(argv[i]);
  }

  QCommandLineParser parser;
  const QCommandLineOption help(
      QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(
      QStringList{QStringLiteral("v"), QStringLiteral("version")});
  const QCommandLineOption json(QStringLiteral("json"));
  const QCommandLineOption report(QStringLiteral("report"));
  const QCommandLineOption files0From(QStringLiteral("files0-from"), QString(),
                                      QStringLiteral("F"));
  const QCommandLineOption toShip(QStringLiteral("to-ship"));
  const QCommandLineOption searchDir(QStringLiteral("search-dir"), QString(),
                                     QStringLiteral("DIR"));
  const QCommandLineOption transitive(QStringLiteral("transitive"));
  const QCommandLineOption hash(QStringLiteral("hash"));
  const QCommandLineOption null(
      QStringList{QStringLiteral("0"), QStringLiteral("null")});
  parser.addOptions({help, version, json, report, files0From, toShip, searchDir,
                     transitive, null, hash});
  // parse() reports failure through its result, where process() would print a message and end the
  // program.
  if (!parser.parse(arguments)) return UsageError(BadOption(argc, argv));

  CommandLine line;
  // Tested before the modes are compared, so "--help --json --report" prints the help instead of
  // an error.
  if (parser.isSet(help)) {
    line.outcome = CommandLine::Outcome::kPrint;
    line.text = QCoreApplication::translate("Calvaro", kHelp).toStdString();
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
  const int modes = int{parser.isSet(json)} + int{parser.isSet(report)} +
                    int{parser.isSet(toShip)};
  if (modes > 1) {
    return UsageError(
        QCoreApplication::translate(
            "Calvaro", "--json, --report e --to-ship non si usano insieme")
            .toStdString());
  }
  // Search folders serve the headless modes and the window's file command.
  line.searchDirs = OptionValues(argc, argv, "--search-dir");
  for (const std::string& folder : line.searchDirs) {
    if (folder.empty())
      return UsageError(QCoreApplication::translate(
                            "Calvaro", "--search-dir vuole una cartella")
                            .toStdString());
  }
  // An empty value is the bare option, which names no triplet to check. "--toolchain=" was stored
  // as "=" so that it does not pass for the bare form here.
  if (toolchain && !toolchain->empty() && !IsToolchainTriplet(*toolchain)) {
    return UsageError(
        QCoreApplication::translate("Calvaro",
                                    "--toolchain vuole un triplet, per esempio "
                                    "x86_64-w64-mingw32")
            .toStdString());
  }
  line.toolchain = toolchain;
  if (modes == 1) {
    line.outcome = parser.isSet(json)     ? CommandLine::Outcome::kJson
                   : parser.isSet(report) ? CommandLine::Outcome::kReport
                                          : CommandLine::Outcome::kToShip;
    if (parser.isSet(null) && !parser.isSet(toShip)) {
      return UsageError(
          QCoreApplication::translate("Calvaro", "-0 vale solo con --to-ship")
              .toStdString());
    }
    line.null = parser.isSet(null);
    if (parser.isSet(hash) && !parser.isSet(json)) {
      return UsageError(
          QCoreApplication::translate("Calvaro", "--hash vale solo con --json")
              .toStdString());
    }
    line.hash = parser.isSet(hash);
    line.transitive = parser.isSet(transitive);
    const std::vector<std::string> lists =
        OptionValues(argc, argv, "--files0-from");
    // A repeated --files0-from does not add up: the last one wins, unlike --search-dir, where
    // every value is kept in order.
    if (!lists.empty()) line.files0From = lists.back();
    if (line.files0From && !paths.empty()) {
      return UsageError(
          QCoreApplication::translate(
              "Calvaro", "--files0-from non si usa insieme a un PERCORSO")
              .toStdString());
    }
    if (line.files0From && line.files0From->empty()) {
      return UsageError(QCoreApplication::translate(
                            "Calvaro", "--files0-from vuole un file, o \"-\"")
                            .toStdString());
    }
    if (!line.files0From && paths.empty())
      return UsageError(
          QCoreApplication::translate("Calvaro", "manca un PERCORSO")
              .toStdString());
    // An empty argument is positional for PositionalBytes, so it arrives here as a path.
    for (const std::string& path : paths) {
      if (path.empty())
        return UsageError(
            QCoreApplication::translate("Calvaro", "percorso vuoto")
                .toStdString());
    }
    line.paths = paths;
    return line;
  }
  // These options mean something only without a window. --search-dir and --toolchain are left out
  // because the window uses them too.
  for (const QCommandLineOption* option :
       {&files0From, &transitive, &null, &hash}) {
    if (parser.isSet(*option)) {
      // The long name is registered last, so "-0" is reported as "--null".
      return UsageError(
          "--" + option->names().last().toStdString() +
          QCoreApplication::translate(
              "Calvaro", " vale solo con --json, --report o --to-ship")
              .toStdString());
    }
  }
  if (paths.size() > 1) {
    return UsageError(
        QCoreApplication::translate(
            "Calvaro",
            "un solo FILE o CARTELLA alla volta (ne sono stati dati ")
            .toStdString() +
        std::to_string(paths.size()) + ")");
  }
  // With no path, outcome and command keep the defaults of CommandLine, while the search folders
  // and the toolchain are already filled in.
  if (paths.empty()) return line;
  if (paths.front().empty())
    return UsageError(
        QCoreApplication::translate("Calvaro", "percorso vuoto").toStdString());

  bool folder = false;
  line.path = InspectedPath(paths.front(), folder);
  line.command =
      folder ? CommandLine::Command::kFolder : CommandLine::Command::kFile;
  return line;
}

// The environment is read through the function passed in, so a caller can supply other values than
// the process's own. One variable that is set is enough.
bool HasGraphicalSession(
    const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = getenv(name);
    // A variable set to an empty text counts as not set.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The reason is optional: when why is empty the parentheses are left out as well.
std::string UnreachableSessionMessage(const std::string& why) {
  std::string line =
      "calvaro: " +
      QCoreApplication::translate("Calvaro", "la sessione grafica non si apre")
          .toStdString();
  if (!why.empty()) line += " (" + why + ")";
  return line + "\n";
}

std::string NoSessionMessage() {
  return "calvaro: " +
         QCoreApplication::translate(
             "Calvaro",
             "serve una sessione grafica (né DISPLAY né WAYLAND_DISPLAY "
             "sono impostate)")
             .toStdString() +
         "\n";
}

}  // namespace calvaro::cli

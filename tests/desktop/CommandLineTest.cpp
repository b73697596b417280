// SPDX-License-Identifier: MIT

// The command line: what it parses to, what the program prints and returns,
// and a name that is not valid UTF-8 reaching the file command intact.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <ctime>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "routines/Calvaro.h"
#include "tests/Samples.h"
#include "tests/TestSupport.h"
#include "window/FCalvaro.h"
#include "window/InfoLine.h"
#include "window/StartCommand.h"

namespace calvaro::window {
namespace {

using cli::CommandLine;
using cli::NoSessionMessage;
using cli::ParseCommandLine;
using testing::TempDir;
using Outcome = CommandLine::Outcome;
using Command = CommandLine::Command;

// Builds an argv as a program would receive it, with "calvaro" as entry 0, so the parser's real
// arguments start at 1. The vector holds bare pointers into the byte arrays, which the caller's
// list keeps alive for the length of the call. There is no closing null entry, so the count alone
// marks the end.
CommandLine Parse(const QList<QByteArray>& arguments) {
  std::vector<const char*> argv{"calvaro"};
  for (const QByteArray& argument : arguments) argv.push_back(argument.data());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// An executable's bytes as far as the scanners care: two module names, then
// two version entries.
std::string SmallExecutable() {
  // The header is 2 + 62 = 64 bytes and the names add 23, which makes 87. One zero of padding then
  // brings it to 88, so the first version entry starts on a multiple of four.
  std::string bytes("MZ");
  bytes.append(62, '\0');
  // The explicit length keeps both terminators: 12 + 1 for the first name and 9 + 1 for the
  // second. Built from the literal alone, the view would stop at the first zero and lose
  // aiuto.dll.
  bytes += std::string_view("KERNEL32.DLL\0aiuto.dll\0", 23);
  while (bytes.size() % 4 != 0) bytes += '\0';
  testing::AppendVersionEntry(bytes, u"FileVersion", u"1.2.3.4");
  testing::AppendVersionEntry(bytes, u"ProductName", u"Prova è");
  return bytes;
}

// Decodes a file name's bytes to display text. Bytes that are not valid in the file name encoding
// do not survive this, so the result suits comparison with what the window shows and must not be
// used to open a file.
QString Shown(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// The line's whole text: a long one is shown elided.
QString LineText(FCalvaro& window, int index) {
  // Lines are looked up by object name, so index 3 means the widget called "Label2_3". A widget
  // that is not there gives a text of its own, and the comparison then fails with a readable
  // message instead of a crash.
  auto* line =
      window.findChild<InfoLine*>(QStringLiteral("Label2_%1").arg(index));
  return line != nullptr ? line->FullText() : QStringLiteral("(no line)");
}

// A box that does not exist reads as not ticked, so looking one up under a wrong index gives false
// and not an error.
bool Ticked(FCalvaro& window, int index) {
  auto* box =
      window.findChild<QCheckBox*>(QStringLiteral("attributes_%1").arg(index));
  return box != nullptr && box->isChecked();
}

// Through the view's model, whichever widget shows the list.
QStringList ListTexts(FCalvaro& window) {
  // Rows come back in model order, so comparing the result also checks the order of the list. A
  // missing view or model gives an empty list.
  QStringList texts;
  auto* view = window.findChild<QAbstractItemView*>(QStringLiteral("List1"));
  if (view == nullptr || view->model() == nullptr) return texts;
  const QAbstractItemModel& model = *view->model();
  for (int i = 0; i < model.rowCount(); ++i) {
    texts << model.data(model.index(i, 0)).toString();
  }
  return texts;
}

// Restores the working folder a test changed.
struct WorkingFolder {
  // The folder is saved at construction, so the object has to exist before the test calls
  // setCurrent. Declared after a TempDir, it is destroyed first, and the process has left the
  // temporary folder by the time the TempDir's destructor runs.
  QString saved = QDir::currentPath();
  ~WorkingFolder() { QDir::setCurrent(saved); }
};

// Qt Test runs each private slot as a test. A slot with a partner ending in _data runs once per
// row of that partner's table, and QFETCH finds the columns by name and type, so both must change
// together.
class CommandLineTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The enum values travel through the table as int, and parse() casts the parsed ones the same
  // way before comparing. Each row streams its values in the order in which the columns are added
  // here.
  void parse_data() {
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("command");
    // The path expected, relative to the fixture folder ("" for none).
    QTest::addColumn<QByteArray>("path");
    // What the printed text starts with.
    QTest::addColumn<QByteArray>("text");

    using List = QList<QByteArray>;
    const int start = static_cast<int>(Outcome::kStart);
    const int print = static_cast<int>(Outcome::kPrint);
    const int usage = static_cast<int>(Outcome::kUsageError);
    const int none = static_cast<int>(Command::kNone);
    const int file = static_cast<int>(Command::kFile);
    const int folder = static_cast<int>(Command::kFolder);
    // The first line of the help is enough, since parse() compares the text by prefix.
    const QByteArray help = "Uso: calvaro [OPZIONE] [FILE | CARTELLA]\n";
    const QByteArray version = "calvaro " CALVARO_VERSION "\n";

    // An empty text matches anything as a prefix, so the rows that start the window say nothing
    // about the printed text.
    QTest::newRow("no argument")
        << List{} << start << none << QByteArray() << QByteArray();
    QTest::newRow("a file") << List{"@/prova.dll"} << start << file
                            << QByteArray("prova.dll") << QByteArray();
    QTest::newRow("a folder") << List{"@/cartella"} << start << folder
                              << QByteArray("cartella/") << QByteArray();
    // With or without the separator in the argument, a folder's path comes out with exactly one at
    // the end.
    QTest::newRow("a folder with its separator")
        << List{"@/cartella/"} << start << folder << QByteArray("cartella/")
        << QByteArray();
    // The path keeps the link's own name: the link is followed to learn that it leads to a folder,
    // but not replaced by its target.
    QTest::newRow("a link to a folder")
        << List{"@/collegamento"} << start << folder
        << QByteArray("collegamento/") << QByteArray();
    // A path that does not exist is no usage error. It goes on as a file, and the window then
    // shows its details as unknown.
    QTest::newRow("a missing path") << List{"@/manca.dll"} << start << file
                                    << QByteArray("manca.dll") << QByteArray();
    // Dropping "." and doubled slashes cannot change which file is meant, but removing
    // "cartella/.." could if cartella were a link. So "./cartella/./..//prova.dll" keeps its "..".
    QTest::newRow("relative, from the working folder")
        << List{"./cartella/./..//prova.dll"} << start << file
        << QByteArray("cartella/../prova.dll") << QByteArray();
    QTest::newRow("the working folder itself")
        << List{"."} << start << folder << QByteArray("") << QByteArray();
    QTest::newRow("a name like an option, after --")
        << List{"--", "-v"} << start << file << QByteArray("-v")
        << QByteArray();
    QTest::newRow("a lone dash is a name")
        << List{"-"} << start << file << QByteArray("-") << QByteArray();
    QTest::newRow("two paths")
        << List{"@/prova.dll", "@/cartella"} << usage << none << QByteArray()
        << QByteArray(
               "calvaro: un solo FILE o CARTELLA alla volta (ne sono stati "
               "dati 2)\n");
    // An empty argument differs from no argument at all: the first is refused, the second opens
    // the window with no command.
    QTest::newRow("an empty path") << List{""} << usage << none << QByteArray()
                                   << QByteArray("calvaro: percorso vuoto\n");
    QTest::newRow("an unknown option")
        << List{"--colore"} << usage << none << QByteArray()
        << QByteArray("calvaro: opzione sconosciuta: --colore\n");
    // One unknown letter refuses the whole group, even though -h alone would print the help, and
    // the message quotes the argument as it was typed.
    QTest::newRow("an unknown short option")
        << List{"-hx"} << usage << none << QByteArray()
        << QByteArray("calvaro: opzione sconosciuta: -hx\n");
    QTest::newRow("a toolkit option")
        << List{"-platform", "offscreen"} << usage << none << QByteArray()
        << QByteArray("calvaro: opzione sconosciuta: -platform\n");
    QTest::newRow("an option with a value")
        << List{"--help=si"} << usage << none << QByteArray()
        << QByteArray("calvaro: l'opzione --help non accetta valori\n");
    QTest::newRow("options stop at --") << List{"--", "--help"} << start << file
                                        << QByteArray("--help") << QByteArray();
    // Help wins over version whatever their order: here -v comes first and the help is still
    // printed.
    QTest::newRow("short options together")
        << List{"-vh"} << print << none << QByteArray() << help;
    QTest::newRow("--help")
        << List{"--help"} << print << none << QByteArray() << help;
    QTest::newRow("-h") << List{"-h"} << print << none << QByteArray() << help;
    QTest::newRow("--help beats a path and --version")
        << List{"@/prova.dll", "--version", "--help"} << print << none
        << QByteArray() << help;
    QTest::newRow("--version")
        << List{"--version"} << print << none << QByteArray() << version;
    QTest::newRow("-v") << List{"-v"} << print << none << QByteArray()
                        << version;
  }
  // Each row gets a fresh fixture: a file, a folder and a link to that folder. Every expected path
  // is absolute, which is how the rows with relative arguments show that the parser resolves them
  // against the working folder.
  void parse() {
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(int, outcome);
    QFETCH(int, command);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, text);

    TempDir dir;
    dir.Write("prova.dll", "MZ");
    dir.MakeDir("cartella");
    QCOMPARE(symlink("cartella", (dir.path() + "collegamento").c_str()), 0);
    WorkingFolder restore;
    QVERIFY(QDir::setCurrent(QString::fromStdString(dir.path())));
    // "@/" stands for the fixture folder.
    for (QByteArray& argument : arguments) {
      // For example "@/prova.dll" loses its first two characters and gains the folder's path,
      // which already ends in a separator. QFETCH gave a local copy, so the table itself is
      // untouched.
      if (argument.startsWith("@/")) {
        argument = QByteArray::fromStdString(dir.path()) + argument.mid(2);
      }
    }

    const CommandLine line = Parse(arguments);
    QCOMPARE(static_cast<int>(line.outcome), outcome);
    QCOMPARE(static_cast<int>(line.command), command);
    // The command decides and not the path column, because an empty column has two meanings: no
    // path for kNone, and the fixture folder itself in the row for ".".
    const std::string expected = command == static_cast<int>(Command::kNone)
                                     ? std::string()
                                     : dir.path() + path.toStdString();
    QCOMPARE(line.path, expected);
    QVERIFY2(QByteArray::fromStdString(line.text).startsWith(text),
             line.text.c_str());
    if (outcome != static_cast<int>(Outcome::kStart)) {
      QVERIFY(line.text.ends_with('\n'));
    }
  }

  // The dialog cannot give such a name; argv can, and every line must still
  // describe the file itself.
  void nameThatIsNotUtf8() {
    TempDir dir;
    // The byte e8 would need continuation bytes after it, and ff and fe never occur in UTF-8, so
    // both the folder's name and the file's are invalid.
    const std::string folder = dir.MakeDir("cart\xe8lla");
    const std::string name = "prova\xff\xfe.dll";
    const std::string bytes = SmallExecutable();
    const std::string path = dir.Write("cart\xe8lla/" + name, bytes);
    // Placed beside the executable so that the second module name can be found. KERNEL32.DLL has
    // no file here, and the list below therefore shows it as a bare name and this one with its
    // path.
    const std::string helper = dir.Write("cart\xe8lla/aiuto.dll", "MZ");
    // 06/01/2002 18:34:47 and 07/01/2002 in Rome.
    const timespec times[2] = {{1010394900, 0}, {1010338487, 0}};
    // The first entry is the access time, the second the modification time: 1010338487 is 17:34:47
    // UTC, one hour later in Rome. This has to follow the write, which would set the modification
    // time to now.
    QCOMPARE(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    QCOMPARE(chmod(path.c_str(), 0444), 0);
    // Checks the test's own premise: passing the path through a QString and back must damage the
    // name. If the bytes survived, a window that opened the file by its displayed name would pass
    // as well.
    QVERIFY(!QString::fromLocal8Bit(path.c_str())
                 .toLocal8Bit()
                 .contains(QByteArray::fromStdString(name)));

    const QByteArray argument = QByteArray::fromStdString(path);
    const CommandLine line = Parse({argument});
    QCOMPARE(static_cast<int>(line.command), static_cast<int>(Command::kFile));
    QCOMPARE(line.path, path);

    FCalvaro window;
    RunCommand(line, window);
    QCOMPARE(LineText(window, 0), "Percorso del file:    " + Shown(folder));
    QCOMPARE(LineText(window, 1), "Nome del file:        " + Shown(name));
    QCOMPARE(LineText(window, 2),
             QStringLiteral("Estensione del file:    dll"));
    QCOMPARE(
        LineText(window, 3),
        QStringLiteral("Dimensione del file:    %1 Bytes")
            .arg(QLocale().toString(static_cast<qlonglong>(bytes.size()))));
    // utimensat cannot set a creation time, so there is no fixed text to expect. The value is
    // taken from GetFileDates, called with the raw bytes of the path.
    QCOMPARE(LineText(window, 4),
             "Data di creazione:           " +
                 QString::fromStdString(GetFileDates(path).Created));
    QCOMPARE(LineText(window, 5),
             QStringLiteral("Data di ultima modifica:   06/01/2002 18:34:47"));
    QCOMPARE(LineText(window, 6),
             QStringLiteral("Data di ultimo accesso:  07/01/2002"));
    // Read-only and archive, nothing else.
    for (int i = 0; i < FCalvaro::kAttributeBoxes; ++i) {
      QVERIFY2(Ticked(window, i) == (i == 0 || i == 4),
               qPrintable(QString::number(i)));
    }
    QCOMPARE(ListTexts(window), (QStringList{"KERNEL32.DLL", Shown(helper)}));
    QCOMPARE(LineText(window, 7), QStringLiteral("Nome Prodotto:   Prova è"));
    QCOMPARE(LineText(window, 13),
             QStringLiteral("Versione del File:   1.2.3.4"));
  }

  // What the window shows for paths the command line cannot vouch for.
  void commandOnOddPaths_data() {
    // Each row checks a single line of the window, chosen by its index: 0 is the path, 3 the size
    // and 5 the modification date.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing file")
        << QByteArray("manca.dll") << 3
        << QStringLiteral("Dimensione del file:    (sconosciuto)");
    QTest::newRow("missing file's dates")
        << QByteArray("manca.dll") << 5
        << QStringLiteral("Data di ultima modifica:   (sconosciuto)");
    // Reading the size takes no permission on the file itself, only on the folders leading to it,
    // so mode 0000 still leaves the 2 bytes of "MZ" to be shown.
    QTest::newRow("unreadable file keeps its size")
        << QByteArray("chiuso.dll") << 3
        << QStringLiteral("Dimensione del file:    2 Bytes");
    QTest::newRow("folder")
        << QByteArray("cartella") << 0
        << QStringLiteral("Percorso della cartella: @/cartella/");
  }
  void commandOnOddPaths() {
    QFETCH(QByteArray, name);
    QFETCH(int, line);
    QFETCH(QString, text);
    TempDir dir;
    const std::string locked = dir.Write("chiuso.dll", "MZ");
    QCOMPARE(chmod(locked.c_str(), 0000), 0);
    dir.MakeDir("cartella");

    FCalvaro window;
    RunCommand(Parse({QByteArray::fromStdString(dir.path()) + name}), window);
    QCOMPARE(
        LineText(window, line),
        text.replace(QStringLiteral("@/"), QString::fromStdString(dir.path())));
  }

  // The program itself: printing needs no display, and without one it says
  // so in one line instead of aborting.
  void program_data() {
    // The exit codes expected are 0 for printed text, 1 when there is no display to open the
    // window on, and 2 for a usage error.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("error");
    const QByteArray noSession = QByteArray::fromStdString(NoSessionMessage());
    QTest::newRow("--help without a display")
        << QStringList{"--help"} << false << 0
        << QByteArray("Uso: calvaro [OPZIONE] [FILE | CARTELLA]\n")
        << QByteArray();
    QTest::newRow("--version without a display")
        << QStringList{"--version"} << false << 0
        << QByteArray("calvaro " CALVARO_VERSION "\n") << QByteArray();
    // The usage errors run with a display available, so a missing session cannot be what ends the
    // program.
    QTest::newRow("two paths")
        << QStringList{"a.dll", "b.dll"} << true << 2 << QByteArray()
        << QByteArray("calvaro: un solo FILE");
    QTest::newRow("unknown option")
        << QStringList{"-x"} << true << 2 << QByteArray()
        << QByteArray("calvaro: opzione sconosciuta: -x\n");
    QTest::newRow("no display")
        << QStringList{} << false << 1 << QByteArray() << noSession;
    QTest::newRow("no display, with a file")
        << QStringList{"a.dll"} << false << 1 << QByteArray() << noSession;
  }
  // --search-dir serves the window's file command too: a module found
  // there shows so, and the status line's tooltip names the folder.
  void searchFoldersReachTheWindow() {
    // The module lies in lib/ and not beside the executable in app/, so the search folder is what
    // leads to it.
    TempDir dir;
    const std::string app = dir.Write("app/gioco.exe", " libfoo.dll ");
    const std::string lib = dir.Write("lib/libfoo.dll", "MZ");
    const CommandLine line =
        Parse({QByteArray::fromStdString("--search-dir=" + dir.path() + "lib"),
               QByteArray::fromStdString(app)});
    QCOMPARE(static_cast<int>(line.outcome), static_cast<int>(Outcome::kStart));
    QCOMPARE(line.searchDirs, std::vector<std::string>{dir.path() + "lib"});
    FCalvaro window;
    RunCommand(line, window);
    QCOMPARE(ListTexts(window), QStringList{Shown(lib)});
    auto* status = window.findChild<QLabel*>(QStringLiteral("Status"));
    QVERIFY2(status->toolTip().endsWith(u'\n' + Shown(dir.path() + "lib")),
             qPrintable(status->toolTip()));
    // The report gives the folder beside the module's path, so a reader can tell this find from
    // one made next to the executable.
    QVERIFY(window.Report().contains(
        Shown(lib) +
        " (in una cartella di ricerca: " + Shown(dir.path() + "lib") + ")\n"));
  }

  // --toolchain too: its value only after "=", a triplet and nothing else.
  void toolchainReachesTheWindow() {
    // Without "=", the option is present but empty, and a.exe stays the path instead of being
    // taken as the value. That differs from the option not being given at all, which leaves the
    // optional without a value.
    QCOMPARE(Parse({"--toolchain", "a.exe"}).toolchain,
             std::optional<std::string>(""));
    QCOMPARE(Parse({"--toolchain=i686-w64-mingw32", "a.exe"}).toolchain,
             std::optional<std::string>("i686-w64-mingw32"));
    QCOMPARE(Parse({"a.exe"}).toolchain, std::optional<std::string>());
    for (const char* bad : {"--toolchain=", "--toolchain=../bin/x",
                            "--toolchain=-x", "--toolchain=a b"}) {
      QCOMPARE(static_cast<int>(Parse({bad, "a.exe"}).outcome),
               static_cast<int>(Outcome::kUsageError));
    }
    const char* lib = "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll";
    // The parsing checks above need no tools and run everywhere. From here on the test needs the
    // real cross compiler and its library, and is skipped without them.
    if (!testing::FindOnPath("x86_64-w64-mingw32-gcc") ||
        access(lib, R_OK) != 0) {
      QSKIP("needs mingw-w64 (apt-get install mingw-w64)");
    }
    TempDir dir;
    const std::string app = dir.Write("app/gioco.exe", " libwinpthread-1.dll ");
    const CommandLine line = Parse(
        {"--toolchain=x86_64-w64-mingw32", QByteArray::fromStdString(app)});
    FCalvaro window;
    RunCommand(line, window);
    QCOMPARE(ListTexts(window), QStringList{QString::fromUtf8(lib)});
  }

  void program() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, error);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test's own session may set these, and any one left in place could give the child a
    // display and spoil the rows that expect none.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      environment.remove(QString::fromLatin1(name));
    }
    // None of the rows starts the window; one that did would show nothing.
    if (display) {
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                         QStringLiteral("offscreen"));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CALVARO_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    const QByteArray printed = program.readAllStandardOutput();
    const QByteArray complained = program.readAllStandardError();
    QCOMPARE(program.exitCode(), exitCode);
    // An empty expectation means that nothing at all may be printed, while any other is compared
    // as a prefix. The same holds for the error stream below.
    QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.startsWith(out),
             printed.constData());
    QVERIFY2(
        error.isEmpty() ? complained.isEmpty() : complained.startsWith(error),
        complained.constData());
    // Errors are one line plus the hint; the session message one line.
    QVERIFY(complained.count('\n') <= 2);
  }

  // After "--" a path that looks like a toolkit option is only a path. Qt
  // names the style override it could not honour when the window comes up:
  // the one its environment asks for, never one an argument seems to.
  void toolkitOptionsAfterTheEnd_data() {
    QTest::addColumn<QString>("argument");
    QTest::newRow("-style=") << QStringLiteral("-style=dalla-riga");
    QTest::newRow("--style=") << QStringLiteral("--style=dalla-riga");
  }
  void toolkitOptionsAfterTheEnd() {
    QFETCH(QString, argument);
    TempDir dir;
    // The file carries the option's name, so after "--" the argument names something that exists
    // in the child's working folder.
    dir.Write(argument.toStdString(), "MZ");
    const std::string runtime = dir.MakeDir("runtime");
    // Qt complains about a runtime folder that others can enter, so mode 0700 keeps that warning
    // out of the error output.
    QCOMPARE(chmod(runtime.c_str(), 0700), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen"));
    // Neither style exists, and the two names differ, so the name quoted in Qt's complaint tells
    // whether it came from the environment or from the argument.
    environment.insert(QStringLiteral("QT_STYLE_OVERRIDE"),
                       QStringLiteral("dall-ambiente"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       QString::fromStdString(runtime));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(dir.path()));
    // waitForReadyRead reports on the current read channel, which is standard output by default.
    // Without this the loop below would not wake for the complaint.
    program.setReadChannel(QProcess::StandardError);
    program.start(QStringLiteral(CALVARO_PROGRAM),
                  {QStringLiteral("--"), argument});
    QVERIFY(program.waitForStarted(30000));
    QByteArray complained;
    // The loop ends once the complaint has arrived, the program has stopped, or 30 seconds have
    // passed without output. The text is gathered across reads because the message may arrive in
    // pieces.
    while (!complained.contains("invalid style override") &&
           program.state() == QProcess::Running &&
           program.waitForReadyRead(30000)) {
      complained += program.readAllStandardError();
    }
    // The program is showing its window and would not end by itself. What it wrote before being
    // killed is read afterwards, so the check that the argument's style is absent covers the whole
    // output.
    program.kill();
    program.waitForFinished(30000);
    complained += program.readAllStandardError();
    QVERIFY2(complained.contains("'dall-ambiente'"), complained.constData());
    QVERIFY2(!complained.contains("dalla-riga"), complained.constData());
  }
};

}  // namespace
}  // namespace calvaro::window

int main(int argc, char** argv) {
  // Widgets need the application object, so it is created before the test object and, being a
  // local, is destroyed after it.
  QApplication app(argc, argv);
  // Sizes are grouped by the user's locale; this test picks one.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  calvaro::window::CommandLineTest test;
  // qExec returns 0 when every test passed, which makes its result fit as the exit status.
  return QTest::qExec(&test, argc, argv);
}

#include "CommandLineTest.moc"

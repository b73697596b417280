// SPDX-License-Identifier: MIT

// calvaro --json and --report as scripts run them: the program itself, with
// no display, over fixtures; its records read back with Qt's JSON parser.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTest>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "records/Records.h"
#include "report/Report.h"
#include "tests/ReportCases.h"
#include "tests/Samples.h"
#include "tests/TestSupport.h"

namespace calvaro::window {
namespace {

using testing::TempDir;

// The default exitCode of -1 stands for a program that did not start, ran out of time or crashed.
// It matches none of the exit statuses the tests expect, so such a run fails their comparisons,
// and reportIsTheWindowsText also reads it as a reason to skip.
struct Run {
  int exitCode = -1;
  QByteArray out;
  QByteArray error;
};

// Starts from this process's own environment at the time of the call, so a variable set earlier
// with setenv reaches the program too.
QProcessEnvironment WithoutDisplay(const char* lang = "C.UTF-8") {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(QString::fromLatin1(name));
  }
  environment.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
  // LC_ALL overrides LANG, so an inherited value would defeat the language asked for above.
  environment.remove(QStringLiteral("LC_ALL"));
  return environment;
}

// Arguments as bytes, so that names need not be valid in any encoding.
QStringList Arguments(const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& argument : arguments) {
    list.append(QFile::decodeName(QByteArray::fromStdString(argument)));
  }
  return list;
}

// What runs the program as the unprivileged user nobody, for a root that
// permissions would not stop.
const QStringList kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                               "--clear-groups", "--"};

// The program run under the commands of wrapper (each ending in the
// command it runs), in environment.
Run RunWrapped(const QStringList& wrapper,
               const std::vector<std::string>& arguments,
               const QByteArray& input,
               const QProcessEnvironment& environment) {
  QProcess program;
  program.setProcessEnvironment(environment);
  const QStringList command = wrapper +
                              QStringList{QStringLiteral(CALVARO_PROGRAM)} +
                              Arguments(arguments);
  program.start(command.first(), command.mid(1));
  Run run;
  if (!program.waitForStarted(30000)) return run;
  program.write(input);
  program.closeWriteChannel();
  if (!program.waitForFinished(120000)) return run;
  run.exitCode =
      program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
  run.out = program.readAllStandardOutput();
  run.error = program.readAllStandardError();
  return run;
}

// With asNobody, the program runs as nobody.
Run RunProgram(const std::vector<std::string>& arguments,
               const QByteArray& input = QByteArray(),
               const char* lang = "C.UTF-8",
               const QString& winePrefix = QString(), bool asNobody = false) {
  QProcessEnvironment environment = WithoutDisplay(lang);
  if (!winePrefix.isEmpty()) {
    environment.insert(QStringLiteral("WINEPREFIX"), winePrefix);
  }
  return RunWrapped(asNobody ? kAsNobody : QStringList(), arguments, input,
                    environment);
}

// One object a line; a line that is not one fails the test.
QList<QJsonObject> Records(const QByteArray& out) {
  QList<QJsonObject> records;
  // Output that is empty or cut off in mid-line gives an empty list. Callers therefore compare the
  // size before they index, or read through value(0).
  if (!out.endsWith('\n')) return records;
  // Without chopping the final newline, split would add an empty last piece that is not JSON:
  // "{}\n{}\n" must give two pieces, not three.
  for (const QByteArray& line : out.chopped(1).split('\n')) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
      qWarning("not a JSON object: %s", line.constData());
      // One bad line drops the good ones as well, so that a caller's size check fails whatever the
      // position of the bad line.
      return {};
    }
    records.append(document.object());
  }
  return records;
}

// A set, since the comparisons are about which keys exist and not about their order.
QSet<QString> Keys(const QJsonObject& object) {
  const QStringList keys = object.keys();
  return QSet<QString>(keys.begin(), keys.end());
}

class HeadlessTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Files of every kind in one run, in argument order: their facts, the
  // modules with their states, the version texts, the error records.
  void jsonRecords() {
    TempDir dir;
    for (const char* folder : {"pfx/drive_c/windows/system32", "pfx/dosdevices",
                               "pfx/drive_c/app"}) {
      dir.MakeDir(folder);
    }
    dir.Write("pfx/drive_c/windows/system32/kernel32.dll", "MZ");
    dir.Write("pfx/drive_c/app/helper.dll", "MZ");
    const std::string program = dir.Write(
        "pfx/drive_c/app/sample.exe",
        testing::AuthoredExecutable() + " api-ms-win-core-synch-l1-2-0.dll ");
    const std::string text = dir.Write("note.txt", "needs shell32.dll\n");
    const std::string empty = dir.Write("empty", "");
    const std::string odd = dir.Write("n\xff\xfe.dll", "");
    const std::string newline = dir.Write("a\nb.exe", "");
    const std::string fifo = dir.path() + "fifo";
    QCOMPARE(mkfifo(fifo.c_str(), 0644), 0);
    const std::string missing = dir.path() + "missing.exe";

    // Through a list, so that every name reaches the program as its bytes.
    QByteArray list;
    for (const std::string& path : {program, text, empty, odd, newline, fifo,
                                    missing, dir.path() + "pfx"}) {
      list += QByteArray::fromStdString(path) + '\0';
    }
    const Run run = RunProgram({"--json", "--files0-from=-"}, list);
    QCOMPARE(run.exitCode, 1);  // the FIFO and the missing path fail
    const QList<QJsonObject> records = Records(run.out);
    QCOMPARE(records.size(), 8);
    for (const QJsonObject& record : records) {
      QCOMPARE(record.value("format").toInt(), 1);
    }
    // Every key of a kind is there, whatever the file.
    const QSet<QString> fileKeys = Keys(records[0]);
    for (int i = 0; i < 7; ++i) QCOMPARE(Keys(records[i]), fileKeys);
    const QSet<QString> expectedKeys = {"format",
                                        "kind",
                                        "path",
                                        "path_hex",
                                        "folder",
                                        "name",
                                        "extension",
                                        "link_target",
                                        "size",
                                        "created",
                                        "modified",
                                        "accessed",
                                        "attributes",
                                        "attributes_word",
                                        "attributes_source",
                                        "created_source",
                                        "system_tree",
                                        "system_folders",
                                        "wine_path_folders",
                                        "bad_wineprefix",
                                        "search_failure",
                                        "pe",
                                        "modules",
                                        "version",
                                        "sha256",
                                        "complete",
                                        "error"};
    QCOMPARE(fileKeys, expectedKeys);

    const QJsonObject& exe = records[0];
    QCOMPARE(exe.value("kind").toString(), u"file");
    QCOMPARE(exe.value("path").toString(), QString::fromStdString(program));
    QVERIFY(exe.value("path_hex").isNull());
    QCOMPARE(exe.value("size").toInteger(),
             testing::kAuthoredSize + qint64{34});
    QCOMPARE(exe.value("complete").toBool(), true);
    QVERIFY(exe.value("error").isNull());
    QCOMPARE(exe.value("attributes_source").toString(), u"derived");
    QCOMPARE(exe.value("attributes").toObject().value("archive").toBool(),
             true);
    QVERIFY(exe.value("modified").toString().endsWith(u'Z'));
    QCOMPARE(exe.value("modified").toString().size(), 30);
    QCOMPARE(exe.value("system_tree").toObject().value("kind").toString(),
             u"wine_prefix");
    QCOMPARE(exe.value("version").toObject().value("ProductName").toString(),
             u"Calvaro Prova");
    QCOMPARE(exe.value("version").toObject().value("FileVersion").toString(),
             u"5.1.2600.0");
    QStringList states;
    QStringList names;
    for (const QJsonValue& module : exe.value("modules").toArray()) {
      names.append(module.toObject().value("name").toString());
      states.append(module.toObject().value("state").toString());
    }
    // The names as the scan found them, in the list's order.
    QCOMPARE(names,
             (QStringList{"KERNEL32.DLL", "helper.dll",
                          "api-ms-win-core-synch-l1-2-0.dll", "NOWHERE.OCX"}));
    QCOMPARE(states,
             (QStringList{"system", "own_folder", "api_set", "missing"}));
    QCOMPARE(exe.value("modules").toArray()[0].toObject().value("path"),
             QJsonValue(QString::fromStdString(
                 dir.path() + "pfx/drive_c/windows/system32/kernel32.dll")));

    QCOMPARE(records[1].value("modules").toArray().size(), 1);
    QCOMPARE(records[2].value("size").toInteger(), 0);
    QCOMPARE(records[2].value("modules").toArray().size(), 0);
    QCOMPARE(records[2].value("version").toObject().value("Comments"),
             QJsonValue(QString()));
    QCOMPARE(records[3].value("path_hex").toString(),
             QString::fromLatin1(QByteArray::fromStdString(odd).toHex()));
    QCOMPARE(records[4].value("name").toString(), u"a\nb.exe");
    QCOMPARE(records[5].value("complete").toBool(), false);
    QCOMPARE(records[6].value("complete").toBool(), false);
    QCOMPARE(records[6].value("error").toObject().value("code").toString(),
             u"ENOENT");
    QCOMPARE(records[6].value("error").toObject().value("message").toString(),
             u"No such file or directory");
    QVERIFY(records[6].value("size").isNull());
    QVERIFY(records[6].value("modified").isNull());
    QCOMPARE(records[7].value("kind").toString(), u"folder");
    QCOMPARE(records[7].value("complete").toBool(), true);
    QVERIFY(records[7].value("tree_size").toInteger() > 0);
    // pfx's own folders and its tree's regular files and folders.
    QCOMPARE(records[7].value("own_files").toInteger(-1), 0);
    QCOMPARE(records[7].value("own_folders").toInteger(-1), 2);
    QCOMPARE(records[7].value("tree_files").toInteger(-1), 3);
    QCOMPARE(records[7].value("tree_folders").toInteger(-1), 5);
    QCOMPARE(records[7].value("unreadable_paths").toArray(), QJsonArray());
    // One Italian line for each path that failed.
    QCOMPARE(run.error.count('\n'), 2);
  }

  // The SHA-256 only when asked for; none for a path that failed.
  void hashOnRequest() {
    TempDir dir;
    const std::string empty = dir.Write("empty", "");
    const std::string abc = dir.Write("abc", "abc");
    const std::string missing = dir.path() + "missing";
    const Run plain = RunProgram({"--json", abc});
    // With no records, value(0) is an empty object whose sha256 is undefined rather than null, so
    // a failed run does not pass here.
    QVERIFY(Records(plain.out).value(0).value("sha256").isNull());
    const Run hashed = RunProgram({"--json", "--hash", empty, abc, missing});
    QCOMPARE(hashed.exitCode, 1);
    const QList<QJsonObject> records = Records(hashed.out);
    QCOMPARE(records.size(), 3);
    // The well-known SHA-256 digests of the empty input and of "abc", so the result is held
    // against the standard and not against another run of the program.
    QCOMPARE(
        records[0].value("sha256").toString(),
        u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QCOMPARE(
        records[1].value("sha256").toString(),
        u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QVERIFY(records[2].value("sha256").isNull());
  }

  // Unreadable entries make a folder partial, with exit status 1.
  void partialFolder() {
    TempDir dir;
    dir.Write("tree/a", "12345");
    dir.MakeDir("tree/locked/inside");
    const std::string locked = dir.path() + "tree/locked";
    QCOMPARE(chmod(locked.c_str(), 0), 0);
    const Run run = RunProgram({"--json", dir.path() + "tree"});
    // Restored before the first check: a failing check returns from the test, and the folder could
    // then not be emptied and removed with the TempDir.
    chmod(locked.c_str(), 0755);
    const QList<QJsonObject> records = Records(run.out);
    QCOMPARE(records.size(), 1);
    // Root passes over permission bits, so for it the same tree is complete and the exit status is
    // 0.
    if (geteuid() == 0) {
      QCOMPARE(run.exitCode, 0);
      QSKIP("root reads every folder; the unprivileged run checks this");
    }
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(records[0].value("partial").toBool(), true);
    QCOMPARE(records[0].value("unreadable").toInteger(), 1);
    QCOMPARE(records[0].value("complete").toBool(), false);
    // Only the five bytes of tree/a.
    QCOMPARE(records[0].value("own_size").toInteger(), 5);
    // The locked folder counts, what it holds cannot; it is named.
    QCOMPARE(records[0].value("own_files").toInteger(), 1);
    QCOMPARE(records[0].value("own_folders").toInteger(), 1);
    QCOMPARE(records[0].value("tree_files").toInteger(), 1);
    // This is locked itself; the folder named inside cannot be seen and is not counted.
    QCOMPARE(records[0].value("tree_folders").toInteger(), 1);
    QCOMPARE(records[0].value("unreadable_paths").toArray(),
             QJsonArray{QString::fromStdString(locked + "/")});
  }

  // The records are the same bytes under every language.
  void sameUnderEveryLocale() {
    TempDir dir;
    // A size of five digits is long enough for a group separator, so a number formatted by
    // language would differ between the two runs.
    const std::string file = dir.Write("big.bin", std::string(12345, 'x'));
    const std::vector<std::string> arguments = {"--json", file, dir.path()};
    // A first read may set the access time; later ones leave it.
    RunProgram(arguments);
    const Run c = RunProgram(arguments, QByteArray(), "C");
    const Run italian = RunProgram(arguments, QByteArray(), "it_IT.UTF-8");
    QCOMPARE(c.exitCode, 0);
    QCOMPARE(italian.out, c.out);
  }

  // The language follows LANGUAGE, then the locale: English for every
  // locale but Italian ones, C included; the formats stay the locale's. The
  // records are the same bytes in every language.
  void languageOfTheEnvironment_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("italian");
    QTest::addColumn<QString>("size");  // 12345 bytes, as the locale groups
    QTest::newRow("en_US") << ""
                           << "en_US.UTF-8" << false << "12,345";
    QTest::newRow("C.UTF-8") << ""
                             << "C.UTF-8" << false << "12,345";
    QTest::newRow("C") << ""
                       << "C" << false << "12,345";
    QTest::newRow("it_IT") << ""
                           << "it_IT.UTF-8" << true << "12.345";
    QTest::newRow("LANGUAGE=it under C.UTF-8") << "it"
                                               << "C.UTF-8" << true << "12,345";
    QTest::newRow("LANGUAGE=en under it_IT")
        << "en"
        << "it_IT.UTF-8" << false << "12.345";
  }
  void languageOfTheEnvironment() {
    QFETCH(QString, language);
    QFETCH(QString, lang);
    QFETCH(bool, italian);
    QFETCH(QString, size);
    QProcessEnvironment environment = WithoutDisplay(lang.toLatin1());
    for (const char* name : {"LANGUAGE", "LC_MESSAGES"}) {
      environment.remove(QString::fromLatin1(name));
    }
    if (!language.isEmpty()) {
      environment.insert(QStringLiteral("LANGUAGE"), language);
    }
    const auto run = [&environment](const std::vector<std::string>& arguments) {
      return RunWrapped({}, arguments, {}, environment);
    };

    const Run help = run({"--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.startsWith(italian ? "Uso: calvaro [OPZIONE]"
                                         : "Usage: calvaro [OPTION]"),
             help.out.constData());
    const Run usage = run({"--bogus"});
    QCOMPARE(usage.exitCode, 2);
    QCOMPARE(usage.error,
             italian ? QByteArray("calvaro: opzione sconosciuta: --bogus\n"
                                  "Usare «calvaro --help» per le istruzioni.\n")
                     : QByteArray("calvaro: unknown option: --bogus\n"
                                  "Run 'calvaro --help' for instructions.\n"));
    const Run window = run({});
    QCOMPARE(window.exitCode, 1);
    QVERIFY2(window.error.startsWith(
                 italian ? "calvaro: serve una sessione grafica"
                         : "calvaro: a graphical session is needed"),
             window.error.constData());

    TempDir dir;
    const std::string file = dir.Write("big.bin", std::string(12345, 'x'));
    const Run report = run({"--report", file});
    QCOMPARE(report.exitCode, 0);
    QVERIFY2(report.out.contains(
                 (italian ? "Dimensione del file: " : "File size: ") +
                 size.toUtf8() + (italian ? " Bytes\n" : " bytes\n")),
             report.out.constData());
    QVERIFY2(report.out.contains(italian ? "\nNessun modulo mancante"
                                         : "\nNo module missing"),
             report.out.constData());
    const Run triplet = run({"--toolchain=a b", "--json", file});
    QCOMPARE(triplet.exitCode, 2);
    QVERIFY2(triplet.error.startsWith(
                 italian ? "calvaro: --toolchain vuole un triplet, per esempio "
                           "x86_64-w64-mingw32\n"
                         : "calvaro: --toolchain needs a triplet, for example "
                           "x86_64-w64-mingw32\n"),
             triplet.error.constData());
    // A module only the prefix has, under a WINEPREFIX that is none.
    for (const char* folder : {"pfx/drive_c/windows/system32", "pfx/dosdevices",
                               "pfx/drive_c/app"}) {
      dir.MakeDir(folder);
    }
    dir.Write("pfx/drive_c/windows/system32/zlib1.dll", "MZ");
    const std::string app = dir.Write("pfx/drive_c/app/app.exe", " zlib1.dll ");
    environment.insert(QStringLiteral("WINEPREFIX"),
                       QString::fromStdString(dir.path() + "pfx/drive_c"));
    const Run ship = run({"--to-ship", app});
    environment.remove(QStringLiteral("WINEPREFIX"));
    QCOMPARE(ship.exitCode, 0);
    QCOMPARE(ship.error,
             "calvaro: WINEPREFIX=" + QByteArray::fromStdString(dir.path()) +
                 (italian ? "pfx/drive_c non \u00e8 un prefisso Wine\n"
                            "calvaro: " +
                                QByteArray::fromStdString(app) +
                                ": zlib1.dll: solo nel prefisso Wine, non fa "
                                "parte di Windows (trovato solo nel testo)\n"
                          : "pfx/drive_c is not a Wine prefix\ncalvaro: " +
                                QByteArray::fromStdString(app) +
                                ": zlib1.dll: only in the Wine prefix, not "
                                "part of Windows (found only in the text)\n"));
    const QByteArray json = RunProgram({"--json", file, dir.path()}).out;
    QVERIFY(!json.isEmpty());
    QCOMPARE(run({"--json", file, dir.path()}).out, json);
  }

  // Paths from standard input, NUL-separated, the last NUL optional; and
  // ten thousand of them in their order.
  void pathsFromAList() {
    TempDir dir;
    QByteArray list;
    for (const char* name : {"one", "two", "three"}) {
      list += QByteArray::fromStdString(dir.Write(name, name)) + '\0';
    }
    // Drops the NUL after "three", so the list ends without one and the last path must still be
    // taken.
    list.chop(1);
    const Run three = RunProgram({"--json", "--files0-from=-"}, list);
    QCOMPARE(three.exitCode, 0);
    const QList<QJsonObject> records = Records(three.out);
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[2].value("name").toString(), u"three");

    QByteArray many;
    std::vector<std::string> paths;
    for (int i = 0; i < 10000; ++i) {
      // The names are plain numbers in counting order. Sorted as text, "10" would come before "2",
      // so a program that sorted its paths would fail the check below.
      paths.push_back(dir.Write("many/" + std::to_string(i), ""));
      many += QByteArray::fromStdString(paths.back()) + '\0';
    }
    const std::string listFile = dir.path() + "list";
    {
      // The inner block closes the file, which writes out what QFile still buffers, before the
      // program opens it.
      QFile out(QString::fromStdString(listFile));
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(many);
    }
    const Run run = RunProgram({"--json", "--files0-from", listFile});
    QCOMPARE(run.exitCode, 0);
    const QList<QJsonObject> all = Records(run.out);
    QCOMPARE(all.size(), 10000);
    // Samples eleven records, from 0 in steps of 997 up to 9970, which is enough to show a shift
    // or a change of order.
    for (int i = 0; i < 10000; i += 997) {
      QCOMPARE(all[i].value("path").toString(),
               QString::fromStdString(paths[static_cast<std::size_t>(i)]));
    }
  }

  // --report prints the report the window copies, case by case (the window
  // tests hold the copy to the same cases), each path's report apart.
  void reportIsTheWindowsText() {
    TempDir dir;
    std::vector<std::string> arguments{"--report"};
    QString expected;
    std::vector<std::string> locked;
    for (const testing::ReportCase& c : testing::ReportCases(dir)) {
      if (c.stopped) continue;  // a stopped run prints no report
      arguments.push_back(c.path);
      // A newline goes between two reports, with none before the first or after the last.
      if (!expected.isEmpty()) expected += u'\n';
      expected += testing::ReportOf(c.expected);
      locked.insert(locked.end(), c.locked.begin(), c.locked.end());
    }
    // Locked only now, when all the cases have been gone through, and unlocked right after the
    // run, before any check can leave the test.
    for (const std::string& folder : locked) ::chmod(folder.c_str(), 0);
    // Permissions stop no root: the program then runs as nobody.
    const Run run = RunProgram(arguments, {}, "C.UTF-8", {}, geteuid() == 0);
    for (const std::string& folder : locked) ::chmod(folder.c_str(), 0755);
    // As root, -1 can mean that setpriv could not be started, so the test is skipped. For any
    // other user the comparison below fails instead.
    if (run.exitCode == -1 && geteuid() == 0) {
      QSKIP("cannot run the program as another user here");
    }
    // Line by line, so a failure names the first line that differs.
    QCOMPARE(QString::fromUtf8(run.out).split(u'\n'), expected.split(u'\n'));
    // The folders that could not be read, or not whole, say so.
    QCOMPARE(run.exitCode, 1);
  }

  // --to-ship lists what lies outside the system folders; --transitive
  // follows those modules, once each, through a cycle, never into the
  // system folders.
  void toShipAndTransitive() {
    TempDir dir;
    for (const char* folder :
         {"pfx/drive_c/windows/system32", "pfx/dosdevices", "lib"}) {
      dir.MakeDir(folder);
    }
    for (const char* module : {"kernel32.dll", "user32.dll"}) {
      // A system module's own imports are never followed.
      dir.Write(std::string("pfx/drive_c/windows/system32/") + module,
                " ntdll.dll notshipped.dll ");
    }
    const std::string app =
        dir.Write("app/a.exe",
                  " libfoo.dll KERNEL32.dll api-ms-win-core-synch-l1-2-0.dll ");
    const std::string lib = dir.path() + "lib";
    const std::string libfoo = dir.Write("lib/libfoo.dll", " libbar.dll ");
    const std::string libbar =
        dir.Write("lib/libbar.dll", " LIBFOO.DLL user32.dll ");
    const QString prefix = QString::fromStdString(dir.path() + "pfx");
    const std::string searchDir = "--search-dir=" + lib;

    const Run direct =
        RunProgram({"--to-ship", searchDir, app}, {}, "C.UTF-8", prefix);
    QCOMPARE(direct.exitCode, 0);
    QCOMPARE(direct.out, QByteArray::fromStdString(libfoo + "\n"));

    const Run closure =
        RunProgram({"--to-ship", "-0", "--transitive", searchDir, app}, {},
                   "C.UTF-8", prefix);
    QCOMPARE(closure.exitCode, 0);
    QCOMPARE(closure.out,
             QByteArray::fromStdString(libfoo + '\0' + libbar + '\0'));
    QVERIFY(closure.error.isEmpty());

    const Run json = RunProgram({"--json", "--transitive", searchDir, app}, {},
                                "C.UTF-8", prefix);
    const QList<QJsonObject> records = Records(json.out);
    QCOMPARE(records.size(), 1);
    QStringList rows;
    for (const QJsonValue& value : records[0].value("modules").toArray()) {
      const QJsonObject module = value.toObject();
      rows.append(module.value("name").toString() + u' ' +
                  module.value("state").toString() + u' ' +
                  module.value("via").toString(QStringLiteral("-")));
    }
    const QString foo = QString::fromStdString(libfoo);
    const QString bar = QString::fromStdString(libbar);
    QCOMPARE(rows,
             (QStringList{"libfoo.dll search_dir -", "KERNEL32.dll system -",
                          "api-ms-win-core-synch-l1-2-0.dll api_set -",
                          "libbar.dll own_folder " + foo,
                          "user32.dll system " + bar}));

    // A name that is nowhere is named on standard error; in a file with no
    // tables it is only text, which a program may never load: status 0.
    const std::string broken = dir.Write("app/b.exe", " libfoo.dll gone.dll ");
    const Run missing =
        RunProgram({"--to-ship", searchDir, broken}, {}, "C.UTF-8", prefix);
    QCOMPARE(missing.exitCode, 0);
    QCOMPARE(missing.out, QByteArray::fromStdString(libfoo + "\n"));
    QVERIFY(missing.error.contains("manca gone.dll (trovato solo nel testo)"));
  }

  // A C++ program built by mingw-w64 without -static, checked against a
  // prefix made by Wine: --to-ship names the two toolchain modules it needs,
  // and with them beside it Wine runs it.
  void toShipACrossCompiledProgram() {
    const std::optional<std::string> compiler =
        testing::FindOnPath("x86_64-w64-mingw32-g++");
    const std::optional<std::string> wine =
        testing::FindWineProgram("wine", "wine64");
    const std::optional<std::string> wineserver =
        testing::FindWineProgram("wineserver", "wineserver");
    const char* runtime = "/usr/lib/gcc/x86_64-w64-mingw32/12-win32";
    if (!compiler || !wine || !wineserver || access(runtime, R_OK) != 0) {
      QSKIP("needs mingw-w64 and wine64 (apt-get install mingw-w64 wine64)");
    }
    TempDir dir;
    const std::string prefix = dir.path() + "prefix";
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    struct StopWine {
      std::string wineserver;
      ~StopWine() {
        testing::RunProgram({wineserver, "-k"}, true);
        testing::RunProgram({wineserver, "-w"}, true);
        unsetenv("WINEPREFIX");
      }
    } stopWine{*wineserver};
    QCOMPARE(testing::RunProgram({*wine, "wineboot", "-i"}, true), 0);

    const std::string source = dir.Write(
        "hello.cpp",
        "#include <iostream>\nint main() { std::cout << \"Ciao\\n\"; }\n");
    const std::string program = dir.path() + "dist/hello.exe";
    dir.MakeDir("dist");
    QCOMPARE(testing::RunProgram({*compiler, "-o", program, source}), 0);
    const Run ship =
        RunProgram({"--to-ship", "-0", "--transitive",
                    std::string("--search-dir=") + runtime,
                    "--search-dir=/usr/x86_64-w64-mingw32/lib", program},
                   {}, "C.UTF-8", QString::fromStdString(prefix));
    QCOMPARE(ship.exitCode, 0);
    QCOMPARE(ship.out, QByteArray::fromStdString(
                           std::string(runtime) + "/libstdc++-6.dll" + '\0' +
                           runtime + "/libgcc_s_seh-1.dll" + '\0'));
    // Without the runtime's folder, modules its import table needs are
    // missing: status 1. Its record says what program it is and how it
    // needs each module.
    const Run lacking = RunProgram({"--to-ship", program}, {}, "C.UTF-8",
                                   QString::fromStdString(prefix));
    QCOMPARE(lacking.exitCode, 1);
    QVERIFY2(lacking.error.contains("manca libstdc++-6.dll\n"),
             lacking.error.constData());
    const Run json = RunProgram({"--json", program}, {}, "C.UTF-8",
                                QString::fromStdString(prefix));
    const QList<QJsonObject> records = Records(json.out);
    QCOMPARE(records.size(), 1);
    const QJsonObject pe = records[0].value("pe").toObject();
    QCOMPARE(pe.value("machine").toString(), u"x86_64");
    QCOMPARE(pe.value("bits").toInt(), 64);
    QCOMPARE(pe.value("dll").toBool(true), false);
    QCOMPARE(pe.value("subsystem").toString(), u"windows_cui");
    QVERIFY(pe.value("tables_error").isNull());
    QMap<QString, QString> needed;
    for (const QJsonValue& value : records[0].value("modules").toArray()) {
      needed.insert(value.toObject().value("name").toString().toLower(),
                    value.toObject().value("needed").toString());
    }
    QCOMPARE(needed.value("kernel32.dll"), u"import");
    QCOMPARE(needed.value("libstdc++-6.dll"), u"import");
    for (const char* module : {"libstdc++-6.dll", "libgcc_s_seh-1.dll"}) {
      QVERIFY(QFile::copy(
          QString::fromStdString(std::string(runtime) + "/" + module),
          QString::fromStdString(dir.path() + "dist/" + module)));
    }
    QProcess hello;
    hello.setWorkingDirectory(QString::fromStdString(dir.path() + "dist"));
    hello.start(QString::fromStdString(*wine),
                {QString::fromStdString(program)});
    QVERIFY(hello.waitForFinished(120000));
    QCOMPARE(hello.readAllStandardOutput(), QByteArray("Ciao\r\n"));

    // A library of another machine beside the program is not its module:
    // Calvaro says so and fails the ship list, and Wine does not start the
    // program; with the library built for its machine, it runs.
    const std::optional<std::string> gcc32 =
        testing::FindOnPath("i686-w64-mingw32-gcc");
    const std::optional<std::string> gcc64 =
        testing::FindOnPath("x86_64-w64-mingw32-gcc");
    if (gcc32 && gcc64) {
      const std::string library =
          dir.Write("saluto.c",
                    "__declspec(dllexport) const char* saluto(void) "
                    "{ return \"Salve\"; }\n");
      dir.MakeDir("arch");
      const std::string app = dir.path() + "arch/saluto.exe";
      const std::string own = dir.path() + "arch/saluto.dll";
      QCOMPARE(testing::RunProgram({*gcc32, "-shared", "-o", own, library}), 0);
      dir.MakeDir("right");
      const std::string right = dir.path() + "right/saluto.dll";
      QCOMPARE(testing::RunProgram(
                   {*gcc64, "-shared", "-o", right, library,
                    "-Wl,--out-implib," + dir.path() + "libsaluto.a"}),
               0);
      QCOMPARE(testing::RunProgram(
                   {*gcc64, "-o", app,
                    dir.Write("app.c",
                              "#include <stdio.h>\n"
                              "const char* saluto(void);\n"
                              "int main(void) { puts(saluto()); return 0; }\n"),
                    dir.path() + "libsaluto.a"}),
               0);
      const Run wrong = RunProgram({"--to-ship", app}, {}, "C.UTF-8",
                                   QString::fromStdString(prefix));
      QCOMPARE(wrong.exitCode, 1);
      QVERIFY(wrong.out.isEmpty());
      QVERIFY2(wrong.error.contains("saluto.dll è per un'altra architettura"),
               wrong.error.constData());
      const Run wrongJson = RunProgram({"--json", app}, {}, "C.UTF-8",
                                       QString::fromStdString(prefix));
      QJsonObject saluto;
      for (const QJsonValue& value :
           Records(wrongJson.out).value(0).value("modules").toArray()) {
        if (value.toObject().value("name").toString() == u"saluto.dll") {
          saluto = value.toObject();
        }
      }
      QCOMPARE(saluto.value("state").toString(), u"wrong_machine");
      QCOMPARE(saluto.value("machine").toString(), u"x86");
      QCOMPARE(saluto.value("path").toString(), QString::fromStdString(own));
      QProcess refused;
      refused.start(QString::fromStdString(*wine),
                    {QString::fromStdString(app)});
      QVERIFY(refused.waitForFinished(120000));
      QVERIFY(!refused.readAllStandardOutput().contains("Salve"));

      // Of its machine but without the function the program imports: named,
      // and Wine does not start the program either.
      QVERIFY(QFile::remove(QString::fromStdString(own)));
      QCOMPARE(testing::RunProgram(
                   {*gcc64, "-shared", "-o", own,
                    dir.Write("altro.c",
                              "__declspec(dllexport) int altro(void) "
                              "{ return 0; }\n")}),
               0);
      const Run noFunction = RunProgram({"--to-ship", app}, {}, "C.UTF-8",
                                        QString::fromStdString(prefix));
      QCOMPARE(noFunction.exitCode, 1);
      QVERIFY2(noFunction.error.contains(": manca 1 funzione: saluto\n"),
               noFunction.error.constData());
      QProcess lacks;
      lacks.start(QString::fromStdString(*wine), {QString::fromStdString(app)});
      QVERIFY(lacks.waitForFinished(120000));
      QVERIFY(!lacks.readAllStandardOutput().contains("Salve"));

      QVERIFY(QFile::remove(QString::fromStdString(own)));
      QVERIFY(QFile::copy(QString::fromStdString(right),
                          QString::fromStdString(own)));
      const Run fits = RunProgram({"--to-ship", app}, {}, "C.UTF-8",
                                  QString::fromStdString(prefix));
      QCOMPARE(fits.exitCode, 0);
      QCOMPARE(fits.out, QByteArray::fromStdString(own + "\n"));
      QProcess runs;
      runs.start(QString::fromStdString(*wine), {QString::fromStdString(app)});
      QVERIFY(runs.waitForFinished(120000));
      QCOMPARE(runs.readAllStandardOutput(), QByteArray("Salve\r\n"));
    }

    // The posix thread model's runtime needs its thread library too.
    const std::optional<std::string> posix =
        testing::FindOnPath("x86_64-w64-mingw32-g++-posix");
    const char* posixRuntime = "/usr/lib/gcc/x86_64-w64-mingw32/12-posix";
    if (!posix || access(posixRuntime, R_OK) != 0) return;
    const std::string threaded = dir.path() + "hello-posix.exe";
    QCOMPARE(testing::RunProgram({*posix, "-o", threaded, source}), 0);
    const Run posixShip =
        RunProgram({"--to-ship", "--transitive",
                    std::string("--search-dir=") + posixRuntime,
                    "--search-dir=/usr/x86_64-w64-mingw32/lib", threaded},
                   {}, "C.UTF-8", QString::fromStdString(prefix));
    QCOMPARE(posixShip.exitCode, 0);
    QCOMPARE(posixShip.out,
             QByteArray::fromStdString(
                 std::string(posixRuntime) + "/libstdc++-6.dll\n" +
                 posixRuntime + "/libgcc_s_seh-1.dll\n" +
                 "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll\n"));

    // A posix-thread program that starts a thread, with the win32 thread
    // model's runtime beside it: that libstdc++-6.dll lacks std::thread's
    // functions, so it is not the module the program needs, and Wine does
    // not run the program to its greeting.
    dir.MakeDir("threads");
    const std::string starter = dir.path() + "threads/thread.exe";
    QCOMPARE(testing::RunProgram(
                 {*posix, "-o", starter,
                  dir.Write("thread.cpp",
                            "#include <iostream>\n#include <thread>\n"
                            "int main() { std::thread t([] { std::cout << "
                            "\"Ciao\\n\"; }); t.join(); }\n")}),
             0);
    for (const char* module : {"libstdc++-6.dll", "libgcc_s_seh-1.dll"}) {
      QVERIFY(QFile::copy(
          QString::fromStdString(std::string(runtime) + "/" + module),
          QString::fromStdString(dir.path() + "threads/" + module)));
    }
    const Run wrongModel = RunProgram(
        {"--to-ship", "--search-dir=/usr/x86_64-w64-mingw32/lib", starter}, {},
        "C.UTF-8", QString::fromStdString(prefix));
    QCOMPARE(wrongModel.exitCode, 1);
    QVERIFY2(wrongModel.error.contains("libstdc++-6.dll: mancano ") &&
                 wrongModel.error.contains("_ZNSt6thread4joinEv"),
             wrongModel.error.constData());
    QProcess aborts;
    aborts.start(QString::fromStdString(*wine),
                 {QString::fromStdString(starter)});
    QVERIFY(aborts.waitForFinished(120000));
    QVERIFY(!aborts.readAllStandardOutput().contains("Ciao"));
  }

  // SIGINT while paths still come: what was printed stays whole lines, and
  // nothing follows.
  void interruptedLeavesWholeLines() {
    TempDir dir;
    const std::string file = dir.Write("f", "x");
    QProcess program;
    program.setProcessEnvironment(WithoutDisplay());
    program.start(
        QStringLiteral(CALVARO_PROGRAM),
        {QStringLiteral("--json"), QStringLiteral("--files0-from=-")});
    QVERIFY(program.waitForStarted(30000));
    QByteArray out;
    for (int i = 0; i < 3; ++i) {
      program.write(QByteArray::fromStdString(file) + '\0');
      // Waits for the line of path i before sending the next, which shows that records are printed
      // as paths arrive. The input stays open, so the program is still waiting for paths when the
      // signal comes.
      while (out.count('\n') <= i && program.waitForReadyRead(30000)) {
        out += program.readAllStandardOutput();
      }
    }
    QCOMPARE(out.count('\n'), 3);
    QCOMPARE(kill(static_cast<pid_t>(program.processId()), SIGINT), 0);
    QVERIFY(program.waitForFinished(30000));
    out += program.readAllStandardOutput();
    // A process killed by the signal would count as a crash. The program has to handle SIGINT and
    // leave by itself with 130, the shell's 128 plus signal number 2.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 130);
    QCOMPARE(Records(out).size(), 3);
  }

  // A batch learns each folder's listing and Windows tree once; a folder
  // changed mid-batch gives the files after the change what inspecting
  // each alone gives, and those before it what they gave then.
  void batchOverAChangingFolder() {
    TempDir dir;
    TempDir home;
    QProcessEnvironment environment = WithoutDisplay();
    environment.insert(QStringLiteral("HOME"),
                       QString::fromStdString(home.path()));
    environment.remove(QStringLiteral("WINEPREFIX"));
    // Names in none of their first three forms on disk make the folder be
    // listed; sys.dll and KERNEL32.dll wait for a Windows tree.
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) {
      files.push_back(
          dir.Write("app/p" + std::to_string(i) + ".txt",
                    " Helper.DLL gone.dll sys.dll kernel32.dll Other.Dll "));
    }
    dir.Write("app/hELPER.dll", "MZ");
    dir.Write("app/gone.dll", "MZ");
    dir.Write("app/OTHER.dll", "MZ");
    const std::string app = dir.path() + "app/";
    // What the run keeps it learnt from folders that have settled.
    QTest::qWait(2100);
    auto modules = [](const QJsonObject& record) {
      return QJsonDocument(QJsonArray{record.value("modules"),
                                      record.value("system_tree"),
                                      record.value("system_folders")})
          .toJson(QJsonDocument::Compact);
    };
    auto alone = [&](const std::string& file) {
      const Run run = RunWrapped({}, {"--json", file}, {}, environment);
      const QList<QJsonObject> records = Records(run.out);
      return records.size() == 1 ? modules(records[0]) : QByteArray();
    };
    std::vector<QByteArray> expected;
    for (std::size_t i = 0; i < 4; ++i) expected.push_back(alone(files[i]));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(
        QStringLiteral(CALVARO_PROGRAM),
        {QStringLiteral("--json"), QStringLiteral("--files0-from=-")});
    QVERIFY(program.waitForStarted(30000));
    QByteArray out;
    for (std::size_t i = 0; i < 4; ++i) {
      program.write(QByteArray::fromStdString(files[i]) + '\0');
    }
    while (out.count('\n') < 4 && program.waitForReadyRead(30000)) {
      out += program.readAllStandardOutput();
    }
    QCOMPARE(out.count('\n'), 4);
    QVERIFY(std::rename((app + "hELPER.dll").c_str(),
                        (app + "HeLpEr.dll").c_str()) == 0);
    QVERIFY(std::remove((app + "gone.dll").c_str()) == 0);
    dir.Write("Windows/System32/sys.dll", "MZ");
    dir.Write("Windows/System32/KERNEL32.dll", "MZ");
    for (std::size_t i = 4; i < files.size(); ++i) {
      expected.push_back(alone(files[i]));
      program.write(QByteArray::fromStdString(files[i]) + '\0');
    }
    program.closeWriteChannel();
    QVERIFY(program.waitForFinished(60000));
    out += program.readAllStandardOutput();
    const QList<QJsonObject> records = Records(out);
    QCOMPARE(records.size(), static_cast<qsizetype>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
      QCOMPARE(modules(records[static_cast<qsizetype>(i)]), expected[i]);
    }
    // The change is there to see.
    QVERIFY(expected[0] != expected[4]);
    QVERIFY(expected[4].contains("HeLpEr.dll"));
    QVERIFY(expected[4].contains("windows_tree"));
  }

  // Where threads cannot be made (no processes left to the user, or no
  // address space for their stacks) the batch runs on fewer, down to the
  // program's own thread, and prints every record.
  void withoutThreads_data() {
    QTest::addColumn<QStringList>("limit");
    QTest::addColumn<bool>("oneThread");
    // A process limit binds no root: these run as nobody.
    QTest::newRow("no processes") << QStringList{"--nproc=0"} << false;
    QTest::newRow("little address space")
        << QStringList{"--as=150000000"} << false;
    QTest::newRow("little address space, one thread")
        << QStringList{"--as=150000000"} << true;
  }
  void withoutThreads() {
    QFETCH(QStringList, limit);
    QFETCH(bool, oneThread);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's own memory needs more address space than the limit");
#endif
    if (!testing::FindOnPath("prlimit")) QSKIP("prlimit is not installed");
    TempDir dir;
    const std::string a = dir.Write("a.exe", " KERNEL32.DLL ");
    const std::string b = dir.Write("b.exe", " USER32.DLL ");
    QProcessEnvironment environment = WithoutDisplay();
    if (oneThread) environment.insert(QStringLiteral("CALVARO_THREADS"), "1");
    const QStringList wrapper = (geteuid() == 0 ? kAsNobody : QStringList()) +
                                QStringList{QStringLiteral("prlimit")} + limit +
                                QStringList{"--"};
    const Run run = RunWrapped(wrapper, {"--json", a, b}, {}, environment);
    QVERIFY2(run.exitCode == 0, run.error.constData());
    const QList<QJsonObject> records = Records(run.out);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[1].value("name").toString(), u"b.exe");
  }

  // A module found that cannot be read is a module that could not be
  // followed: said, never taken for one that needs nothing.
  void unreadableModuleIsNotFollowed() {
    TempDir dir;
    const std::string app = dir.Write("app.exe", " liba.dll ");
    const std::string liba = dir.Write("liba.dll", " libb.dll ");
    dir.Write("libb.dll", "");
    QCOMPARE(::chmod(liba.c_str(), 0), 0);
    const bool asNobody = geteuid() == 0;
    const Run json = RunProgram({"--json", "--transitive", app}, {}, "C.UTF-8",
                                {}, asNobody);
    const Run ship = RunProgram({"--to-ship", "--transitive", app}, {},
                                "C.UTF-8", {}, asNobody);
    ::chmod(liba.c_str(), 0644);
    const QList<QJsonObject> records = Records(json.out);
    QCOMPARE(records.size(), 1);
    QCOMPARE(json.exitCode, 1);
    QCOMPARE(records[0].value("complete").toBool(), false);
    const QJsonArray modules = records[0].value("modules").toArray();
    QCOMPARE(modules.size(), 1);
    QCOMPARE(modules[0]
                 .toObject()
                 .value("follow_error")
                 .toObject()
                 .value("code")
                 .toString(),
             u"EACCES");
    QCOMPARE(ship.exitCode, 1);
    QCOMPARE(ship.out, QByteArray::fromStdString(liba + "\n"));
    QCOMPARE(ship.error,
             QByteArray::fromStdString("calvaro: " + app +
                                       ": modulo non esaminato: " + liba +
                                       ": Permesso negato\n"));
  }

  // A list that cannot be read is an error, never an empty list: one that
  // cannot be opened stops before any record (status 2), one that fails
  // midway after the records read (status 1).
  void listsThatCannotBeRead_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("closedInput");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("missing")
        << "/nonexistent" << false << 2
        << QByteArray("calvaro: /nonexistent: File o cartella inesistente\n");
    QTest::newRow("a folder")
        << "/" << false << 2 << QByteArray("calvaro: /: È una cartella\n");
    QTest::newRow("closed standard input")
        << "-" << true << 2
        << QByteArray("calvaro: -: Descrittore di file non valido\n");
    QTest::newRow("a read that fails")
        << "/proc/self/mem" << false << 1
        << QByteArray(
               "calvaro: /proc/self/mem: errore di lettura: Errore di "
               "lettura del disco\n");
  }
  void listsThatCannotBeRead() {
    QFETCH(QString, list);
    QFETCH(bool, closedInput);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    const QStringList wrapper =
        closedInput ? QStringList{"sh", "-c", "exec \"$0\" \"$@\" <&-"}
                    : QStringList();
    const Run run =
        RunWrapped(wrapper, {"--json", "--files0-from=" + list.toStdString()},
                   {}, WithoutDisplay());
    QCOMPARE(run.exitCode, status);
    QVERIFY(run.out.isEmpty());
    QCOMPARE(run.error, error);
  }

  // A write that fails is said once, and nothing more is tried.
  void failedWrites_data() {
    QTest::addColumn<QString>("redirection");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("error");
    const QByteArray full(
        "calvaro: errore di scrittura: Spazio esaurito sul dispositivo\n");
    const QByteArray closed(
        "calvaro: errore di scrittura: Descrittore di file non valido\n");
    QTest::newRow("full, json") << ">/dev/full"
                                << "--json" << full;
    QTest::newRow("full, to-ship") << ">/dev/full"
                                   << "--to-ship" << full;
    QTest::newRow("closed, report") << ">&-"
                                    << "--report" << closed;
    QTest::newRow("full, help") << ">/dev/full"
                                << "--help" << full;
  }
  void failedWrites() {
    QFETCH(QString, redirection);
    QFETCH(QString, mode);
    QFETCH(QByteArray, error);
    TempDir dir;
    const std::string lib = dir.Write("lib.dll", "");
    const std::string a = dir.Write("a.exe", " lib.dll ");
    const Run run =
        RunWrapped({"sh", "-c", "exec \"$0\" \"$@\" " + redirection},
                   {mode.toStdString(), a, a}, {}, WithoutDisplay());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.error, error);
  }

  // Every entry of a list has its record, an empty name too, so that
  // scripts pairing input and output stay in step; complaints keep to one
  // line, whatever a name holds.
  void everyEntryHasOneRecordAndOneLine() {
    TempDir dir;
    const QByteArray a = QByteArray::fromStdString(dir.Write("a.exe", ""));
    const QByteArray odd =
        QByteArray::fromStdString(dir.path() + "gone\nand\x1b[31mred");
    const Run run = RunProgram({"--json", "--files0-from=-"},
                               a + '\0' + '\0' + odd + '\0' + a + '\0');
    QCOMPARE(run.exitCode, 1);
    const QList<QJsonObject> records = Records(run.out);
    QCOMPARE(records.size(), 4);
    QCOMPARE(records[1].value("path").toString(), QString());
    QCOMPARE(records[1].value("complete").toBool(), false);
    QCOMPARE(records[1].value("error").toObject().value("code").toString(),
             u"ENOENT");
    QVERIFY(records[1].value("attributes").isNull());
    QVERIFY(records[3].value("attributes").isObject());
    QCOMPARE(records[3].value("complete").toBool(), true);
    const QList<QByteArray> lines = run.error.split('\n');
    QCOMPARE(lines.size(), 3);  // two complaints, then nothing
    QCOMPARE(lines[0], QByteArray("calvaro: -: nome di file vuoto"));
    QCOMPARE(
        QString::fromUtf8(lines[1]),
        "calvaro: " + QString::fromUtf8(dir.path()) +
            QStringLiteral(
                u"gone\u240Aand\u241B[31mred: File o cartella inesistente"));
  }

  // A module two programs share is shipped once.
  void sharedModuleShipsOnce() {
    TempDir dir;
    const std::string lib = dir.Write("lib.dll", "");
    const std::string a = dir.Write("a.exe", " lib.dll ");
    const std::string b = dir.Write("b.exe", " LIB.DLL lib.dll ");
    const Run run = RunProgram({"--to-ship", a, b});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray::fromStdString(lib + "\n"));
  }

  // The batch reads only a few hundred names ahead of what it has printed:
  // with nobody reading its output, a long list is not drawn in whole.
  void readsLittleAheadOfItsOutput() {
    TempDir dir;
    // Long names, so that the list's bytes count its names closely.
    constexpr int kNames = 20000;
    constexpr int kNameBytes = 2000;
    const std::string stem = dir.path() + std::string(kNameBytes, 'n');
    QByteArray list;
    for (int i = 0; i < kNames; ++i) {
      list += QByteArray::fromStdString(stem.substr(0, kNameBytes - 8)) +
              QByteArray::number(i).rightJustified(8, '0') + '\0';
    }
    // The output goes to a FIFO the test holds open and never reads.
    const std::string fifo = dir.path() + "out";
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QProcess program;
    program.setProcessEnvironment(WithoutDisplay());
    program.setStandardOutputFile(QString::fromStdString(fifo));
    program.start(
        QStringLiteral(CALVARO_PROGRAM),
        {QStringLiteral("--json"), QStringLiteral("--files0-from=-")});
    QVERIFY(program.waitForStarted(30000));
    program.write(list);
    // Until the program stops taking the list: its output pipe is full.
    qint64 left = -1;
    for (int quiet = 0; quiet < 10 && program.state() == QProcess::Running;) {
      QTest::qWait(100);
      quiet = program.bytesToWrite() == left ? quiet + 1 : 0;
      left = program.bytesToWrite();
    }
    QCOMPARE(program.state(), QProcess::Running);
    // Less what lies in the pipe to it and what one read takes.
    const qint64 taken = list.size() - left - 2 * 65536;
    program.kill();
    program.waitForFinished(30000);
    ::close(reader);
    QVERIFY2(
        taken / (kNameBytes + 1) < 600,
        qPrintable(QStringLiteral("%1 names taken").arg(taken / kNameBytes)));
  }

  // Without a display, the window cannot open whatever platform is named:
  // one line and status 1, never an abort.
  void noDisplayUnderAnyPlatform_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::newRow("xcb without DISPLAY") << "xcb" << QString();
    QTest::newRow("a display nobody serves") << QString() << ":32123";
    QTest::newRow("wayland without a compositor") << "wayland" << QString();
    QTest::newRow("no such platform") << "nessuna" << QString();
  }
  void noDisplayUnderAnyPlatform() {
    QFETCH(QString, platform);
    QFETCH(QString, display);
    TempDir dir;
    const std::string file = dir.Write("a.exe", "");
    QProcessEnvironment environment = WithoutDisplay();
    if (!platform.isEmpty()) environment.insert("QT_QPA_PLATFORM", platform);
    if (!display.isEmpty()) environment.insert("DISPLAY", display);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.path()));
    const Run run = RunWrapped({}, {file}, {}, environment);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.error.startsWith("calvaro: ") && run.error.endsWith('\n') &&
                 run.error.count('\n') == 1,
             run.error.constData());
  }

  // A path written with its separator is a folder, reachable or not, as in
  // the window; the help names every mode that needs no display.
  void folderPathsAndHelp() {
    const Run run = RunProgram({"--report", "/nonexistent/folder/"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(
        run.out.startsWith("Percorso della cartella: /nonexistent/folder/\n"));
    const Run help = RunProgram({"--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains("calvaro --to-ship --files0-from=F\n"));
    QVERIFY(help.out.contains("tranne che con --json, --report e --to-ship"));
  }

  // The paths of unreadable entries that are no valid UTF-8 have their
  // exact bytes beside them.
  void unreadablePathsHaveTheirBytes() {
    TempDir dir;
    const std::string locked = dir.MakeDir("top/n\xff");
    dir.Write("top/n\xff/f", "x");
    QCOMPARE(::chmod(locked.c_str(), 0), 0);
    const Run run = RunProgram({"--json", dir.path() + "top/"}, {}, "C.UTF-8",
                               {}, geteuid() == 0);
    ::chmod(locked.c_str(), 0755);
    const QList<QJsonObject> records = Records(run.out);
    QCOMPARE(records.size(), 1);
    QCOMPARE(
        records[0].value("unreadable_paths_hex").toArray(),
        (QJsonArray{QString::fromLatin1(
            QByteArray::fromStdString(dir.path() + "top/n\xff/").toHex())}));
  }

  void usageErrors_data() {
    // Column names and types must match the QFETCH lines in usageErrors, which look them up by
    // name while the tests run.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("no path")
        << QStringList{"--json"} << QByteArray("calvaro: manca un PERCORSO\n");
    QTest::newRow("two modes")
        << QStringList{"--json", "--to-ship", "a"}
        << QByteArray(
               "calvaro: --json, --report e --to-ship non si usano "
               "insieme\n");
    QTest::newRow("a list and a path")
        << QStringList{"--json", "--files0-from=-", "a"}
        << QByteArray(
               "calvaro: --files0-from non si usa insieme a un "
               "PERCORSO\n");
    QTest::newRow("a list without a mode")
        << QStringList{"--files0-from=-"}
        << QByteArray(
               "calvaro: --files0-from vale solo con --json, --report "
               "o --to-ship\n");
    QTest::newRow("-0 without --to-ship")
        << QStringList{"--json", "-0", "a"}
        << QByteArray("calvaro: -0 vale solo con --to-ship\n");
    QTest::newRow("--hash without --json")
        << QStringList{"--report", "--hash", "a"}
        << QByteArray("calvaro: --hash vale solo con --json\n");
    QTest::newRow("an empty search folder")
        << QStringList{"--to-ship", "--search-dir=", "a"}
        << QByteArray("calvaro: --search-dir vuole una cartella\n");
    QTest::newRow("an empty path") << QStringList{"--report", ""}
                                   << QByteArray("calvaro: percorso vuoto\n");
  }
  void usageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, error);
    QProcess program;
    program.setProcessEnvironment(WithoutDisplay());
    program.start(QStringLiteral(CALVARO_PROGRAM), arguments);
    // The input is never closed here, so the row with --files0-from=- also shows that the
    // arguments are refused before any path is read; a program that read first would run out of
    // time.
    QVERIFY(program.waitForFinished(30000));
    // Status 2 is for wrong usage, apart from the 1 for paths that failed, and nothing may reach
    // standard output, where a script expects records.
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardOutput().isEmpty());
    // Only the beginning is compared, so further text may follow the message.
    QVERIFY(program.readAllStandardError().startsWith(error));
  }
};

}  // namespace
}  // namespace calvaro::window

int main(int argc, char** argv) {
  // The core application needs no display, so the tests can run where the program itself does.
  QCoreApplication app(argc, argv);
  // The program runs under LANG=C.UTF-8, whose group separator is ",".
  QLocale::setDefault(QLocale::c());
  calvaro::window::HeadlessTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "HeadlessTest.moc"

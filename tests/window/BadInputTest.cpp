// SPDX-License-Identifier: MIT

// The window's two commands on whatever a user may point them at: devices,
// FIFOs, sockets, files that change while they are read, unreadable entries,
// odd names, window-edge sizes, huge sparse files and hostile trees. Each case
// runs under a watchdog: a hang fails the run instead of stalling it.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/FaultInjection.h"
#include "tests/TestSupport.h"
#include "tests/window/WindowSupport.h"
#include "window/FCalvaro.h"

namespace calvaro::window {
namespace {

namespace fs = std::filesystem;
using testing::Line;
using testing::LineText;
using testing::ListTexts;
using testing::Shown;
using testing::TempDir;

const QString kSizePrefix = QStringLiteral("Dimensione del file:    ");
const QString kNoDependencies =
    QStringLiteral("Nessuna dipendenza Trovata in ");
const QString kOwnPrefix = QStringLiteral("Dimensione della cartella: ");
const QString kTreePrefix = QStringLiteral("Dimensione (recureseFolder): ");

using testing::Watchdog;

QStringList VersionValues(FCalvaro& window) {
  static const int kPrefixLengths[] = {17, 17, 17, 16, 21, 21, 21, 23, 21};
  QStringList values;
  for (int i = 0; i < 9; ++i) {
    values.append(LineText(window, 7 + i).mid(kPrefixLengths[i]));
  }
  return values;
}

bool NoBoxTicked(FCalvaro& window) {
  for (int i = 0; i < FCalvaro::kAttributeBoxes; ++i) {
    if (testing::Box(window, i)->isChecked()) return false;
  }
  return true;
}

// A file command on a special file: nothing opened, its facts still shown.
void CheckSpecialFile(const std::string& path) {
  FCalvaro window;
  Watchdog watchdog(path);
  window.InspectFile(Shown(path));
  const QString name = Shown(fs::path(path).filename().string());
  // A link also says where it points.
  QVERIFY(LineText(window, 1).startsWith(
      QStringLiteral("Nome del file:        ") + name));
  QCOMPARE(LineText(window, 3), kSizePrefix + QStringLiteral("0 Bytes"));
  QVERIFY2(!LineText(window, 5).contains(QStringLiteral("(sconosciuto)")),
           qPrintable(LineText(window, 5)));
  // Refused unopened, and said so rather than shown as a file without names.
  QCOMPARE(
      ListTexts(window),
      QStringList{QStringLiteral("File illeggibile: Non è un file regolare")});
  QCOMPARE(VersionValues(window), QStringList(9, QString()));
}

class BadInputTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void devicesAreNeverOpened() {
    TempDir dir;
    std::string link = dir.path() + "zero-link";
    QVERIFY(symlink("/dev/zero", link.c_str()) == 0);
    for (const std::string& path :
         {std::string("/dev/zero"), std::string("/dev/null"),
          std::string("/dev/urandom"), link}) {
      CheckSpecialFile(path);
      if (QTest::currentTestFailed()) return;
    }
  }

  void fifosAndSocketsAreNeverOpened() {
    TempDir dir;
    std::string lonely = dir.path() + "no-writer";
    std::string held = dir.path() + "silent-writer";
    QVERIFY(mkfifo(lonely.c_str(), 0644) == 0);
    QVERIFY(mkfifo(held.c_str(), 0644) == 0);
    // A writer that holds the FIFO open and never writes.
    int writer = open(held.c_str(), O_RDWR | O_NONBLOCK);
    QVERIFY(writer >= 0);

    std::string socketPath = dir.path() + "socket";
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    QVERIFY(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
            0);

    for (const std::string& path : {lonely, held, socketPath}) {
      CheckSpecialFile(path);
      if (QTest::currentTestFailed()) break;
    }
    close(writer);
    close(sock);
  }

  void procFileOfSizeZero() {
    FCalvaro window;
    Watchdog watchdog("/proc/self/maps");
    window.InspectFile(QStringLiteral("/proc/self/maps"));
    QCOMPARE(LineText(window, 3), kSizePrefix + QStringLiteral("0 Bytes"));
    QCOMPARE(ListTexts(window), QStringList{kNoDependencies + "maps"});
  }

  void fileTruncatedWhileScanned() {
    TempDir dir;
    std::string path = dir.Write("shrinking.exe", "kernel32.dll ");
    constexpr std::int64_t kSize = std::int64_t{512} << 20;
    QVERIFY(truncate(path.c_str(), kSize) == 0);
    FCalvaro window;
    Watchdog watchdog("truncated file");
    // Runs inside the scan's first pump call.
    QTimer::singleShot(0, [&] { QVERIFY(truncate(path.c_str(), 0) == 0); });
    window.InspectFile(Shown(path));
    QCOMPARE(LineText(window, 3), kSizePrefix + "536,870,912 Bytes");
    QCOMPARE(ListTexts(window), QStringList{"kernel32.dll"});
    QCOMPARE(VersionValues(window), QStringList(9, QString()));
  }

  void fileGrowingWhileScanned() {
    TempDir dir;
    std::string path = dir.Write("growing.exe", "kernel32.dll ");
    QVERIFY(truncate(path.c_str(), std::int64_t{64} << 20) == 0);
    FCalvaro window;
    Watchdog watchdog("growing file");
    int appends = 0;
    QTimer grow;
    QObject::connect(&grow, &QTimer::timeout, [&] {
      std::FILE* out = std::fopen(path.c_str(), "ab");
      std::fputs(" user32.dll ", out);
      std::fclose(out);
      ++appends;
    });
    grow.start(0);
    window.InspectFile(Shown(path));
    grow.stop();
    QVERIFY(appends > 0);
    QVERIFY2(ListTexts(window).contains("kernel32.dll"),
             qPrintable(ListTexts(window).join(',')));
  }

  // Mode 0 locks out any user but root, and the check runs unprivileged
  // when the suite runs as root: the file's facts show, its contents are
  // said to be unreadable rather than empty.
  void unreadableFileAndUnlistableFolder() {
    TempDir dir;
    std::string secret = dir.Write("secret.exe", "kernel32.dll ");
    chmod(secret.c_str(), 0);
    std::string closed = dir.MakeDir("closed");
    dir.Write("closed/inside.txt", "12345");
    chmod(closed.c_str(), 0);
    std::optional<bool> seen = testing::RunUnprivileged([&] {
      FCalvaro window;
      window.InspectFile(Shown(secret));
      const QString unreadable =
          QStringLiteral("File illeggibile: Permesso negato");
      bool fileOk =
          LineText(window, 3) == kSizePrefix + "13 Bytes" &&
          ListTexts(window) == QStringList{unreadable} &&
          VersionValues(window) == QStringList(9, QString()) &&
          window.findChild<QLabel*>(QStringLiteral("Status"))->text() ==
              unreadable;
      window.InspectFolder(Shown(closed + "inside.txt"));
      bool folderOk = LineText(window, 1) == kOwnPrefix + "(sconosciuto)" &&
                      LineText(window, 2) == kTreePrefix + "(sconosciuto)";
      if (!fileOk || !folderOk) {
        std::fprintf(stderr, "seen: %s | %s | %s\n",
                     qPrintable(LineText(window, 1)),
                     qPrintable(LineText(window, 2)),
                     qPrintable(ListTexts(window).join(',')));
      }
      return fileOk && folderOk;
    });
    chmod(closed.c_str(), 0755);
    if (!seen) QSKIP("cannot drop privileges here");
    QVERIFY(*seen);
  }

  void namesTheDisplayCannotRepresent() {
    // Not UTF-8: the toolkit's text cannot carry the name back to the file
    // system, so the facts are shown as unknown rather than wrong.
    TempDir dir;
    std::string path = dir.Write("caf\xe8.exe", "kernel32.dll ");
    FCalvaro window;
    Watchdog watchdog("non-UTF-8 name");
    window.InspectFile(Shown(path));
    QCOMPARE(LineText(window, 3), kSizePrefix + "(sconosciuto)");
    QCOMPARE(LineText(window, 4),
             QStringLiteral("Data di creazione:           (sconosciuto)"));
    QVERIFY(NoBoxTicked(window));
    QCOMPARE(ListTexts(window),
             QStringList{"File illeggibile: File o cartella inesistente"});
  }

  void namesWithPatternAndShellCharacters() {
    TempDir dir;
    for (const char* name :
         {"star*.dll", "what?.exe", "[set].exe", "back\\slash.exe",
          "with space.exe", "-dash.exe", "caff\xc3\xa8.exe"}) {
      std::string path = dir.Write(name, "user32.dll ");
      FCalvaro window;
      Watchdog watchdog(name);
      window.InspectFile(Shown(path));
      QCOMPARE(LineText(window, 1), QStringLiteral("Nome del file:        ") +
                                        QString::fromUtf8(name));
      QCOMPARE(LineText(window, 3), kSizePrefix + "11 Bytes");
      QCOMPARE(ListTexts(window), QStringList{"user32.dll"});
    }
  }

  void sizesAroundTheWindowEdges() {
    // The number of windows is the length over the stride rounded half to
    // even; a name in a file's last bytes must be found whatever the length.
    TempDir dir;
    const std::string name = " kernel32.dll";
    for (std::int64_t size :
         {0, 1, 14499, 14500, 14501, 29000, 29001, 30000, 43500}) {
      std::string bytes(static_cast<std::size_t>(size), 'x');
      if (size >= static_cast<std::int64_t>(name.size())) {
        bytes.replace(bytes.size() - name.size(), name.size(), name);
      }
      std::string path = dir.Write("edge" + std::to_string(size), bytes);
      FCalvaro window;
      Watchdog watchdog(std::to_string(size));
      window.InspectFile(Shown(path));
      const QStringList expected =
          size >= static_cast<std::int64_t>(name.size())
              ? QStringList{"kernel32.dll"}
              : QStringList{kNoDependencies + "edge" + QString::number(size)};
      QCOMPARE(ListTexts(window), expected);
      QCOMPARE(LineText(window, 3),
               kSizePrefix + QLocale().toString(size) + " Bytes");
    }
  }

  void hugeSparseFile() {
    TempDir dir;
    std::string path = dir.Write("huge.bin", "");
    constexpr std::int64_t kSize = std::int64_t{5} << 30;
    if (!testing::MakeSparse(path, kSize)) QSKIP("no sparse files here");
    int fd = open(path.c_str(), O_WRONLY);
    const char kTail[] = " comdlg32.ocx";
    QVERIFY(pwrite(fd, kTail, sizeof kTail - 1,
                   kSize - static_cast<off_t>(sizeof kTail - 1)) > 0);
    close(fd);
    FCalvaro window;
    Watchdog watchdog("5 GiB sparse file", std::chrono::seconds(300));
    window.InspectFile(Shown(path));
    QCOMPARE(LineText(window, 3), kSizePrefix + "5,368,709,120 Bytes");
    QCOMPARE(ListTexts(window), QStringList{"comdlg32.ocx"});
  }

  void folderOfAHundredThousandEntries() {
    TempDir dir;
    std::string folder = dir.MakeDir("many");
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 100000; ++i) {
      close(openat(fd, ("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY,
                   0644));
    }
    close(fd);
    dir.Write("many/chosen.txt", "12345");
    FCalvaro window;
    Watchdog watchdog("100 000 entries");
    window.InspectFolder(Shown(folder + "chosen.txt"));
    QCOMPARE(LineText(window, 1), kOwnPrefix + "5 Bytes");
    QCOMPARE(LineText(window, 2), kTreePrefix + "5 Bytes");
  }

  void deepTreeAndLinkLoop() {
    TempDir dir;
    std::string top = dir.MakeDir("deep");
    dir.Write("deep/chosen.txt", "1");
    QVERIFY(symlink(top.c_str(), (top + "loop").c_str()) == 0);
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    constexpr int kLevels = 3000;
    for (int level = 0; level < kLevels; ++level) {
      QVERIFY(mkdirat(fd, "d", 0755) == 0);
      int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
      close(openat(next, "f", O_CREAT | O_WRONLY, 0644));
      QVERIFY(symlinkat("..", next, "up") == 0);  // a loop at every level
      close(fd);
      fd = next;
    }
    close(fd);
    {
      FCalvaro window;
      Watchdog watchdog("deep tree");
      window.InspectFolder(Shown(top + "chosen.txt"));
      QCOMPARE(LineText(window, 1), kOwnPrefix + "1 Bytes");
      QCOMPARE(LineText(window, 2), kTreePrefix + "1 Bytes");
    }
    // Brought up level by level, so the temporary folder can be removed.
    std::string level = "deep";
    for (int i = 1; fs::exists(dir.path() + level + "/d"); ++i) {
      std::string up = "up" + std::to_string(i);
      fs::rename(dir.path() + level + "/d", dir.path() + up);
      level = up;
    }
  }

  void folderRemovedWhileWalked() {
    TempDir dir;
    std::string top = dir.MakeDir("top");
    dir.Write("top/chosen.txt", "123");
    constexpr int kFolders = 200;
    for (int i = 0; i < kFolders; ++i) {
      std::string sub = "top/sub" + std::to_string(i);
      dir.MakeDir(sub);
      for (int j = 0; j < 100; ++j)
        dir.Write(sub + "/f" + std::to_string(j), "x");
    }
    FCalvaro window;
    Watchdog watchdog("folder removed while walked");
    // Once the whole-tree walk is under way, its sub-folders go.
    bool removed = false;
    QTimer remover;
    QObject::connect(&remover, &QTimer::timeout, [&] {
      if (removed || !LineText(window, 1).startsWith(kOwnPrefix)) return;
      for (int i = 1; i < kFolders; ++i) {
        fs::remove_all(top + "sub" + std::to_string(i));
      }
      removed = true;
    });
    remover.start(0);
    window.InspectFolder(Shown(top + "chosen.txt"));
    remover.stop();
    QCOMPARE(LineText(window, 1), kOwnPrefix + "3 Bytes");
    // A clean total only when the removal came before the walk reached the
    // folders; otherwise the line owns up to what it could not count.
    const QString tree = LineText(window, 2);
    QVERIFY2(
        tree.startsWith(kTreePrefix) && tree.contains(QStringLiteral("Bytes")),
        qPrintable(tree));
  }

  // Memory that runs out at any call of either command, as a hostile file's
  // names may make it, ends that command alone: the status line says why,
  // and the window is as it was for the next command.
  void aCommandThatThrowsEndsAlone() {
    TempDir dir;
    const std::string file = dir.Write("top/chosen.exe", "kernel32.dll ");
    dir.Write("top/sub/b", "123");
    FCalvaro window;
    window.InspectFile(Shown(file));
    const testing::WindowState fileState = testing::StateOf(window);
    window.InspectFolder(Shown(file));
    const testing::WindowState folderState = testing::StateOf(window);
    auto* status = window.findChild<QLabel*>(QStringLiteral("Status"));
    int failures = 0;
    for (testing::Syscall call : testing::kAllSyscalls) {
      for (bool folder : {false, true}) {
        for (int nth = 1;; ++nth) {
          bool fired;
          {
            testing::FaultInjector fault(call, nth, testing::kNoMemory);
            if (folder) {
              window.InspectFolder(Shown(file));
            } else {
              window.InspectFile(Shown(file));
            }
            fired = fault.fired();
          }
          if (!fired) break;
          ++failures;
          QVERIFY(!window.IsRunning());
          QCOMPARE(status->text(),
                   QStringLiteral("Errore: Memoria insufficiente"));
          QVERIFY(QApplication::overrideCursor() == nullptr);
        }
      }
    }
    QVERIFY(failures > 10);
    window.InspectFile(Shown(file));
    QCOMPARE(testing::StateOf(window), fileState);
    window.InspectFolder(Shown(file));
    QCOMPARE(testing::StateOf(window), folderState);
  }

  void failingQueriesShowAsUnknownOrPartial() {
    // Under a failure of each kind of call, at each point, a line shows its
    // true value, "(sconosciuto)" or a partial total owned up to: never a
    // wrong value as if it were right.
    TempDir dir;
    std::string file = dir.Write("top/chosen.exe", "kernel32.dll ");
    dir.MakeDir("top/sub/deeper");
    dir.Write("top/sub/b", "123");
    dir.Write("top/sub/deeper/c", "1");
    auto honest = [](const QString& text, const QString& clean) {
      return text == clean || text.endsWith(QStringLiteral("(sconosciuto)")) ||
             text.contains(QStringLiteral(" (parziale: "));
    };
    FCalvaro reference;
    reference.InspectFile(Shown(file));
    const QString cleanSize = LineText(reference, 3);
    reference.InspectFolder(Shown(file));
    const QString cleanOwn = LineText(reference, 1);
    const QString cleanTree = LineText(reference, 2);
    QCOMPARE(cleanTree, kTreePrefix + "17 Bytes");

    bool sawUnknown = false, sawPartial = false;
    // Every command overwrites all it shows, so two windows serve every run.
    FCalvaro window, fileOnly;
    for (testing::Syscall call : testing::kAllSyscalls) {
      for (int nth = 1; nth < 100; ++nth) {
        bool fired;
        {
          testing::FaultInjector fault(call, nth, EIO);
          window.InspectFile(Shown(file));
          window.InspectFolder(Shown(file));
          fired = fault.fired();
        }
        if (!fired) break;
        // The folder command ran last; the file's size line was overwritten,
        // so check it on its own run too.
        const QString own = LineText(window, 1);
        const QString tree = LineText(window, 2);
        QVERIFY2(honest(own, cleanOwn), qPrintable(own));
        QVERIFY2(honest(tree, cleanTree), qPrintable(tree));
        sawUnknown |= tree.endsWith(QStringLiteral("(sconosciuto)"));
        sawPartial |= tree.contains(QStringLiteral(" (parziale: "));

        {
          testing::FaultInjector fault(call, nth, EIO);
          fileOnly.InspectFile(Shown(file));
        }
        const QString size = LineText(fileOnly, 3);
        QVERIFY2(honest(size, cleanSize), qPrintable(size));
        sawUnknown |= size.endsWith(QStringLiteral("(sconosciuto)"));
      }
    }
    QVERIFY(sawUnknown);
    QVERIFY(sawPartial);
  }
};

CALVARO_WINDOW_TEST(BadInputTest);

}  // namespace
}  // namespace calvaro::window

#include "BadInputTest.moc"

// SPDX-License-Identifier: MIT

// What calvaro says a program needs, checked against Wine's own loader on
// programs cross-compiled by mingw-w64 in real prefixes made by wineboot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

extern char** environ;

namespace calvaro {
namespace {

using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string out;
  std::string error;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs args with this process's environment and more (NAME=VALUE), its
// output and errors kept; no shell between.
Outcome Execute(const std::vector<std::string>& args, const TempDir& dir,
                const std::vector<std::string>& more = {}) {
  const std::string out = dir.path() + ".out";
  const std::string err = dir.path() + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The given variables replace this process's of the same names.
  std::vector<std::string> environment = more;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& given : more) replaced |= given.starts_with(name);
    if (!replaced) environment.push_back(entry);
  }
  std::vector<char*> argv;
  std::vector<char*> envp;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  for (const std::string& e : environment)
    envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t child = 0;
  Outcome run;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(),
                   envp.data()) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = Slurp(out);
  run.error = Slurp(err);
  return run;
}

// The text between "\"key\":\"" and the next quote of the object of module
// name in a --json line: enough for the states and paths checked here.
std::string ModuleField(const std::string& json, const std::string& name,
                        const std::string& key) {
  const std::size_t at = json.find("\"name\":\"" + name + "\"");
  if (at == std::string::npos) return "(no module " + name + ")";
  const std::size_t start = json.rfind('{', at);
  const std::size_t end = json.find('}', at);
  const std::string object = json.substr(start, end - start);
  const std::size_t field = object.find("\"" + key + "\":");
  if (field == std::string::npos) return "(no key)";
  std::size_t value = field + key.size() + 3;
  if (object[value] != '"') {
    return object.substr(value, object.find_first_of(",}", value) - value);
  }
  ++value;
  return object.substr(value, object.find('"', value) - value);
}

class WineJudgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wine_ = testing::FindWineProgram("wine", "wine64");
    wineserver_ = testing::FindWineProgram("wineserver", "wineserver");
    gcc_ = testing::FindOnPath("x86_64-w64-mingw32-gcc");
    posix_ = testing::FindOnPath("x86_64-w64-mingw32-g++-posix");
    win32_ = testing::FindOnPath("x86_64-w64-mingw32-g++-win32");
    if (!wine_ || !wineserver_ || !gcc_ || !posix_ || !win32_) {
      GTEST_SKIP() << "needs wine64 and mingw-w64 (apt-get install wine64 "
                      "mingw-w64)";
    }
    setenv("WINEDEBUG", "-all", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (const std::string& prefix : {a_, b_}) {
      setenv("WINEPREFIX", prefix.c_str(), 1);
      ASSERT_EQ(testing::RunProgram({*wine_, "wineboot", "-i"}, true), 0);
    }
    unsetenv("WINEPREFIX");
  }

  void TearDown() override {
    if (!wineserver_) return;
    // Each prefix has its own server, which outlives the programs.
    for (const std::string& prefix : {a_, b_}) {
      setenv("WINEPREFIX", prefix.c_str(), 1);
      testing::RunProgram({*wineserver_, "-k"}, true);
      testing::RunProgram({*wineserver_, "-w"}, true);
    }
    unsetenv("WINEPREFIX");
  }

  // calvaro with these arguments, WINEPREFIX the given prefix.
  Outcome Calvaro(std::vector<std::string> args, const std::string& prefix,
                  std::vector<std::string> more = {}) {
    args.insert(args.begin(), CALVARO_PROGRAM);
    more.push_back("WINEPREFIX=" + prefix);
    more.push_back("LANGUAGE=it");
    return Execute(args, dir_, more);
  }
  // The program under Wine, from its own folder, in the prefix.
  Outcome Wine(const std::string& program, const std::string& prefix,
               std::vector<std::string> more = {}) {
    more.push_back("WINEPREFIX=" + prefix);
    more.push_back("WINEDEBUG=err+module");
    return Execute({*wine_, program}, dir_, more);
  }
  std::string Compile(const std::string& compiler, const std::string& name,
                      const std::string& source,
                      std::vector<std::string> libraries = {}) {
    const std::string program = dir_.path() + name + "/" + name + ".exe";
    dir_.MakeDir(name);
    const bool cxx = compiler.find("g++") != std::string::npos;
    std::vector<std::string> args = {
        compiler, "-o", program,
        dir_.Write(name + (cxx ? ".src.cpp" : ".src.c"), source)};
    args.insert(args.end(), libraries.begin(), libraries.end());
    EXPECT_EQ(testing::RunProgram(args), 0) << name;
    return program;
  }
  // Copies each NUL-ended path of list into folder.
  void CopyAll(const std::string& list, const std::string& folder) {
    std::size_t at = 0;
    while (at < list.size()) {
      const std::size_t end = list.find('\0', at);
      const std::filesystem::path from = list.substr(at, end - at);
      std::filesystem::copy_file(from, folder + "/" + from.filename().string());
      at = end + 1;
    }
  }

  TempDir dir_;
  const std::string a_ = dir_.path() + "a";
  const std::string b_ = dir_.path() + "b";
  std::optional<std::string> wine_, wineserver_, gcc_, posix_, win32_;
};

// zlib1.dll is in Debian's Wine prefix, not in Windows: Wine runs the
// program, Calvaro says it is the prefix's alone and the ship list fails
// until the toolchain's copy is found, which, copied beside it, runs too.
TEST_F(WineJudgeTest, AModuleOnlyThePrefixHasMustBeShipped) {
  const char* zlib = "/usr/x86_64-w64-mingw32/lib/zlib1.dll";
  if (access(zlib, R_OK) != 0 ||
      access((a_ + "/drive_c/windows/system32/zlib1.dll").c_str(), R_OK) != 0) {
    GTEST_SKIP() << "needs libz-mingw-w64 and a Wine that brings zlib1.dll";
  }
  const std::string program =
      Compile(*gcc_, "zapp",
              "#include <stdio.h>\nconst char* zlibVersion(void);\n"
              "int main(void) { printf(\"zlib %s\\n\", zlibVersion()); "
              "return 0; }\n",
              {zlib});
  EXPECT_NE(Wine(program, a_).out.find("zlib 1."), std::string::npos);
  const Outcome json = Calvaro({"--json", program}, a_);
  EXPECT_EQ(ModuleField(json.out, "zlib1.dll", "state"), "prefix_only");
  const Outcome lacking = Calvaro({"--to-ship", program}, a_);
  EXPECT_EQ(lacking.status, 1);
  EXPECT_EQ(lacking.out, "");
  EXPECT_NE(lacking.error.find(
                "zlib1.dll: solo nel prefisso Wine, non fa parte di Windows"),
            std::string::npos)
      << lacking.error;
  const Outcome ship = Calvaro({"--to-ship", "-0", "--toolchain", program}, a_);
  EXPECT_EQ(ship.status, 0) << ship.error;
  EXPECT_EQ(ship.out, std::string(zlib) + '\0');
}

// clfsw32.dll is part of Windows and absent from this Wine: nothing to
// ship, and Wine cannot start the program.
TEST_F(WineJudgeTest, AWindowsModuleThisWineLacksIsNotShipped) {
  const std::string program =
      Compile(*gcc_, "clfs",
              "#include <windows.h>\nBOOL WINAPI ValidateLog(LPCWSTR, "
              "void*, void*, PULONG);\nint main(void) { ULONG n = 0; "
              "return ValidateLog(L\"x\", 0, 0, &n) ? 0 : 3; }\n",
              {"-lclfsw32"});
  const Outcome json = Calvaro({"--json", program}, a_);
  EXPECT_EQ(ModuleField(json.out, "clfsw32.dll", "state"), "windows_only");
  const Outcome ship = Calvaro({"--to-ship", program}, a_);
  EXPECT_EQ(ship.status, 0) << ship.error;
  EXPECT_EQ(ship.out, "");
  const Outcome wine = Wine(program, a_);
  EXPECT_NE(wine.status, 0);
  EXPECT_NE(wine.error.find("clfsw32.dll"), std::string::npos) << wine.error;
}

// A real API set loads, a fictional one of the same form does not; a copy
// of msvcrt.dll beside the program is not what Wine loads (a known DLL).
TEST_F(WineJudgeTest, ApiSetsAndKnownDllsAreWindowsOwn) {
  const std::string program = Compile(
      *gcc_, "sets",
      "#include <windows.h>\n#include <stdio.h>\nint main(void) {\n"
      "  printf(\"%d %d\\n\",\n"
      "    LoadLibraryA(\"api-ms-win-core-synch-l1-2-0.dll\") != 0,\n"
      "    LoadLibraryA(\"api-ms-win-core-fictional-l1-1-0.dll\") != 0);\n"
      "  return 0; }\n");
  // A library named msvcrt.dll that exports nothing the program takes.
  const std::string fake = dir_.path() + "sets/msvcrt.dll";
  ASSERT_EQ(
      testing::RunProgram({*gcc_, "-shared", "-nostdlib", "-o", fake,
                           dir_.Write("fake.c",
                                      "int __stdcall DllMainCRTStartup(void* "
                                      "a, unsigned b, void* c) { return 1; }\n"
                                      "__declspec(dllexport) int nothing; ")}),
      0);
  const Outcome wine = Wine(program, a_);
  EXPECT_EQ(wine.out, "1 0\r\n") << wine.error;
  const Outcome json = Calvaro({"--json", program}, a_);
  // Wine maps it without a file, as Windows does.
  EXPECT_EQ(ModuleField(json.out, "api-ms-win-core-synch-l1-2-0.dll", "state"),
            "api_set");
  EXPECT_EQ(
      ModuleField(json.out, "api-ms-win-core-fictional-l1-1-0.dll", "state"),
      "missing");
  EXPECT_EQ(ModuleField(json.out, "msvcrt.dll", "state"), "system");
  EXPECT_EQ(ModuleField(json.out, "msvcrt.dll", "known_dll"), "true");
  EXPECT_EQ(ModuleField(json.out, "msvcrt.dll", "path"),
            a_ + "/drive_c/windows/system32/msvcrt.dll");
  const Outcome ship = Calvaro({"--to-ship", program}, a_);
  EXPECT_EQ(ship.out, "");
}

// WINEPREFIX is where Wine runs the program, wherever the program lies: a
// module only prefix A holds is missing for B, and Wine in B lacks it too.
TEST_F(WineJudgeTest, WinePrefixComesBeforeThePrefixAroundTheFile) {
  const std::string library = a_ + "/drive_c/windows/system32/saluto.dll";
  ASSERT_EQ(testing::RunProgram(
                {*gcc_, "-shared", "-o", library,
                 dir_.Write("saluto.c",
                            "__declspec(dllexport) const char* saluto(void) "
                            "{ return \"Salve\"; }\n"),
                 "-Wl,--out-implib," + dir_.path() + "libsaluto.a"}),
            0);
  const std::string inA = a_ + "/drive_c/app/app.exe";
  dir_.MakeDir("a/drive_c/app");
  ASSERT_EQ(testing::RunProgram(
                {*gcc_, "-o", inA,
                 dir_.Write("app.c",
                            "#include <stdio.h>\nconst char* saluto(void);\n"
                            "int main(void) { puts(saluto()); return 0; }\n"),
                 dir_.path() + "libsaluto.a"}),
            0);
  EXPECT_EQ(Wine(inA, a_).out, "Salve\r\n");
  EXPECT_EQ(Wine(inA, b_).out, "");
  const Outcome inB = Calvaro({"--json", inA}, b_);
  EXPECT_NE(inB.out.find("\"kind\":\"user_prefix\",\"root\":\"" + b_ + "/\""),
            std::string::npos)
      << inB.out;
  EXPECT_EQ(ModuleField(inB.out, "saluto.dll", "state"), "missing");
  const Outcome own = Calvaro({"--json", inA}, a_);
  EXPECT_EQ(ModuleField(own.out, "saluto.dll", "state"), "prefix_only");
  // A WINEPREFIX that names no prefix is said, and ~/.wine never stands in.
  const Outcome bad = Calvaro({"--json", inA}, dir_.path() + "nowhere");
  EXPECT_NE(bad.error.find("WINEPREFIX=" + dir_.path() +
                           "nowhere non è un prefisso Wine"),
            std::string::npos)
      << bad.error;
}

// WINEPATH, in either form, is searched as Wine searches it: the program
// runs under Wine with it, and Calvaro finds every module there.
TEST_F(WineJudgeTest, WinePathIsSearched) {
  const std::string runtime = "/usr/lib/gcc/x86_64-w64-mingw32/12-win32";
  if (access(runtime.c_str(), R_OK) != 0) GTEST_SKIP() << "needs gcc 12";
  const std::string program =
      Compile(*win32_, "hello",
              "#include <iostream>\nint main() { std::cout << \"Ciao\\n\"; "
              "}\n");
  for (const std::string& winePath : {runtime, "Z:" + std::string(runtime)}) {
    std::string windowsForm = winePath;
    for (char& c : windowsForm) {
      if (c == '/') c = '\\';
    }
    const std::string value = winePath.front() == '/' ? winePath : windowsForm;
    const Outcome wine = Wine(program, a_, {"WINEPATH=" + value});
    EXPECT_EQ(wine.out, "Ciao\r\n") << value << wine.error;
    const Outcome json =
        Calvaro({"--json", "--transitive", program}, a_, {"WINEPATH=" + value});
    EXPECT_NE(json.out.find("\"complete\":true"), std::string::npos)
        << value << json.out;
    EXPECT_EQ(ModuleField(json.out, "libstdc++-6.dll", "state"), "search_dir")
        << value;
    EXPECT_EQ(ModuleField(json.out, "libstdc++-6.dll", "path"),
              runtime + "/libstdc++-6.dll")
        << value;
  }
}

// --toolchain ships the runtime each program can use: a program that starts
// a std::thread needs the posix thread model's, which needs libwinpthread in
// turn; one that does not gets the win32 one, which needs nothing more.
// Copied beside each program, Wine runs it.
TEST_F(WineJudgeTest, TheToolchainShipsEachThreadModelsRuntime) {
  const std::map<std::string, std::pair<std::string, std::string>> programs = {
      {"posix",
       {*posix_,
        "#include <iostream>\n#include <thread>\nint main() { std::thread "
        "t([] { std::cout << \"Ciao\\n\"; }); t.join(); }\n"}},
      {"win32",
       {*win32_,
        "#include <iostream>\n#include <string>\nint main() { std::string s "
        "= \"Ciao\"; std::cout << s << \"\\n\"; }\n"}}};
  for (const auto& [model, build] : programs) {
    const std::string program =
        Compile(build.first, "tc" + model, build.second);
    const Outcome ship = Calvaro(
        {"--to-ship", "-0", "--transitive", "--toolchain", program}, a_);
    EXPECT_EQ(ship.status, 0) << model << ship.error;
    EXPECT_NE(ship.out.find("12-" + model + "/libstdc++-6.dll"),
              std::string::npos)
        << model << ship.out;
    EXPECT_EQ(ship.out.find("libwinpthread-1.dll") != std::string::npos,
              model == "posix")
        << ship.out;
    CopyAll(ship.out, dir_.path() + "tc" + model);
    const Outcome wine = Wine(program, a_);
    EXPECT_EQ(wine.out, "Ciao\r\n") << model << wine.error;
  }
}

}  // namespace
}  // namespace calvaro

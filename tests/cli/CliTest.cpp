#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The test's own PNG reader, for the pictures the program writes.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "CiffBuilder.h"
#include "ShellWord.h"
#include "TempDir.h"
#include "batch/BatchPaths.h"
#include "io/Utf8Path.h"
#ifdef _WIN32
#include "WindowsTree.h"
#include "io/Win32Path.h"
#endif

namespace norvale {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Bytes = std::vector<std::uint8_t>;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// How a child is started: stdout goes to `stdoutFd` when set (else it is captured), and `inChild`
// runs in the child just before exec.
struct Launch {
  int stdoutFd = -1;
  std::function<void()> inChild;
};

#ifdef _WIN32
// One argument as the C runtime's command-line parser reads it back: as it is when it holds no
// blank or quote (as a user types it, so a wildcard stays one), else quoted, with the backslashes
// before a quote doubled.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// Runs a program in `cwd` with stdout and stderr captured into files; the launch options are
// POSIX means and stay unused here.
Outcome RunProgram(std::vector<std::string> argv, const fs::path& cwd, const Launch& = {}) {
  const TempDir capture;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const auto create = [&](const char* name) {
    return CreateFileW((capture / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE out = create("stdout"), err = create("stderr");
  std::wstring commandLine;
  for (const std::string& arg : argv) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += QuoteArgument(PathFromUtf8(arg).wstring());
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  Outcome outcome;
  const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, cwd.c_str(), &startup, &process);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) return outcome;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  outcome.status = static_cast<int>(status);
  // Text mode writes line ends as CR LF; the texts themselves are compared.
  const auto lines = [](std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  outcome.out = lines(ReadText(capture / "stdout"));
  outcome.err = lines(ReadText(capture / "stderr"));
  return outcome;
}
#else
// Starts a program (looked up on PATH) in `cwd` with stderr written to `errPath`.
pid_t Spawn(std::vector<std::string> argv, const fs::path& cwd, const fs::path& outPath,
            const fs::path& errPath, const Launch& launch) {
  std::vector<char*> cargv;
  for (std::string& arg : argv) cargv.push_back(arg.data());
  cargv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = launch.stdoutFd >= 0
                        ? launch.stdoutFd
                        : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    if (launch.inChild) launch.inChild();
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  return pid;
}

// Runs a program in `cwd` with stdout and stderr captured into files; status -1 for a crash.
Outcome RunProgram(std::vector<std::string> argv, const fs::path& cwd, const Launch& launch = {}) {
  const TempDir capture;
  fs::permissions(capture.path(), fs::perms::all);  // a child without privileges writes here too
  const fs::path outPath = capture / "stdout", errPath = capture / "stderr";
  const pid_t pid = Spawn(std::move(argv), cwd, outPath, errPath, launch);
  Outcome outcome;
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return outcome;
  outcome.status = WEXITSTATUS(wstatus);
  if (launch.stdoutFd < 0) outcome.out = ReadText(outPath);
  outcome.err = ReadText(errPath);
  return outcome;
}

#endif

// The command that starts the built norvale-cli, through the emulator of a cross build.
std::vector<std::string> CliCommand() {
#ifdef NORVALE_CLI_EMULATOR
  return {NORVALE_CLI_EMULATOR, NORVALE_CLI};
#else
  return {NORVALE_CLI};
#endif
}

// Runs the built norvale-cli.
Outcome RunCli(const std::vector<std::string>& args, const fs::path& cwd,
               const Launch& launch = {}) {
  std::vector<std::string> argv = CliCommand();
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(std::move(argv), cwd, launch);
}

#ifndef _WIN32
// In the child: drops root to the unprivileged user "nobody", so that permissions apply.
void AsUnprivileged() {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
      setresuid(65534, 65534, 65534) != 0) {
    _exit(126);
  }
}

// Names in a folder that start with a dot: what an interrupted or failed write could leave.
std::vector<std::string> HiddenEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}
#endif

// The summary line a run ends with on stderr.
std::string Summary(int seen, int written, int clean, int cut, int failed) {
  return "norvale-cli: files: " + std::to_string(seen) + " seen, " + std::to_string(written) +
         " written, " + std::to_string(clean) + " already clean, " + std::to_string(cut) +
         " cut, " + std::to_string(failed) + " failed\n";
}

const fs::path SampleD30 = fs::path(NORVALE_SAMPLES_DIR) / "eos-d30.crw";

// The output folder as the closing message names it, after the folder part of the input's path.
const std::string Sep(1, PreferredSeparator());
const std::string Out = std::string(OutputFolderName) + Sep;

// A relative path written here with "/", as the program spells it on this system.
std::string Native(const std::string& path) {
  return Utf8FromPath(PathFromUtf8(path).make_preferred());
}

// Inputs written into a temporary folder; each test checks that none of them changed.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { sample_ = ReadFile(SampleD30); }

  std::string Put(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir_ / PathFromUtf8(name);
    WriteFile(path, bytes);
    inputs_[path] = bytes;
    return Utf8FromPath(path);
  }

  // The real sample with surplus bytes after its end, as a bad transfer leaves it.
  Bytes SampleWithSurplus() const {
    Bytes bytes = sample_;
    const Bytes surplus = test::RandomBytes(100, 7);
    bytes.insert(bytes.end(), surplus.begin(), surplus.end());
    return bytes;
  }

  std::string T() const { return Utf8FromPath(dir_.path()); }

  void TearDown() override {
    for (const auto& [path, bytes] : inputs_) EXPECT_EQ(ReadFile(path), bytes) << path;
  }

  TempDir dir_;
  Bytes sample_;
  std::map<fs::path, Bytes> inputs_;
};

TEST_F(CliTest, CutsTheSampleBackToItsRealEnd) {
  const std::string input = Put("IMG_0001.CRW", SampleWithSurplus());
  const Outcome run = RunCli({input}, dir_.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "IMG_0001.CRW:Post-processed successfully! - saved as IMG_0001.CRW\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                T() + Sep + Out + "\n");
  EXPECT_EQ(run.err, Summary(1, 1, 0, 1, 0));
  EXPECT_EQ(ReadFile(dir_ / "PostProcessed/IMG_0001.CRW"), sample_);

#ifdef _WIN32
  return;  // exiftool is a program of the build machine, not of the Windows under test
#endif
  // exiftool, a reference reader, rejects the input and validates the copy.
  const auto validate = [&](const std::string& file) {
    return RunProgram({"exiftool", "-validate", "-warning", "-a", file}, dir_.path()).out;
  };
  EXPECT_NE(validate(input).find("CRW file format error"), std::string::npos);
  const std::string verdict = validate(T() + "/PostProcessed/IMG_0001.CRW");
  EXPECT_NE(verdict.find("Validate"), std::string::npos) << verdict;
  EXPECT_NE(verdict.find(": OK"), std::string::npos) << verdict;
  EXPECT_EQ(verdict.find("error"), std::string::npos) << verdict;
}

// Without --report every file not written says why on stderr: the error, or what the structure
// check finds in a file the search turned down.
TEST_F(CliTest, AnyFailedFileGivesStatusOneAndErrorsGoToStderr) {
  const std::string good = Put("good.crw", SampleWithSurplus());
  const std::string text = Put("notes.crw", {'n', 'o', 't', 'e'});
  const std::string empty = Put("empty.crw", {});
  const Outcome run = RunCli({good, text, empty, good}, dir_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "good.crw:Post-processed successfully! - saved as good.crw\n"
            "notes.crw:Failed to post-process - not a valid CRW files.\n"
            "empty.crw:\n"
            "good.crw:Post-processed successfully! - saved as good.crw\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                T() + Sep + Out + "\n");
  const std::string notCrw = text +
                             ": not a CRW file: the file is 4 bytes long, too short for a CRW "
                             "header\n";
  EXPECT_EQ(run.err.rfind(notCrw + empty + ": ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find(empty, notCrw.size() + 1), std::string::npos)
      << "path repeated: " << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
  EXPECT_TRUE(run.err.ends_with(Summary(4, 2, 0, 2, 2))) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "PostProcessed/good.crw"), sample_);
  EXPECT_FALSE(fs::exists(dir_ / "PostProcessed/notes.crw"));
  // A reason that names the trouble itself is not led by the same words again.
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
  jpeg.resize(64, 0);
  const std::string picture = Put("picture.crw", jpeg);
  EXPECT_EQ(RunCli({"-q", picture}, dir_.path()).err,
            picture + ": not a CRW file: it starts with neither \"II\" nor \"MM\"\n");
  EXPECT_FALSE(fs::exists(dir_ / "PostProcessed/empty.crw"));
}

// Names in any script arrive intact from the command line and come back intact in the output.
TEST_F(CliTest, NonAsciiNamesEndToEnd) {
  fs::create_directory(dir_ / PathFromUtf8("写真"));
  const std::string input = Put("写真" + Sep + "画像_0001.CRW", SampleWithSurplus());
  const Outcome run = RunCli({input}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "画像_0001.CRW:Post-processed successfully! - saved as 画像_0001.CRW\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                T() + Sep + "写真" + Sep + Out + "\n");
  EXPECT_EQ(ReadFile(dir_ / PathFromUtf8("写真/PostProcessed/画像_0001.CRW")), sample_);
}

#ifdef _WIN32
// Windows shells leave wildcards to the program: an argument "*.CRW" is every file it matches.
TEST_F(CliTest, AWildcardIsEveryFileItMatches) {
  Put("a.CRW", SampleWithSurplus());
  Put("写真.crw", sample_);
  Put("notes.txt", {'n'});
  const Outcome run = RunCli({"-q", "*.crw"}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(dir_ / "PostProcessed/a.CRW"), sample_);
  EXPECT_EQ(ReadFile(dir_ / PathFromUtf8("PostProcessed/写真.crw")), sample_);
  EXPECT_FALSE(fs::exists(dir_ / "PostProcessed/notes.txt"));
}

// Walks, folder tests and folders made for the outputs reach what only the "\\?\" form reaches:
// folders past 260 characters whose names end in a dot or a space (wine does not enforce MAX_PATH,
// but drops those characters from paths not given in that form), and folders given in that form.
// A typed -o is taken as the system takes it (its final dot dropped) unless given in that form.
TEST_F(CliTest, FoldersOnlyTheLongPathFormReachesAreWalkedAndWrittenInto) {
  const test::RemovedAtExit removed(dir_.path());
  const std::wstring base = dir_.path().wstring();
  std::wstring deep = base;
  for (const wchar_t letter : {L'a', L'b', L'c'}) {
    deep += L"\\" + std::wstring(90, letter) + (letter == L'c' ? L"." : L"");
    ASSERT_TRUE(CreateDirectoryW(Win32Path(deep).c_str(), nullptr)) << GetLastError();
  }
  ASSERT_GT(deep.size(), 260u);
  const std::wstring sub = deep + L"\\sub ";
  ASSERT_TRUE(CreateDirectoryW(Win32Path(sub).c_str(), nullptr)) << GetLastError();
  const std::wstring newDeep =
      base + L"\\o\\" + std::wstring(120, L'd') + L"\\" + std::wstring(120, L'e') + L".";
  const std::wstring newDeepTyped = newDeep.substr(0, newDeep.size() - 1);
  const Bytes padded = SampleWithSurplus();
  WriteFile(Win32Path(deep + L"\\f1.crw"), padded);
  WriteFile(Win32Path(sub + L"\\f2.crw"), padded);
  // What the runtime's path rules would take "dry." for: a file, where no folder can be made.
  WriteFile(base + L"\\dry", {'x'});
  const auto utf8 = [](const std::wstring& path) { return Utf8FromPath(path); };
  // After the first two, the folder is given in the "\\?\" form, so that only the output folders
  // are put to the test.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::wstring> outputs;
  } cases[] = {
      {"-r over a folder past 260 characters",
       {"-r", utf8(deep)},
       {deep + L"\\PostProcessed\\f1.crw", sub + L"\\PostProcessed\\f2.crw"}},
      {"-r over the same folder given as \\\\?\\",
       {"-r", utf8(LR"(\\?\)" + deep)},
       {deep + L"\\PostProcessed\\f1.crw", sub + L"\\PostProcessed\\f2.crw"}},
      {"-o into a new folder past 260 characters, typed with a dot at its end",
       {"-r", "-o", utf8(newDeep), utf8(LR"(\\?\)" + deep)},
       {newDeepTyped + L"\\f1.crw", newDeepTyped + L"\\sub \\f2.crw"}},
      {"-o into the same folder with its dot, given as \\\\?\\",
       {"-r", "-o", utf8(LR"(\\?\)" + newDeep), utf8(LR"(\\?\)" + deep)},
       {newDeep + L"\\f1.crw", newDeep + L"\\sub \\f2.crw"}},
      {"-n -o into a new folder beside a file of its name without the dot",
       {"-n", "-r", "-o", utf8(LR"(\\?\)" + base + L"\\dry."), utf8(LR"(\\?\)" + deep)},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = RunCli(c.args, dir_.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const std::wstring& output : c.outputs) {
      const std::wstring prefixed = Win32Path(output);
      if (GetFileAttributesW(prefixed.c_str()) == INVALID_FILE_ATTRIBUTES) {
        ADD_FAILURE() << "not written: " << utf8(output);
        continue;
      }
      EXPECT_EQ(ReadFile(prefixed), sample_) << utf8(output);
      // Gone, so that the next case writes it anew.
      EXPECT_TRUE(DeleteFileW(prefixed.c_str()));
    }
  }
  EXPECT_EQ(ReadFile(Win32Path(deep + L"\\f1.crw")), padded);
  EXPECT_EQ(ReadFile(Win32Path(sub + L"\\f2.crw")), padded);
  EXPECT_EQ(GetFileAttributesW(Win32Path(base + L"\\dry.").c_str()), INVALID_FILE_ATTRIBUTES)
      << "the dry run made a folder";
}
#endif

// After "--" a name that looks like an option is a file; a bare name lands in the current folder.
TEST_F(CliTest, RelativeNameAfterDoubleDash) {
  Put("-x.crw", SampleWithSurplus());
  const Outcome run = RunCli({"--", "-x.crw"}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "-x.crw:Post-processed successfully! - saved as -x.crw\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                Out + "\n");
  EXPECT_EQ(ReadFile(dir_ / "PostProcessed/-x.crw"), sample_);
}

// --check reads and reports, and writes nothing.
TEST_F(CliTest, CheckReportsEachFileAndWritesNothing) {
  const std::string sound = Put("sound.crw", sample_);
  const std::string padded = Put("padded.crw", SampleWithSurplus());
  const Outcome good = RunCli({"--check", sound}, dir_.path());
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, sound + ": sound; Canon EOS D30; 2018-01-01 13:03:32; raw rows 1456 of 1456\n");
  EXPECT_EQ(good.err, "");

  const Outcome mixed = RunCli({"--check", padded, sound, T() + "/missing.crw"}, dir_.path());
  EXPECT_EQ(mixed.status, 1);
  std::istringstream lines(mixed.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line.rfind(padded + ": the root heap at byte 26 ", 0), 0u) << line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, sound + ": sound; Canon EOS D30; 2018-01-01 13:03:32; raw rows 1456 of 1456");
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line.rfind(T() + "/missing.crw: ", 0), 0u) << line;
  EXPECT_FALSE(std::getline(lines, line));
  EXPECT_FALSE(fs::exists(dir_ / "PostProcessed"));
}

// Permissions, names with control characters or trailing blanks, /dev/full, file-size limits and
// signals are POSIX matters.
#ifndef _WIN32
// The reason PostProcessed could not be made is what the user reads, not a missing file.
TEST_F(CliTest, AReadOnlyFolderGivesTheRealCause) {
  fs::create_directory(dir_ / "ro");
  const std::string a = Put("ro/a.crw", SampleWithSurplus());
  fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const Outcome run = RunCli({a}, dir_.path(), {.stdoutFd = -1, .inChild = AsUnprivileged});
  ASSERT_NE(run.status, 126) << "cannot switch to user nobody";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "a.crw:\nPost-Process Completed. - New CRW Files were Saved at" + T() +
                         "/ro/PostProcessed/\n");
  EXPECT_EQ(run.err, a + ": " + T() +
                         "/ro/PostProcessed/: cannot create folder: Permission denied\n" +
                         Summary(1, 0, 0, 0, 1));
}

// An argument is the path exactly as given: a leading blank is part of the name, and only an empty
// argument is skipped.
TEST_F(CliTest, ArgumentsAreExactPaths) {
  Put(" a.crw", SampleWithSurplus());
  Put("a.crw", {'n', 'o', 't'});
  const Outcome run = RunCli({"", " a.crw"}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            " a.crw:Post-processed successfully! - saved as  a.crw\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                Out + "\n");
  EXPECT_EQ(ReadFile(dir_ / "PostProcessed/ a.crw"), sample_);
  EXPECT_FALSE(fs::exists(dir_ / "PostProcessed/a.crw"));

  const Outcome missing = RunCli({"a.crw "}, dir_.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("a.crw : ", 0), 0u) << missing.err;
}

// A newline in a name cannot forge a result line, nor an escape sequence reach the terminal.
TEST_F(CliTest, ControlCharactersInNamesAreShownEscaped) {
  Put("a\nb.crw", SampleWithSurplus());
  const Outcome run = RunCli({"a\nb.crw", "\x1b[31mred\xc2\x9b.crw"}, dir_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "'a'$'\\n''b.crw':Post-processed successfully! - saved as 'a'$'\\n''b.crw'\n"
            "$'\\033''[31mred'$'\\302\\233''.crw':\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                Out + "\n");
  EXPECT_EQ(run.err.rfind("$'\\033''[31mred'$'\\302\\233''.crw': cannot open", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "PostProcessed/a\nb.crw"), sample_);
  const Outcome check = RunCli({"--check", "a\nb.crw"}, dir_.path());
  EXPECT_EQ(check.out.rfind("'a'$'\\n''b.crw': ", 0), 0u) << check.out;
  EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 1) << check.out;
}

// Results that cannot be written are a failure, said on stderr; the files are still processed.
TEST_F(CliTest, AFailedWriteOfTheResultsGivesStatusOne) {
  const std::string input = Put("a.crw", SampleWithSurplus());
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0) << "/dev/full is missing";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{input}, std::vector<std::string>{"--version"}}) {
    const Outcome run = RunCli(args, dir_.path(), {.stdoutFd = full, .inChild = nullptr});
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_TRUE(run.err.ends_with("norvale-cli: write error: No space left on device\n"))
        << run.err;
  }
  close(full);
  EXPECT_EQ(ReadFile(dir_ / "PostProcessed/a.crw"), sample_);
}

// A file-size limit fails the one file that passes it, and the run goes on with the next.
TEST_F(CliTest, AFileSizeLimitFailsOnlyTheFileThatExceedsIt) {
  const Bytes small = test::MakeCrw(700'000, 3), big = test::MakeCrw(3'000'000, 4);
  const std::string a = Put("a.crw", small), b = Put("big.crw", big), c = Put("c.crw", small);
  const Outcome run = RunCli({a, b, c}, dir_.path(), {.stdoutFd = -1, .inChild = [] {
                                                        const rlimit limit{1'000'000, 1'000'000};
                                                        setrlimit(RLIMIT_FSIZE, &limit);
                                                      }});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "a.crw:Post-processed successfully! - saved as a.crw\n"
            "big.crw:\n"
            "c.crw:Post-processed successfully! - saved as c.crw\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                T() + Sep + Out + "\n");
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "PostProcessed/big.crw"));
  EXPECT_EQ(ReadFile(dir_ / "PostProcessed/c.crw"), small);
  EXPECT_EQ(HiddenEntries(dir_ / "PostProcessed"), std::vector<std::string>{});
}

// Ctrl-C stops the run after the file in progress: the run says where it stopped, the summary
// counts what was done, and the program ends by SIGINT (a shell reports 130). SIGTERM and SIGHUP
// end it at once. Either way no further file is started and nothing half-written stays. The signal
// comes while the run waits to write its first result line into a full pipe, after the first file.
TEST_F(CliTest, CtrlCStopsAfterTheFileInProgressOtherSignalsAtOnce) {
  constexpr int files = 8;
  std::vector<std::string> inputs;
  for (int i = 1; i <= files; ++i)
    inputs.push_back(Put("f" + std::to_string(i) + ".crw", SampleWithSurplus()));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove_all(dir_ / "PostProcessed");
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
    std::size_t filled = 0;
    while (write(pipeFds[1], "x", 1) == 1) ++filled;
    fcntl(pipeFds[1], F_SETFL, 0);
    const TempDir capture;
    std::vector<std::string> argv = CliCommand();
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    const pid_t pid = Spawn(std::move(argv), dir_.path(), "", capture / "stderr",
                            {.stdoutFd = pipeFds[1], .inChild = nullptr});
    ASSERT_GT(pid, 0);
    close(pipeFds[1]);
    // The first output appears whole, by a rename, before the result line is written.
    while (!fs::exists(dir_ / "PostProcessed/f1.crw")) {
      ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended early";
      sched_yield();
    }
    kill(pid, signal);
    // Ended at once, the program never gets to write; only asked to stop, it goes on once the
    // pipe is drained.
    int wstatus = 0;
    if (signal != SIGINT) {
      ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    }
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    if (signal == SIGINT) {
      ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    }
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exited with " << WEXITSTATUS(wstatus);
    EXPECT_EQ(WTERMSIG(wstatus), signal);
    EXPECT_EQ(ReadFile(dir_ / "PostProcessed/f1.crw"), sample_);
    EXPECT_FALSE(fs::exists(dir_ / "PostProcessed/f2.crw"));
    EXPECT_EQ(HiddenEntries(dir_ / "PostProcessed"), std::vector<std::string>{});
    const std::string err = ReadText(capture / "stderr");
    if (signal == SIGINT) {
      EXPECT_EQ(out.substr(filled),
                "f1.crw:Post-processed successfully! - saved as f1.crw\n"
                "Post-Process Stopped. - 1 of 8 files processed; 7 not.\n");
      EXPECT_EQ(err.rfind(Summary(1, 1, 0, 1, 0), 0), 0u) << err;
    } else {
      EXPECT_EQ(out.size(), filled);
      EXPECT_EQ(err.find("norvale-cli"), std::string::npos) << err;
    }
  }
}
#endif  // _WIN32

struct UsageCase {
  std::vector<std::string> args;
  int status;
  std::string out;       // exact
  std::string errStart;  // stderr begins with this
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << "norvale-cli";
  for (const std::string& arg : c.args) *os << ' ' << arg;
}

class CliUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliUsage, StatusAndOutput) {
  const UsageCase& c = GetParam();
  const TempDir cwd;
  const Outcome run = RunCli(c.args, cwd.path());
  EXPECT_EQ(run.status, c.status);
  if (c.out == "<usage>") {
    EXPECT_EQ(run.out.rfind("Usage: norvale-cli ", 0), 0u) << run.out;
  } else {
    EXPECT_EQ(run.out, c.out);
  }
  EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << run.err;
  if (c.errStart.empty()) {
    EXPECT_EQ(run.err, "");
  }
  // Usage errors and help stop before any file is looked at.
  if (c.status != 1) {
    EXPECT_FALSE(fs::exists(cwd / "PostProcessed"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliUsage,
    ::testing::Values(
        UsageCase{{}, 2, "Sorry, no files selected.\n", "Usage: norvale-cli [OPTION]... [--] FILE"},
        UsageCase{{"--"}, 2, "Sorry, no files selected.\n", "Usage: norvale-cli [OPTION]..."},
        UsageCase{{"--version"}, 0, "norvale-cli 1.0.0.0\n", ""},
        UsageCase{{"--check"}, 2, "", "norvale-cli: --check needs at least one FILE"},
        UsageCase{{"--help", "a.crw"}, 0, "<usage>", ""},
        UsageCase{{"a.crw", "--bogus"}, 2, "", "norvale-cli: unknown option '--bogus'"},
        UsageCase{{"-h"}, 0, "<usage>", ""},
        UsageCase{{"-x", "a.crw"}, 2, "", "norvale-cli: unknown option '-x'"},
        UsageCase{
            {"--report", "xml", "a.crw"}, 2, "", "norvale-cli: --report takes 'tsv' or 'json'"},
        UsageCase{{"-o", "", "a.crw"}, 2, "", "norvale-cli: --output-dir needs a folder"},
        UsageCase{{"--check", "-n", "a.crw"}, 2, "", "norvale-cli: --check writes nothing"},
        // After "--" it is a file named "--help", which does not exist.
        UsageCase{{"--", "--help"},
                  1,
                  "--help:\nPost-Process Completed. - New CRW Files were Saved at" + Out + "\n",
                  "--help: "}));

#ifdef _WIN32
// The system's own commands take "/?" for their help.
INSTANTIATE_TEST_SUITE_P(Windows, CliUsage,
                         ::testing::Values(UsageCase{{"a.crw", "/?"}, 0, "<usage>", ""}));
#endif

// Card dumps: folders walked with -r, outputs under -o, the report parsed back.

std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// The fields of each line, quoted ones read back as the bytes they stand for. Written to a file by
// the Windows build, the report starts with a byte order mark, without which Excel and PowerShell
// 5.1 read it as ANSI.
std::vector<std::vector<std::string>> TsvRows(std::string text) {
  const std::string bom = "\xEF\xBB\xBF";
#ifdef _WIN32
  EXPECT_TRUE(text.starts_with(bom));
#else
  EXPECT_FALSE(text.starts_with(bom));
#endif
  if (text.starts_with(bom)) text.erase(0, bom.size());
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line + '\t');
    for (std::string cell; std::getline(cells, cell, '\t');)
      fields.push_back(test::ReportFieldBytes(cell));
    rows.push_back(fields);
  }
  return rows;
}

// Every entry below `root` with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Tree(const fs::path& root) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> entries;
  for (const auto& e : fs::recursive_directory_iterator(root))
    entries[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
  return entries;
}

#ifdef _WIN32
// "E:" and "E:DCIM" are relative to the current folder Windows keeps for drive E:; what the run
// shows and reports names that folder itself, as the user can find it again.
TEST_F(CliTest, DriveRelativePathsNameTheDrivesCurrentFolder) {
  fs::create_directory(dir_ / "DCIM");
  Put("DCIM/IMG_0001.CRW", SampleWithSurplus());
  const std::string drive = T().substr(0, 2);
  ASSERT_EQ(drive[1], ':') << T();
  const Outcome walk = RunCli({"-r", "--report", "json", drive}, dir_.path());
  EXPECT_EQ(walk.status, 0) << walk.err;
  const std::vector<nlohmann::json> lines = JsonLines(walk.out);
  ASSERT_EQ(lines.size(), 1u) << walk.out;
  EXPECT_EQ(lines[0]["input"], T() + "\\DCIM\\IMG_0001.CRW");
  EXPECT_EQ(lines[0]["output"], T() + "\\DCIM\\PostProcessed\\IMG_0001.CRW");
  EXPECT_EQ(ReadFile(dir_ / "DCIM/PostProcessed/IMG_0001.CRW"), sample_);

  const Outcome file = RunCli({"-o", drive + "out", drive + "DCIM\\IMG_0001.CRW"}, dir_.path());
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out,
            "IMG_0001.CRW:Post-processed successfully! - saved as IMG_0001.CRW\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                T() + "\\out\\\n");
  EXPECT_EQ(ReadFile(dir_ / "out/IMG_0001.CRW"), sample_);
}

// A folder typed for -o with a dot or a blank at its end is the folder Windows and every other
// program make of it, not one that Explorer can neither open nor delete.
TEST_F(CliTest, AnOutputFolderEndingInADotOrBlankIsTheOneWindowsMakes) {
  const std::string input = Put("a.crw", SampleWithSurplus());
  for (const char* typed : {"out.", "out ", "out. .", "sub.\\out."}) {
    SCOPED_TRACE(typed);
    const Outcome run = RunCli({"-q", "-o", typed, input}, dir_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    const fs::path folder =
        std::string_view(typed).starts_with("sub") ? dir_ / "sub/out" : dir_ / "out";
    EXPECT_EQ(ReadFile(folder / "a.crw"), sample_);
    EXPECT_EQ(run.out,
              "a.crw:Post-processed successfully! - saved as a.crw\n"
              "Post-Process Completed. - New CRW Files were Saved at" +
                  Utf8FromPath(folder.lexically_normal().make_preferred()) + "\\\n");
    fs::remove_all(dir_ / "out");
    fs::remove_all(dir_ / "sub");
  }
}

// Explorer starts a console program (a double click, files dropped on it) with a console of its
// own, which closes with it: it waits for a key, and says so, so that the results can be read.
TEST_F(CliTest, AConsoleOfItsOwnStaysUntilAKey) {
  // Wine's consoles of their own are windows: ctest runs this case again on a virtual display.
  if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no display";
  Put("a.crw", SampleWithSurplus());
  std::wstring commandLine = QuoteArgument(PathFromUtf8(NORVALE_CLI).wstring()) + L" a.crw";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                             CREATE_NEW_CONSOLE, nullptr, dir_.path().c_str(), &startup, &process))
      << GetLastError();
  // Reading its console makes this process one of the console's too, so that waits until the
  // program has decided to stay: its output is whole and three seconds have gone by (on a busy
  // machine one was once too few to get from the output to that decision).
  const auto ended = [&](DWORD ms) {
    return WaitForSingleObject(process.hProcess, ms) == WAIT_OBJECT_0;
  };
  for (int i = 0; i < 600 && !fs::exists(dir_ / "PostProcessed/a.crw"); ++i) Sleep(100);
  EXPECT_EQ(ReadFile(dir_ / "PostProcessed/a.crw"), sample_);
  EXPECT_FALSE(ended(3000)) << "the console closed with the program";
  FreeConsole();
  std::wstring screen;
  if (AttachConsole(process.dwProcessId)) {
    const HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info)) {
      screen.resize(static_cast<std::size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1));
      DWORD read = 0;
      ReadConsoleOutputCharacterW(out, screen.data(), static_cast<DWORD>(screen.size()), {0, 0},
                                  &read);
      screen.resize(read);
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    const HANDLE in =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    INPUT_RECORD key{};
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.bKeyDown = TRUE;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
    key.Event.KeyEvent.uChar.UnicodeChar = L' ';
    DWORD written = 0;
    if (in != INVALID_HANDLE_VALUE) {
      WriteConsoleInputW(in, &key, 1, &written);
      CloseHandle(in);
    }
    FreeConsole();
  } else {
    ADD_FAILURE() << "could not read the program's console: " << GetLastError();
  }
  EXPECT_NE(screen.find(L"a.crw:Post-processed successfully! - saved as a.crw"),
            std::wstring::npos);
  EXPECT_NE(screen.find(L"Press any key to close this window."), std::wstring::npos);
  EXPECT_TRUE(ended(20000)) << "a key did not close it";
  if (!ended(0)) TerminateProcess(process.hProcess, 99);
  DWORD status = 99;
  GetExitCodeProcess(process.hProcess, &status);
  EXPECT_EQ(status, 0u);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}
#endif

class CardDumpTest : public CliTest {
 protected:
  // A recovered card: counted folders, names in both cases, a file without an extension, debris
  // and the outputs of an earlier run.
  void SetUp() override {
    CliTest::SetUp();
    for (const char* folder : {"card/recup_dir.2", "card/recup_dir.10", "card/PostProcessed"})
      fs::create_directories(dir_ / folder);
    Put("card/recup_dir.2/f10.crw", SampleWithSurplus());
    Put("card/recup_dir.2/f9.CRW", sample_);
    Put("card/recup_dir.10/f0000123", SampleWithSurplus());
    Put("card/recup_dir.10/notes.txt", {'n'});
    Put("card/PostProcessed/old.crw", SampleWithSurplus());
    taken_ = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(dir_ / "card/recup_dir.2/f10.crw", taken_);
  }

  fs::file_time_type taken_;
};

TEST_F(CardDumpTest, WalksTrimsIntoTheOutputFolderAndReportsJson) {
  const Outcome run = RunCli({"-r", "-o", "out", "--report", "json", "card"}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // With a report, stdout carries the report alone; the closing message joins the summary.
  EXPECT_EQ(run.err, "Post-Process Completed. - New CRW Files were Saved at" +
                         Native("out/recup_dir.10/") + "\n" + Summary(3, 3, 1, 2, 0));
  const auto lines = JsonLines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  const std::uint64_t padded = sample_.size() + 100;
  nlohmann::json first =
      nlohmann::json::parse(R"({"input": null, "size": )" + std::to_string(sample_.size()) +
                            R"(, "end": )" + std::to_string(sample_.size()) +
                            R"(, "surplus": 0, "result": "clean",
                                               "output": null, "error": null,
                                               "check": "sound", "camera": "Canon EOS D30",
                                               "date": "2018-01-01 13:03:32", "ends": null,
                                               "raw_kept": null, "from_reference": null,
                                               "rows_intact": 1456, "rows_total": 1456,
                                               "decoder_table": 1, "table_from": "file"})");
  first["input"] = Native("card/recup_dir.2/f9.CRW");
  first["output"] = Native("out/recup_dir.2/f9.CRW");
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1]["input"], Native("card/recup_dir.2/f10.crw"));
  EXPECT_EQ(lines[1]["size"], padded);
  EXPECT_EQ(lines[1]["end"], sample_.size());
  EXPECT_EQ(lines[1]["surplus"], 100);
  EXPECT_EQ(lines[1]["result"], "cut");
  // The check is of what the run keeps: the cut, not the padded input.
  EXPECT_EQ(lines[1]["check"], "sound");
  EXPECT_EQ(lines[2]["input"], Native("card/recup_dir.10/f0000123"));
  EXPECT_EQ(lines[2]["output"], Native("out/recup_dir.10/f0000123"));

  EXPECT_EQ(ReadFile(dir_ / "out/recup_dir.2/f10.crw"), sample_);
  EXPECT_EQ(ReadFile(dir_ / "out/recup_dir.2/f9.CRW"), sample_);
  EXPECT_EQ(ReadFile(dir_ / "out/recup_dir.10/f0000123"), sample_);
  // Compared with the input's time as kept: MinGW's runtime sets file times to whole seconds.
  const auto kept = fs::last_write_time(dir_ / "card/recup_dir.2/f10.crw");
  EXPECT_LT(std::chrono::abs(kept - taken_), std::chrono::seconds(1));
  EXPECT_EQ(fs::last_write_time(dir_ / "out/recup_dir.2/f10.crw"), kept);
  EXPECT_FALSE(fs::exists(dir_ / "out/PostProcessed"));
  EXPECT_FALSE(fs::exists(dir_ / "card/recup_dir.2/PostProcessed"));

  // An output folder inside the card is not walked again on the next run; typed with "/", it
  // still gives outputs spelt one way on Windows.
  const Outcome again =
      RunCli({"-r", "-o", "card/trimmed", "--report", "json", "card"}, dir_.path());
  EXPECT_EQ(again.status, 0) << again.err;
  const auto againLines = JsonLines(again.out);
  ASSERT_EQ(againLines.size(), 3u) << again.out;
  EXPECT_EQ(againLines[0]["output"], Native("card/trimmed/recup_dir.2/f9.CRW"));
  const Outcome third = RunCli({"-q", "-r", "-o", "card/trimmed", "card"}, dir_.path());
  EXPECT_EQ(std::count(third.out.begin(), third.out.end(), '\n'), 4) << third.out;
  EXPECT_EQ(third.err, "");
}

// Two cards with the same names: the second output would replace the first, so it is an error.
TEST_F(CardDumpTest, CollidingOutputsAreAnErrorForTheSecondAndTsvTellsIt) {
  fs::create_directories(dir_ / "other/recup_dir.2");
  const Bytes different = test::WithSurplus(test::MakeCrw(700'000, 4), 10, 3);
  Put("other/recup_dir.2/f9.CRW", different);
  const Outcome run = RunCli({"-r", "-o", "out", "--report", "tsv", "card", "other"}, dir_.path());
  EXPECT_EQ(run.status, 1);
  const auto rows = TsvRows(run.out);
  ASSERT_EQ(rows.size(), 5u) << run.out;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"input", "size", "end", "surplus", "result",
                                               "output", "error", "check", "camera", "date", "ends",
                                               "raw_kept", "from_reference", "rows_intact",
                                               "rows_total", "decoder_table", "table_from"}));
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{
                Native("card/recup_dir.2/f9.CRW"), std::to_string(sample_.size()),
                std::to_string(sample_.size()), "0", "clean", Native("out/recup_dir.2/f9.CRW"), "",
                "sound", "Canon EOS D30", "2018-01-01 13:03:32", "", "", "", "1456", "1456", "1",
                "file"}));
  EXPECT_EQ(rows[4][0], Native("other/recup_dir.2/f9.CRW"));
  EXPECT_EQ(rows[4][1], "700010");
  EXPECT_EQ(rows[4][2], "");
  EXPECT_EQ(rows[4][4], "failed");
  EXPECT_EQ(rows[4][5], "");
  EXPECT_NE(rows[4][6].find(Native("card/recup_dir.2/f9.CRW")), std::string::npos) << rows[4][6];
  EXPECT_NE(run.err.find(Native("other/recup_dir.2/f9.CRW") + ": "), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "out/recup_dir.2/f9.CRW"), sample_);
}

TEST_F(CardDumpTest, DryRunReportsAndLeavesTheDiskAsItWas) {
  const auto before = Tree(dir_.path());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-n", "-r", "card"},
        std::vector<std::string>{"--dry-run", "-r", "-o", "out", "--report", "json", "card"}}) {
    const Outcome run = RunCli(args, dir_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Tree(dir_.path()), before);
    EXPECT_NE(run.err.find("0 written (dry run), 1 already clean, 2 to cut, 0 failed"),
              std::string::npos)
        << run.err;
  }
  const Outcome text = RunCli({"-n", "-r", "card"}, dir_.path());
  EXPECT_NE(text.out.find("f10.crw:Would be post-processed - to be saved as f10.crw\n"),
            std::string::npos)
      << text.out;
  // A dry run exits as the real run would.
  Put("bad.crw", {'x'});
  EXPECT_EQ(RunCli({"-n", "bad.crw"}, dir_.path()).status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "PostProcessed"));
}

// A folder that gives no CRW file says so; it fails nothing by itself.
TEST_F(CardDumpTest, AFolderWithoutCrwFilesSaysSo) {
  fs::create_directories(dir_ / "empty/sub");
  Put("empty/sub/notes.txt", {'n'});
  const std::string note = "norvale-cli: empty: no CRW file in it, at any level\n";
  const Outcome run = RunCli({"-q", "-r", "empty", "card"}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, note);
  const Outcome check = RunCli({"--check", "-r", "empty"}, dir_.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, note);
}

TEST_F(CardDumpTest, AFolderWithoutRecursiveIsAnErrorForThatArgumentOnly) {
  const std::string file = Put("loose.crw", SampleWithSurplus());
  const Outcome run = RunCli({"card", file}, dir_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "loose.crw:Post-processed successfully! - saved as loose.crw\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                T() + Sep + Out + "\n");
  EXPECT_EQ(run.err.rfind("norvale-cli: card: is a folder; -r walks it", 0), 0u) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "card/recup_dir.2/PostProcessed"));
  EXPECT_EQ(RunCli({"-q", "card"}, dir_.path()).status, 1);
}

// The two shots of one camera that rebuilds take from each other.
const fs::path ShotA = fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-a.crw";
const fs::path ShotB = fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-b.crw";

TEST_F(CliTest, ReferenceRebuildsTheFilesCutShortAndCutsTheOthers) {
  fs::create_directories(dir_ / "card");
  Put("card/short.crw", test::Prefix(ReadFile(ShotA), 1'000'000));
  Put("card/padded.crw", SampleWithSurplus());
  const std::string ref = Utf8FromPath(ShotB);

  const Outcome run = RunCli({"--reference", ref, "card/short.crw"}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "short.crw:Rebuilt from a reference - saved as short.crw\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                Native("card/") + Out + "\n");
  EXPECT_TRUE(run.err.ends_with("1 seen, 1 written, 0 already clean, 0 cut, 1 rebuilt, 0 failed\n"))
      << run.err;
  EXPECT_TRUE(fs::exists(dir_ / "card/PostProcessed/short.crw"));

  const Outcome dry = RunCli({"-n", "--reference", ref, "-r", "-o", "dry", "card"}, dir_.path());
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("short.crw:Would be rebuilt from a reference - to be saved as short.crw"),
            std::string::npos)
      << dry.out;
  EXPECT_FALSE(fs::exists(dir_ / "dry"));

  const Outcome report =
      RunCli({"--reference", ref, "-r", "-o", "out", "--report", "json", "card"}, dir_.path());
  EXPECT_EQ(report.status, 0) << report.err;
  const auto lines = JsonLines(report.out);
  ASSERT_EQ(lines.size(), 2u) << report.out;
  EXPECT_EQ(lines[0]["result"], "cut");
  EXPECT_TRUE(lines[0]["raw_kept"].is_null());
  EXPECT_EQ(lines[1]["input"], Native("card/short.crw"));
  EXPECT_EQ(lines[1]["result"], "rebuilt");
  EXPECT_EQ(lines[1]["output"], Native("out/short.crw"));
  // The kept stream stops at the block in which the last whole row ends.
  EXPECT_LE(lines[1]["raw_kept"], 1'000'000 - 26);
  EXPECT_GT(lines[1]["raw_kept"], 990'000);
  EXPECT_EQ(lines[1]["from_reference"], "properties");
  // The check is the copy's: its picture ends where the kept bytes do, the reference's camera, and
  // no date.
  EXPECT_TRUE(lines[1]["check"].get<std::string>().starts_with("the raw data is damaged from row "))
      << lines[1]["check"];
  EXPECT_LT(lines[1]["rows_intact"], 1728);
  EXPECT_EQ(lines[1]["rows_total"], 1728);
  // The shot used table 1, the reference table 0: the copy names the one its data decodes under.
  EXPECT_EQ(lines[1]["decoder_table"], 1);
  EXPECT_EQ(lines[1]["table_from"], "data");
  EXPECT_EQ(lines[1]["camera"], "Canon PowerShot S40");
  EXPECT_TRUE(lines[1]["date"].is_null());
  // The structure is whole; the picture below the kept bytes is not.
  const Outcome check = RunCli({"--check", "out/short.crw"}, dir_.path());
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_NE(check.out.find(": the raw data is damaged from row "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(" of 1728\n"), std::string::npos) << check.out;
}

// A carve that took one wrong cluster in the middle of the raw data keeps its structure whole; the
// check finds where the picture stops decoding.
TEST_F(CliTest, CheckTellsTheRowsOfThePictureThatDecode) {
  const Bytes a = ReadFile(ShotA), b = ReadFile(ShotB);
  Bytes spliced = a;
  std::copy(b.begin() + 1'500'000, b.begin() + 1'500'000 + 65'536, spliced.begin() + 1'500'000);
  Put("spliced.crw", spliced);
  Put("whole.crw", a);
  const Outcome run = RunCli({"--check", "whole.crw", "spliced.crw"}, dir_.path());
  EXPECT_EQ(run.status, 1);
  std::istringstream lines(run.out);
  std::string whole, damaged;
  ASSERT_TRUE(std::getline(lines, whole) && std::getline(lines, damaged)) << run.out;
  EXPECT_TRUE(whole.starts_with("whole.crw: sound; Canon PowerShot S40; ")) << whole;
  EXPECT_TRUE(whole.ends_with("; raw rows 1728 of 1728")) << whole;
  EXPECT_TRUE(damaged.starts_with("spliced.crw: the raw data is damaged from row ")) << damaged;
  EXPECT_EQ(damaged.find("raw rows 1728 of"), std::string::npos) << damaged;
}

TEST_F(CliTest, AReferenceMissingOrNotSoundStopsTheRunWithStatus2) {
  const std::string input = Put("short.crw", test::Prefix(ReadFile(ShotA), 1'000'000));
  Put("half.crw", test::Prefix(ReadFile(ShotB), 2'000'000));
  for (const std::string ref : {"missing.crw", "half.crw", ""}) {
    SCOPED_TRACE(ref);
    const Outcome run = RunCli({"--reference", ref, input}, dir_.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
    EXPECT_FALSE(fs::exists(dir_ / "PostProcessed"));
  }
}

// The reference is an input of the run: no output replaces it, in the dry run either, and a padded
// good shot, as a recovered card holds them, serves as its cut would.
TEST_F(CliTest, TheReferenceIsAnInputOfTheRunAndMayCarrySurplus) {
  const Bytes a = ReadFile(ShotA), b = ReadFile(ShotB);
  fs::create_directories(dir_ / "card/PostProcessed");
  Bytes padded = b;
  padded.resize(b.size() + 4096, 0xFF);
  const std::string ref = Put("card/PostProcessed/IMG_0002.CRW", padded);
  Put("card/IMG_0002.CRW", test::Prefix(a, 1'000'000));
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry run" : "run");
    std::vector<std::string> args = {"--reference", ref, "card/IMG_0002.CRW"};
    if (dry) args.insert(args.begin(), "-n");
    const Outcome run = RunCli(args, dir_.path());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("would replace an input"), std::string::npos) << run.err;
  }

  // Into one folder: the cut of IMG_0001 would land on the reference, IMG_0003 is rebuilt from it.
  fs::create_directories(dir_ / "out");
  const std::string outRef = Put("out/IMG_0001.CRW", padded);
  fs::create_directories(dir_ / "walk");
  Put("walk/IMG_0001.CRW", SampleWithSurplus());
  Put("walk/IMG_0003.CRW", test::Prefix(a, 1'000'000));
  const Outcome run =
      RunCli({"--reference", outRef, "-r", "-o", "out", "--report", "tsv", "walk"}, dir_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("would replace an input"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\trebuilt\t"), std::string::npos) << run.out;
  const Outcome check = RunCli({"--check", "out/IMG_0003.CRW"}, dir_.path());
  EXPECT_NE(check.out.find("; Canon PowerShot S40; raw rows "), std::string::npos) << check.out;
}

// A newer shot written over the start of a larger, older one: the old shot's tail follows.
TEST_F(CliTest, TwoEndsThatCheckOutAreToldByTheCheckAndTheReportButNotTheRun) {
  const Bytes a = ReadFile(ShotA), b = ReadFile(ShotB);
  Bytes overwritten = a;
  overwritten.insert(overwritten.end(), b.begin() + static_cast<std::ptrdiff_t>(a.size()), b.end());
  const std::string input = Put("f1.crw", overwritten);
  const std::string ends = std::to_string(b.size()) + " " + std::to_string(a.size());

  // The old shot's directory names raw data that now holds the new shot's picture, coded with
  // another table: the structure checks out, the picture does not.
  const Outcome check = RunCli({"--check", "f1.crw"}, dir_.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("f1.crw: the raw data is damaged from row 0 "), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("a second end at byte " + std::to_string(a.size()) + " also checks out"),
            std::string::npos)
      << check.out;
  const Outcome report = RunCli({"-n", "--report", "tsv", "f1.crw"}, dir_.path());
  EXPECT_NE(report.out.find("\tthe raw data is damaged from row 0 (value outside range)\tCanon "
                            "PowerShot S40\t"),
            std::string::npos)
      << report.out;
  EXPECT_NE(report.out.find("\t" + ends + "\t"), std::string::npos) << report.out;
  EXPECT_TRUE(report.out.ends_with("\t0\t1728\t0\tfile\n")) << report.out;
  const Outcome run = RunCli({"f1.crw"}, dir_.path());
  EXPECT_EQ(run.out,
            "f1.crw:Post-processed successfully! - saved as f1.crw\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                Out + "\n");
  // A shot on its own has one end only.
  const Outcome single = RunCli({"--check", Utf8FromPath(ShotA)}, dir_.path());
  EXPECT_EQ(single.out.find("second end"), std::string::npos) << single.out;
}


struct Png {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)) * 3;
  }
};

std::optional<Png> ReadPng(const fs::path& path) {
  const Bytes bytes = ReadFile(path);
  Png png;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()),
                                          &png.width, &png.height, &channels, 3);
  if (pixels == nullptr) return std::nullopt;
  png.rgb.assign(pixels, pixels + static_cast<std::size_t>(png.width) * png.height * 3);
  stbi_image_free(pixels);
  return png;
}

// The picture is grey; the lost rows are a band that holds no grey pixel.
bool Grey(const std::uint8_t* pixel) { return pixel[0] == pixel[1] && pixel[1] == pixel[2]; }

TEST_F(CliTest, PreviewDrawsTheRowsThatCameBackAndMarksTheRest) {
  Put("short.crw", test::Prefix(ReadFile(ShotA), 1'000'000));
  Put("text.crw", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'C', 'R', 'W'});
  ASSERT_EQ(RunCli({"-q", "--reference", Utf8FromPath(ShotB), "short.crw"}, dir_.path()).status, 0);
  const std::string rebuilt = Native("PostProcessed/short.crw");
  struct Case {
    const char* what;
    std::string input;
    int status;
    std::string said;  // the start of the line on stdout, or of the error on stderr
    bool band;
  };
  const Case cases[] = {
      {"a whole shot", Utf8FromPath(ShotA), 0, "out.png: 1188 x 864 pixels; raw rows 1728 of 1728\n",
       false},
      {"a shot cut short and rebuilt", rebuilt, 0, "out.png: 1188 x 864 pixels; raw rows ", true},
      {"a shot cut short", "short.crw", 1, "norvale-cli: short.crw: the root heap at byte 26 ",
       false},
      {"not a CRW", "text.crw", 1, "norvale-cli: text.crw: not a CRW file\n", false},
      {"no such file", "gone.crw", 1, "norvale-cli: gone.crw: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "out.png");
    const Outcome run = RunCli({"--preview", "out.png", c.input}, dir_.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE((c.status == 0 ? run.out : run.err).starts_with(c.said)) << run.out << run.err;
    if (c.input == "short.crw") {
      EXPECT_TRUE(run.err.ends_with("rebuild it with --reference and draw the copy\n")) << run.err;
    }
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(dir_ / "out.png"));
      continue;
    }
    const auto png = ReadPng(dir_ / "out.png");
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, 1188);
    EXPECT_EQ(png->height, 864);
    // The band starts at the first picture row that holds a lost sensor row.
    const std::size_t rowsAt = run.out.find("raw rows ") + 9;
    const int band = c.band ? std::stoi(run.out.substr(rowsAt)) / 2 : png->height;
    EXPECT_EQ(run.out.ends_with(", the lost rows marked\n"), c.band) << run.out;
    if (c.band) {
      EXPECT_GT(band, 100);
      EXPECT_LT(band, 800);
    }
    for (int y = 0; y < png->height; ++y) {
      for (int x = 0; x < png->width; x += 7) {
        ASSERT_EQ(Grey(png->at(x, y)), y < band) << x << ", " << y;
      }
    }
  }
  // The picture never takes the place of its input.
  const Bytes copy = ReadFile(dir_ / PathFromUtf8(rebuilt));
  const Outcome self = RunCli({"--preview", rebuilt, rebuilt}, dir_.path());
  EXPECT_EQ(self.status, 1);
  EXPECT_EQ(ReadFile(dir_ / PathFromUtf8(rebuilt)), copy);
  const Outcome usage = RunCli({"--preview", "out.png", "short.crw", "text.crw"}, dir_.path());
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
}  // namespace norvale

// console_run CODEPAGE REPORT PROGRAM [ARG...]: sets this console's output code page, runs the
// program on the console, and writes to the file REPORT how it ended and which output code page it
// left behind: "exit 130, code page 850". As a shell does while a program runs, this process lets
// Ctrl-C pass to the program and ignores it itself.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  SetConsoleOutputCP(static_cast<UINT>(std::wcstoul(argv[1], nullptr, 10)));
  // The arguments hold no blanks or quotes here.
  std::wstring commandLine = argv[3];
  for (int i = 4; i < argc; ++i) commandLine += std::wstring(L" ") + argv[i];
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    return 3;
  // Set after the start, or the program would inherit it and ignore Ctrl-C too.
  SetConsoleCtrlHandler(nullptr, TRUE);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::FILE* report = _wfopen(argv[2], L"w");
  if (report == nullptr) return 4;
  std::fprintf(report, "exit %lu, code page %u\n", static_cast<unsigned long>(status),
               GetConsoleOutputCP());
  return std::fclose(report) == 0 ? 0 : 4;
}

#include "cli/ConsoleHold.h"

#include <iterator>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace norvale {

#ifdef _WIN32
namespace {

// Wine run from a Unix terminal also gives the program a console of its own, whose window never
// shows, and the terminal stays: there only a console window that shows is one Explorer opened.
// On Windows a console in Windows Terminal has a hidden window too, and is held all the same.
bool ShownUnlessWine(HWND window) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return true;
  // Looked up rather than imported: the console program needs user32 nowhere else.
  const HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  using IsWindowVisibleFn = BOOL(WINAPI*)(HWND);
  const auto visible = user32 ? reinterpret_cast<IsWindowVisibleFn>(reinterpret_cast<void*>(
                                    GetProcAddress(user32, "IsWindowVisible")))
                              : nullptr;
  return visible != nullptr && visible(window);
}

}  // namespace
#endif

void HoldOwnConsole() {
#ifdef _WIN32
  // A shell that started the program shares its console and is on the console's process list.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return;
  const HWND window = GetConsoleWindow();
  if (window == nullptr || !ShownUnlessWine(window)) return;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
  const HANDLE output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE) return;
  constexpr wchar_t Line[] = L"\r\nPress any key to close this window.\r\n";
  DWORD written = 0;
  WriteConsoleW(output, Line, static_cast<DWORD>(std::size(Line) - 1), &written, nullptr);
  CloseHandle(output);
  // Keys pressed during the run do not count, and Ctrl+C is a key here like any other.
  FlushConsoleInputBuffer(input);
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  SetConsoleMode(input, mode);
#endif
}

}  // namespace norvale

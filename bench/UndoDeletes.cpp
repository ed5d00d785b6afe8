// norvale-bench-undo [FILES] [DELETES]: what Delete and its undo cost on a long list. It queues
// FILES paths (100,000 by default, a carved card's folders) in the main window's controller, with
// no toolkit behind it, presses Delete DELETES times (100 by default), then Ctrl+Z as often, and
// prints the time of each and the process's memory: resident after queueing and at its peak.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ui/MainController.h"

namespace {

using Clock = std::chrono::steady_clock;

// A window that shows nothing: the controller's own cost alone.
class NullView : public norvale::MainView {
 public:
  void setItems(const std::vector<std::string>&) override {}
  void appendItems(const std::vector<std::string>&) override {}
  void removeItem(std::size_t) override {}
  void setItemMark(std::size_t, norvale::ItemMark) override {}
  void selectItem(std::size_t) override {}
  void setPanelText(int, const std::string&) override {}
  bool panelFits(int, std::string_view) const override { return true; }
  void showMessage(const std::string&, norvale::MessageKind) override {}
  void showReport(const std::string&, const std::string&,
                  const std::vector<std::string>&) override {}
  bool askQuestion(const std::string&) override { return false; }
  void focusList() override {}
  void closeWindow() override {}
  bool showOpenDialog(norvale::OpenRequest&) override { return false; }
  bool showFolderDialog(const std::string&, std::string&) override { return false; }
  void pumpEvents() override {}
  void enableListCommands(bool) override {}
  void setTitle(const std::string&) override {}
};

// "VmRSS" or "VmHWM" of this process, in MB.
double MemoryMb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0)
      return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
  }
  return 0;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100'000;
  const std::size_t deletes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
  std::vector<std::string> paths;
  paths.reserve(files);
  for (std::size_t i = 0; i < files; ++i) {
    char name[96];
    std::snprintf(name, sizeof name, "/media/photographer/CARD/recup_dir.%zu/f%08zu.crw", i / 500,
                  i * 37);
    paths.emplace_back(name);
  }
  NullView view;
  norvale::MainController controller(view);
  controller.SetItems(paths);
  paths = {};
  const double queued = MemoryMb("VmRSS");
  auto start = Clock::now();
  for (std::size_t i = 0; i < deletes; ++i) controller.Delete((i * 997) % controller.Count());
  const double deleteMs = Ms(Clock::now() - start);
  const double afterDeletes = MemoryMb("VmRSS");
  start = Clock::now();
  std::size_t undone = 0;
  while (controller.Undo()) ++undone;
  const double undoMs = Ms(Clock::now() - start);
  std::printf("%zu files, %zu deletes: %.1f ms (%.3f ms each); %zu undone: %.1f ms\n", files,
              deletes, deleteMs, deleteMs / static_cast<double>(deletes), undone, undoMs);
  std::printf("memory: %.1f MB queued, %.1f MB after the deletes, %.1f MB at the peak\n", queued,
              afterDeletes, MemoryMb("VmHWM"));
  return controller.Count() == files ? 0 : 1;
}

// norvale-cli --card: the shots of a card image written to a folder, one report line each.

#include "cli/CardRun.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

#include "card/Card.h"
#include "ciff/CiffFile.h"
#include "cli/ConsoleSink.h"
#include "cli/Interrupts.h"
#include "cli/QuoteName.h"
#include "cli/ReportPrinter.h"
#include "io/FileError.h"
#include "io/Utf8Path.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace norvale {

namespace {

namespace fs = std::filesystem;

constexpr int ExitWhole = 0;
constexpr int ExitNotWhole = 1;
constexpr int ExitUsage = 2;

int CardUsage(const std::string& message) {
  WriteText(stderr, "norvale-cli: " + message + "\nTry 'norvale-cli --help'.\n");
  return ExitUsage;
}

#ifndef _WIN32
// A card image file or a block device, opened read-only: nothing in this run writes to it.
class ImageSource final : public ciff::ByteSource {
 public:
  explicit ImageSource(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
      ::close(fd_);
      throw std::runtime_error("not a card image file or block device");
    }
    const off_t end = S_ISBLK(st.st_mode) ? ::lseek(fd_, 0, SEEK_END) : st.st_size;
    size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }
  ~ImageSource() override { ::close(fd_); }
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  std::uint64_t size() const override { return size_; }
  ByteView read(std::uint64_t offset, std::size_t length) override {
    buffer_.resize(length);
    std::size_t done = 0;
    while (done < length) {
      const ssize_t got = ::pread(fd_, buffer_.data() + done, length - done,
                                  static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw std::runtime_error("cannot read the card image at byte " +
                                             std::to_string(offset + done));
      done += static_cast<std::size_t>(got);
    }
    return ByteView(buffer_.data(), buffer_.size());
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// The block device's /sys entry, whose parent is the whole disk when it is a partition.
std::optional<fs::path> SysBlockPath(dev_t device) {
  std::error_code ec;
  const fs::path link = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                        std::to_string(minor(device));
  auto real = fs::canonical(link, ec);
  if (ec) return std::nullopt;
  return real;
}

// Whether `folder` (or its nearest existing parent) lies on the device `image` is, or on a
// partition of it: writing there could overwrite what is being recovered.
bool OnImageDevice(const fs::path& image, const fs::path& folder) {
  struct stat imageStat {};
  if (::stat(image.c_str(), &imageStat) != 0 || !S_ISBLK(imageStat.st_mode)) return false;
  fs::path probe = fs::absolute(folder);
  struct stat folderStat {};
  while (::stat(probe.c_str(), &folderStat) != 0) {
    if (!probe.has_parent_path() || probe.parent_path() == probe) return false;
    probe = probe.parent_path();
  }
  if (folderStat.st_dev == imageStat.st_rdev) return true;
  const auto disk = SysBlockPath(imageStat.st_rdev);
  const auto part = SysBlockPath(folderStat.st_dev);
  return disk && part && (part->parent_path() == *disk || disk->parent_path() == *part);
}
#endif

std::unique_ptr<ciff::ByteSource> OpenImage(const fs::path& path) {
#ifdef _WIN32
  return std::make_unique<ciff::FileSource>(path);
#else
  return std::make_unique<ImageSource>(path);
#endif
}

std::string PiecesText(const card::FoundFile& f) { return std::to_string(f.pieces.size()); }

std::string ReportLineFor(std::optional<ReportFormat> format, const card::FoundShot& shot,
                          const std::string& output, const std::string& error) {
  const std::string cameraName = shot.crw.cameraName.empty() ? "none" : shot.crw.cameraName;
  const std::string rows = shot.rowsIntact ? std::to_string(*shot.rowsIntact) : "-";
  const std::string total = shot.rowsTotal ? std::to_string(*shot.rowsTotal) : "-";
  const char* result = card::ResultName(shot.crw.result);
  if (!format) {
    std::string line = QuoteName(output) + ": " + result + ", " + std::to_string(shot.crw.size) +
                       " bytes in " + PiecesText(shot.crw) + " piece" +
                       (shot.crw.pieces.size() == 1 ? "" : "s") + ", camera's name " + cameraName;
    if (!shot.camera.empty()) line += ", " + shot.camera;
    if (shot.rowsIntact && shot.rowsTotal) line += ", raw rows " + rows + " of " + total;
    // The file system vouches for such a shot's bytes: its rows were not decoded.
    if (!shot.rowsIntact && shot.rowsTotal) line += ", " + total + " raw rows, not decoded";
    if (shot.thm) line += ", with " + shot.thm->name;
    if (!error.empty()) line += " (not written: " + error + ")";
    return line + "\n";
  }
  if (*format == ReportFormat::Tsv) {
    const auto field = [](std::string text) {
      for (char& c : text) c = (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
      return text;
    };
    return field(output) + "\t" + field(cameraName) + "\t" + std::to_string(shot.crw.size) + "\t" +
           PiecesText(shot.crw) + "\t" + result + "\t" + rows + "\t" + total + "\t" + field(shot.camera) + "\t" +
           (shot.thm ? field(shot.thm->name) : std::string()) + "\t" + field(error) + "\n";
  }
  nlohmann::ordered_json j;
  j["output"] = output;
  j["camera_name"] = shot.crw.cameraName.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(cameraName);
  j["size"] = shot.crw.size;
  j["pieces"] = shot.crw.pieces.size();
  j["result"] = result;
  j["rows_intact"] = shot.rowsIntact ? nlohmann::ordered_json(*shot.rowsIntact) : nlohmann::ordered_json();
  j["rows_total"] = shot.rowsTotal ? nlohmann::ordered_json(*shot.rowsTotal) : nlohmann::ordered_json();
  j["camera"] = shot.camera;
  j["expected_size"] = shot.crw.expectedSize;
  j["deleted"] = shot.crw.deleted;
  j["thm"] = shot.thm ? nlohmann::ordered_json(shot.thm->name) : nlohmann::ordered_json();
  j["error"] = error.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(error);
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

bool WantsCardRun(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--card" || arg.rfind("--card=", 0) == 0) return true;
  }
  return false;
}

int RunCard(const std::vector<std::string>& args) {
  std::string image;
  std::string outputDir;
  std::string reportName;
  bool dryRun = false;
  bool quiet = false;
  bool outputGiven = false;
  bool reportGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&](std::string_view longName, std::string& into) {
      if (arg.rfind(std::string(longName) + "=", 0) == 0) {
        into = arg.substr(longName.size() + 1);
        return true;
      }
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    const auto is = [&](std::string_view longName) {
      return arg == longName || arg.rfind(std::string(longName) + "=", 0) == 0;
    };
    if (is("--card")) {
      if (!value("--card", image)) return CardUsage("--card needs a card image or device");
    } else if (arg == "-o" || is("--output-dir")) {
      outputGiven = true;
      if (!value("--output-dir", outputDir)) return CardUsage("--output-dir needs a folder");
    } else if (is("--report")) {
      reportGiven = true;
      if (!value("--report", reportName)) return CardUsage("--report needs 'tsv' or 'json'");
    } else if (arg == "-n" || arg == "--dry-run") {
      dryRun = true;
    } else if (arg == "-q" || arg == "--quiet") {
      quiet = true;
    } else {
      return CardUsage("--card takes only -o, -n, -q and --report, not '" + arg + "'");
    }
  }
  if (image.empty()) return CardUsage("--card needs a card image or device");
  if (!outputGiven || outputDir.empty()) return CardUsage("--card needs -o DIR for the shots");
  std::optional<ReportFormat> format;
  if (reportGiven) {
    format = ParseReportFormat(reportName);
    if (!format) return CardUsage("--report takes 'tsv' or 'json', not '" + reportName + "'");
  }
  const fs::path imagePath = PathFromUtf8(image);
  const fs::path folder = PathFromUtf8(outputDir);
#ifndef _WIN32
  if (OnImageDevice(imagePath, folder))
    return CardUsage("-o " + QuoteName(outputDir) + " lies on the card being recovered");
#endif

  InstallInterruptHandlers();
  std::unique_ptr<ciff::ByteSource> source;
  card::CardScan scan;
  try {
    source = OpenImage(imagePath);
    card::CardOptions options;
    // The rows settle the joins inside the raw data that the structure cannot.
    options.continuation = card::DecodeAcrossJoin;
    scan = card::ScanCard(*source, options);
  } catch (const std::exception& e) {
    WriteText(stderr, "norvale-cli: " + QuoteName(image) + ": " + e.what() + "\n");
    return ExitNotWhole;
  }
  if (!dryRun) {
    if (const auto ec = MakeFoldersBelow(folder, {})) {
      WriteText(stderr, "norvale-cli: " + QuoteName(outputDir) + ": " + ec.message() + "\n");
      return ExitNotWhole;
    }
  }
  if (format == ReportFormat::Tsv)
    WriteText(stdout, "output\tcamera_name\tsize\tpieces\tresult\trows_intact\trows_total\tcamera\tthm\terror\n");
  int status = ExitWhole;
  std::size_t written = 0;
  std::size_t whole = 0;
  OutputSettings settings;
  settings.folderRoot = folder;
  // The image itself is never replaced by an output, whatever its name.
  std::vector<FileIdentity> inputs;
  if (auto identity = IdentifyFile(imagePath)) inputs.push_back(*identity);
  settings.protectedEntries = inputs;
  // From the first output on, Ctrl-C stops after the shot in progress and the summary is said.
  StopAfterFileOnInterrupt();
  for (const card::FoundShot& shot : scan.shots) {
    if (InterruptRequested()) break;
    const fs::path output = folder / PathFromUtf8(shot.crw.name);
    std::string error;
    if (!dryRun) {
      try {
        card::WriteShot(*source, shot, folder, settings);
        ++written;
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    if (shot.crw.result == card::Result::Incomplete || !error.empty()) {
      status = ExitNotWhole;
    } else {
      ++whole;
    }
    WriteText(stdout, ReportLineFor(format, shot, Utf8FromPath(output), error));
  }
  if (!quiet) {
    std::string line = "norvale-cli: card: " + std::to_string(scan.shots.size()) + " shots found, " +
                       std::to_string(whole) + " whole, " +
                       std::to_string(scan.shots.size() - whole) + " not, " +
                       (dryRun ? std::string("0 written (dry run)") : std::to_string(written) + " written");
    if (scan.overwritten > 0)
      line += "; " + std::to_string(scan.overwritten) + " deleted entries overwritten";
    WriteText(stderr, line + "\n");
  }
  if (std::fflush(stdout) != 0) status = ExitNotWhole;
  if (InterruptRequested()) status = ExitInterrupted;
  return status;
}

}  // namespace norvale

// The found files made into shots: each shot with its thumbnail, the rows of its raw picture, and a
// name of its own that stays inside the output folder.

#include <algorithm>
#include <map>

#include "Search.h"

namespace norvale::card::detail {

namespace {

using Thumbnails = std::map<std::pair<std::uint64_t, std::string>, FoundFile>;

// The thumbnail of the shot `c`: the one of the same name in the same folder. A folder that
// outgrew a cluster is read in parts: failing its folder, a thumbnail goes with the shot of its
// name when the card holds one of each.
std::optional<FoundFile> ThumbnailOf(const Candidate& c, const Thumbnails& thumbnails,
                                     const std::map<std::string, int>& stems) {
  const std::string stem = StemKey(c.entry.name);
  auto thm = thumbnails.find(std::pair(c.entry.folder, stem));
  if (thm == thumbnails.end() && stems.at(stem) == 2) {  // this shot and one thumbnail
    thm = std::find_if(thumbnails.begin(), thumbnails.end(),
                       [&](const auto& t) { return t.first.second == stem; });
  }
  if (thm == thumbnails.end()) return std::nullopt;
  return thm->second;
}

// Adds "-2", "-3", ... before the extension.
void AddSuffix(std::string& name, const std::string& suffix) {
  const auto dot = name.rfind('.');
  name.insert(dot == std::string::npos ? name.size() : dot, suffix);
}

}  // namespace

std::vector<FoundShot> PairShots(const std::vector<Candidate>& named,
                                 const std::vector<Candidate>& unnamed) {
  Thumbnails thumbnails;
  for (const Candidate& c : named) {
    if (c.kind == Kind::Thm && c.found)
      thumbnails.emplace(std::pair(c.entry.folder, StemKey(c.entry.name)), *c.found);
  }
  std::map<std::string, int> stems;
  for (const auto& [key, thm] : thumbnails) ++stems[key.second];
  for (const Candidate& c : named) {
    if (c.kind == Kind::Crw && c.found) ++stems[StemKey(c.entry.name)];
  }
  std::vector<FoundShot> shots;
  for (const Candidate& c : named) {
    if (c.kind != Kind::Crw || !c.found) continue;
    shots.push_back({*c.found, c.camera, ThumbnailOf(c, thumbnails, stems), {}, {}});
  }
  for (const Candidate& c : unnamed) {
    if (c.found) shots.push_back({*c.found, c.camera, std::nullopt, {}, {}});
  }
  return shots;
}

void CountRows(ScanContext& s, std::vector<FoundShot>& shots, const std::vector<Candidate>& named,
               const std::vector<Candidate>& unnamed) {
  const CardOptions& options = s.options;
  if (options.rows == CardOptions::Rows::None) return;
  std::map<std::uint32_t, const std::vector<Extent>*> properties;
  for (const auto* list : {&named, &unnamed}) {
    for (const Candidate& c : *list) {
      if (c.found && !c.properties.empty()) properties[c.entry.firstCluster] = &c.properties;
    }
  }
  for (std::size_t i = 0; i < shots.size() && !s.pacer.stopped(); ++i) {
    s.pacer.at(ScanProgress::Step::Rows, i, shots.size());
    FoundShot& shot = shots[i];
    const FoundFile& f = shot.crw;
    const bool vouched = f.result == Result::Recovered && !f.deleted && !f.cameraName.empty() &&
                         f.size == f.expectedSize;
    const auto hint = properties.find(f.firstCluster);
    const auto rows = ShotRows(s.image, f.pieces,
                               hint == properties.end() ? std::vector<Extent>() : *hint->second,
                               options.rows == CardOptions::Rows::All || !vouched);
    if (!rows) continue;
    if (rows->decoded) shot.rowsIntact = rows->rowsIntact;
    shot.rowsTotal = rows->rowsTotal;
  }
}

void NameShots(std::vector<FoundShot>& shots) {
  std::sort(shots.begin(), shots.end(), [](const FoundShot& a, const FoundShot& b) {
    return a.crw.firstCluster < b.crw.firstCluster;
  });
  // A name of dots alone would leave the output folder.
  for (FoundShot& shot : shots) {
    for (FoundFile* f : {&shot.crw, shot.thm ? &*shot.thm : nullptr}) {
      if (f != nullptr && f->name.find_first_not_of('.') == std::string::npos) f->name.insert(0, "_");
    }
  }
  // Two entries of one name (two folders, or a deleted one beside a live one) keep apart.
  std::map<std::string, int> uses;
  for (FoundShot& shot : shots) {
    const int n = ++uses[StemKey(shot.crw.name)];
    if (n == 1) continue;
    const std::string suffix = "-" + std::to_string(n);
    AddSuffix(shot.crw.name, suffix);
    if (shot.thm) AddSuffix(shot.thm->name, suffix);
  }
}

}  // namespace norvale::card::detail

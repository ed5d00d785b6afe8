// norvale-bench-raw FILE [--table N] [--pgm OUT] [--rows 1]: decodes the whole raw picture of FILE
// row by row and prints the time it took and how many rows decoded; with --pgm it also writes the
// picture as a 16-bit PGM, for comparing with another reader; with --rows it also prints how many
// rows decode intact and the table the data alone picks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ciff/Ciff.h"
#include "ciff/CiffFile.h"
#include "raw/Raw.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--table N] [--pgm OUT]\n", argv[0]);
    return 2;
  }
  int table = -1;
  const char* pgm = nullptr;
  bool rows = false;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--table") == 0) table = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--pgm") == 0) pgm = argv[i + 1];
    if (std::strcmp(argv[i], "--rows") == 0) rows = true;
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  norvale::ciff::FileSource source(argv[1]);
  const auto tree = norvale::ciff::ReadTree(source);
  const auto layout = table >= 0 ? norvale::raw::FindRawLayout(source, tree, table)
                                 : norvale::raw::FindRawLayout(source, tree);
  if (!layout) {
    std::fprintf(stderr, "%s: no raw picture\n", argv[1]);
    return 1;
  }
  norvale::raw::RowDecoder decoder(source, *layout);
  std::vector<std::uint16_t> row(layout->width);
  std::ofstream out;
  if (pgm != nullptr) {
    out.open(pgm, std::ios::binary);
    out << "P5\n" << layout->width << ' ' << layout->height << "\n65535\n";
  }
  std::vector<char> bytes(row.size() * 2);
  std::uint64_t sum = 0;
  while (decoder.next(row)) {
    for (std::size_t x = 0; x < row.size(); ++x) {
      sum += row[x];
      bytes[2 * x] = static_cast<char>(row[x] >> 8);
      bytes[2 * x + 1] = static_cast<char>(row[x] & 0xFF);
    }
    if (pgm != nullptr) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("%s: %ux%u table %d%s, %u of %u rows (%s), %.1f ms, sum %llu\n", argv[1],
              layout->width, layout->height, layout->table, layout->lowBits ? " low bits" : "",
              decoder.rowsDone(), layout->height,
              std::string(norvale::raw::FaultName(decoder.fault())).c_str(), ms,
              static_cast<unsigned long long>(sum));
  if (rows) {
    const auto intact = norvale::raw::CountIntactRows(source, *layout);
    auto unknown = *layout;
    unknown.table = -1;
    const auto choice = norvale::raw::ChooseTable(source, unknown);
    std::printf("intact %u of %u, first bad row %d (%s); tables decode %u %u %u rows, chosen %d\n",
                intact.rowsIntact, intact.rowsTotal,
                intact.firstBadRow ? static_cast<int>(*intact.firstBadRow) : -1,
                std::string(norvale::raw::FaultName(intact.reason)).c_str(),
                choice.rows[0].rowsIntact, choice.rows[1].rowsIntact, choice.rows[2].rowsIntact,
                choice.table ? *choice.table : -1);
  }
  return decoder.rowsDone() == layout->height ? 0 : 1;
}

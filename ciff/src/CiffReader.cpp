#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "ciff/Ciff.h"

namespace norvale::ciff {
namespace {

// The fixed part of the header: byte order, header length and "HEAPCCDR".
constexpr std::uint64_t MinHeaderLength = 14;
constexpr std::uint64_t EntrySize = 10;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

unsigned long long U(std::uint64_t v) {
  return static_cast<unsigned long long>(v);
}

class Reader {
 public:
  Reader(ByteSource& source, Tree& tree) : source_(source), tree_(tree) {}

  // Reads the heap [start, start + length) and every heap below it; false once a problem is set.
  bool readHeap(std::uint64_t start, std::uint64_t length, int depth) {
    const std::optional<Directory> directory = acceptDirectory(start, length, depth);
    if (!directory) return false;
    // Copied out first: reading the sub-heaps reuses the source's buffer.
    std::vector<Entry> entries = readEntries(*directory, depth);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!placeEntry(entries[i], i, *directory, start, length, depth)) return false;
    }
    return true;
  }

  // Keeps the first problem; false stops the reading.
  bool fail(std::string problem) {
    if (tree_.problem.empty()) tree_.problem = std::move(problem);
    return false;
  }

 private:
  struct Directory {
    std::uint64_t at = 0;  // where it lies in the file
    std::uint64_t count = 0;
  };

  // The directory of the heap [start, start + length), once its place and entry count fit the
  // heap and the file's entry budget.
  std::optional<Directory> acceptDirectory(std::uint64_t start, std::uint64_t length, int depth) {
    const char* const what = depth == 0 ? "the root heap" : "the heap";
    if (length < 4) {
      fail(Format("%s at byte %llu is %llu bytes long, too short to locate its directory", what,
                  U(start), U(length)));
      return std::nullopt;
    }
    const std::uint64_t directoryOffset = load32(start + length - 4);
    // The entry count and the closing 4-byte offset must both fit.
    if (directoryOffset > length - 4 || length - 4 - directoryOffset < 2) {
      fail(Format("%s at byte %llu (%llu bytes) puts its directory at offset %llu, past its end",
                  what, U(start), U(length), U(directoryOffset)));
      return std::nullopt;
    }
    Directory directory{start + directoryOffset, 0};
    if (!directories_.insert(directory.at).second) {
      fail(Format("the directory at byte %llu is reached a second time", U(directory.at)));
      return std::nullopt;
    }
    directory.count = load16(directory.at);
    const std::uint64_t count = directory.count;
    const std::uint64_t directoryEnd = directoryOffset + 2 + EntrySize * count + 4;
    if (directoryEnd > length) {
      fail(Format("the directory at byte %llu holds %llu entries, which run past its heap (ends "
                  "at byte %llu)",
                  U(directory.at), U(count), U(start + length)));
      return std::nullopt;
    }
    // Reported, but read on: the records may still name the camera.
    if (depth == 0 && directoryEnd != length) {
      fail(Format("the root directory at byte %llu ends %llu bytes before the file's last 4 "
                  "bytes, which locate it",
                  U(directory.at), U(length - directoryEnd)));
    }
    // Counted when the directory is accepted, not as its entries are kept: the entries of the
    // directories above are still to come, and nesting must not multiply the budget.
    if (count > entryBudget_) {
      fail(Format("the directory at byte %llu brings the file to more than %llu entries",
                  U(directory.at), U(MaxEntries)));
      return std::nullopt;
    }
    entryBudget_ -= count;
    return directory;
  }

  std::vector<Entry> readEntries(const Directory& directory, int depth) {
    std::vector<Entry> entries(static_cast<std::size_t>(directory.count));
    const ByteView bytes =
        source_.read(directory.at + 2, static_cast<std::size_t>(EntrySize * directory.count));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Entry& e = entries[i];
      e.position = directory.at + 2 + EntrySize * i;
      e.tag = Load16(bytes, EntrySize * i, tree_.order);
      e.size = Load32(bytes, EntrySize * i + 2, tree_.order);
      e.offset = Load32(bytes, EntrySize * i + 6, tree_.order);
      e.depth = depth;
    }
    return entries;
  }

  // Places entry `i` of the directory in its heap [start, start + length), keeps it, and reads
  // the sub-heap it points at.
  bool placeEntry(Entry& e, std::size_t i, const Directory& directory, std::uint64_t start,
                  std::uint64_t length, int depth) {
    const auto where = [&] {
      return Format("entry %llu (tag 0x%04X) of the directory at byte %llu", U(i), e.tag,
                    U(directory.at));
    };
    // The top bit has no storage meaning; readers stop at such an entry.
    if ((e.tag & 0x8000) != 0) return fail(where() + " has an unknown storage kind");
    if (e.inRecord()) {
      e.dataStart = e.position + 2;
      e.dataLength = 8;
    } else {
      // Both fields are 32-bit: their sum is taken in 64 bits so that it cannot wrap.
      if (std::uint64_t{e.offset} + e.size > length) {
        return fail(where() + Format(" has %llu bytes at offset %llu, past its heap (%llu bytes)",
                                     U(e.size), U(e.offset), U(length)));
      }
      e.dataStart = start + e.offset;
      e.dataLength = e.size;
    }
    tree_.entries.push_back(e);
    if (!e.isHeap()) return true;
    if (e.offset == 0 && e.size == length) {
      return fail(where() + " is a sub-heap that contains itself");
    }
    if (depth + 1 > MaxNesting) {
      return fail(where() + Format(" nests heaps deeper than %d levels", MaxNesting));
    }
    return readHeap(e.dataStart, e.dataLength, depth + 1);
  }

  std::uint16_t load16(std::uint64_t at) { return Load16(source_.read(at, 2), 0, tree_.order); }
  std::uint32_t load32(std::uint64_t at) { return Load32(source_.read(at, 4), 0, tree_.order); }

  ByteSource& source_;
  Tree& tree_;
  std::set<std::uint64_t> directories_;
  std::uint64_t entryBudget_ = MaxEntries;
};

}  // namespace

const Entry* Tree::find(std::uint16_t id) const {
  const auto it =
      std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id() == id; });
  return it == entries.end() ? nullptr : &*it;
}

Tree ReadTree(ByteSource& source, std::uint64_t end) {
  end = std::min(end, source.size());
  Tree tree;
  Reader reader(source, tree);
  if (end < MinHeaderLength) {
    reader.fail(Format("the file is %llu bytes long, too short for a CRW header", U(end)));
    return tree;
  }
  const ByteView header = source.read(0, MinHeaderLength);
  if (header.byteAt(0) == 'I' && header.byteAt(1) == 'I') {
    tree.order = ByteOrder::Little;
  } else if (header.byteAt(0) == 'M' && header.byteAt(1) == 'M') {
    tree.order = ByteOrder::Big;
  } else {
    reader.fail("not a CRW file: it starts with neither \"II\" nor \"MM\"");
    return tree;
  }
  if (std::memcmp(header.data() + 6, "HEAPCCDR", 8) != 0) {
    reader.fail("not a CRW file: the \"HEAPCCDR\" signature is missing");
    return tree;
  }
  tree.headerLength = Load32(header, 2, tree.order);
  if (tree.headerLength < MinHeaderLength) {
    reader.fail(Format("the header length %llu is shorter than the header's own %llu bytes",
                       U(tree.headerLength), U(MinHeaderLength)));
    return tree;
  }
  if (tree.headerLength > end) {
    reader.fail(Format("the header length %llu runs past the end of the file (%llu bytes)",
                       U(tree.headerLength), U(end)));
    return tree;
  }
  reader.readHeap(tree.headerLength, end - tree.headerLength, 0);
  return tree;
}

bool StartsWithCiffHeader(ByteView first) {
  if (first.size() < CiffHeaderProbeSize) return false;
  const bool little = first.byteAt(0) == 'I' && first.byteAt(1) == 'I';
  const bool big = first.byteAt(0) == 'M' && first.byteAt(1) == 'M';
  return (little || big) && std::memcmp(first.data() + 6, "HEAPCCDR", 8) == 0;
}

}  // namespace norvale::ciff

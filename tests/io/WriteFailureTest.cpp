// Output files and the prefix copy when writes fail part-way: nothing half-written is left, and
// the old output stays.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "TempDir.h"
#include "io/FileError.h"
#include "io/FileIO.h"
#ifndef _WIN32
#include "FileSizeLimit.h"
#endif

namespace norvale::test {
namespace {

namespace fs = std::filesystem;

// Accepts `capacity` bytes, then fails like a full disk.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(std::uint64_t capacity) : capacity_(capacity) {}
  void write(ByteView bytes) override {
    if (received.size() + bytes.size() > capacity_) throw std::runtime_error("device full");
    received.insert(received.end(), bytes.data(), bytes.data() + bytes.size());
  }
  std::vector<std::uint8_t> received;

 private:
  std::uint64_t capacity_;
};

// Copies the first `fastBytes` itself, as a platform copy that stops early would.
class PartialCopySink : public FailingSink {
 public:
  explicit PartialCopySink(std::uint64_t fastBytes) : FailingSink(UINT64_MAX), fast_(fastBytes) {}
  std::uint64_t copyFrom(const InputFile& input, std::uint64_t length) override {
    const std::uint64_t count = std::min(fast_, length);
    received.resize(static_cast<std::size_t>(count));
    input.readAt(0, received);
    return count;
  }

 private:
  std::uint64_t fast_;
};

// Forwards to a real output file until `capacity` bytes have gone through.
class FailingFileSink : public ByteSink {
 public:
  FailingFileSink(AtomicOutputFile& file, std::uint64_t capacity) : file_(file), left_(capacity) {}
  void write(ByteView bytes) override {
    if (bytes.size() > left_) {
      file_.write(bytes.sub(0, left_));
      throw std::runtime_error("device full");
    }
    left_ -= bytes.size();
    file_.write(bytes);
  }

 private:
  AtomicOutputFile& file_;
  std::uint64_t left_;
};

std::size_t EntryCount(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

class WritePrefixTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir / "in.crw", bytes); }
  TempDir dir;
  const std::vector<std::uint8_t> bytes = RandomBytes(3'000'000, 11);
  const std::uint64_t length = 2'500'000;
  std::vector<std::uint8_t> prefix() const {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)};
  }
};

TEST_F(WritePrefixTest, PassesOnASinkFailurePartWay) {
  const InputFile input(dir / "in.crw");
  for (const std::uint64_t capacity :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 20, length - 1}) {
    FailingSink sink(capacity);
    EXPECT_THROW(WritePrefix(input, length, sink), std::runtime_error) << capacity;
    EXPECT_LE(sink.received.size(), capacity);
  }
  FailingSink roomy(length);
  WritePrefix(input, length, roomy);
  EXPECT_EQ(roomy.received, prefix());
}

TEST_F(WritePrefixTest, ContinuesWhereThePlatformCopyStopped) {
  const InputFile input(dir / "in.crw");
  for (const std::uint64_t fast :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1'048'577}, length}) {
    PartialCopySink sink(fast);
    WritePrefix(input, length, sink);
    EXPECT_EQ(sink.received, prefix()) << fast;
  }
}

TEST_F(WritePrefixTest, RaisesWhenTheInputIsShorterThanAsked) {
  const InputFile input(dir / "in.crw");
  FailingSink sink(UINT64_MAX);
  EXPECT_THROW(WritePrefix(input, bytes.size() + 1, sink), FileError);
}

// A failure part-way leaves no partial file behind and the old output in place, with an unnamed
// temporary file and with the named one that file systems without unnamed files get.
TEST_F(WritePrefixTest, AnUncommittedOutputLeavesTheTargetAsItWas) {
  const std::vector<std::uint8_t> old = RandomBytes(1'000, 12);
  const InputFile input(dir / "in.crw");
#ifdef _WIN32
  // Windows has no unnamed files; its temporary is named and pending deletion instead.
  for (const bool unnamed : {false}) {
#else
  for (const bool unnamed : {true, false}) {
#endif
    SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
    WriteFile(dir / "out.crw", old);
    OutputSettings settings;
    settings.unnamedTemporary = unnamed;
    for (const std::uint64_t capacity : {std::uint64_t{0}, std::uint64_t{777'777}}) {
      {
        AtomicOutputFile output(dir / "out.crw", settings);
        if (unnamed) {
          EXPECT_EQ(output.temporaryPath(), fs::path());
          EXPECT_EQ(EntryCount(dir.path()), 2u) << "the temporary file has a name";
        } else {
          EXPECT_TRUE(fs::exists(output.temporaryPath()));
          EXPECT_EQ(output.temporaryPath().parent_path(), dir.path());
        }
        FailingFileSink sink(output, capacity);
        EXPECT_THROW(WritePrefix(input, length, sink), std::runtime_error);
      }
      EXPECT_EQ(ReadFile(dir / "out.crw"), old);
      EXPECT_EQ(EntryCount(dir.path()), 2u) << "a temporary file was left behind";
    }
    // Committed over an existing output and into a free name.
    for (int round = 0; round < 2; ++round) {
      {
        AtomicOutputFile output(dir / "out.crw", settings);
        WritePrefix(input, length, output);
        output.commit();
      }
      EXPECT_EQ(ReadFile(dir / "out.crw"), prefix());
      EXPECT_EQ(EntryCount(dir.path()), 2u);
      fs::remove(dir / "out.crw");
    }
  }
}

#ifndef _WIN32
TEST(RealWriteFailure, PlainWritesFailAndTheTemporaryGoes) {
  TempDir dir;
  const auto bytes = RandomBytes(500'000, 14);
  {
    FileSizeLimit limit(100'000);
    ASSERT_TRUE(limit.ok());
    AtomicOutputFile output(dir / "out.crw");
    EXPECT_THROW(output.write(ByteView(bytes.data(), bytes.size())), FileError);
  }
  EXPECT_EQ(EntryCount(dir.path()), 0u);
}
#endif

}  // namespace
}  // namespace norvale::test

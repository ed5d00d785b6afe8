// The details window of a queued file, opened with real key presses and clicks.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "ui/RebuildText.h"
#include "ui/wx/DetailsForm.h"
#include "ui/wx/MainUnit.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const fs::path SampleD30 = fs::path(NORVALE_SAMPLES_DIR) / "eos-d30.crw";

// Lets pending events, repaints and deferred deletions run until `done` holds, for at most five
// seconds; true when it held.
bool Until(const std::function<bool()>& done) {
  wxStopWatch watch;
  for (;;) {
    wxTheApp->Yield();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    if (done()) return true;
    if (watch.Time() > 5000) return false;
    wxMilliSleep(5);
  }
}

std::string Text(const wxStaticText* label) {
  return label ? label->GetLabel().utf8_string() : "<none>";
}

// A wrapped label's text as one line.
std::string Words(const wxStaticText* label) {
  std::string text = Text(label);
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

class DetailsFormTest : public testing::Test {
 protected:
  void SetUp() override {
    form_ = new TMainForm;
    form_->Show();
    ASSERT_TRUE(Until([this] { return form_->IsShownOnScreen() && form_->Button1->HasFocus(); }));
  }
  void TearDown() override {
    if (form_) form_->Destroy();
    Until([this] { return !form_; });
  }

  std::vector<TDetailsForm*> Open() const {
    std::vector<TDetailsForm*> open;
    for (wxWindow* child : form_->GetChildren()) {
      if (auto* details = dynamic_cast<TDetailsForm*>(child)) open.push_back(details);
    }
    return open;
  }

  // Waits for the count of open details windows to reach `count`.
  std::vector<TDetailsForm*> WaitFor(std::size_t count) {
    Until([&] { return Open().size() == count; });
    return Open();
  }

  TempDir dir_;
  wxWeakRef<TMainForm> form_;
};

// The sample with junk appended, as the card gave it: picture, camera, date, the end the cut
// takes, and the check before (unsound) and after (sound).
TEST_F(DetailsFormTest, EnterOnAnItemShowsWhatTheFileHolds) {
  auto bytes = ReadFile(SampleD30);
  const std::size_t original = bytes.size();
  bytes.resize(original + 100, 0x5A);
  WriteFile(dir_ / "IMG_0001.CRW", bytes);
  form_->Controller.SetItems({(dir_ / "IMG_0001.CRW").string()});
  form_->LBMain->SetSelection(0);
  form_->LBMain->SetFocus();
  ASSERT_TRUE(Until([this] { return form_->LBMain->HasFocus(); }));
  wxUIActionSimulator keys;
  keys.Char(WXK_RETURN);
  const auto open = WaitFor(1);
  ASSERT_EQ(open.size(), 1u);
  const TDetailsForm& d = *open[0];
  ASSERT_TRUE(Until([&] { return d.Loaded(); }));
  EXPECT_EQ(d.GetTitle().utf8_string(), "IMG_0001.CRW");
  EXPECT_EQ(Words(d.Summary),
            "This file has 100 bytes of surplus data after its end: Decode writes a copy without "
            "it.");
  EXPECT_EQ(Text(d.Camera), "Canon EOS D30");
  EXPECT_EQ(Text(d.Taken), "2018-01-01 13:03:32");
  EXPECT_EQ(Text(d.Size), "3,591,214 bytes");
  EXPECT_EQ(Text(d.End), "3,591,114 bytes");
  EXPECT_EQ(Text(d.Surplus), "100 bytes");
  EXPECT_NE(Text(d.Before).find("past its end"), std::string::npos) << Text(d.Before);
  EXPECT_EQ(Text(d.After), "sound");
  // The 1440 x 960 preview, scaled to fit the box with its proportions kept.
  ASSERT_NE(d.Picture, nullptr);
  EXPECT_EQ(d.Picture->GetBitmap().GetWidth(), DetailsPictureWidth);
  EXPECT_EQ(d.Picture->GetBitmap().GetHeight(), DetailsPictureWidth * 960 / 1440);
  EXPECT_TRUE(d.IsShown());
  EXPECT_FALSE(d.IsModal());
  // The picture drawn from the raw data is offered beside the camera's: Alt+R shows it, with its
  // note, and Alt+E the camera's again.
  ASSERT_NE(d.EmbeddedChoice, nullptr);
  ASSERT_NE(d.RawChoice, nullptr);
  EXPECT_EQ(d.EmbeddedChoice->GetLabel().utf8_string(), DetailsEmbeddedChoice);
  EXPECT_EQ(d.RawChoice->GetLabel().utf8_string(), DetailsRawChoice);
  EXPECT_TRUE(d.EmbeddedChoice->GetValue());
  EXPECT_EQ(d.PictureNote, nullptr);
  keys.MouseMove(d.GetScreenRect().GetPosition() + wxPoint(8, 8));
  keys.Char('r', wxMOD_ALT);
  ASSERT_TRUE(Until([&] { return d.PictureShown() == PictureKind::Raw; }));
  EXPECT_TRUE(d.RawChoice->GetValue());
  EXPECT_FALSE(d.EmbeddedChoice->GetValue());
  ASSERT_NE(d.Picture, nullptr);
  EXPECT_EQ(Words(d.PictureNote), DetailsRawPictureText);
  keys.Char('e', wxMOD_ALT);
  ASSERT_TRUE(Until([&] { return d.PictureShown() == PictureKind::Embedded; }));
  EXPECT_EQ(d.PictureNote, nullptr);
  EXPECT_EQ(d.Picture->GetBitmap().GetWidth(), DetailsPictureWidth);

  // Escape closes it. Without a window manager keys go to the window under the pointer, wherever
  // an earlier test left it.
  keys.MouseMove(d.GetScreenRect().GetPosition() + wxPoint(8, 8));
  keys.Char(WXK_ESCAPE);
  EXPECT_EQ(WaitFor(0).size(), 0u);
}

// A double-click opens one too; a file that cannot be cut, or read, still gets a window.
TEST_F(DetailsFormTest, DoubleClickAndFilesWithoutACut) {
  form_->Controller.SetItems({SampleD30.string(), (dir_ / "missing.crw").string()});
  ASSERT_TRUE(Until([this] { return form_->LBMain->IsShownOnScreen(); }));
  const wxRect list = form_->LBMain->GetScreenRect();
  wxUIActionSimulator mouse;
  mouse.MouseMove(list.GetPosition() + wxPoint(40, 10));
  mouse.MouseDblClick();
  auto open = WaitFor(1);
  ASSERT_EQ(open.size(), 1u);
  ASSERT_TRUE(Until([&] { return open[0]->Loaded(); }));
  EXPECT_EQ(Text(open[0]->Surplus), "0 bytes");
  EXPECT_EQ(Text(open[0]->Before), "sound");
  EXPECT_EQ(Text(open[0]->After), "sound");

  auto* missing = dynamic_cast<TDetailsForm*>(form_->ShowDetails(1));
  ASSERT_NE(missing, nullptr);
  ASSERT_TRUE(Until([&] { return missing->Loaded(); }));
  EXPECT_EQ(missing->Summary, nullptr);
  EXPECT_EQ(missing->Picture, nullptr);
  EXPECT_EQ(missing->Camera, nullptr);
  EXPECT_NE(Text(missing->Before).find("missing.crw"), std::string::npos) << Text(missing->Before);
  EXPECT_EQ(form_->ShowDetails(2), nullptr);
  EXPECT_EQ(WaitFor(2).size(), 2u);
}

// A file cut short offers a rebuild: the open dialog asks for one CRW, a reference that is not
// sound is refused in a box, and a sound one writes the copy into PostProcessed and adds what it
// kept and took below the file's rows. A file whose cut is sound has no such button.
TEST_F(DetailsFormTest, RebuildWithAReferenceFromTheDetails) {
  auto bytes = ReadFile(fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-a.crw");
  bytes.resize(1'500'000);
  WriteFile(dir_ / "short.CRW", bytes);
  form_->Controller.SetItems({(dir_ / "short.CRW").string(), SampleD30.string()});
  auto* sound = dynamic_cast<TDetailsForm*>(form_->ShowDetails(1));
  ASSERT_TRUE(Until([&] { return sound->Loaded(); }));
  EXPECT_EQ(sound->RebuildButton, nullptr);
  auto* d = dynamic_cast<TDetailsForm*>(form_->ShowDetails(0));
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(Until([&] { return d->Loaded(); }));
  EXPECT_TRUE(Words(d->Summary).starts_with("This file ends early (1.5 MB): ")) << Text(d->Summary);
  ASSERT_NE(d->RebuildButton, nullptr);
  EXPECT_EQ(d->RebuildButton->GetLabel().utf8_string(), RebuildCaption);

  std::vector<OpenDialogState> asked;
  const std::vector<fs::path> answers = {dir_ / "short.CRW",
                                         fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-b.crw"};
  d->DOpen = [&](wxWindow*, OpenDialogState& state) {
    asked.push_back(state);
    state.paths = wxArrayString(1, wxString(answers.at(asked.size() - 1).string()));
    return true;
  };
  std::vector<std::string> boxes;
  d->MessageBox = [&](const wxString& text, const wxString&, long) {
    boxes.push_back(text.utf8_string());
  };
  const wxSize before = d->GetSize();
  EXPECT_EQ(d->Picture, nullptr);
  for (int click = 0; click < 2; ++click) {
    wxCommandEvent event(wxEVT_BUTTON, d->RebuildButton->GetId());
    event.SetEventObject(d->RebuildButton);
    d->RebuildButton->GetEventHandler()->ProcessEvent(event);
    EXPECT_FALSE(d->RebuildButton->IsEnabled());
    ASSERT_TRUE(Until([&] { return !d->Rebuilding(); }));
    EXPECT_TRUE(d->RebuildButton->IsEnabled());
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("not a sound CRW"), std::string::npos) << boxes[0];
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_FALSE(asked[1].multiple);
  std::vector<DetailsRow> shown;
  for (const auto& [label, value] : d->Rebuilt) shown.push_back({Text(label), Words(value)});
  EXPECT_EQ(shown, (std::vector<DetailsRow>{
                       {RebuiltCopyLabel, (dir_ / "PostProcessed" / "short.CRW").string()},
                       {RebuiltCameraLabel, "Canon PowerShot S40"},
                       {RawKeptLabel, "1,498,784 bytes"},
                       {PreviewsKeptLabel, "none"},
                       {FromReferenceLabel, "properties"},
                       {DetailsRowsLabel,
                        "The top 941 of 1,728 rows came back; the rest of the picture is lost"}}));
  // The copy's picture, drawn from its raw data with the lost rows marked, takes the empty place.
  ASSERT_NE(d->Picture, nullptr);
  // The sensor is 2376 x 1728: the box's height bounds it.
  EXPECT_EQ(d->Picture->GetBitmap().GetHeight(), DetailsPictureHeight);
  EXPECT_EQ(d->Picture->GetBitmap().GetWidth(), 330);
  EXPECT_EQ(Words(d->PictureNote), DetailsRawBandText);
  EXPECT_TRUE(fs::exists(dir_ / "PostProcessed" / "short.CRW"));
  // The window grew to show them.
  EXPECT_TRUE(Until([&] { return d->GetSize().GetHeight() > before.GetHeight(); }));
  EXPECT_TRUE(d->Rebuilt.back().second->IsShownOnScreen());
  // The list's row shows the rebuild too.
  EXPECT_EQ(form_->LBMain->GetMark(0), ItemMark::Rebuilt);
  EXPECT_TRUE(form_->Controller.ItemSpoken(0).ends_with(", rebuilt from a reference"));
}

// While a rebuild runs the window goes on answering, says so in its rows and takes no second
// click; a window closed before the outcome arrives is left alone.
TEST_F(DetailsFormTest, RebuildRunsOffTheWindowsThread) {
  form_->Controller.SetItems({SampleD30.string()});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> rebuilds = 0;
  const TDetailsForm::FileRebuilder usual = TDetailsForm::Rebuilder;
  TDetailsForm::Rebuilder = [released, &rebuilds](const std::string&, const std::string&) {
    ++rebuilds;
    released.wait();
    RebuildAttempt attempt;
    attempt.rows = {{RebuildFailedLabel, "held up"}};
    return attempt;
  };
  wxWeakRef<TDetailsForm> d = dynamic_cast<TDetailsForm*>(form_->ShowDetails(0));
  wxWeakRef<TDetailsForm> closed = dynamic_cast<TDetailsForm*>(form_->ShowDetails(0));
  ASSERT_TRUE(Until([&] { return d->Loaded() && closed->Loaded(); }));
  for (TDetailsForm* form : {d.get(), closed.get()}) {
    form->DOpen = [](wxWindow*, OpenDialogState& state) {
      state.paths = wxArrayString(1, wxString(SampleD30.string()));
      return true;
    };
    form->RebuildClick();
    form->RebuildClick();
  }
  TDetailsForm::Rebuilder = usual;
  EXPECT_TRUE(Until([&] { return rebuilds == 2; }));
  EXPECT_TRUE(d->Rebuilding());
  ASSERT_EQ(d->Rebuilt.size(), 1u);
  EXPECT_EQ(Text(d->Rebuilt[0].first), DetailsRebuildingLabel);
  // The window still moves and repaints.
  d->Move(d->GetPosition() + wxPoint(10, 10));
  EXPECT_TRUE(Until([&] { return d->IsShownOnScreen(); }));
  closed->Close();
  ASSERT_TRUE(Until([&] { return !closed; }));

  release.set_value();
  ASSERT_TRUE(Until([&] { return !d->Rebuilding(); }));
  ASSERT_EQ(d->Rebuilt.size(), 1u);
  EXPECT_EQ(Text(d->Rebuilt[0].second), "held up");
  EXPECT_EQ(rebuilds, 2);
}

// The window is up, saying it reads, while a slow file is still being read; the details fill it
// once they arrive, and a window closed before then is left alone.
TEST_F(DetailsFormTest, OpensAtOnceAndFillsInOnceTheFileIsRead) {
  form_->Controller.SetItems({SampleD30.string()});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const TDetailsForm::DetailsReader usual = TDetailsForm::Reader;
  TDetailsForm::Reader = [usual, released](const std::string& path,
                                           std::optional<std::uint64_t> size) {
    released.wait();
    return usual(path, size);
  };
  wxWeakRef<TDetailsForm> closed = dynamic_cast<TDetailsForm*>(form_->ShowDetails(0));
  wxWeakRef<TDetailsForm> d = dynamic_cast<TDetailsForm*>(form_->ShowDetails(0));
  TDetailsForm::Reader = usual;
  ASSERT_TRUE(d && closed);
  EXPECT_TRUE(Until([&] { return d->IsShownOnScreen(); }));
  EXPECT_FALSE(d->Loaded());
  EXPECT_EQ(Text(d->Reading), DetailsReadingText);
  EXPECT_EQ(d->Camera, nullptr);
  closed->Close();
  ASSERT_TRUE(Until([&] { return !closed; }));

  release.set_value();
  ASSERT_TRUE(Until([&] { return d->Loaded(); }));
  EXPECT_EQ(d->Reading, nullptr);
  EXPECT_EQ(Text(d->Camera), "Canon EOS D30");
  EXPECT_EQ(Words(d->Summary), "This file is whole: there is nothing to trim.");
  EXPECT_NE(d->Picture, nullptr);
}

}  // namespace
}  // namespace norvale

// The clipboard under the system's own clipboard, with another program
// played by a window of the test's on a thread of its own.
#include "platform/windows/windows_clipboard.h"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/windows/message_window.h"
#include "platform/windows/testing/desktop_input.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {
namespace {

using ::testing::HasSubstr;

std::string utf16_bytes(std::wstring_view text) {
  std::wstring with_nul(text);
  return std::string(reinterpret_cast<const char*>(with_nul.c_str()), (with_nul.size() + 1) * sizeof(wchar_t));
}

// Another program: puts formats on the clipboard as its own and reads what is there.
class OtherProgram {
 public:
  OtherProgram() : window_(std::move(MessageWindow::start("test-other-program")).value()) {}

  // Formats by id with their bytes.
  void put(const std::vector<std::pair<UINT, std::string>>& formats) {
    bool ok = false;
    ASSERT_TRUE(window_->run([&] {
      if (!OpenClipboard(window_->handle())) return;
      ok = EmptyClipboard() != 0;
      for (const auto& [format, bytes] : formats) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
        GlobalUnlock(memory);
        ok = ok && SetClipboardData(format, memory) != nullptr;
      }
      CloseClipboard();
    }));
    ASSERT_TRUE(ok) << system_error_text(GetLastError());
  }

  // What the clipboard holds now, format by format (derived formats included).
  std::map<UINT, std::string> read() {
    std::map<UINT, std::string> out;
    EXPECT_TRUE(window_->run([&] {
      if (!OpenClipboard(window_->handle())) return;
      for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        HANDLE data = GetClipboardData(format);
        if (data == nullptr || format == CF_ENHMETAFILE || format == CF_BITMAP) {
          out[format];
          continue;
        }
        const auto* bytes = static_cast<const char*>(GlobalLock(data));
        out[format] = std::string(bytes, GlobalSize(data));
        GlobalUnlock(data);
      }
      CloseClipboard();
    }));
    return out;
  }

 private:
  std::unique_ptr<MessageWindow> window_;
};

class WindowsClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = WindowsClipboard::open();
    ASSERT_TRUE(opened) << opened.error();
    clipboard_ = std::move(opened).value();
  }
  test_support::DesktopInputLock desktop_;
  std::shared_ptr<WindowsClipboard> clipboard_;
  OtherProgram other_;
};

// Text goes to other programs as UTF-16 (surrogate pairs and line breaks as
// they are) and comes back as the same UTF-8; the system derives the ANSI
// text from it.
TEST_F(WindowsClipboardTest, TextReachesOtherProgramsAsUtf16AndComesBack) {
  for (const std::string text : {"plain",
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x99",
                                 "two\r\nlines", ""}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(clipboard_->write_text(text));
    auto held = other_.read();
    EXPECT_EQ(held[CF_UNICODETEXT].substr(0, utf16_bytes(to_wide(text)).size()), utf16_bytes(to_wide(text)));
    auto back = clipboard_->read_text();
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, text);
  }
  ASSERT_TRUE(clipboard_->write_text("plain"));
  EXPECT_EQ(std::string(other_.read()[CF_TEXT].c_str()), "plain");
}

// Another program's text is read up to its NUL; a clipboard without text
// (another format only, or nothing) has no text to read.
TEST_F(WindowsClipboardTest, ReadsAnotherProgramsTextAndNoTextWhereThereIsNone) {
  other_.put({{CF_UNICODETEXT, utf16_bytes(L"from elsewhere") + std::string(6, 'x')}});
  auto text = clipboard_->read_text();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "from elsewhere");

  const UINT custom = RegisterClipboardFormatW(L"Murmex Test Picture");
  other_.put({{custom, "not text"}});
  auto none = clipboard_->read_text();
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error(), HasSubstr("no text"));

  other_.put({});
  EXPECT_FALSE(clipboard_->read_text());
}

// What another program held, text and other formats alike, is put back
// exactly after the program borrowed the clipboard; an empty snapshot
// empties it.
TEST_F(WindowsClipboardTest, SnapshotAndRestoreGiveBackEveryFormat) {
  const UINT custom = RegisterClipboardFormatW(L"Murmex Test Rich Text");
  const std::string custom_bytes("{\\rtf1 a\0b}", 11);
  const std::string wave_bytes("RIFF\x04\0\0\0WAVE", 12);
  other_.put({{CF_UNICODETEXT, utf16_bytes(L"the user's text")}, {custom, custom_bytes}, {CF_WAVE, wave_bytes}});
  const auto before = other_.read();

  auto saved = clipboard_->snapshot();
  ASSERT_TRUE(saved) << saved.error();
  std::map<std::string, std::string> by_name;
  for (const auto& f : saved->formats) by_name[f.name] = f.bytes;
  EXPECT_EQ(by_name[std::string(kClipboardTextFormat)], "the user's text");
  EXPECT_EQ(by_name["Murmex Test Rich Text"].substr(0, custom_bytes.size()), custom_bytes);
  EXPECT_EQ(by_name["#12"].substr(0, wave_bytes.size()), wave_bytes);
  EXPECT_EQ(by_name.count("#1"), 0U) << "the ANSI text is derived, not kept";

  ASSERT_TRUE(clipboard_->write_text("dictated"));
  ASSERT_TRUE(clipboard_->restore(*saved));
  EXPECT_EQ(other_.read(), before);
  auto again = clipboard_->snapshot();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *saved);

  ASSERT_TRUE(clipboard_->restore(ClipboardContents{}));
  EXPECT_TRUE(other_.read().empty());
  auto empty = clipboard_->snapshot();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->formats.empty());
}

// The program's own contents (the text format by its portable name) become
// the system's formats.
TEST_F(WindowsClipboardTest, RestoresContentsMadeByTheProgram) {
  ClipboardContents contents = clipboard_text("caf\xC3\xA9");
  contents.formats.push_back({"Murmex Test Marker", std::string("\x01\x02", 2)});
  ASSERT_TRUE(clipboard_->restore(contents));
  auto held = other_.read();
  EXPECT_EQ(held[CF_UNICODETEXT].substr(0, 10), utf16_bytes(L"caf\u00e9"));
  EXPECT_EQ(held[RegisterClipboardFormatW(L"Murmex Test Marker")].substr(0, 2), std::string("\x01\x02", 2));
}

}  // namespace
}  // namespace murmex::platform::windows

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/banner/FigletFont.h"
#include "platform/banner/FigletRenderer.h"

using kelvane::banner::FigletFont;
using kelvane::banner::RenderFiglet;
using Rows = std::vector<std::string>;

namespace {

std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(KELVANE_FIXTURES_DIR) + "/banner/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(FigletFont, StandardFontIsEmbedded) {
    const auto& font = FigletFont::Standard();
    EXPECT_EQ(font.Height(), 6);
    EXPECT_EQ(font.HardBlank(), '$');
    ASSERT_NE(font.Glyph(U'A'), nullptr);
    EXPECT_NE(font.Glyph(U'\u00C4'), nullptr);  // one of the required Latin-1 letters
    EXPECT_NE(font.Glyph(0x0100), nullptr);     // a code-tagged one
    EXPECT_EQ(font.Glyph(0x4E00), nullptr);
}

TEST(FigletFont, RejectsWhatIsNoFont) {
    for (const char* text : {"", "not a font\n", "flf2a$ x\n", "flf2a$ 2 2 4 0 0\n x@\n"})
        EXPECT_THROW(FigletFont::Parse(text), std::invalid_argument) << text;
}

// Expected rows as the reference FIGlet program draws them (trailing blanks removed).
TEST(FigletRenderer, SmushesLikeTheReferenceRenderer) {
    const auto& font = FigletFont::Standard();
    const std::pair<std::string, Rows> cases[] = {
        {"Vorn Plugkit",
         {R"(__     __                 ____  _             _    _ _)",
          R"(\ \   / /__  _ __ _ __   |  _ \| |_   _  __ _| | _(_) |_)",
          R"( \ \ / / _ \| '__| '_ \  | |_) | | | | |/ _` | |/ / | __|)",
          R"(  \ V / (_) | |  | | | | |  __/| | |_| | (_| |   <| | |_)",
          R"(   \_/ \___/|_|  |_| |_| |_|   |_|\__,_|\__, |_|\_\_|\__|)",
          R"(                                        |___/)"}},
        {"_|/[]{}()<>",
         {R"(       _    ____ __   ____    ____   ____)", R"(      | |  / / _|_ | / /\ \  / /\ \ / /\ \)",
          R"(      | | / /| | | || |  | || |  | / /  \ \)", R"(      | |/ / | | | < <    > > |  | \ \  / /)",
          R"( _____| /_/  | | | || |  | || |  | |\_\/_/)", R"(|_____|_|    |__|__| \_\/_/  \_\/_/)"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(RenderFiglet(font, text), expected) << text;
}

TEST(FigletRenderer, WrapsWordsToTheWidth) {
    const auto& font = FigletFont::Standard();
    auto wide = RenderFiglet(font, "Vorn Plugkit Publish Console", 200);
    EXPECT_EQ(wide.size(), 6u);
    auto narrow = RenderFiglet(font, "Vorn Plugkit Publish Console", 60);
    ASSERT_EQ(narrow.size(), 18u);  // three blocks: "Vorn Plugkit", "Publish", "Console"
    EXPECT_EQ(Rows(narrow.begin(), narrow.begin() + 6), RenderFiglet(font, "Vorn Plugkit"));
    EXPECT_EQ(Rows(narrow.begin() + 12, narrow.end()), RenderFiglet(font, "Console"));
    for (const auto& row : narrow) EXPECT_LE(row.size(), 60u) << row;
    // A single word wider than the width still appears whole.
    EXPECT_EQ(RenderFiglet(font, "Console", 5), RenderFiglet(font, "Console"));
}

TEST(FigletRenderer, FittingFontAndTaggedGlyphs) {
    auto font = FigletFont::Parse(ReadFixture("tiny.flf"));
    // Fitting moves glyphs together until they touch, never merging characters.
    EXPECT_EQ(RenderFiglet(font, "##"), (Rows{"####", "####"}));
    EXPECT_EQ(RenderFiglet(font, "xx"), (Rows{" xx", "xx"}));
    // A code-tagged glyph, a hard blank shown as a blank, a missing character left out.
    EXPECT_EQ(RenderFiglet(font, "\u263A\u4E00#"), (Rows{":)##", "  ##"}));
}

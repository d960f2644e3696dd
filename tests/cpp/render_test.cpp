#include <gtest/gtest.h>

#include <string>

#include "commands/render.hpp"

namespace pellacor::commands {
namespace {

Command command_named(std::string_view keyword) {
    auto id = find_command(keyword);
    EXPECT_TRUE(id) << keyword;
    return Command(id.value_or(0));
}

std::string line_of(const Command& command) {
    std::string line;
    EXPECT_FALSE(append_line(command, line));
    return line;
}

std::int64_t constant_named(ConstantKind kind, std::string_view attribute) {
    for (std::size_t i = 0; i < kConstantCount; ++i) {
        if (kConstants[i].kind == kind && kConstants[i].attribute == attribute) return static_cast<std::int64_t>(i);
    }
    ADD_FAILURE() << attribute;
    return 0;
}

TEST(CommandTable, KeywordsAndNamesAreUnique) {
    for (std::size_t a = 0; a < kCommandCount; ++a) {
        for (std::size_t b = a + 1; b < kCommandCount; ++b) {
            EXPECT_NE(kCommands[a].keyword, kCommands[b].keyword);
            EXPECT_NE(kCommands[a].constructor, kCommands[b].constructor);
            EXPECT_NE(kCommands[a].method, kCommands[b].method);
        }
    }
}

TEST(Render, CommandWithoutFieldsIsItsKeyword) {
    for (std::string_view keyword : {"ProtocolVersion", "Quit", "ResourceCreatePlayer", "ResourceCreateDocument"}) {
        EXPECT_EQ(line_of(command_named(keyword)), keyword);
    }
}

TEST(Render, PlacesEveryKindOfField) {
    Command login = command_named("Login");
    login[0] = std::string("user");
    login[1] = std::string("");  // an empty positional text keeps its blank
    login[2] = std::int64_t{2};
    login[3] = std::int64_t{3};
    EXPECT_EQ(line_of(login), "Login user  2 3");
    login[4] = std::int64_t{0};  // a trailing value of 0 is present
    EXPECT_EQ(line_of(login), "Login user  2 3 0");

    Command sound = command_named("ResourceCreateSoundDevice");
    sound[0] = std::string("1");
    sound[2] = std::int64_t{4};
    EXPECT_EQ(line_of(sound), "ResourceCreateSoundDevice Direction=1 Buffers=4");

    Command audio = command_named("AudioSend");
    audio[0] = std::int64_t{1};
    audio[1] = std::int64_t{2};
    audio[4] = std::int64_t{-32768};
    audio[5] = std::int64_t{0};
    EXPECT_EQ(line_of(audio), "AudioSend 1 2 Volume=-32768 AutoGain=0");
}

TEST(Render, WritesConstantsByNameAndValueTypesByNumber) {
    Command fax = command_named("FaxSend");
    fax[0] = std::int64_t{1};
    fax[1] = std::int64_t{2};
    fax[2] = std::int64_t{3};
    fax[3] = constant_named(ConstantKind::ConstantWithDescription, "Speed9600");
    fax[4] = std::int64_t{256};
    fax[5] = std::string("a b=c");
    EXPECT_EQ(line_of(fax), "FaxSend 1 2 3 Speed=9600 UseECM=256 Header=a b=c");
}

TEST(Render, RefusesLineBreaksInAnyText) {
    for (std::string_view text : {"\n", "a\r", "\rb", "a\r\nb"}) {
        Command clear = command_named("CallClear");
        clear[0] = std::int64_t{5};
        clear[1] = std::string(text);
        std::string line = "kept";
        auto refusal = append_line(clear, line);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->keyword, "CallClear");
        EXPECT_EQ(refusal->field, "reason");
        EXPECT_EQ(line, "kept");
        EXPECT_EQ(describe(*refusal), "CallClear: the text of field 'reason' holds a line feed or carriage return");
    }
}

TEST(Render, CopiesRenderAlike) {
    Command make = command_named("CallMake");
    make[0] = std::int64_t{4294967295};
    make[1] = std::string(40, 'x');  // beyond the small-string buffer
    make[2] = std::int64_t{30000};
    Command copy = make;
    make[1] = std::string("changed");
    EXPECT_EQ(line_of(copy), "CallMake 4294967295 " + std::string(40, 'x') + " TimeOut=30000");
    EXPECT_EQ(line_of(copy), line_of(copy));
}

}  // namespace
}  // namespace pellacor::commands

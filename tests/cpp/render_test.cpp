/*
 * Tests how commands are rendered into text lines. A test gets a Draft for a command keyword, sets
 * numbers and texts by field index, wraps the draft in a Command and calls append_line.
 * append_line either appends the line or returns a refusal that names the command and the field.
 * The expected lines show the rules: positional fields are separated by single spaces, named
 * fields are written as Name=value and left out while unset, and constants are written by name.
 * Other tests check the command table and layouts, and scan_text, which flags line breaks and
 * non-ASCII bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "command_values.hpp"
#include "commands/render.hpp"

namespace pellacor::commands {
namespace {

// On an unknown keyword the failure names the keyword and id 0 is used instead, so the test goes
// on and reports a wrong line rather than stopping.
Draft draft_of(std::string_view keyword) {
    auto id = find_command(keyword);
    EXPECT_TRUE(id) << keyword;
    return Draft(id.value_or(0));
}

// append_line returns a refusal on failure and something false on success, so this expectation
// flags any refusal. Since line starts empty, the result is the rendered line alone.
std::string line_of(const Command& command) {
    std::string line;
    EXPECT_FALSE(append_line(command, line));
    return line;
}

std::string line_of(const Draft& draft) { return line_of(Command(draft)); }

// Returns the position in kConstants, not a numeric value: set_number stores that position and the
// renderer writes the constant by name. Only positions listed for kind are searched, so an
// attribute of another kind fails the test and yields 0.
std::int64_t constant_named(ConstantKind kind, std::string_view attribute) {
    for (std::size_t i : constants_of(kind)) {
        if (kConstants[i].attribute == attribute) return static_cast<std::int64_t>(i);
    }
    ADD_FAILURE() << attribute;
    return 0;
}

// Each unordered pair is compared once because b starts past a, so n commands make n(n-1)/2
// comparisons of keyword, constructor and method.
TEST(CommandTable, KeywordsAndNamesAreUnique) {
    for (std::size_t a = 0; a < kCommandCount; ++a) {
        for (std::size_t b = a + 1; b < kCommandCount; ++b) {
            EXPECT_NE(kCommands[a].keyword, kCommands[b].keyword);
            EXPECT_NE(kCommands[a].constructor, kCommands[b].constructor);
            EXPECT_NE(kCommands[a].method, kCommands[b].method);
        }
    }
}

// Every field has bytes of its own, inside the fixed part.
TEST(CommandLayout, FieldsDoNotOverlap) {
    // For each command a byte map of the fixed part is filled: the header first, then the
    // stored_size bytes of each field at its offset. A byte marked twice means two fields overlap,
    // and a byte never marked means a gap.
    for (std::size_t id = 0; id < kCommandCount; ++id) {
        const auto fields = kCommands[id].fields();
        const Layout& layout = layout_of(static_cast<CommandId>(id));
        std::vector<bool> used(layout.fixed_size, false);
        // Header bytes count as taken, so a field placed over the header shows up as an overlap.
        for (std::size_t i = 0; i < kHeaderSize; ++i) used[i] = true;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            for (std::size_t b = 0; b < stored_size(fields[i].type); ++b) {
                const std::size_t at = layout.offsets[i] + b;
                // ASSERT rather than EXPECT, because the lines below index used[at]; an offset
                // past the fixed part must end the test first.
                ASSERT_LT(at, layout.fixed_size) << kCommands[id].keyword << "." << fields[i].name;
                EXPECT_FALSE(used[at]) << kCommands[id].keyword << "." << fields[i].name;
                used[at] = true;
            }
        }
        // No unmarked bytes may remain: the header and the fields together fill the fixed part
        // with no padding.
        EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << kCommands[id].keyword;
    }
}

TEST(Render, CommandWithoutFieldsIsItsKeyword) {
    // A command without fields renders as its bare keyword, with no trailing space.
    for (std::string_view keyword : {"ProtocolVersion", "Quit", "ResourceCreatePlayer", "ResourceCreateDocument"}) {
        EXPECT_EQ(line_of(draft_of(keyword)), keyword);
    }
}

TEST(Render, PlacesEveryKindOfField) {
    // Fields 0 to 3 render positionally in order, and field 4 stays out of the line until it is
    // set.
    Draft login = draft_of("Login");
    set_text(login, 0, "user");
    set_text(login, 1, "");  // an empty positional text keeps its blank
    set_number(login, 2, 2);
    set_number(login, 3, 3);
    EXPECT_EQ(line_of(login), "Login user  2 3");
    set_number(login, 4, 0);  // a trailing value of 0 is present
    EXPECT_EQ(line_of(login), "Login user  2 3 0");

    // Named fields render as Name=value. Field 1 is never set and leaves no trace, and the text
    // "1" at field 0 appears as Direction=1.
    Draft sound = draft_of("ResourceCreateSoundDevice");
    set_text(sound, 0, "1");
    set_number(sound, 2, 4);
    EXPECT_EQ(line_of(sound), "ResourceCreateSoundDevice Direction=1 Buffers=4");

    // Positional fields 0 and 1 come first. Unset fields 2 and 3 vanish, and a named value of 0 is
    // still written.
    Draft audio = draft_of("AudioSend");
    set_number(audio, 0, 1);
    set_number(audio, 1, 2);
    set_number(audio, 4, -32768);
    set_number(audio, 5, 0);
    EXPECT_EQ(line_of(audio), "AudioSend 1 2 Volume=-32768 AutoGain=0");
}

// Texts between absent and present ones are found where they are kept.
TEST(Render, KeepsTextsApartWhateverIsAbsent) {
    // Field 1 is unset between the number and the texts. An empty named text renders as its name
    // and '=' alone, and the PayloadType constant is written by its attribute name.
    Draft receiving = draft_of("RtpChannelStartReceiving");
    set_number(receiving, 0, 5);
    set_text(receiving, 2, "10.0.0.6:4000");
    set_text(receiving, 3, "");
    set_number(receiving, 4, constant_named(ConstantKind::PayloadType, "PCMA"));
    EXPECT_EQ(line_of(receiving),
              "RtpChannelStartReceiving 5 ReceiverDataAddress=10.0.0.6:4000 ReceiverControlAddress= PayloadType=PCMA");
    // Texts are set at fields 1 and 4 with fields 2 and 3 unset. The named text follows the
    // positional one, and its non-ASCII bytes are copied as they are.
    Draft make = draft_of("CallMake");
    set_number(make, 0, 1);
    set_text(make, 1, "a");
    set_text(make, 4, "Jürgen");
    EXPECT_EQ(line_of(make), "CallMake 1 a CallerName=Jürgen");
}

TEST(Render, WritesConstantsByNameAndValueTypesByNumber) {
    // The constant at field 3 is written as Speed=9600 and field 4 as a plain number. The text at
    // field 5 is written as given, with its spaces and '=' and no quoting.
    Draft fax = draft_of("FaxSend");
    set_number(fax, 0, 1);
    set_number(fax, 1, 2);
    set_number(fax, 2, 3);
    set_number(fax, 3, constant_named(ConstantKind::ConstantWithDescription, "Speed9600"));
    set_number(fax, 4, 256);
    set_text(fax, 5, "a b=c");
    EXPECT_EQ(line_of(fax), "FaxSend 1 2 3 Speed=9600 UseECM=256 Header=a b=c");
}

// Each width at its bounds and at every change in the count of digits.
TEST(Render, WritesNumbersInDecimal) {
    // Builds one command with a single number set. PlayFile also gets the text "f" at field 1, and
    // its unset field 0 shows as 0 before it.
    auto rendered = [](std::string_view keyword, std::size_t field, std::int64_t value) {
        Draft draft = draft_of(keyword);
        if (keyword == "PlayFile") set_text(draft, 1, "f");
        set_number(draft, field, value);
        return line_of(draft);
    };
    // power runs through 1, 10, ... up to 10^9, so power-1, power and power+1 straddle each change
    // in digit count; at power 1 the values tried are 0, 1 and 2.
    std::uint64_t power = 1;
    for (int digits = 1; digits <= 10; ++digits, power *= 10) {
        for (std::uint64_t value : {power - 1, power, power + 1}) {
            if (value > 4294967295) continue;
            EXPECT_EQ(rendered("ResourceDelete", 0, static_cast<std::int64_t>(value)),
                      "ResourceDelete " + std::to_string(value));
        }
    }
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    const std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // These are the extremes of a signed 64-bit field, including the minimum, whose magnitude does
    // not fit in the type.
    for (std::int64_t value : {lowest, lowest + 1, std::int64_t{-1}, std::int64_t{0}, highest}) {
        EXPECT_EQ(rendered("PlayFile", 6, value), "PlayFile 0 f SkipBytes=" + std::to_string(value));
    }
    // These are the bounds of the narrower widths: -32768 and 32767 for signed 16 bits, 255 for
    // unsigned 8 bits and 65535 for unsigned 16 bits. Unset fields 0 and 1 show as 0 0.
    EXPECT_EQ(rendered("AudioSend", 4, -32768), "AudioSend 0 0 Volume=-32768");
    EXPECT_EQ(rendered("AudioSend", 4, 32767), "AudioSend 0 0 Volume=32767");
    EXPECT_EQ(rendered("AudioSend", 2, 255), "AudioSend 0 0 SourceChannel=255");
    EXPECT_EQ(rendered("AudioSend", 6, 65535), "AudioSend 0 0 AutoGainResolution=65535");
}

TEST(Render, RefusesLineBreaksInAnyText) {
    // Each form of line break must refuse the text: a lone LF, CR at the end, CR at the start, and
    // CR LF inside the text.
    for (std::string_view text : {"\n", "a\r", "\rb", "a\r\nb"}) {
        Draft clear = draft_of("CallClear");
        set_number(clear, 0, 5);
        set_text(clear, 1, text);
        // A refusal must leave the buffer as it was, so no partial line is written.
        std::string line = "kept";
        auto refusal = append_line(Command(clear), line);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->keyword, "CallClear");
        EXPECT_EQ(refusal->field, "reason");
        EXPECT_EQ(line, "kept");
        EXPECT_EQ(describe(*refusal), "CallClear: the text of field 'reason' holds a line feed or carriage return");
    }
}

// Fields are set out of order, yet the refusal names field 1, the lowest-numbered bad one, so
// checking follows field order.
TEST(Render, NamesTheFirstRefusedFieldWhateverTheOrderOfSetting) {
    Draft make = draft_of("CallMake");
    set_text(make, 4, "x\n");
    set_text(make, 1, "y\r");
    set_text(make, 3, "z\n");
    std::string line;
    auto refusal = append_line(Command(make), line);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->field, "address");
}

// A line break or a non-ASCII byte is found at every place in the eight-byte
// words and in the tail, and nothing else is taken for one.
TEST(TextScan, FindsLineBreaksAndNonAsciiAnywhere) {
    // text[at] is overwritten each time, so each text holds one special byte at a time. Each flag
    // is also checked against the byte that must not raise it.
    for (std::size_t size = 1; size <= 27; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            std::string text(size, 'a');
            for (char c : {'\n', '\r'}) {
                text[at] = c;
                EXPECT_EQ(scan_text(text).line_break, true) << size << " " << at;
                EXPECT_EQ(scan_text(text).non_ascii, false) << size << " " << at;
            }
            text[at] = '\x80';
            EXPECT_EQ(scan_text(text).non_ascii, true) << size << " " << at;
            EXPECT_EQ(scan_text(text).line_break, false) << size << " " << at;
        }
    }
    // The neighbours of the two codes, bytes whose low seven bits are theirs,
    // and every other byte once.
    std::string others;
    // This holds all 256 byte values except LF and CR. It includes non-ASCII bytes, so only
    // line_break is checked.
    for (int c = 0; c < 256; ++c) {
        if (c != '\n' && c != '\r') others += static_cast<char>(c);
    }
    EXPECT_FALSE(scan_text(others).line_break);
    EXPECT_FALSE(scan_text("\x8a\x8d\x0b\x0c\x09\x0e").line_break);
    // Empty input raises neither flag.
    EXPECT_FALSE(scan_text("").line_break);
    EXPECT_FALSE(scan_text("").non_ascii);
}

TEST(Render, CopiesRenderAlike) {
    const std::string long_text(40, 'x');
    Draft make = draft_of("CallMake");
    set_number(make, 0, 4294967295);
    set_text(make, 1, long_text);
    set_number(make, 2, 30000);
    set_text(make, 4, "Zoë");
    Command command(make);
    // The copy is taken and the view is read before the original is reassigned, so both must
    // render the original fields from storage of their own.
    Command copy = command;
    Command read_out(command.view());  // as from a command kept in a Python object
    command = Command(draft_of("Quit"));
    const std::string line = "CallMake 4294967295 " + long_text + " TimeOut=30000 CallerName=Zoë";
    EXPECT_EQ(line_of(copy), line);
    EXPECT_EQ(line_of(copy), line_of(copy));
    EXPECT_EQ(line_of(read_out), line);
}

// The line goes after what the buffer holds, with room left for the tag.
TEST(Render, AppendsWithRoomForTheTag) {
    const std::string address(100, 'a');
    Draft make = draft_of("CallMake");
    set_text(make, 1, address);
    std::string out = "queued ";
    // The line follows "queued " with no separator added, and unset field 0 shows as 0.
    ASSERT_FALSE(append_line(Command(make), out, kTagRoom));
    EXPECT_EQ(out, "queued CallMake 0 " + address);
    // kTagRoom is a reserve: after appending, the capacity must still leave at least that many
    // bytes free.
    EXPECT_GE(out.capacity(), out.size() + kTagRoom);
}

}  // namespace
}  // namespace pellacor::commands

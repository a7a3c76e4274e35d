#include "core/prompts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/arguments.h"
#include "core/binding_commands.h"
#include "core/bindings.h"
#include "core/input.h"
#include "core/runtime_seam.h"
#include "display/message.h"
#include "harness/editor.h"
#include "program/init.h"
#include "text/buffers.h"
#include "text/records.h"

namespace kelva {
namespace {

// Types the keys and runs fn; running out of keys ends it, so that what a
// prompt shows part way through can be looked at.
template <typename Fn>
void with_keys(TestEditor& ed, std::string_view keys, Fn fn) {
    ed.terminal().type(keys);
    // When the keys run out the exception unwinds out of fn, so an assignment from the prompt's
    // result never happens. Callers give their result variable a telltale first value, such as -1
    // or "unset", to notice this. Other exceptions pass through and fail the test.
    try {
        fn();
    } catch (const KeysExhausted&) {
    }
}

// Reads the bottom row as drawn on the terminal, which can differ from ed.message(), the text last
// given as a message. The row comes without trailing blanks, so expected texts go through trimmed
// first.
std::string message_row(TestEditor& ed) { return ed.terminal().row_text(ed.terminal().rows() - 1); }

std::string trimmed(std::string s) {
    // For a string of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole string is erased. For "ab " it gives 1, and erasing starts at 2.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Sets an environment variable for the length of a scope, or removes it when value is null, and
// puts the earlier state back at the end. Objects for the same variable must be nested, since each
// one restores what it found.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string* value) : name_(name) {
        // The old value is copied before the change, because the pointer from getenv may not
        // survive a setenv of the same name.
        if (const char* old = getenv(name)) old_ = old;
        if (value != nullptr)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        // A variable that was absent is removed again rather than set to an empty string, which
        // getenv would report as present.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would restore the variable a second time, perhaps after someone else had changed it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Not owned: the name must outlive the object, as the string literals passed here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AskYesNo, OnlyYesIsTrue) {
    // M-Y counts as a no: the Meta flag makes it a different key from Y. ^G is kept apart from a
    // no by its own status.
    const struct {
        const char* keys;
        int status;
    } cases[] = {{"Y", TRUE}, {"y", TRUE}, {"n", FALSE}, {"M-Y", FALSE}, {"^G", ABORT}};
    for (const auto& c : cases) {
        TestEditor ed;
        int status = -1;
        with_keys(ed, c.keys, [&] { status = ask_yes_no("Discard changes"); });
        EXPECT_EQ(status, c.status) << c.keys;
        EXPECT_EQ(message_row(ed), "Discard changes [y/n]?") << c.keys;
        // One key settles the question, with no Enter to follow.
        EXPECT_EQ(ed.terminal().pending_keys(), 0u) << c.keys;
    }
}

TEST(ReadReply, EditingKeysAndQuoting) {
    // A control key is the flag combined with the capital letter or sign, so Enter is ^M and
    // Escape is ^[.
    const KeyCode ret = KEY_CTRL | 'M';
    const KeyCode esc = KEY_CTRL | '[';
    // Status and text are separate results: ^K gives TRUE with an empty text, while Enter on
    // nothing gives FALSE. Unquoted function keys and mouse events leave the reply alone, and ^Q
    // turns the next key, even the terminator, into text. With size 5 there is room for 4
    // characters: after "ab" the quoted key name FNP would make 5, so it is dropped whole, and "c"
    // still fits to give "abc". Size 1 leaves room for nothing, so Enter then finds an empty
    // reply.
    const struct {
        const char* keys;
        std::size_t size;
        KeyCode terminator;
        int status;
        const char* reply;  // nullptr: not looked at
    } cases[] = {
        {"^Q ^G RET", 128, ret, TRUE, "\x07"},
        {"^Q FNP RET", 128, ret, TRUE, "FNP"},
        // ^K is an answer, an empty one; Enter on nothing is no answer.
        {"ab ^K", 128, ret, TRUE, ""},
        {"RET", 128, ret, FALSE, ""},
        {"ab ^G", 128, ret, ABORT, nullptr},
        {"a FNP MSm b RET", 128, ret, TRUE, "ab"},
        {"abc ^U d RET", 128, ret, TRUE, "d"},
        {"ab ^H DEL c RET", 128, ret, TRUE, "c"},
        {"^Q RET ^Q ^J RET", 128, ret, TRUE, "\r\n"},
        // With another terminator a carriage return is text.
        {"a RET b ESC", 128, esc, TRUE, "a\rb"},
        {"^Q ESC ESC", 128, esc, TRUE, "\x1b"},
        // size - 1 characters at most; a key name goes in whole or not at all.
        {"abcdef RET", 4, ret, TRUE, "abc"},
        {"ab ^Q FNP c RET", 5, ret, TRUE, "abc"},
        {"abc RET", 1, ret, FALSE, ""},
    };
    for (const auto& c : cases) {
        TestEditor ed;
        // Starts out non-empty, so that a case expecting "" shows that the old content was
        // cleared.
        std::string reply = "old";
        int status = -1;
        with_keys(ed, c.keys, [&] { status = read_reply(reply, c.size, c.terminator); });
        EXPECT_EQ(status, c.status) << c.keys;
        if (c.reply != nullptr) {
            EXPECT_EQ(reply, c.reply) << c.keys;
        }
        // The prompt must stop at its terminator and must also have read that far; a full reply
        // does not end it early.
        EXPECT_EQ(ed.terminal().pending_keys(), 0u) << c.keys;
    }
}

TEST(ReadReply, AbortSaysSoAndTheTerminatorErasesTheLine) {
    TestEditor ed;
    std::string reply;
    with_keys(ed, "ab ^G", [&] { ask_reply("Reply: ", reply, 128); });
    EXPECT_EQ(ed.message(), "[Aborted]");
    EXPECT_EQ(ed.terminal().beeps(), 1);
    // The bottom row is empty afterwards because accepting a reply wipes the prompt as well as the
    // echo.
    with_keys(ed, "ab RET", [&] { ask_reply("Reply: ", reply, 128); });
    EXPECT_EQ(message_row(ed), "");
}

TEST(ReadReply, EchoesAndErasesWhatItStores) {
    // These keys hold no terminator, so the prompt is looked at while still open. A stored
    // character may take several columns, ^G two and a carriage return four as <NL>, and deleting
    // it has to take back that many. In "a ^Q RET DEL" one DEL removes the four columns of <NL>
    // and leaves "a".
    const struct {
        const char* keys;
        const char* shown;  // after the prompt
    } cases[] = {
        {"a ^Q ^G", "a^G"},    {"^Q FNP", "FNP"}, {"a ^Q ^A ^H", "a"},     {"a ^Q RET", "a<NL>"},
        {"a ^Q RET DEL", "a"}, {"ab ^U", ""},     {"ab ^Q RET ^U x", "x"},
    };
    for (const auto& c : cases) {
        TestEditor ed;
        std::string reply;
        with_keys(ed, c.keys, [&] { ask_reply("Reply: ", reply, 128); });
        // Kept untrimmed for the cursor check: after "ab ^U" the row reads "Reply:", but the
        // cursor stands at column 7, behind the blank.
        std::string expected = std::string("Reply: ") + c.shown;
        EXPECT_EQ(message_row(ed), trimmed(expected)) << c.keys;
        EXPECT_EQ(ed.terminal().cursor_col(), static_cast<int>(expected.size())) << c.keys;
        // term_col is where the display code believes the cursor is. If it drifted from the
        // terminal's real column, later output would land in the wrong place.
        EXPECT_EQ(term_col, ed.terminal().cursor_col()) << c.keys;
    }
}

TEST(ReadReply, HiddenInputErasesNothing) {
    TestEditor ed;
    // Turns the echo of typed characters off; the prompt itself is still drawn.
    disinp = false;
    std::string reply;
    with_keys(ed, "ab ^Q ^A DEL", [&] { ask_reply("Key: ", reply, 128); });
    // The reply is filled in while typing, so it can be read although the prompt never finished.
    // DEL took out the quoted ^A.
    EXPECT_EQ(reply, "ab");
    EXPECT_EQ(message_row(ed), "Key:");
    // Column 5 is the end of "Key: ". Had DEL erased a character that was never echoed, the cursor
    // would have moved back into the prompt.
    EXPECT_EQ(ed.terminal().cursor_col(), 5);
}

TEST(PromptWithTerminator, ShowsCurrentTextAndTerminator) {
    // Carriage returns and terminators are shown by name, and an empty current text gets no
    // brackets. In the long case "Search [" takes 8 columns and 56 of the 70 x's bring it to 64,
    // where "$" marks the cut; the closing bracket and terminator still follow.
    const struct {
        std::string current;
        KeyCode terminator;
        std::string shown;
    } cases[] = {
        {"", KEY_CTRL | 'M', "Search <NL>: "},
        {"ab\rc", KEY_CTRL | '[', "Search [ab<NL>c]<META>: "},
        {"x", KEY_CTLX | KEY_CTRL | 'S', "Search [x]<^X^S>: "},
        // The current text is cut at column 64.
        {std::string(70, 'x'), KEY_CTRL | '[', "Search [" + std::string(56, 'x') + "$]<META>: "},
    };
    for (const auto& c : cases) {
        TestEditor ed;
        int column = prompt_with_terminator("Search ", c.current, c.terminator);
        EXPECT_EQ(message_row(ed), trimmed(c.shown)) << c.shown;
        // The returned column counts the blank after the colon, so it is compared with the
        // untrimmed text.
        EXPECT_EQ(column, static_cast<int>(c.shown.size())) << c.shown;
        EXPECT_EQ(ed.terminal().cursor_col(), column) << c.shown;
    }
    TestEditor ed;
    // With discmd off nothing is drawn, and the returned column is 0 to match.
    discmd = false;
    EXPECT_EQ(prompt_with_terminator("Search ", "abc", KEY_CTRL | 'M'), 0);
    EXPECT_EQ(message_row(ed), "");
}

TEST(CompleteName, CommandAndBufferNames) {
    // SPC, TAB and ESC complete and, when one name is left, also accept it; RET and LFD take the
    // text as typed. That is why "set RET" gives "set" although longer commands begin with it. An
    // empty reply gives the default, or an empty string if there is none, while an abort gives a
    // null pointer.
    const struct {
        CompletionKind kind;
        const char* default_name;
        const char* keys;
        const char* result;  // nullptr: none
    } cases[] = {
        {COMPLETE_COMMAND, "", "bind SPC", "bind-to-key"},
        {COMPLETE_COMMAND, "", "next-l ESC", "next-line"},
        {COMPLETE_COMMAND, "", "bx ^H ind TAB", "bind-to-key"},
        {COMPLETE_COMMAND, "", "zz ^U set-m SPC", "set-mark"},
        // A partial completion shows the list and goes on from the longer text.
        {COMPLETE_COMMAND, "", "delete-p SPC w SPC", "delete-previous-word"},
        {COMPLETE_COMMAND, "", "set RET", "set"},
        {COMPLETE_COMMAND, "", "set ^G", nullptr},
        {COMPLETE_COMMAND, "", "RET", ""},
        {COMPLETE_BUFFER, "main", "RET", "main"},
        {COMPLETE_BUFFER, "main", "other LFD", "other"},
        {COMPLETE_BUFFER, "", "[Und SPC", "[Undos]"},
        {COMPLETE_BUFFER, "", "ma SPC", "main"},
    };
    for (const auto& c : cases) {
        TestEditor ed;
        // Neither null nor a name in the table, so a prompt that never returned cannot pass for an
        // aborted one.
        const char* result = "unset";
        with_keys(ed, c.keys, [&] { result = complete_name(": ", c.default_name, c.kind, 128); });
        if (c.result == nullptr)
            EXPECT_EQ(result, nullptr) << c.keys;
        else if (result == nullptr)
            ADD_FAILURE() << c.keys << ": no result";
        else
            EXPECT_STREQ(result, c.result) << c.keys;
        EXPECT_EQ(ed.terminal().pending_keys(), 0u) << c.keys;
    }
}

TEST(CompleteName, ANameThatIsAlsoAPrefixShowsTheList) {
    TestEditor ed;
    // "set" is a command, but two longer names begin with it, so SPC cannot accept it and lists
    // the three instead. The keys then run out with the prompt still open.
    with_keys(ed, "set SPC", [] { complete_name(": ", "", COMPLETE_COMMAND, 128); });
    EXPECT_EQ(buffer_lines("[Completion list]"),
              (std::vector<std::string>{"set", "set-encryption-key", "set-mark"}));
    // The prompt is shown again with the text typed so far.
    EXPECT_EQ(ed.message(), ": set");
    EXPECT_EQ(ed.terminal().beeps(), 0);

    // A text that nothing begins with beeps and lists nothing.
    with_keys(ed, "zz SPC", [] { complete_name(": ", "", COMPLETE_COMMAND, 128); });
    EXPECT_EQ(ed.terminal().beeps(), 1);
    // The list of the previous prompt has been emptied, not left standing.
    EXPECT_TRUE(buffer_lines("[Completion list]").empty());

    // "?" only lists: although a single buffer matches, the reply stays "[S" and is not completed
    // to "[Screens]".
    with_keys(ed, "[S ?", [] { complete_name("Use buffer", "main", COMPLETE_BUFFER, 128); });
    EXPECT_EQ(buffer_lines("[Completion list]"), (std::vector<std::string>{"[Screens]"}));
    EXPECT_EQ(ed.message(), "Use buffer[main]: [S");
}

TEST(CompleteName, NamePromptsLookTheNameUp) {
    TestEditor ed;
    CommandFunction fn = nullptr;
    with_keys(ed, "bind SPC", [&] { fn = ask_command_name(": "); });
    EXPECT_EQ(fn, bind_to_key);
    // fn still holds bind_to_key here, so the null afterwards comes from this lookup.
    with_keys(ed, "nosuch RET", [&] { fn = ask_command_name(": "); });
    EXPECT_EQ(fn, nullptr);

    Buffer* b = nullptr;
    // The last argument says whether an unknown name makes a new buffer: "fresh" is created with
    // true, while "absent" gives null with false.
    with_keys(ed, "RET", [&] { b = ask_buffer("Use buffer", "main", false); });
    EXPECT_EQ(b, find_buffer("main", false, 0));
    EXPECT_EQ(ed.message(), "Use buffer[main]: ");
    with_keys(ed, "fresh RET", [&] { b = ask_buffer("Use buffer", "main", true); });
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->name, "fresh");
    with_keys(ed, "absent RET", [&] { b = ask_buffer("Use buffer", "main", false); });
    EXPECT_EQ(b, nullptr);
}

TEST(CompleteName, NamesStopAtTheirLimit) {
    TestEditor ed;
    const char* result = nullptr;
    // The keys past the limit are swallowed, not refused, so the RET behind them still ends the
    // prompt and a name of MAX_NAME characters comes back.
    with_keys(ed, std::string(200, 'n') + " RET",
              [&] { result = complete_name(": ", "", COMPLETE_BUFFER, NAME_REPLY_SIZE); });
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result), std::string(MAX_NAME, 'n'));
    // A default longer than the reply is cut to it.
    with_keys(ed, "RET", [&] { result = complete_name(": ", "abcdef", COMPLETE_BUFFER, 4); });
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "abc");
}

// A temporary directory holding "usr/" (with "bin" in it) and "user", and
// HOME and $KELVA_PROMPT_DIR pointing at it.
class FileCompletion : public ::testing::Test {
protected:
    FileCompletion() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelva-prompts-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the string's own
        // writable storage.
        dir_ = mkdtemp(pattern.data());
        std::filesystem::create_directory(dir_ + "/usr");
        std::ofstream(dir_ + "/usr/bin") << "";
        std::ofstream(dir_ + "/user") << "";
        // The variables are set only now because their value, the directory's name, did not exist
        // earlier; this is why the members are optional.
        home_.emplace("HOME", &dir_);
        variable_.emplace("KELVA_PROMPT_DIR", &dir_);
    }
    ~FileCompletion() override {
        // The environment is put back first, so that HOME never names a directory that has been
        // removed.
        home_.reset();
        variable_.reset();
        std::filesystem::remove_all(dir_);
    }

    // The file-name prompt's result for the keys, "<none>" when aborted.
    std::string file_reply(std::string_view keys) {
        std::string result = "<unfinished>";
        with_keys(ed_, keys, [&] {
            const char* r = ask_file_name("Find file");
            result = r != nullptr ? r : "<none>";
        });
        return result;
    }

    // One editor serves the whole test, so beeps and messages carry over from one file_reply to
    // the next. Beep checks therefore compare with a count taken just before.
    TestEditor ed_;
    std::string dir_;
    std::optional<ScopedEnv> home_;
    std::optional<ScopedEnv> variable_;
};

TEST_F(FileCompletion, CompletesFromTheDirectory) {
    const std::string d = dir_;
    const std::string parent = std::filesystem::path(d).parent_path().string();
    // Typing "/" is what expands a leading "~", "~name" or "$NAME". An unknown user is taken to
    // live beside HOME: with HOME at P/x, "~name/" becomes P/name/. An unset variable expands to
    // nothing and leaves "/". A completed directory keeps the prompt open, so "/usr SPC b SPC" can
    // go on to usr/bin.
    const struct {
        std::string keys;
        std::string result;
    } cases[] = {
        // usr/ and user disagree after "us": nothing is added.
        {d + "/us SPC ^G", "<none>"},
        {d + "/u TAB ^G", "<none>"},
        // One directory is completed with its "/" and the prompt goes on.
        {d + "/usr SPC RET", d + "/usr/"},
        {d + "/usr SPC b SPC", d + "/usr/bin"},
        {d + "/use SPC", d + "/user"},
        {d + "/x SPC RET", d + "/x"},
        {"~/ RET", d + "/"},
        {"~/usr SPC RET", d + "/usr/"},
        {"~kelva-no-such-user/ RET", parent + "/kelva-no-such-user/"},
        {"$KELVA_PROMPT_DIR/ RET", d + "/"},
        {"$KELVA_PROMPT_DIR/use ESC", d + "/user"},
        {"$KELVA_NO_SUCH_VARIABLE/ RET", "/"},
        // Not at the start of the reply, or "$" alone: a plain "/".
        {"a~/ RET", "a~/"},
        {"$/ RET", "$/"},
        {"ab DEL RET", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_reply(c.keys), c.result) << c.keys;
        EXPECT_EQ(ed_.terminal().pending_keys(), 0u) << c.keys;
    }
    // A file name that nothing begins with beeps.
    int beeps = ed_.terminal().beeps();
    file_reply(d + "/x SPC RET");
    // The beep comes from SPC finding no match; RET then accepts the same text silently.
    EXPECT_EQ(ed_.terminal().beeps(), beeps + 1);
}

TEST_F(FileCompletion, ListsTheEntriesThatDisagreeByName) {
    // Created out of order, so that the directory's own order is unlikely to be the names'.
    for (const char* name : {"usr/zz", "usr/Ab", "usr/ab", "usr/a"})
        std::ofstream(dir_ + "/" + name) << "";
    file_reply(dir_ + "/us SPC ^G");
    // Names are compared byte by byte, so "user" comes before "usr/" because e sorts before r.
    EXPECT_EQ(buffer_lines("[Completion list]"),
              (std::vector<std::string>{dir_ + "/user", dir_ + "/usr/"}));

    file_reply("~/usr/ ? ^G");
    // "?" after a directory lists everything in it, "." and ".." included. Capitals sort before
    // small letters, which puts "Ab" ahead of "a". "../" precedes "./" because the slash takes
    // part in the comparison and "." is one below it in ASCII.
    EXPECT_EQ(buffer_lines("[Completion list]"),
              (std::vector<std::string>{dir_ + "/usr/../", dir_ + "/usr/./", dir_ + "/usr/Ab",
                                        dir_ + "/usr/a", dir_ + "/usr/ab", dir_ + "/usr/bin",
                                        dir_ + "/usr/zz"}));
    EXPECT_EQ(ed_.message(), "[Aborted]");
}

TEST_F(FileCompletion, OffersTheBuffersFileName) {
    current_buffer->file_name = dir_ + "/user";
    EXPECT_EQ(file_reply("RET"), dir_ + "/user");
    // With no keys at all, the prompt is left just as it is first drawn, the default in brackets.
    with_keys(ed_, "", [] { ask_file_name("Find file"); });
    EXPECT_EQ(ed_.message(), "Find file[" + dir_ + "/user]: ");
}

TEST_F(FileCompletion, RepliesStayWithinAFileName) {
    // A home that just fits, with its "/".
    std::string fits = "/" + std::string(MAX_FILE_NAME - 2, 'h');
    {
        // fits is MAX_FILE_NAME - 1 characters long, a slash and MAX_FILE_NAME - 2 h's, so the
        // added "/" makes exactly MAX_FILE_NAME.
        ScopedEnv home("HOME", &fits);
        EXPECT_EQ(file_reply("~/ RET"), fits + "/");
        // One character more makes a name too long.
        EXPECT_EQ(file_reply("~/ x RET"), "<none>");
    }
    // A longer one is refused with a beep rather than cut.
    std::string too_long = "/" + std::string(300, 'h');
    {
        ScopedEnv home("HOME", &too_long);
        int beeps = ed_.terminal().beeps();
        // The "/" that asked for the expansion is dropped with it, and the reply stays open as it
        // was.
        EXPECT_EQ(file_reply("~/ RET"), "~");
        EXPECT_EQ(ed_.terminal().beeps(), beeps + 1);
    }
    {
        ScopedEnv variable("KELVA_PROMPT_DIR", &too_long);
        EXPECT_EQ(file_reply("$KELVA_PROMPT_DIR/ RET"), "$KELVA_PROMPT_DIR");
    }
    // A typed name too long is refused, never cut to another file's name.
    EXPECT_EQ(file_reply(std::string(MAX_FILE_NAME, 'f') + " RET"),
              std::string(MAX_FILE_NAME, 'f'));
    // The over-long text is accepted while typing and refused only once it is entered, so nothing
    // shorter is ever returned in its place.
    EXPECT_EQ(file_reply(std::string(300, 'f') + " RET"), "<none>");
    EXPECT_EQ(ed_.message(), "%File name too long");

    // Completion stops past the limit too, and a name too long that it
    // made is refused the same way.
    std::string name(240, 'n');
    std::ofstream(dir_ + "/" + name) << "";
    // The length of the temporary directory's path depends on the machine. If the whole name were
    // within the limit, the refusal below would have no cause.
    ASSERT_GT(dir_.size() + 1 + name.size(), MAX_FILE_NAME);
    EXPECT_EQ(file_reply(dir_ + "/nn SPC RET"), "<none>");
    EXPECT_EQ(ed_.message(), "%File name too long");
}

// A command line that hands out the values queued here.
std::deque<std::string> queued_arguments;
// Stands in for the reader of command-line arguments. It ignores the size it is given, so any
// cutting seen below is done by the prompts. FALSE means that no argument is left.
int queued_argument(std::string& value, std::size_t) {
    if (queued_arguments.empty()) return FALSE;
    value = queued_arguments.front();
    queued_arguments.pop_front();
    return TRUE;
}

class CommandLineArguments : public ::testing::Test {
protected:
    CommandLineArguments() {
        saved_reader_ = runtime_seam.read_argument;
        runtime_seam.read_argument = queued_argument;
        from_command_line = true;
    }
    ~CommandLineArguments() override {
        runtime_seam.read_argument = saved_reader_;
        from_command_line = false;
        queued_arguments.clear();
    }
    TestEditor ed_;
    int (*saved_reader_)(std::string& value, std::size_t size) = nullptr;
};

TEST_F(CommandLineArguments, PromptsTakeTheNextArgument) {
    queued_arguments = {"abcdef", "bind-to-key", "^X^C", "M-a", std::string(300, 'n')};
    std::string reply;
    EXPECT_EQ(ask_reply("Reply: ", reply, 4), TRUE);
    EXPECT_EQ(reply, "abc");
    EXPECT_EQ(ask_command_name(": "), bind_to_key);
    EXPECT_EQ(read_bound_key(false), KEY_CTLX | KEY_CTRL | 'C');
    EXPECT_EQ(read_bound_key(true), KEY_META | 'A');
    const char* name = complete_name("Find file", "", COMPLETE_FILE, FILE_REPLY_SIZE);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), std::string(MAX_FILE_NAME, 'n'));
    // Nothing was shown or read from the keyboard.
    EXPECT_EQ(ed_.message(), "");

    // An argument without a value.
    EXPECT_EQ(ask_reply("Reply: ", reply, 128), FALSE);
    EXPECT_EQ(complete_name(": ", "", COMPLETE_COMMAND, 128), nullptr);
    EXPECT_EQ(read_bound_key(false), NO_KEY);
    runtime_seam.read_argument = [](std::string&, std::size_t) { return FALSE; };
    EXPECT_EQ(ask_reply("Reply: ", reply, 128), FALSE);
}

}  // namespace
}  // namespace kelva

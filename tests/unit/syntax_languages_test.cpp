#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "syntax/colour_output.h"
#include "syntax/scheme.h"
#include "syntax_support.h"

namespace kelva {
namespace {

struct ShippedCase {
    const char* language;
    const char* text;
    const char* shown;
};

TEST(SyntaxLanguages, ShippedDefinitionsColourTheirConstructs) {
    if (!shipped_definitions_present()) GTEST_SKIP() << "no shipped definitions";
    LanguageLibrary library({SHIPPED_DATA});
    const ShippedCase cases[] = {
        {"c", "#include <a.h>\nint x; /* a\nb */ \"s\\n\"",
         "{preprocessor|#include }{included-file|<a.h>}\n{type|int} x; {comment|/* a}\n"
         "{comment|b */} {string|\"s}{escaped-character|\\n}{string|\"}"},
        // C++ takes its comments from C and its raw strings end where the
        // delimiter of their start comes again.
        {"cpp", "class A; // c\nR\"x(a)\" b)x\" 1",
         "{keyword|class} A; {comment|// c}\n{raw-string|R\"x(a)\" b)x\"} {decimal|1}"},
        {"python3", "def f():\n    '''doc\n    more'''\n    return None",
         "{keyword|def} {function-name|f}():\n    {multiline-string|'''doc}\n"
         "{multiline-string|    more'''}\n    {keyword|return} {builtin-constant|None}"},
        {"sh", "cat <<EOF\n$x\nEOF\necho $y",
         "{common-command|cat} {here-doc-bound|<<EOF}\n{variable|$x}\n{here-doc-bound|EOF}\n"
         "{keyword|echo} {variable|$y}"},
        // What follows a heredoc's start on its line is code, every
        // construct as often as it comes.
        {"sh", "cat <<E | a && b\nE",
         "{common-command|cat} {here-doc-bound|<<E} {others||} a {others|&&} b\n"
         "{here-doc-bound|E}"},
        // A string inside a definition takes the definition's colour whole;
        // a substitution ends after its second part; a quote doubled in a
        // quoted string is the quote.
        {"c", "#define A \"x\\ny\" B", "{preprocessor|#define A \"x\\ny\" B}"},
        {"perl", "$p =~ s{a}{b}g; eval",
         "{variable|$p} {operator|=~} {regex|s{a}{b}g}; {builtin|eval}"},
        // A rule's end closes the shell code of its recipe, whatever is
        // open in it.
        {"makefile", "x:\n\tcase y in *) a ;; esac\nclean:",
         "{targets|x}:\n{command|\t}{keyword|case}{command| y in *) a }{others|;;}{command| esac}\n"
         "{targets|clean}:"},
        // A recipe line continued after a command is shell code again.
        {"makefile", "x:\n\tpip a \\\n\t  b/c",
         "{targets|x}:\n{command|\tpip a }{preprocessor|\\}\n{command|\t  b}{others|/}{command|c}"},
        // The parenthesis that closes a substitution inside a subshell, with
        // a blank after it, closes the subshell too.
        {"makefile", "x:\n\t(a $(D) b)",
         "{targets|x}:\n{command|\t}{keyword|(}{command|a }{keyword|$(}{command|D}{keyword|)}"
         "{command| b)}"},
        // A statement goes on after a colon that ends the one before it.
        {"js", "{ { x } 'a': 'b' }",
         "{block-statement|{ }{block-statement|{ }{identifier|x}{expression| }{block-statement|}}"
         "{block-statement| }{string|'a'}{block-statement|: }{string|'b'}{expression| }"
         "{block-statement|}}"},
        {"yaml", "x: 'a''b'", "{map-key|x}: {string|'a}{escape-sequence|''}{string|b'}"},
    };
    for (const ShippedCase& c : cases) {
        auto g = Grammar::build(library, c.language);
        ASSERT_TRUE(g) << c.language;
        Highlighter h(g);
        EXPECT_EQ(render(h, c.text), c.shown) << c.language;
    }
}

TEST(SyntaxLanguages, HtmlEmbedsCssAndJavaScript) {
    if (!shipped_definitions_present()) GTEST_SKIP() << "no shipped definitions";
    LanguageLibrary library({SHIPPED_DATA});
    auto g = Grammar::build(library, "html");
    ASSERT_TRUE(g);
    Highlighter h(g);
    SyntaxState state = Highlighter::INITIAL;
    std::vector<StyleSpan> spans;
    auto styles_of = [&](const std::string& line) {
        state = h.colour_line(state, line, 1, &spans);
        std::string names;
        for (const StyleSpan& s : spans) names += style_name(h, s.style) + " ";
        return names;
    };
    EXPECT_NE(styles_of("<style>").find("html:"), std::string::npos);
    EXPECT_NE(styles_of("p { color: red; }").find("css:"), std::string::npos);
    EXPECT_NE(styles_of("</style><script>").find("html:"), std::string::npos);
    EXPECT_NE(styles_of("var x = 'y';").find("js:"), std::string::npos);
    styles_of("</script>");
    EXPECT_EQ(h.depth(state), 1u);
}

TEST(SyntaxLanguages, DetectionByNameThenFirstLine) {
    if (!shipped_definitions_present()) GTEST_SKIP() << "no shipped definitions";
    LanguageLibrary library({SHIPPED_DATA});
    const struct {
        const char* name;
        const char* first_line;
        const char* language;
    } cases[] = {
        {"src/a.c", "", "c"},
        {"x.cpp", "", "cpp"},
        {"Makefile", "", "makefile"},
        {"a.py", "", "python3"},
        {"CMakeLists.txt", "", "cmake"},
        {"run", "#!/bin/sh", "sh"},
        {"run", "#!/usr/bin/env python3", "python3"},
        {"run", "#! /usr/bin/perl -w", "perl"},
        {"data", "<?xml version=\"1.0\"?>", "xml"},
        {"notes", "plain text", ""},
        {"run", "#!/usr/bin/env -S bash -e", "sh"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(library.detect(c.name, c.first_line), c.language)
            << c.name << " " << c.first_line;
}

TEST(SyntaxLanguages, TheUsersDefinitionsComeFirst) {
    TempDir dir;
    dir.write(definition_file("user", "c"),
              "<language id=\"c\" version=\"2.0\"><metadata><property name=\"globs\">*.c</property>"
              "</metadata><definitions><context id=\"c\"><include><context style-ref=\"mine\">"
              "<match>x</match></context></include></context></definitions></language>");
    LanguageLibrary library({dir.file("user"), SHIPPED_DATA});
    auto g = Grammar::build(library, "c");
    ASSERT_TRUE(g);
    Highlighter h(g);
    EXPECT_EQ(render(h, "int x"), "int {mine|x}");
    EXPECT_EQ(library.detect("a.c", ""), "c");
}

TEST(SyntaxLanguages, DamagedDefinitionsNeverCrash) {
    if (!shipped_definitions_present()) GTEST_SKIP() << "no shipped definitions";
    std::string c_lang, def_lang;
    ASSERT_TRUE(read_whole_file(definition_file(SHIPPED_DATA, "c"), c_lang));
    ASSERT_TRUE(read_whole_file(definition_file(SHIPPED_DATA, "def"), def_lang));
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        TempDir dir;
        std::string damaged = c_lang;
        if (round % 2 == 0) {
            damaged.resize(random() % damaged.size());
        } else {
            for (int k = 0; k < 20; ++k)
                damaged[random() % damaged.size()] = "<>&\"/\\()[]{}%*x\0"[random() % 16];
        }
        dir.write(definition_file("d", "c"), damaged);
        dir.write(definition_file("d", "def"), def_lang);
        LanguageLibrary library({dir.file("d")});
        if (auto g = Grammar::build(library, "c")) {
            Highlighter h(g);
            render(h, "/* a */ int main() { return \"x\\\"\"; }\n#define A \\\n b");
        }
    }
}

TEST(SyntaxSchemes, ParentsNamedColoursAndFallbacks) {
    TempDir dir;
    dir.write("d/styles/base.xml", R"(<style-scheme id="base" name="Base" version="1.0">
  <color name="red" value="#c00"/>
  <style name="def:comment" foreground="red" italic="true"/>
  <style name="def:keyword" foreground="#102030" bold="true" underline="single"/>
  <style name="text" foreground="#ffffff" background="#000000"/>
</style-scheme>)");
    dir.write("d/styles/child-file.xml", R"(<style-scheme id="child" parent-scheme="base">
  <style name="def:string" background="#010203"/>
  <style name="def:number" use-style="def:keyword"/>
</style-scheme>)");
    dir.write(definition_file("d", "s"), R"(<language id="s" version="2.0">
  <styles><style id="c" name="c" map-to="def:comment"/><style id="n" name="n" map-to="def:number"/></styles>
  <definitions><context id="s"><include>
    <context style-ref="c"><match>c</match></context>
    <context style-ref="n"><match>n</match></context>
    <context style-ref="def:string"><match>s</match></context>
    <context style-ref="plain"><match>p</match></context>
  </include></context></definitions></language>)");
    std::optional<Scheme> scheme = Scheme::load({dir.file("d")}, "child");
    ASSERT_TRUE(scheme);
    LanguageLibrary library({dir.file("d")});
    auto g = Grammar::build(library, "s");
    ASSERT_TRUE(g);
    std::vector<TextAttribute> attributes = scheme->resolve(*g);
    auto of = [&](const char* style) {
        return attributes[static_cast<std::size_t>(g->find_style(style))];
    };
    EXPECT_EQ(of("s:c").foreground, (Rgb{0xcc, 0, 0}));
    EXPECT_EQ(of("s:c").italic, true);
    EXPECT_EQ(of("s:n").foreground, (Rgb{0x10, 0x20, 0x30}));
    EXPECT_EQ(of("s:n").bold, true);
    EXPECT_EQ(of("s:n").underline, true);
    EXPECT_EQ(of("def:string").background, (Rgb{1, 2, 3}));
    EXPECT_TRUE(of("s:plain").empty());
    EXPECT_FALSE(Scheme::load({dir.file("d")}, "none-such"));
    EXPECT_FALSE(Scheme::parse("<style-scheme id='x'><style"));
}

// What an inner style leaves unset comes from the context around it.
TEST(SyntaxSchemes, AStyleDrawnOverAnotherKeepsWhatItLeavesUnset) {
    TempDir dir;
    dir.write("d/styles/s.xml", R"(<style-scheme id="s">
  <style name="def:comment" foreground="#ff0000"/>
  <style name="def:note" bold="true"/>
</style-scheme>)");
    dir.write(definition_file("d", "n"), R"(<language id="n" version="2.0">
  <metadata><property name="globs">*.n</property></metadata>
  <definitions><context id="n"><include>
    <context style-ref="def:comment"><start>/\*</start><end>\*/</end>
      <include><context style-ref="def:note"><match>TODO</match></context></include>
    </context>
  </include></context></definitions></language>)");
    std::string file = dir.write("a.n", "/* TODO */\n");
    char* out = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&out, &size);
    ColourRequest request;
    request.files = {file};
    request.scheme = "s";
    request.directories = {dir.file("d")};
    EXPECT_EQ(write_coloured(request, stream, stderr), 0);
    std::fclose(stream);
    std::string text(out, size);
    std::free(out);
    EXPECT_EQ(text,
              "\x1b[0;38;2;255;0;0m/* \x1b[0m\x1b[0;1;38;2;255;0;0mTODO\x1b[0m"
              "\x1b[0;38;2;255;0;0m */\x1b[0m\n");
}

TEST(SyntaxSchemes, TheDefaultsAreShippedSchemes) {
    if (!shipped_definitions_present()) GTEST_SKIP() << "no shipped definitions";
    EXPECT_TRUE(Scheme::load({SHIPPED_DATA}, DEFAULT_SCHEME));
    EXPECT_TRUE(Scheme::load({SHIPPED_DATA}, LIGHT_SCHEME));
}

TEST(SyntaxSchemes, ColoursReduceToTheNearestOfThePalettes) {
    const struct {
        Rgb colour;
        int of_256;
        int of_16;
    } cases[] = {
        {{0, 0, 0}, 16, 0},        {{255, 255, 255}, 231, 15}, {{255, 0, 0}, 196, 9},
        {{128, 128, 128}, 244, 8}, {{0, 0, 200}, 20, 4},       {{95, 135, 175}, 67, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_256(c.colour), c.of_256);
        EXPECT_EQ(nearest_16(c.colour), c.of_16);
    }
    EXPECT_EQ(parse_colour("#abc"), (Rgb{0xaa, 0xbb, 0xcc}));
    EXPECT_FALSE(parse_colour("#abcd"));
    EXPECT_FALSE(parse_colour("nonsense"));
}

}  // namespace
}  // namespace kelva

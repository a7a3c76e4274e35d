#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "syntax/line_states.h"
#include "syntax_support.h"

namespace kelva {
namespace {

// A language of the tests' own, one context for each construct.
const char* const T_LANG = R"(<?xml version="1.0" encoding="UTF-8"?>
<language id="t" name="T" version="2.0">
  <metadata><property name="globs">*.t;Tfile</property></metadata>
  <styles>
    <style id="kw" name="kw" map-to="def:keyword"/>
    <style id="str" name="str" map-to="def:string"/>
    <style id="cm" name="cm" map-to="def:comment"/>
    <style id="esc" name="esc"/>
    <style id="num" name="num"/>
    <style id="tag" name="tag"/>
    <style id="first" name="first"/>
  </styles>
  <keyword-char-class>[A-Za-z0-9_-]</keyword-char-class>
  <definitions>
    <define-regex id="digits">[0-9]+</define-regex>
    <context id="note" style-ref="kw" extend-parent="false"><match>TODO</match></context>
    <context id="t">
      <include>
        <context id="shebang" style-ref="first" first-line-only="true"><match>^#!.*</match></context>
        <context id="line-comment" style-ref="cm" end-at-line-end="true">
          <start>#</start>
          <include><context ref="note"/><context ref="continue"/></include>
        </context>
        <context id="block" style-ref="cm">
          <start>\(\*</start><end>\*\)</end>
          <include>
            <context ref="block"/>
            <context id="stop" style-ref="kw" end-parent="true"><match>STOP</match></context>
          </include>
        </context>
        <context id="string" style-ref="str">
          <start>"</start><end>"</end>
          <include><context style-ref="esc"><match>\\.</match></context></include>
        </context>
        <context id="heredoc" style-ref="str">
          <start>&lt;&lt;(?P&lt;word&gt;\w+)$</start><end>^\%{word@start}$</end>
        </context>
        <context id="keywords" style-ref="kw">
          <keyword>if</keyword>
          <keyword>end-if</keyword>
        </context>
        <context id="num" style-ref="num"><match>\%[\%{digits}\%]</match></context>
        <context id="assign">
          <match>(\w+):=(\w+)</match>
          <include>
            <context sub-pattern="1" style-ref="kw"/>
            <context sub-pattern="2" style-ref="str"/>
          </include>
        </context>
        <context id="inside" style-ref="tag" style-inside="true">
          <start>\[</start><end>\]</end>
          <include><context ref="string"/></include>
        </context>
        <context id="angle" style-ref="tag">
          <start>&lt;(?!&lt;)</start><end>&gt;</end>
          <include>
            <context id="attr" style-ref="str" extend-parent="false">
              <start>'</start><end>'</end>
              <include><context style-ref="num"><match>&gt;</match></context></include>
            </context>
            <context id="dollar" style-ref="num" extend-parent="false"><match>\$.</match></context>
          </include>
        </context>
        <context id="at" style-ref="num" once-only="true"><match>@</match></context>
        <context id="pick" style-ref="tag" once-only="true" end-at-line-end="true">
          <start>\bq\b</start>
          <include><context style-ref="kw"><match>!</match></context></include>
        </context>
        <context id="group" style-ref="tag" once-only="true">
          <start>%%</start><end>$</end>
          <include><context style-ref="num"><match>[0-9]</match></context></include>
        </context>
        <context id="statement" style-ref="kw">
          <start>\blet\b</start><end>;|(?=\S)</end>
          <include>
            <context id="item" style-ref="str" once-only="true">
              <start>(?=\S)</start><end>(?=[\s;])</end>
            </context>
          </include>
        </context>
        <context id="quoted" style-ref="str">
          <start>`</start><end>`</end>
          <include><context style-ref="esc"><match>``</match></context></include>
        </context>
        <context id="plain">
          <start>\bplain\b</start><end>\bdone\b</end>
          <include>
            <context ref="string" ignore-style="true"/>
            <context ref="assign" ignore-style="true"/>
          </include>
        </context>
        <context id="outer" style-ref="tag">
          <start>&amp;</start><end>;</end>
          <include>
            <context id="middle" style-ref="str" end-parent="true">
              <start>=</start>
              <include>
                <context style-ref="cm" end-parent="true"><start>\(</start><end>\)</end></context>
                <context style-ref="kw" end-parent="true"><match>!</match></context>
              </include>
            </context>
          </include>
        </context>
        <context id="fence" style-ref="tag">
          <start>\|</start><end>\|</end>
          <include>
            <context id="arm" style-ref="str" extend-parent="false">
              <start>\+</start>
              <include>
                <context style-ref="cm"><start>\*</start></context>
                <context style-ref="kw"><start>!</start><end>\|</end></context>
              </include>
            </context>
            <context id="arg" style-ref="num" end-at-line-end="true" extend-parent="false">
              <start>~</start>
              <include><context ref="continue"/></include>
            </context>
          </include>
        </context>
        <context id="seq" style-ref="tag">
          <start>\^</start><end>\$</end>
          <include>
            <context style-ref="esc"><start>(?=[a-z:])</start><end>(?=[:\s$])</end></context>
          </include>
        </context>
        <context ref="u:select"/>
        <context ref="u:others:*"/>
        <context ref="u:hooked"/>
      </include>
    </context>
    <context id="continue" style-ref="esc"><start>\\$</start><end>^</end></context>
    <replace id="u:hook" ref="num"/>
  </definitions>
</language>
)";

// A second language, without case, that the first refers to.
const char* const U_LANG = R"(<?xml version="1.0"?>
<language id="u" name="U" version="2.0">
  <styles><style id="sel" name="sel" map-to="t:kw"/></styles>
  <default-regex-options case-sensitive="false"/>
  <definitions>
    <context id="select" style-ref="sel"><keyword>select</keyword></context>
    <context id="others">
      <include>
        <context id="from" style-ref="sel"><match>\bfrom\b</match></context>
      </include>
    </context>
    <context id="hook"/>
    <context id="hooked" style-ref="sel">
      <start>\{</start><end>\}</end>
      <include><context ref="hook"/></include>
    </context>
    <context id="u"><include><context ref="select"/></include></context>
  </definitions>
</language>
)";

struct OwnLanguages {
    TempDir dir;
    LanguageLibrary library{{dir.file("data")}};
    OwnLanguages() {
        dir.write(definition_file("data", "t"), T_LANG);
        dir.write(definition_file("data", "u"), U_LANG);
    }
    std::unique_ptr<Highlighter> highlighter(const char* id) {
        std::string error;
        auto g = Grammar::build(library, id, &error);
        EXPECT_TRUE(g) << error;
        if (!g) return nullptr;
        for (const std::string& p : g->problems()) ADD_FAILURE() << p;
        return std::make_unique<Highlighter>(g);
    }
};

struct SnippetCase {
    const char* what;
    const char* text;
    const char* shown;
};

TEST(SyntaxEngine, EachConstructOfADefinition) {
    OwnLanguages own;
    auto h = own.highlighter("t");
    ASSERT_TRUE(h);
    const SnippetCase cases[] = {
        {"keywords keep to their word boundaries", "if end-if ifx x-if",
         "{kw|if} {kw|end-if} ifx x-if"},
        {"a defined pattern inside word boundaries", "12 a12 3", "{num|12} a12 {num|3}"},
        {"sub-patterns", "a:=b", "{kw|a}:={str|b}"},
        {"containers nest, each its own layer", "(* a (* b *) c *) d",
         "{cm|(* a }{cm|(* b *)}{cm| c *)} d"},
        {"a container spans lines", "(* a\nb *) c", "{cm|(* a}\n{cm|b *)} c"},
        {"escapes inside a string", R"("a\"b" c)", R"({str|"a}{esc|\"}{str|b"} c)"},
        {"end at the line end", "x # c\ny", "x {cm|# c}\ny"},
        {"a child that does not extend its parent", "# a TODO b", "{cm|# a }{kw|TODO}{cm| b}"},
        {"a line continued", "# a \\\nb\nc", "{cm|# a }{esc|\\}\n{cm|b}\nc"},
        {"end-parent", "(* a STOP b", "{cm|(* a }{kw|STOP} b"},
        {"style inside", "[\"s\" x]", "[{str|\"s\"}{tag| x}]"},
        {"the parent's end closes a child that does not extend it, and comes before the child's "
         "own "
         "child there",
         "<a 'b>c'", "{tag|<a }{str|'b}{tag|>}c'"},
        {"a child that does not extend its parent cannot cross its end", "<a $b $>c",
         "{tag|<a }{num|$b}{tag| $>}c"},
        {"a parent's end closes what is inside a child that does not extend it", "| +a *b | c",
         "{tag|| }{str|+a }{cm|*b }{tag||} c"},
        {"of two ends at one place the outer one closes", "| +a !b | c",
         "{tag|| }{str|+a }{kw|!b }{tag||} c"},
        {"a line continued inside a context that may not outlast its parent ends all the same",
         "| ~a \\\nb |", "{tag|| }{num|~a }{esc|\\}\n{tag|b |}"},
        {"a child that starts and ends empty at one place starts again further on", "^a: b$ c",
         "{tag|^}{esc|a}{tag|: }{esc|b}{tag|$} c"},
        {"an empty end gives way to a child that starts there", "let x; y",
         "{kw|let }{str|x}{kw|;} y"},
        {"once only", "@ @", "{num|@} @"},
        {"a container once only without an end, its children as often as they come", "q ! !",
         "{tag|q }{kw|!}{tag| }{kw|!}"},
        {"a child that starts where its container's end does comes first", "`a``b` c",
         "{str|`a}{esc|``}{str|b`} c"},
        {"a context that ignores its style makes those inside ignore theirs, not sub-patterns",
         "plain \"a\\\"b\" x:=y done", "plain \"a\\\"b\" {kw|x}:={str|y} done"},
        {"a container's end that ends its parent ends the parent's parent when that one does",
         "& =(x) y; z", "{tag|& }{str|=}{cm|(x)} y; z"},
        {"a simple match that ends its parent ends that one alone", "& =! y; z",
         "{tag|& }{str|=}{kw|!}{tag| y;} z"},
        {"a container once only, its children as often as they come", "%% 1 2\n%% 3",
         "{tag|%% }{num|1}{tag| }{num|2}\n%% {num|3}"},
        {"first line only", "#!/bin/t\n#!x", "{first|#!/bin/t}\n{cm|#!x}"},
        {"a back-reference closes the heredoc", "<<EOT\nEOTX\nEOT\n1",
         "{str|<<EOT}\n{str|EOTX}\n{str|EOT}\n{num|1}"},
        {"another language, its case and its :* children", "SELECT From select",
         "{sel|SELECT} {sel|From} {sel|select}"},
        {"a replaced context", "{ 12 }", "{sel|{ }{num|12}{sel| }}"},
    };
    for (const SnippetCase& c : cases) EXPECT_EQ(render(*h, c.text), c.shown) << c.what;
}

// Keyword lists of words between word boundaries, which the colouring finds
// by their words, beside lists it must still search.
const char* const W_LANG = R"(<?xml version="1.0"?>
<language id="w" name="W" version="2.0">
  <styles>
    <style id="kw" name="kw"/><style id="ty" name="ty"/><style id="at" name="at"/>
    <style id="num" name="num"/><style id="tag" name="tag"/><style id="odd" name="odd"/>
  </styles>
  <definitions>
    <context id="w">
      <include>
        <context id="tag" style-ref="tag">
          <start>&lt;</start><end>x</end>
          <include>
            <context id="inner" style-ref="kw" extend-parent="false">
              <keyword>if</keyword><keyword>ifx</keyword>
            </context>
          </include>
        </context>
        <context id="kw" style-ref="kw"><keyword>if</keyword><keyword>else</keyword><keyword>int</keyword></context>
        <context id="types" style-ref="ty">
          <keyword>(_B|b)ool</keyword><keyword>[a-z_][0-9a-z_]+(_t|_T)</keyword><keyword>char</keyword>
        </context>
        <context id="attrs" style-ref="at">
          <prefix>(?&lt;![\w\.])</prefix><suffix>(?![\w\.])</suffix>
          <keyword>self</keyword><keyword>None</keyword>
        </context>
        <context id="maybe" style-ref="odd"><keyword>a?b</keyword></context>
        <context id="dash" style-ref="odd"><keyword>[a-c-e]z</keyword></context>
        <context id="dot" style-ref="odd"><keyword>q.q</keyword></context>
        <context id="num" style-ref="num"><match>(?&lt;![\w\.])\d+(\.\d+)?(?![\w\.])</match></context>
      </include>
    </context>
  </definitions>
</language>
)";

TEST(SyntaxEngine, KeywordsFoundByTheirWordsAsTheirPatternsFindThem) {
    TempDir dir;
    dir.write(definition_file("data", "w"), W_LANG);
    LanguageLibrary library({dir.file("data")});
    auto g = Grammar::build(library, "w");
    ASSERT_TRUE(g);
    // The lists of words and of patterns of word characters; not those
    // whose entries can match other characters or nothing.
    EXPECT_EQ(g->word_lists().size(), 4u);
    Highlighter fast(g), searched(g, false);
    const SnippetCase cases[] = {
        {"whole words only", "if else ifelse _if if_ int8 x.if",
         "{kw|if} {kw|else} ifelse _if if_ int8 x.{kw|if}"},
        {"entries that are patterns", "bool _Bool Bool size_t my_T x_t_ u8_t char",
         "{ty|bool} {ty|_Bool} Bool {ty|size_t} {ty|my_T} x_t_ {ty|u8_t} {ty|char}"},
        {"a dot beside the word", "self x.self self.x (None)",
         "{at|self} x.self self.x ({at|None})"},
        {"lists that stay searches", "b ab a-z q.q", "{odd|b} {odd|ab} a{odd|-z} {odd|q.q}"},
        {"digits in ASCII text", "1 1.5 x1 1.x 2. 3", "{num|1} {num|1.5} x1 1.x 2. {num|3}"},
        {"letters beyond ASCII are word characters",
         "\xC3\xA9"
         "1 if \xC5\xBF"
         "elf self\xC3\xA9 \xCF\x80if",
         "\xC3\xA9"
         "1 {kw|if} \xC5\xBF"
         "elf self\xC3\xA9 \xCF\x80if"},
        {"invalid UTF-8 is no word character",
         "if\xFF"
         "if \xFF"
         "1",
         "{kw|if}\xFF{kw|if} \xFF{num|1}"},
        {"a word cut by the end of its context", "<ifx <if x",
         "{tag|<}{kw|if}{tag|x} {tag|<}{kw|if}{tag| x}"},
    };
    for (const SnippetCase& c : cases) {
        EXPECT_EQ(render(fast, c.text), c.shown) << c.what;
        EXPECT_EQ(render(searched, c.text), c.shown) << c.what;
    }
}

// A language whose words hold '-' and '$', bounded by definitions that
// are written out at length, and whose keywords match in either case.
const char* const V_LANG = R"(<?xml version="1.0"?>
<language id="v" name="V" version="2.0">
  <styles><style id="kw" name="kw"/><style id="odd" name="odd"/></styles>
  <default-regex-options case-sensitive="false"/>
  <definitions>
    <define-regex id="code-point" extended="true">
      (?! \N{U+2E2F} ) [\p{L}\p{Nd}_] | [$-]   # a word's character
    </define-regex>
    <define-regex id="start" extended="true">(?&lt;! \%{code-point} )</define-regex>
    <define-regex id="end" extended="true">(?! \%{code-point} | \. )</define-regex>
    <context id="v">
      <include>
        <context id="kw" style-ref="kw">
          <prefix>\%{start}</prefix><suffix>\%{end}</suffix>
          <keyword>align-items</keyword><keyword>if</keyword>
        </context>
        <context id="two" style-ref="odd">
          <prefix>(?&lt;!\w\w)</prefix><keyword>zz</keyword>
        </context>
        <context id="many" style-ref="odd">
          <prefix>\%{start}</prefix><suffix>(?!\w+\()</suffix><keyword>yy</keyword>
        </context>
      </include>
    </context>
  </definitions>
</language>
)";

TEST(SyntaxEngine, KeywordsBetweenLongerBoundariesAreFoundByTheirWordsInEitherCase) {
    TempDir dir;
    dir.write(definition_file("data", "v"), V_LANG);
    LanguageLibrary library({dir.file("data")});
    auto g = Grammar::build(library, "v");
    ASSERT_TRUE(g);
    // Only the first: the others look further than the one character beside.
    EXPECT_EQ(g->word_lists().size(), 1u);
    Highlighter fast(g), searched(g, false);
    const SnippetCase cases[] = {
        {"whole words of their characters", "align-items align-itemsx -align-items $if if$ if-x",
         "{kw|align-items} align-itemsx -align-items $if if$ if-x"},
        {"either case", "ALIGN-Items IF iF", "{kw|ALIGN-Items} {kw|IF} {kw|iF}"},
        {"a dot after stops them, one before does not", "if. x.if .if.", "if. x.{kw|if} .if."},
        {"boundaries that look further", "zz azz aazz yy yyx( yy (",
         "{odd|zz} a{odd|zz} aazz {odd|yy} yyx( {odd|yy} ("},
    };
    for (const SnippetCase& c : cases) {
        EXPECT_EQ(render(fast, c.text), c.shown) << c.what;
        EXPECT_EQ(render(searched, c.text), c.shown) << c.what;
    }
}

TEST(SyntaxEngine, ShortcutsColourAsPlainSearchesOnRandomText) {
    if (!shipped_definitions_present()) GTEST_SKIP() << "no shipped definitions";
    LanguageLibrary library({SHIPPED_DATA});
    const std::vector<std::string> pieces = {
        "if",       "else",  "self",  ".",       "..",       "1",         "2.5",
        ".5e3",     "0x1f",  "3j",    "size_t",  "bool",     "None",      "def",
        "x",        " ",     "  ",    "(",       ")",        "\"",        "'",
        "\"\"\"",   "#",     "//",    "/*",      "*/",       "\\",        "<<EOF",
        "EOF",      "$x",    "<a>",   "</a>",    "<script>", "</script>", "\xC3\xA9",
        "\xCF\x80", "\xFF",  "my",    "print",   "return",   "int",       "_t",
        "@",        "=",     ";",     "{",       "}",        "\t",        "-",
        "$",        "color", "COLOR", "Red",     "var",      "const",     "function",
        "-webkit-", "true",  ":",     "<style>", "</style>", "@media",    "!important",
        "${"};
    for (const char* language : {"c", "python3", "sh", "perl", "html", "js", "css"}) {
        auto g = Grammar::build(library, language);
        ASSERT_TRUE(g) << language;
        Highlighter fast(g), searched(g, false);
        std::mt19937 random(29);
        SyntaxState a = Highlighter::INITIAL, b = Highlighter::INITIAL;
        std::vector<StyleSpan> fast_spans, searched_spans;
        for (std::size_t i = 0; i < 400; ++i) {
            std::string line;
            for (std::size_t n = random() % 12; n > 0; --n)
                line += pieces[random() % pieces.size()];
            a = fast.colour_line(a, line, i, &fast_spans);
            b = searched.colour_line(b, line, i, &searched_spans);
            ASSERT_EQ(a, b) << language << " line " << i << ": " << line;
            ASSERT_EQ(fast_spans, searched_spans) << language << " line " << i << ": " << line;
        }
    }
}

TEST(SyntaxEngine, StylesFallBackThroughTheirMaps) {
    OwnLanguages own;
    auto h = own.highlighter("t");
    ASSERT_TRUE(h);
    const Grammar& g = h->grammar();
    int sel = g.find_style("u:sel");
    ASSERT_NE(sel, NO_STYLE);
    int kw = g.styles()[static_cast<std::size_t>(sel)].fallback;
    ASSERT_NE(kw, NO_STYLE);
    EXPECT_EQ(g.styles()[static_cast<std::size_t>(kw)].name, "t:kw");
    int def = g.styles()[static_cast<std::size_t>(kw)].fallback;
    ASSERT_NE(def, NO_STYLE);
    EXPECT_EQ(g.styles()[static_cast<std::size_t>(def)].name, "def:keyword");
}

TEST(SyntaxEngine, UnknownConstructsAndBadPatternsColourLessAndNeverFail) {
    TempDir dir;
    dir.write(definition_file("data", "bad"), R"(<language id="bad" version="2.0">
  <definitions>
    <context id="bad">
      <include>
        <context id="broken" style-ref="x"><match>(unclosed</match></context>
        <context ref="nowhere:at-all"/>
        <context ref="missing"/>
        <context style-ref="x"><match>\%{undefined}|ok</match></context>
        <context id="empty" style-ref="x"><start>(?=a)</start><end>(?=a)|$</end></context>
        <context style-ref="x"><frobnicate/><match>zz</match></context>
      </include>
    </context>
  </definitions>
</language>)");
    LanguageLibrary library({dir.file("data")});
    auto g = Grammar::build(library, "bad");
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->problems().empty());
    Highlighter h(g);
    EXPECT_EQ(render(h, "ok aaa zz"), "{x|ok} aaa {x|zz}");
    EXPECT_FALSE(Grammar::build(library, "none-such"));
}

// Lines of C with every kind of context that spans lines.
std::string sample_c() {
    return "/* head\n"
           " * more */\n"
           "#include <stdio.h>\n"
           "#define X(a) \\\n"
           "   ((a) + 1)\n"
           "int main(void) {\n"
           "    const char* s = \"a \\\" b\\\n"
           "c\"; // done\n"
           "#if 0\n"
           "  dead code\n"
           "#endif\n"
           "    return 0x1f; /* x */ }\n";
}

struct VectorLines : LineSource {
    std::vector<std::string> lines;
    std::size_t line_count() const override { return lines.size(); }
    std::string_view line(std::size_t i) const override { return lines[i]; }
};

TEST(SyntaxEngine, ColouringAfterRandomEditsEqualsColouringAfresh) {
    if (!shipped_definitions_present()) GTEST_SKIP() << "no shipped definitions";
    LanguageLibrary library({SHIPPED_DATA});
    auto g = Grammar::build(library, "c");
    ASSERT_TRUE(g);
    Highlighter h(g);
    LineStates states(h);
    VectorLines text;
    std::string all = sample_c();
    for (std::size_t at = 0; at < all.size();) {
        std::size_t nl = all.find('\n', at);
        text.lines.push_back(all.substr(at, nl - at));
        at = nl + 1;
    }
    std::mt19937 random(29);
    const std::vector<std::string> pieces = {"/*", "*/", "\"", "\\", "#if 0", "#endif", "x", "//"};
    for (int round = 0; round < 300; ++round) {
        std::size_t line = random() % text.lines.size();
        switch (random() % 4) {
            case 0: {  // type into a line
                std::string& t = text.lines[line];
                t.insert(random() % (t.size() + 1), pieces[random() % pieces.size()]);
                states.lines_changed(line);
                break;
            }
            case 1:  // a new line
                text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(line),
                                  pieces[random() % pieces.size()]);
                states.lines_inserted(line, 1);
                break;
            case 2:  // a line deleted
                if (text.lines.size() > 2) {
                    text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(line));
                    states.lines_deleted(line, 1);
                }
                break;
            default: {  // a character deleted
                std::string& t = text.lines[line];
                if (!t.empty()) t.erase(random() % t.size(), 1);
                states.lines_changed(line);
                break;
            }
        }
        // Sometimes only part of the way, as a display would between keys.
        states.advance(text, random() % (text.lines.size() + 1), 40);
        if (round % 7 != 0) continue;
        while (!states.advance(text, text.lines.size(), 64)) {
        }
        SyntaxState fresh = Highlighter::INITIAL;
        for (std::size_t i = 0; i < text.lines.size(); ++i) {
            ASSERT_EQ(states.state_at(i), fresh) << "line " << i << " round " << round << "\n"
                                                 << [&] {
                                                        std::string all;
                                                        for (auto& l : text.lines) all += l + "\n";
                                                        return all;
                                                    }();
            std::vector<StyleSpan> expected;
            fresh = h.colour_line(fresh, text.lines[i], i, &expected);
            EXPECT_EQ(states.spans(text, i), expected);
        }
    }
}

TEST(SyntaxEngine, AnEditStopsRecomputingWhereTheStateIsUnchanged) {
    OwnLanguages own;
    auto h = own.highlighter("t");
    ASSERT_TRUE(h);
    LineStates states(*h);
    VectorLines text;
    text.lines.assign(10000, "x 1");
    text.lines[0] = "start";
    ASSERT_TRUE(states.advance(text, text.lines.size(), 1 << 30));
    // Typing a letter on line 5 changes nothing after it: one line's work.
    text.lines[5] = "y 1";
    states.lines_changed(5);
    EXPECT_TRUE(states.advance(text, text.lines.size(), 8));
    // Opening a comment on line 1 colours every line after it, so the work
    // is all the lines and is done a budget at a time.
    text.lines[1] = "(*";
    states.lines_changed(1);
    EXPECT_FALSE(states.advance(text, text.lines.size(), 1000));
    EXPECT_LT(states.known_lines(), 1000u);
    while (!states.advance(text, text.lines.size(), 1000)) {
    }
    EXPECT_EQ(render(*h, "x 1"), "x {num|1}");
    std::vector<StyleSpan> spans = states.spans(text, 9999);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(style_name(*h, spans[0].style), "t:cm");
    // Closing it far below brings the rest back.
    text.lines[9000] = "*)";
    states.lines_changed(9000);
    while (!states.advance(text, text.lines.size(), 1000)) {
    }
    EXPECT_TRUE(states.spans(text, 9999).size() == 1 &&
                style_name(*h, states.spans(text, 9999)[0].style) == "t:num");
    EXPECT_EQ(states.bytes_per_line(), 4u);
}

}  // namespace
}  // namespace kelva

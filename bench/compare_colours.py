#!/usr/bin/python3
"""Compares kelva --colour with GtkSourceView 5 itself, character by character.

For each file of a corpus, both colour the text with the same language and
scheme; a character counts as identical when its foreground colour, bold and
italic are the same in both. Prints the share of identical characters per
language, and the share of them that GtkSourceView colours at all. Not a
test: it needs GtkSourceView's Python bindings (gir1.2-gtksource-5,
python3-gi) and a display, and starts itself under xvfb-run when there is
none.

    bench/compare_colours.py [--kelva PATH] [--scheme ID] [--limit BYTES] [--show N]
                             [--corpus DIR] [LANG=WHERE ...]

Without a corpus it measures files that come with the system (DEFAULT_CORPUS
below). Each LANG=WHERE measures the language with the id LANG on the files
WHERE names: a glob ('ruby=/usr/lib/ruby/**/*.rb'), a directory (every file
under it, all of that language), or @LIST, a file that lists one path (file
or directory) a line. --corpus DIR measures every language that has a
directory of its own in DIR (DIR/ruby/, DIR/rust/, ...) on the files under
it. Files are taken in order of their names until --limit bytes of a
language are read.

Debian's packages make a corpus without being installed: for example

    apt-get download libruby3.1 && dpkg -x libruby3.1_*.deb /tmp/pkg/ruby
    find /tmp/pkg/ruby -name '*.rb' > /tmp/ruby.list
    bench/compare_colours.py --limit 1000000 ruby=@/tmp/ruby.list

A line that kelva shows other than as it is written (a control character
escaped, a mark drawn over a space) is left out and counted as skipped, so
that the lines after it still compare character by character. A file with
line breaks other than a plain newline is left out whole: the two break
its lines differently; so is one that GtkSourceView gives up colouring
(a line that takes it too long), with a word on the output.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

DEFAULT_CORPUS = {
    "c": "/usr/include/*.h",
    "cpp": "/usr/include/c++/*/bits/*.h",
    "python3": "/usr/lib/python3*/[a-m]*.py",
    "sh": ["/usr/lib/perf-core/tests/shell/**/*.sh", "/usr/share/**/*.sh"],
    "makefile": ["/usr/share/doc/*/examples/Makefile*", "/usr/lib/python3*/config-*/Makefile",
                 "/usr/share/**/*.mk", "/usr/lib/postgresql/*/lib/pgxs/**/*.mk"],
    "cmake": "/usr/share/cmake*/Modules/[A-C]*.cmake",
    "json": "/usr/share/**/*.json",
    "xml": "/usr/share/gtksourceview-5/styles/*.xml",
    "css": "/usr/share/**/*.css",
    "js": "/usr/share/**/*.js",
    "html": "/usr/share/doc/**/*.html",
    "diff": "/root/.pyenv/plugins/python-build/share/python-build/patches/**/*.patch",
    "sql": "/usr/share/postgresql/*/extension/*.sql",
    "desktop": "/usr/share/applications/*.desktop",
    "ini": "/etc/**/*.conf",
    "perl": "/usr/share/perl/*/[A-F]*.pm",
    "markdown": "/usr/share/doc/**/*.md",
    "yaml": "/usr/share/**/*.y*ml",
}

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def kelva_lines(kelva, path, language, scheme):
    """Each line as kelva shows it: its text without the escapes, and the
    attributes of each of its characters."""
    out = subprocess.run([kelva, "--colour", "--language", language, "--scheme", scheme, path],
                         capture_output=True, check=True).stdout.decode("utf-8", "replace")
    if out.endswith("\n"):
        out = out[:-1]
    lines = []
    current = (None, False, False)
    for line in out.split("\n"):
        at = 0
        shown, attrs = [], []
        for m in SGR.finditer(line):
            shown.append(line[at:m.start()])
            attrs.extend([current] * (m.start() - at))
            at = m.end()
            codes = [int(c) for c in m.group(1).split(";") if c]
            fg, bold, italic = None, False, False
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 1:
                    bold = True
                elif c == 3:
                    italic = True
                elif c in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
                    if c == 38:
                        fg = "#%02x%02x%02x" % tuple(codes[i + 2:i + 5])
                    i += 4
                i += 1
            current = (fg, bold, italic)
        shown.append(line[at:])
        attrs.extend([current] * (len(line) - at))
        lines.append(("".join(shown), attrs))
    return lines


gave_up = []


def gtk_attributes(GtkSource, Pango, text, language, scheme):
    buf = GtkSource.Buffer()
    buf.set_highlight_matching_brackets(False)
    buf.set_language(GtkSource.LanguageManager.get_default().get_language(language))
    buf.set_style_scheme(GtkSource.StyleSchemeManager.get_default().get_scheme(scheme))
    buf.set_text(text, -1)
    start, end = buf.get_bounds()
    gave_up.clear()
    buf.ensure_highlight(start, end)
    if gave_up:
        return None  # it gave up on a line that took it too long: no reference
    attrs = []
    it = buf.get_start_iter()
    while not it.is_end():
        nxt = it.copy()
        nxt.forward_to_tag_toggle(None)
        fg, bold, italic = None, False, False
        for tag in sorted(it.get_tags(), key=lambda t: t.get_priority()):
            p = tag.props
            if p.foreground_set:
                rgba = p.foreground_rgba
                fg = "#%02x%02x%02x" % (round(rgba.red * 255), round(rgba.green * 255),
                                        round(rgba.blue * 255))
            if p.weight_set:
                bold = p.weight >= Pango.Weight.BOLD
            if p.style_set:
                italic = p.style == Pango.Style.ITALIC
        segment = buf.get_text(it, nxt, True)
        for ch in segment:
            attrs.append(None if ch == "\n" else (fg, bold, italic))
        it = nxt
    return attrs


def corpus_files(where):
    """The files that a LANG=WHERE names, in order of their names."""
    if isinstance(where, list):
        return [f for w in where for f in corpus_files(w)]
    if where.startswith("@"):
        with open(where[1:], encoding="utf-8") as listing:
            entries = [line.strip() for line in listing if line.strip()]
        return [f for entry in entries for f in corpus_files(entry)]
    if os.path.isdir(where):
        found = []
        for top, dirs, names in os.walk(where):
            dirs.sort()
            found.extend(os.path.join(top, n) for n in sorted(names))
        return found
    matched = sorted(glob.glob(where, recursive=True))
    if any(os.path.isdir(m) for m in matched):
        return [f for m in matched for f in corpus_files(m)]
    return matched


def main():
    parser = argparse.ArgumentParser(
        description="Compares kelva --colour with GtkSourceView 5, character by character.",
        epilog="WHERE is a glob, a directory or @LIST (a file of paths, one a line).")
    parser.add_argument("--kelva", default=os.path.join(os.path.dirname(__file__), "..", "build", "kelva"))
    parser.add_argument("--scheme", default="Adwaita-dark")
    parser.add_argument("--limit", type=int, default=2_000_000, help="bytes per language")
    parser.add_argument("--show", type=int, default=0, help="print this many differences")
    parser.add_argument("--corpus", metavar="DIR",
                        help="a directory per language, named by its id, instead of the default corpus")
    parser.add_argument("where", nargs="*", metavar="LANG=WHERE",
                        help="a language's files, instead of the default corpus")
    args = parser.parse_args()
    corpus = {}
    if args.corpus:
        if not os.path.isdir(args.corpus):
            sys.exit("compare_colours: %s: no such directory" % args.corpus)
        for name in sorted(os.listdir(args.corpus)):
            if os.path.isdir(os.path.join(args.corpus, name)):
                corpus[name] = os.path.join(args.corpus, name)
    for a in args.where:
        if "=" not in a:
            sys.exit("compare_colours: %s: not LANG=WHERE" % a)
        language, where = a.split("=", 1)
        corpus[language] = where
    if not corpus:
        corpus = DEFAULT_CORPUS
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        if shutil.which("xvfb-run") is None:
            sys.exit("compare_colours: no display and no xvfb-run")
        os.execvp("xvfb-run", ["xvfb-run", "-a", sys.executable] + sys.argv)

    import gi
    gi.require_version("GtkSource", "5")
    gi.require_version("Gtk", "4.0")
    from gi.repository import Gtk, GtkSource, Pango  # noqa: F401
    GtkSource.init()
    from gi.repository import GLib

    def on_critical(domain, level, message, data):
        gave_up.append(message)

    GLib.log_set_handler("GtkSourceView", GLib.LogLevelFlags.LEVEL_CRITICAL, on_critical, None)
    manager = GtkSource.LanguageManager.get_default()

    print("%-10s %6s %10s %10s %8s %7s %8s" % ("language", "files", "chars", "same", "share",
                                              "styled", "skipped"))
    for language, where in corpus.items():
        if manager.get_language(language) is None:
            print("%-10s no such language in GtkSourceView" % language, flush=True)
            continue
        files, total, same, styled, skipped, used = 0, 0, 0, 0, 0, 0
        for path in corpus_files(where):
            if used >= args.limit or not os.path.isfile(path):
                continue
            try:
                raw = open(path, "rb").read()
                text = raw.decode("utf-8")
            except (OSError, UnicodeDecodeError):
                continue
            if "\r" in text or "\u2029" in text:
                continue  # line breaks that kelva and GtkSourceView do not share
            ours = kelva_lines(args.kelva, path, language, args.scheme)
            # The whole text, its last line break too: without one the last
            # line is coloured as no editor would show it.
            theirs = gtk_attributes(GtkSource, Pango, text, language, args.scheme)
            if theirs is None:
                print("%s: left out: GtkSourceView gave up colouring it" % path, flush=True)
                continue
            lines = (text[:-1] if text.endswith("\n") else text).split("\n")
            at = 0  # where the line starts in theirs
            for number, line in enumerate(lines):
                their_line = theirs[at:at + len(line)]
                at += len(line) + 1
                if number >= len(ours) or ours[number][0] != line:
                    skipped += 1
                    continue
                shown = False
                for i, (a, b) in enumerate(zip(ours[number][1], their_line)):
                    total += 1
                    same += a == b
                    styled += b != (None, False, False)
                    if a != b and args.show > 0 and not shown:
                        args.show -= 1
                        shown = True  # the first difference of a line says enough
                        print("%s:%d:%d: at %r: kelva %s, GtkSourceView %s\n  %s" % (
                            path, number + 1, i + 1, line[i:i + 12], a, b, line[:160]))
            files += 1
            used += len(raw)
        share = 100.0 * same / total if total else 0.0
        print("%-10s %6d %10d %10d %7.2f%% %6.1f%% %8d" % (
            language, files, total, same, share, 100.0 * styled / total if total else 0.0,
            skipped), flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Compares kelva --colour with GtkSourceView 5 itself, character by character.

For each file of a corpus, both colour the text with the same language and
scheme; a character counts as identical when its foreground colour, bold and
italic are the same in both. Prints the share of identical characters per
language. Not a test: it needs GtkSourceView's Python bindings
(gir1.2-gtksource-5, python3-gi) and a display, and starts itself under
xvfb-run when there is none.

    bench/compare_colours.py [--kelva PATH] [--scheme ID] [--limit BYTES] [LANG=GLOB ...]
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
    "sh": "/usr/lib/perf-core/tests/shell/**/*.sh",
    "makefile": "/usr/share/doc/*/examples/Makefile*",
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
    "yaml": "/usr/share/**/*.yaml",
}

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def kelva_attributes(kelva, path, language, scheme):
    out = subprocess.run([kelva, "--colour", "--language", language, "--scheme", scheme, path],
                         capture_output=True, check=True).stdout.decode("utf-8", "replace")
    attrs = []
    current = (None, False, False)
    for line in out.split("\n"):
        at = 0
        for m in SGR.finditer(line):
            for ch in line[at:m.start()]:
                attrs.append(current)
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
        for ch in line[at:]:
            attrs.append(current)
        attrs.append(None)  # the line break
    return attrs[:-1]


def gtk_attributes(GtkSource, Pango, text, language, scheme):
    buf = GtkSource.Buffer()
    buf.set_highlight_matching_brackets(False)
    buf.set_language(GtkSource.LanguageManager.get_default().get_language(language))
    buf.set_style_scheme(GtkSource.StyleSchemeManager.get_default().get_scheme(scheme))
    buf.set_text(text, -1)
    start, end = buf.get_bounds()
    buf.ensure_highlight(start, end)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kelva", default=os.path.join(os.path.dirname(__file__), "..", "build", "kelva"))
    parser.add_argument("--scheme", default="Adwaita-dark")
    parser.add_argument("--limit", type=int, default=2_000_000, help="bytes per language")
    parser.add_argument("--show", type=int, default=0, help="print this many differences")
    parser.add_argument("corpus", nargs="*", help="LANG=GLOB, instead of the default corpus")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        if shutil.which("xvfb-run") is None:
            sys.exit("compare_colours: no display and no xvfb-run")
        os.execvp("xvfb-run", ["xvfb-run", "-a", sys.executable] + sys.argv)

    import gi
    gi.require_version("GtkSource", "5")
    gi.require_version("Gtk", "4.0")
    from gi.repository import Gtk, GtkSource, Pango  # noqa: F401
    GtkSource.init()

    corpus = dict(a.split("=", 1) for a in args.corpus) if args.corpus else DEFAULT_CORPUS
    print("%-10s %6s %10s %10s %8s" % ("language", "files", "chars", "same", "share"))
    for language, pattern in corpus.items():
        files, total, same, used = 0, 0, 0, 0
        for path in sorted(glob.glob(pattern, recursive=True)):
            if used >= args.limit or not os.path.isfile(path):
                continue
            try:
                raw = open(path, "rb").read()
                text = raw.decode("utf-8")
            except (OSError, UnicodeDecodeError):
                continue
            if "\r" in text or any(ord(c) < 32 and c not in "\t\n" for c in text):
                continue  # shown escaped by kelva: not comparable character by character
            if text.endswith("\n"):
                text = text[:-1]
            ours = kelva_attributes(args.kelva, path, language, args.scheme)
            theirs = gtk_attributes(GtkSource, Pango, text, language, args.scheme)
            n = min(len(ours), len(theirs))
            shown_at = -10
            for i, (a, b) in enumerate(zip(ours[:n], theirs[:n])):
                if a is None and b is None:
                    continue
                total += 1
                same += a == b
                if a != b and args.show > 0 and i > shown_at + 80:
                    args.show -= 1
                    shown_at = i
                    line_start = text.rfind("\n", 0, i) + 1
                    line_end = text.find("\n", i)
                    print("%s:%d: at %r: kelva %s, GtkSourceView %s\n  %s" % (
                        path, text.count("\n", 0, i) + 1, text[i:i + 12], a, b,
                        text[line_start:line_end if line_end >= 0 else None][:160]))
            files += 1
            used += len(raw)
        share = 100.0 * same / total if total else 0.0
        print("%-10s %6d %10d %10d %7.2f%%" % (language, files, total, same, share), flush=True)


if __name__ == "__main__":
    main()

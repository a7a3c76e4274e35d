#include "program/command_line.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "commands/buffer_commands.h"
#include "commands/movement.h"
#include "commands/search.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "display/display.h"
#include "display/message.h"
#include "files/buffer_switch.h"
#include "files/cipher.h"
#include "files/file_commands.h"
#include "files/file_io.h"
#include "files/journal.h"
#include "files/places.h"
#include "files/search_path.h"
#include "files/trust.h"
#include "macro/procedures.h"
#include "macro/values.h"
#include "macro/variables.h"
#include "program/init.h"
#include "syntax/colour_output.h"
#include "text/buffers.h"
#include "text/chars.h"
#include "text/columns.h"
#include "text/records.h"
#include "text/utf8.h"
#include "text/values.h"

namespace kelva {

namespace {

bool name_refused = false;

// Gives the file a buffer of its own, to be read when it is first shown. A
// name too long to keep is refused (and said so once the files are read).
Buffer* name_file(std::string_view file_name, bool view, bool crypt, const CipherKey* key) {
    if (file_name.size() > MAX_FILE_NAME) {
        name_refused = true;
        return nullptr;
    }
    // A file named twice, however spelt, is one buffer, as first named.
    if (Buffer* held = buffer_for_file(file_name)) return held;
    std::string name = make_buffer_name(file_name);
    if (!make_unique_name(name)) return nullptr;
    Buffer* b = find_buffer(name, true, 0);
    if (b == nullptr) {
        message("Cannot create buffer");
        return nullptr;
    }
    give_file_name(b, file_name);
    b->active = 0;
    if (view) b->modes |= MODE_VIEW;
    if (crypt) {
        // Without a key given, each file's key is asked for when it is read.
        b->modes |= MODE_CRYPT;
        set_buffer_key(b, copy_cipher_key(key));
    }
    return b;
}

// Compares addresses and never reads through b, so it can be asked about a buffer that a start-up
// file may have deleted.
bool in_buffer_list(const Buffer* b) {
    for (const Buffer* p = buffer_list; p != nullptr; p = p->next)
        if (p == b) return true;
    return false;
}

// The way a path found in the current directory is shown in the question.
std::string shown_path(const std::string& path) {
    // A bare ".kelvarc" becomes "./.kelvarc", while "../x" stays as it is. Absolute paths do not
    // come here, as run_startup_file asks only about relative ones.
    if (path.starts_with("./") || path.starts_with("../")) return path;
    return "./" + path;
}

// Asks whether a start-up file from the current directory may run.
bool user_trusts(const std::string& path) {
    message_forced(
        visible_text("Run start-up file " + shown_path(path) + " from this directory? (y/n)"));
    int c = key_to_char(read_key());
    return c == 'y' || c == 'Y';
}

}  // namespace

int run_startup_file(std::string_view name) {
    std::string file = name.empty() ? std::string(STARTUP_FILE) : std::string(name);
    if (!name.empty() && file.find('.') == std::string::npos) file += ".cmd";
    std::optional<std::string> path = find_on_path(file, true);
    if (!path) return TRUE;
    if (std::string why = unsafe_to_run(*path); !why.empty()) {
        message_important(visible_text("[Not running " + *path + ": " + why + "]"));
        return FALSE;
    }
    // The default file found in the current directory (or through a relative
    // PATH element) could have come with anything the user unpacked.
    if (name.empty() && !path->starts_with("/")) {
        if (restricted_mode) return TRUE;
        if (!content_trusted(*path)) {
            if (!user_trusts(*path)) {
                message_erase_forced();
                return TRUE;
            }
            trust_content(*path);
            message_erase_forced();
        }
    }
    return run_file(*path);
}

const char* usage_lines() {
    return "Usage: kelva [options] [+line] [@startup] [file ...]\n"
           "       kelva --help | --version | --recover [file ...]\n"
           "       kelva --colour [--scheme ID] [--language ID] file ...\n";
}

const char* usage_text() {
    static const std::string text =
        std::string(usage_lines()) +
        "\n"
        "Edits the files named; the first one is shown.\n"
        "\n"
        "  -v          open the files that follow read-only (VIEW mode)\n"
        "  -c          open the files that follow for changing again\n"
        "  -gN, +N     start on line N of the first file (not where it was left)\n"
        "  -pN         start on character N of that line\n"
        "  -r          restricted: no file or shell commands\n"
        "  -e          run error.cmd instead of the start-up file\n"
        "  -i$var val  set a variable before the first file is read\n"
        "  -kKEY       encryption key for the files that follow\n"
        "  -sTEXT      search for TEXT in the first file\n"
        "  @file       run file as the start-up file instead of .kelvarc\n"
        "  --          everything after this is a file name\n"
        "  --recover   list the unsaved changes of editors that were killed;\n"
        "              with files, open them with their changes recovered\n"
        "  --colour    write the files to standard output in colour and exit;\n"
        "              --scheme ID chooses the colour scheme (Adwaita-dark, or\n"
        "              Adwaita for a light background), --language ID the\n"
        "              language (none for plain text) instead of the file's own\n"
        "  --help      show this summary and exit\n"
        "  --version   show the version and exit\n"
        "An unknown option ends the program with status 2.\n"
        "\n"
        "Files:\n"
        "  ~/.kelvarc              the start-up file (also looked for in the current\n"
        "                          directory, on PATH and where the help file is)\n"
        "  ~/.kelva-trusted        start-up files of other directories you agreed to run\n"
        "  error.cmd, NAME.cmd     command files for -e, @NAME and execute-file\n"
        "  kelva.hlp               the help file (in PREFIX/share/kelva/)\n"
        "  $XDG_STATE_HOME/kelva/  journals of unsaved changes (~/.local/state/kelva/),\n"
        "                          in places where the files edited were left, and\n"
        "                          in undo/ the undo histories kept at each save,\n"
        "                          in languages what detection read of the definitions\n"
        "  DIR/_xlk/               locks on the files being edited\n"
        "  DIR/.NAME.kelva-save-*  a file's new text while it is saved\n"
        "  DIR/.NAME.kelva-copy-*  a file's old text while it is rewritten in place\n"
        "                          (or in ~/.kelva-copies/)\n"
        "  FILE.save               changed buffers, copied when the editor is cut off\n"
        "  tags                    read by tag-word, in the current file's directory\n"
        "  gtksourceview-5/        language definitions and colour schemes (for the\n"
        "                          buffers' languages, M-; and --colour), in\n"
        "                          $XDG_DATA_HOME and $XDG_DATA_DIRS, yours first\n"
        "\n"
        "Environment:\n"
        "  TERM, LINES, COLUMNS    the terminal and its size\n"
        "  COLORTERM=truecolor     the terminal shows 24-bit colour (or =24bit)\n"
        "  HOME, PATH, SHELL       the home directory, the search path, the shell of ^XC\n"
        "  USER, HOST              named in lock files\n"
        "  XDG_STATE_HOME          where the journals are kept\n"
        "  XDG_DATA_HOME, XDG_DATA_DIRS  where gtksourceview-5/ is looked for\n"
        "  KELVA_JOURNAL=off       keep no journal\n"
        "  LC_ALL, LC_CTYPE, LANG  a UTF-8 locale starts the editor in its UTF-8 mode\n"
        "\n"
        "Inside the editor, M-? (Escape, then ?) or F1 shows the help and closes it\n"
        "again.\n"
        "See also: man kelva.\n";
    return text.c_str();
}

namespace {

// The letters of the options of one dash, in either case.
constexpr std::string_view OPTION_LETTERS = "cegikprsv";

int refuse_option(std::string_view arg) {
    std::string shown = visible_text(arg);
    std::fprintf(stderr, "kelva: unknown option %s\n", shown.c_str());
    std::fputs(usage_lines(), stderr);
    std::fputs("Try kelva --help for more.\n", stderr);
    std::fflush(stderr);
    return 2;
}

// kelva --colour: every other argument is a file, but for --scheme and
// --language with their values; "--" ends the options.
int colour_command(int argc, const char* const* argv) {
    ColourRequest request;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (!options_ended && arg == "--colour") {
        } else if (!options_ended && (arg == "--scheme" || arg == "--language")) {
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                std::fprintf(stderr, "kelva: %s needs a value\n", argv[i]);
                return 2;
            }
            (arg == "--scheme" ? request.scheme : request.language) = argv[++i];
        } else if (!options_ended && arg.starts_with("-") && arg.size() > 1) {
            return refuse_option(arg);
        } else if (!arg.empty()) {
            request.files.emplace_back(arg);
        }
    }
    // Like cat, no file names mean standard input.
    if (request.files.empty()) request.files.emplace_back("/dev/stdin");
    return write_coloured(request, stdout, stderr);
}

}  // namespace

int process_long_options(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (arg == "--") break;
        if (arg == "--colour") return colour_command(argc, argv);
    }
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (arg == "--") break;
        if (arg.starts_with("-") && !arg.starts_with("--")) {
            // Plain ASCII: the case tables are not built yet.
            char letter = arg.size() > 1 ? arg[1] : 0;
            if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
            if (letter == 0 || OPTION_LETTERS.find(letter) == std::string_view::npos)
                return refuse_option(arg);
            // The value of -i is an argument of its own, whatever it looks like.
            if (letter == 'i') ++i;
            continue;
        }
        if (!arg.starts_with("--")) continue;
        if (arg == "--help") {
            std::fputs(usage_text(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (arg == "--recover") {
            // With file names, they are opened with their journals replayed;
            // without, the journals left behind are listed.
            bool names = false;
            for (int k = 1; k < argc; ++k)
                if (k != i && argv[k] != nullptr && argv[k][0] != '\0' && argv[k][0] != '-' &&
                    argv[k][0] != '+' && argv[k][0] != '@')
                    names = true;
            if (!names) {
                list_journals(stdout);
                return std::fflush(stdout) == 0 ? 0 : 1;
            }
            recover_without_asking = true;
            continue;
        }
        if (arg == "--version") {
            std::fputs("Kelvaprose " KELVA_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        return refuse_option(arg);
    }
    return -1;
}

namespace {

// What the arguments ask for, gathered as they are read.
struct StartRequest {
    Buffer* initial = nullptr;  // the buffer the editor started with
    Buffer* first = nullptr;    // the first file named
    bool view = false;          // files named from here on are viewed
    bool error_file = false;
    bool startup_done = false;
    bool crypt = false;
    CipherKey* key = nullptr;
    bool go = false;
    bool search = false;
    int go_line = 1;
    int go_position = 1;
};

// Gives the file a buffer and remembers the first one named.
void name_argument_file(std::string_view arg, StartRequest& r) {
    if (Buffer* b = name_file(arg, r.view, r.crypt, r.key); b != nullptr && r.first == nullptr)
        r.first = b;
}

// An option of one letter after "-"; value is the rest of the argument. -i
// takes the next argument too, and moves i past it.
void take_letter_option(std::string_view arg, int argc, const char* const* argv, int& i,
                        StartRequest& r) {
    // Only the character after "-" counts; the rest is the option's value.
    std::string_view value = arg.size() > 2 ? arg.substr(2) : std::string_view();
    switch (arg.size() > 1 ? to_lower(static_cast<unsigned char>(arg[1])) : 0) {
        case 'c':
            r.view = false;
            break;
        case 'e':
            r.error_file = true;
            break;
        case 'k':
            r.crypt = true;
            free_cipher_key(r.key);
            r.key = value.empty() ? nullptr : make_cipher_key(value.substr(0, MAX_KEY), false);
            break;
        case 'i': {
            // A variable and, in the next argument, its value.
            std::string name(value.substr(0, MAX_VARIABLE_NAME));
            VariableRef ref;
            lookup_variable(name, ref, MAX_VARIABLE_NAME + 1, LOOKUP_GLOBAL);
            if (ref.kind == REF_NONE) {
                message("%%No such variable as '%s'", visible_text(name));
            } else if (i + 1 < argc) {
                ++i;
                assign_variable(ref, argv[i] != nullptr ? argv[i] : "");
            }
            break;
        }
        case 'g':
            r.go = true;
            r.go_line = to_int(value);
            break;
        case 'p':
            r.go = true;
            r.go_position = to_int(value);
            break;
        case 'r':
            restricted_mode = true;
            break;
        case 's':
            r.search = true;
            set_search_text(value);
            break;
        case 'v':
            r.view = true;
            break;
        default:
            break;
    }
}

// Reads the arguments in order: options, "+LINE", "@FILE" start-up files
// and the files to edit; after "--" every argument is a file.
void read_arguments(int argc, const char* const* argv, StartRequest& r) {
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (arg.empty()) continue;
        if (!options_ended && arg == "--recover") continue;
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
        if (options_ended) {
            name_argument_file(arg, r);
            continue;
        }
        if (arg[0] == '-') {
            take_letter_option(arg, argc, argv, i, r);
        } else if (arg[0] == '+') {
            r.go = true;
            r.go_line = to_int(arg.substr(1));
        } else if (arg[0] == '@') {
            if (run_startup_file(arg.substr(1)) == TRUE) r.startup_done = true;
        } else {
            name_argument_file(arg, r);
        }
    }
}

// The start-up file (unless one was named), then the first file named made
// current and read.
void start_with_first_file(StartRequest& r) {
    if (r.error_file && run_startup_file("error.cmd") == TRUE) r.startup_done = true;
    if (!r.startup_done) run_startup_file("");
    // The start-up file may have deleted buffers.
    if (r.first != nullptr && !in_buffer_list(r.first)) r.first = nullptr;
    if (r.initial != nullptr && !in_buffer_list(r.initial)) r.initial = nullptr;

    if (r.first != nullptr && (gflags & GFLAG_READ_FIRST) != 0) {
        // A line or a search given here says where the first file opens.
        if (r.go || r.search) place_not_restored = r.first;
        switch_buffer(r.first);
        place_not_restored = nullptr;
        r.first->modes |= global_modes;
        update(true);
        std::string shown = last_message;
        message("%s", shown);
        if (r.initial != nullptr && r.initial != r.first) destroy_buffer(r.initial);
    } else {
        current_buffer->modes |= global_modes;
    }
    // The goto or search that follows has its say too: the refusal waits
    // on the message line for a key.
    if (name_refused) message_important("%File name too long");
}

// The line and position, or the search, asked for.
void go_to_start(const StartRequest& r) {
    // The characters to move, kept where their negation still fits.
    int move = std::max(r.go_position, INT_MIN + 2) - 1;
    if (r.go && r.search) {
        update(false);
        message("[Can not search and goto at the same time!]");
    } else if (r.go &&
               (goto_line(TRUE, r.go_line) != TRUE || forward_character(TRUE, move) != TRUE)) {
        update(false);
        message("[Bogus goto argument]");
    } else if (r.search && hunt_forward(FALSE, 0) != TRUE) {
        // The search's own message stays.
        update(false);
    }
}

}  // namespace

int process_command_line(int argc, const char* const* argv) {
    macro_error_pause = false;
    disphigh = false;
    lterm.clear();

    name_refused = false;
    StartRequest request;
    request.initial = current_buffer;
    read_arguments(argc, argv, request);
    free_cipher_key(request.key);
    request.key = nullptr;
    start_with_first_file(request);
    go_to_start(request);
    return TRUE;
}

}  // namespace kelva

// The interpreter walks a buffer by line number, not by line pointer: a line
// may edit the very buffer that runs it, and a number never dangles where a
// freed line would. Each run first scans the buffer for its loops, pairing
// every !while and !break with its !endwhile, so that jumps need no search,
// and counts its "local" lines to size its scope of variables.
//
// What a line is (blank, comment, label, directive or command) and its tokens
// are worked out once and kept with a copy of its text, per buffer, by line
// number: a line reached again whose text is still the kept one is run from
// what was kept, and one whose text has changed is worked out again. A copy
// is run, never the buffer's line, since the line may change while it runs.
// While a buffer's lines run in more than one run at once (a procedure
// calling itself), only the outermost keeps anything, so that no run's line
// is replaced under it. A stored procedure's lines are kept from one call to
// the next; any other buffer's are let go when its run ends.
//
// A running buffer's executing count keeps it from being deleted or stored
// into; runs nest to a fixed depth, and the abort key typed while a macro runs
// stops it between lines.
#include "macro/procedures.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/search.h"
#include "core/arguments.h"
#include "core/bindings.h"
#include "core/buffer_clear.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/message.h"
#include "files/file_commands.h"
#include "files/file_io.h"
#include "files/journal.h"
#include "files/search_path.h"
#include "files/trust.h"
#include "macro/command_lines.h"
#include "macro/debugger.h"
#include "macro/values.h"
#include "macro/variables.h"
#include "terminal/terminal.h"
#include "terminal/tty.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

bool storing_procedure = false;
Buffer* store_target = nullptr;

namespace {

constexpr std::size_t MAX_PROCEDURE_NAME = 125;
constexpr std::size_t MAX_EXECUTE_FILE_NAME = 126;
constexpr std::size_t PARAM_NAME_SIZE = 16;
// Lines run between two looks for a typed abort key.
constexpr unsigned ABORT_CHECK_INTERVAL = 32;
// Lines beyond this number are worked out each time they are reached, so that
// running a large buffer does not keep a second copy of it.
constexpr std::int32_t MAX_KEPT_LINE = 65536;
// Buffers whose lines are kept, beyond which those of deleted buffers are let go.
constexpr std::size_t KEPT_BUFFERS_BEFORE_SWEEP = 64;

int run_depth = 0;
unsigned lines_since_check = 0;
// Set when the abort key or the depth limit stopped a macro: every run still
// going ends quietly with stop_status, so the reason stays on the message line.
bool interrupted = false;
int stop_status = ABORT;
std::uint32_t loop_rounds = 0;  // rounds of every !while loop, for the journal

enum Directive {
    DIR_IF,
    DIR_ELSE,
    DIR_ENDIF,
    DIR_GOTO,
    DIR_RETURN,
    DIR_ENDM,
    DIR_WHILE,
    DIR_ENDWHILE,
    DIR_BREAK,
    DIR_FORCE,
    DIR_NONE
};

// In matching order: the first whose name the text after "!" begins with.
constexpr std::string_view DIRECTIVE_NAMES[] = {"if",   "else",  "endif",    "goto",  "return",
                                                "endm", "while", "endwhile", "break", "force"};

Directive find_directive(std::string_view text) {
    // Compared a letter at a time: the names are short, and every line of a
    // loop that is a directive comes here each time round.
    auto begins_with = [&](std::string_view name) {
        if (text.size() < name.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (text[i] != name[i]) return false;
        return true;
    };
    for (int d = DIR_IF; d < DIR_NONE; ++d)
        if (begins_with(DIRECTIVE_NAMES[d])) return static_cast<Directive>(d);
    return DIR_NONE;
}

std::string_view skip_blanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return text.substr(i);
}

std::string_view line_view(const TextLine* lp) {
    return {lp->text(), static_cast<std::size_t>(lp->used)};
}

// A line as the interpreter runs it.
class ProcedureLine {
public:
    // Works the line out from its text: to be kept, with its tokens and a
    // copy of the text to tell whether it is still the same; otherwise for
    // running it this once.
    void assign(std::string_view source, bool kept) {
        kept_ = kept;
        if (kept)
            source_.assign(source);
        else
            source_.clear();
        std::size_t blanks = 0;
        while (blanks < source.size() && (source[blanks] == ' ' || source[blanks] == '\t'))
            ++blanks;
        line_.assign(source.substr(blanks));
        const std::string_view text = line_.text();
        runs_ = !text.empty() && text[0] != ';';
        directive_ = DIR_NONE;
        rest_ = text.size();
        if (runs_ && text[0] == '!') {
            directive_ = find_directive(text.substr(1));
            std::size_t end = text.find_first_of(" \t");
            if (end != std::string_view::npos) rest_ = end;
        }
    }
    // Whether the line is still the one kept.
    bool is(const TextLine* lp) const {
        return kept_ && source_.size() == static_cast<std::size_t>(lp->used) &&
               std::memcmp(source_.data(), lp->text(), source_.size()) == 0;
    }

    // Neither blank nor a comment.
    bool runs() const { return runs_; }
    // The text after its leading blanks.
    std::string_view text() const { return line_.text(); }
    // Its tokens, split once, for a line that is kept; nullptr for one run
    // this once, whose tokens are split as they are read.
    TokenizedLine* tokens() { return kept_ ? &line_ : nullptr; }
    // For a line beginning with "!": the directive it names (DIR_NONE for
    // none), and the rest of the line from the blank after its name.
    Directive directive() const { return directive_; }
    std::string_view rest() const { return text().substr(rest_); }

private:
    std::string source_;
    TokenizedLine line_;
    bool runs_ = false;
    bool kept_ = false;
    Directive directive_ = DIR_NONE;
    std::size_t rest_ = 0;
};

// The lines of one buffer worked out so far, by line number from 1. A line
// is kept once it is reached a second time: a line that runs once is not
// worth keeping.
struct KeptLines {
    std::vector<std::unique_ptr<ProcedureLine>> lines;
    std::vector<bool> reached;
};
std::unordered_map<const Buffer*, KeptLines> kept_lines;
// The buffers being run, innermost last: their kept lines are in use.
std::vector<const Buffer*> running_buffers;

// Lets go of the lines kept for buffers that no longer exist (one made later
// at the same address would find its lines' texts differ).
void sweep_kept_lines() {
    for (auto it = kept_lines.begin(); it != kept_lines.end();) {
        bool exists = std::find(running_buffers.begin(), running_buffers.end(), it->first) !=
                      running_buffers.end();
        for (const Buffer* b = buffer_list; b != nullptr && !exists; b = b->next)
            exists = b == it->first;
        it = exists ? std::next(it) : kept_lines.erase(it);
    }
}

KeptLines& kept_lines_of(const Buffer* b) {
    // Twice as many as were left by the last sweep: sweeps stay rare when
    // many procedures exist.
    static std::size_t sweep_at = KEPT_BUFFERS_BEFORE_SWEEP;
    auto it = kept_lines.find(b);
    if (it != kept_lines.end()) return it->second;
    if (kept_lines.size() >= sweep_at) {
        sweep_kept_lines();
        sweep_at = std::max(KEPT_BUFFERS_BEFORE_SWEEP, 2 * kept_lines.size());
    }
    return kept_lines[b];
}

struct LoopRecord {
    std::int32_t line;      // the !while or !break
    std::int32_t endwhile;  // its !endwhile
    bool is_while;
};

// Pairs the loops of the buffer; false after a report.
bool scan_loops(Buffer* b, std::vector<LoopRecord>& records, std::size_t& locals) {
    std::vector<std::size_t> open;
    bool storing = false;
    std::int32_t number = 1;
    for (const TextLine* lp = b->first_line(); lp != b->header; lp = lp->next, ++number) {
        std::string_view text = skip_blanks(line_view(lp));
        if (text.empty()) continue;
        if (storing) {
            if (text.starts_with("!endm")) storing = false;
            continue;
        }
        if (text.starts_with("store-procedure")) {
            storing = true;
        } else if (text.starts_with("local")) {
            ++locals;
        } else if (text.starts_with("!wh")) {
            open.push_back(records.size());
            records.push_back({number, 0, true});
        } else if (text.starts_with("!br")) {
            bool in_loop = false;
            for (std::size_t i : open) in_loop = in_loop || records[i].is_while;
            if (!in_loop) {
                report_macro_error("%!BREAK outside of any !WHILE loop", b, number);
                return false;
            }
            open.push_back(records.size());
            records.push_back({number, 0, false});
        } else if (text.starts_with("!endw")) {
            if (open.empty()) {
                report_macro_error("%!ENDWHILE with no preceding !WHILE", b, number);
                return false;
            }
            for (;;) {
                LoopRecord& r = records[open.back()];
                open.pop_back();
                r.endwhile = number;
                if (r.is_while) break;
            }
        }
    }
    if (!open.empty()) {
        report_macro_error("%!WHILE with no matching !ENDWHILE", b, number);
        return false;
    }
    return true;
}

// The records are made in order of line.
const LoopRecord* record_at(const std::vector<LoopRecord>& records, std::int32_t line) {
    auto it = std::lower_bound(records.begin(), records.end(), line,
                               [](const LoopRecord& r, std::int32_t l) { return r.line < l; });
    return it != records.end() && it->line == line ? &*it : nullptr;
}

// The !while loops by the line of their !endwhile (each ends one), in order.
std::vector<const LoopRecord*> whiles_by_end(const std::vector<LoopRecord>& records) {
    std::vector<const LoopRecord*> ends;
    for (const LoopRecord& r : records)
        if (r.is_while) ends.push_back(&r);
    std::sort(ends.begin(), ends.end(),
              [](const LoopRecord* a, const LoopRecord* b) { return a->endwhile < b->endwhile; });
    return ends;
}

const LoopRecord* while_ending_at(const std::vector<const LoopRecord*>& ends, std::int32_t line) {
    auto it = std::lower_bound(ends.begin(), ends.end(), line,
                               [](const LoopRecord* r, std::int32_t l) { return r->endwhile < l; });
    return it != ends.end() && (*it)->endwhile == line ? *it : nullptr;
}

// The line number of the first line that begins with "*" and the label.
std::int32_t find_label(Buffer* b, std::string_view label) {
    std::int32_t number = 1;
    for (const TextLine* lp = b->first_line(); lp != b->header; lp = lp->next, ++number) {
        std::string_view text = line_view(lp);
        if (!text.empty() && text[0] == '*' && text.substr(1).starts_with(label)) return number;
    }
    return 0;
}

// Leaves the buffer's point, and that of every window showing it, at the
// start of the line.
void point_to_line(Buffer* b, TextLine* lp) {
    b->point_line = lp;
    b->point_offset = 0;
    for_each_window([&](Window* w) {
        if (w->buffer != b) return;
        w->point_line = lp;
        w->point_offset = 0;
        w->flags |= REDRAW_ALL;
    });
}

// The abort key typed while a macro runs (looked for now and then); any
// other key is given back.
bool abort_typed() {
    if (++lines_since_check < ABORT_CHECK_INTERVAL) return false;
    lines_since_check = 0;
    return abort_key_typed();
}

// The parameters of a procedure become locals of its scope, each with a
// value read from the command line that named it or asked for.
int read_parameters(Buffer* b, VariableScope* scope) {
    std::size_t index = 0;
    for (ProcedureParam* p = b->params; p != nullptr; p = p->next) {
        std::string value;
        int status = ask_reply("Argument: ", value, ARGUMENT_SIZE);
        if (status != TRUE) return status;
        std::string name(p->name.view());
        VariableRef ref;
        lookup_variable(name, ref, PARAM_NAME_SIZE, LOOKUP_LOCAL);
        if (ref.kind != REF_USER || ref.scope != scope) {
            // Two parameters of one name, or a name without "%": the entry
            // still takes the value in order.
            if (index >= scope->entries.size()) return FALSE;
            ref = VariableRef{REF_USER, index, scope};
        }
        scope->entries[ref.index].value = value;
        scope->entries[ref.index].has_value = true;
        ++index;
    }
    return TRUE;
}

class Run {
public:
    explicit Run(Buffer* b) : b_(b) {
        ++run_depth;
        ++b_->exec_count;
        running_buffers.push_back(b_);
        skip_level = 0;
    }
    ~Run() {
        skip_level = 0;
        --b_->exec_count;
        if (!running_buffers.empty()) running_buffers.pop_back();
        // The lines of a buffer that is not a stored procedure are not run
        // again soon.
        if (b_->exec_count == 0 && (b_->flags & BUF_INVISIBLE) == 0) kept_lines.erase(b_);
        if (scope_ != nullptr) pop_scope();
        // A body left unfinished by this run ends with it: the lines after it
        // are run, not stored.
        if (storing_procedure && !stored_before_) {
            storing_procedure = false;
            store_target = nullptr;
        }
        if (--run_depth == 0) interrupted = false;
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Runs the buffer's lines: TRUE, or the status that ended the run.
    int go();

private:
    // What a step says: go on with the next line (none), or end the run with
    // this status.
    using Outcome = std::optional<int>;

    int start();
    Outcome reach_line(std::int32_t number, TextLine*& lp);
    ProcedureLine& line_at(std::int32_t number, const TextLine* lp);
    Outcome run_line(ProcedureLine& line, std::int32_t& number);
    Outcome run_command(ProcedureLine& line, std::int32_t number, bool resume_debugging);
    Outcome run_directive(ProcedureLine& line, std::int32_t& number, bool resume_debugging);

    int fail(std::string_view text, std::int32_t line, int status = FALSE) {
        report_macro_error(text, b_, line);
        return status;
    }
    // The argument of a directive, from the rest of its line.
    bool directive_argument(ProcedureLine& line, std::string& value) {
        const std::string_view saved = line_cursor;
        TokensInUse use(line.tokens());
        line_cursor = line.rest();
        bool ok = read_macro_argument(value) == TRUE;
        line_cursor = saved;
        return ok;
    }

    Buffer* b_;
    KeptLines* kept_ = nullptr;
    // A line worked out for this run alone, while another run of the buffer
    // is going on.
    std::unique_ptr<ProcedureLine> own_line_;
    std::vector<LoopRecord> records_;
    std::vector<const LoopRecord*> ends_;
    VariableScope* scope_ = nullptr;
    bool stored_before_ = storing_procedure;
};

int Run::go() {
    int status = start();
    if (status != TRUE) return status;
    for (std::int32_t number = 1;; ++number) {
        TextLine* lp = nullptr;
        if (Outcome end = reach_line(number, lp)) return *end;
        ProcedureLine& line = line_at(number, lp);
        if (!line.runs()) continue;
        if (Outcome end = run_line(line, number)) return *end;
    }
}

// The line of that number, worked out from lp's text unless what was kept of
// it still holds.
ProcedureLine& Run::line_at(std::int32_t number, const TextLine* lp) {
    auto index = static_cast<std::size_t>(number - 1);
    std::vector<std::unique_ptr<ProcedureLine>>& lines = kept_->lines;
    if (index < lines.size() && lines[index] != nullptr && lines[index]->is(lp))
        return *lines[index];
    bool keep = b_->exec_count == 1 && number <= MAX_KEPT_LINE;
    if (keep) {
        std::vector<bool>& reached = kept_->reached;
        if (index >= reached.size()) reached.resize(std::max(index + 1, 2 * reached.size()));
        keep = reached[index];
        reached[index] = true;
    }
    if (!keep) {
        if (own_line_ == nullptr) own_line_ = std::make_unique<ProcedureLine>();
        own_line_->assign(line_view(lp), false);
        return *own_line_;
    }
    if (index >= lines.size()) lines.resize(index + 1);
    if (lines[index] == nullptr) lines[index] = std::make_unique<ProcedureLine>();
    lines[index]->assign(line_view(lp), true);
    return *lines[index];
}

// Pairs the loops, opens the run's scope and reads its parameters.
int Run::start() {
    std::size_t locals = 0;
    if (!scan_loops(b_, records_, locals)) return FALSE;
    ends_ = whiles_by_end(records_);
    kept_ = &kept_lines_of(b_);
    this_command_flags = last_command_flags;
    if (b_->param_count < 0) b_->param_count = 0;
    scope_ = push_scope(b_, locals + static_cast<std::size_t>(b_->param_count));
    return read_parameters(b_, scope_);
}

// Between lines: the end of the buffer, a request to leave, a stop of every
// run or a typed abort ends the run; otherwise lp is the line to run.
Run::Outcome Run::reach_line(std::int32_t number, TextLine*& lp) {
    // A termination signal is acted on between lines: a loop may never end.
    host_seam.check_deferred_signal();
    lp = line_at_number(b_, number);
    if (lp == b_->header || exit_requested) return TRUE;
    if (interrupted) return stop_status;
    if (abort_typed()) {
        interrupted = true;
        stop_status = ABORT;
        message_forced("[Aborted]");
        return ABORT;
    }
    return std::nullopt;
}

// One line that is neither blank nor a comment: stored while a procedure is
// being stored, otherwise run as a command line or a directive; a jump sets
// number to the line before the next one to run.
Run::Outcome Run::run_line(ProcedureLine& line, std::int32_t& number) {
    const std::string_view text = line.text();
    bool resume_debugging = false;
    if (debug && !storing_procedure && skip_level == 0 &&
        debug_line(b_, text, resume_debugging) != TRUE)
        return fail("[Macro aborted]", number);

    const Directive directive = line.directive();
    if (text[0] == '!') {
        if (directive == DIR_NONE) return fail("%Unknown Directive", number);
        if (directive == DIR_ENDM) {
            storing_procedure = false;
            store_target = nullptr;
            return std::nullopt;
        }
    }
    if (storing_procedure) {
        if (store_target == nullptr || append_line(store_target, text) != TRUE)
            return fail("Out of memory while storing macro", number);
        return std::nullopt;
    }
    if (text[0] == '*') return std::nullopt;
    if (directive == DIR_NONE) return run_command(line, number, resume_debugging);
    return run_directive(line, number, resume_debugging);
}

// A command line; its failure ends the run with the point on its line.
Run::Outcome Run::run_command(ProcedureLine& line, std::int32_t number, bool resume_debugging) {
    const unsigned long shown_before = messages_shown;
    TokensInUse use(line.tokens());
    int status = run_command_line(line.text());
    if (resume_debugging) debug = true;
    if (interrupted) return stop_status;
    if (status != TRUE) {
        // What the command said about its failure goes with the
        // report: the report says where, the command why.
        if (messages_shown != shown_before && !last_message.empty()) hold_report(last_message);
        point_to_line(b_, line_at_number(b_, number));
        return fail("%Macro Failed", number, status);
    }
    return std::nullopt;
}

// A directive other than !endm, with the rest of its line: the conditions,
// the jumps and loops, !return and !force.
Run::Outcome Run::run_directive(ProcedureLine& line, std::int32_t& number, bool resume_debugging) {
    const Directive directive = line.directive();
    const bool skipping = skip_level != 0;
    std::string value;
    switch (directive) {
        case DIR_IF:
            if (skipping) {
                ++skip_level;
            } else {
                if (!directive_argument(line, value)) return TRUE;
                if (!to_bool(value)) skip_level = 1;
            }
            break;
        case DIR_ELSE:
            if (skip_level == 1)
                skip_level = 0;
            else if (!skipping)
                skip_level = 1;
            break;
        case DIR_ENDIF:
            if (skipping) --skip_level;
            break;
        case DIR_GOTO: {
            if (skipping) break;
            if (!directive_argument(line, value)) return TRUE;
            std::int32_t target = find_label(b_, value);
            if (target == 0) return fail("%No such label", number);
            number = target;
            break;
        }
        case DIR_RETURN:
            if (skipping) break;
            if (directive_argument(line, value)) rval = value;
            return TRUE;
        case DIR_WHILE: {
            const LoopRecord* r = record_at(records_, number);
            if (r == nullptr) return fail("%Internal While loop error", number);
            if (!skipping) {
                if (!directive_argument(line, value)) return TRUE;
                if (to_bool(value)) break;
            }
            number = r->endwhile;
            break;
        }
        case DIR_BREAK: {
            if (skipping) break;
            const LoopRecord* r = record_at(records_, number);
            if (r == nullptr) return fail("%Internal While loop error", number);
            number = r->endwhile;
            break;
        }
        case DIR_ENDWHILE: {
            if (skipping) {
                --skip_level;
                break;
            }
            const LoopRecord* r = while_ending_at(ends_, number);
            if (r == nullptr) return fail("%Internal While loop error", number);
            number = r->line - 1;
            // A long loop has the journal of its changes written as it
            // goes, as the key reader would.
            if ((++loop_rounds & 1023) == 0) journal_before_key(false);
            break;
        }
        case DIR_FORCE:
            if (!skipping) {
                TokensInUse use(line.tokens());
                run_command_line(line.rest());
            }
            if (resume_debugging) debug = true;
            if (interrupted) return stop_status;
            break;
        case DIR_ENDM:
        case DIR_NONE:
            break;
    }
    return std::nullopt;
}

// Appends the file's lines to the buffer: TRUE, or FALSE after a message.
int read_file_into(Buffer* b, const std::string& path) {
    FileReader reader;
    int opened = reader.open(path);
    if (opened == FIO_NOT_FOUND) {
        message("%%No such file as %s", visible_text(path));
        return FALSE;
    }
    if (opened != FIO_SUCCESS) return FALSE;
    std::string_view line;
    int s;
    while ((s = reader.read_line(line)) == FIO_SUCCESS)
        if (append_line(b, line) != TRUE) {
            s = FIO_NO_MEMORY;
            break;
        }
    reader.close();
    return s == FIO_EOF ? TRUE : FALSE;
}

// Runs fn n times while it succeeds.
template <typename Fn>
int repeat(int f, int n, Fn fn) {
    if (!f) n = 1;
    for (int i = 0; i < n; ++i) {
        int status = fn();
        if (status != TRUE) return status;
    }
    return TRUE;
}

}  // namespace

void report_macro_error(std::string_view text, const Buffer* buffer, std::int32_t line) {
    // The report is kept for the pause, which shows it on its own row above
    // the message line: the line break of the report is that row.
    std::string shown(text);
    shown += " in < ";
    shown += visible_text(buffer->name.view());
    shown += "> at line ";
    shown += from_int(line);
    hold_report(shown);
    message_forced(shown);
    macro_error_pause = true;
}

int procedure_depth() { return run_depth; }

int run_procedure(Buffer* buffer) {
    if (run_depth >= MAX_PROCEDURE_DEPTH) {
        message_forced("%Procedures nested too deeply");
        interrupted = true;
        stop_status = FALSE;
        return FALSE;
    }
    Run run(buffer);
    return run.go();
}

int run_file(std::string_view path) {
    std::string name = make_buffer_name(path);
    if (!make_unique_name(name)) return FALSE;
    Buffer* b = find_buffer(name, true, 0);
    if (b == nullptr) return FALSE;
    b->file_name = path.substr(0, MAX_FILE_NAME);
    int status = read_file_into(b, std::string(path));
    b->modes |= MODE_VIEW;
    if (status != TRUE) return status;
    status = run_procedure(b);
    if (status != TRUE) return status;
    if (b->window_count == 0 && b->exec_count == 0) {
        for (Buffer** p = &buffer_list; *p != nullptr; p = &(*p)->next)
            if (*p == b) {
                *p = b->next;
                free_buffer_record(b);
                break;
            }
    }
    return TRUE;
}

int store_procedure(int /*f*/, int /*n*/) {
    if (!from_command_line) return FALSE;
    std::string name;
    line_cursor = next_token(line_cursor, name, MAX_PROCEDURE_NAME + 1);
    Buffer* b = find_buffer("[" + name + "]", true, BUF_INVISIBLE);
    if (b == nullptr) {
        message("Can not create macro");
        return FALSE;
    }
    // A buffer of that name that the user sees, holding a file or changes of
    // theirs, is not a procedure: storing would empty it and hide it.
    if ((b->flags & BUF_INVISIBLE) == 0 &&
        (!b->file_name.empty() || (b->flags & BUF_CHANGED) != 0)) {
        message("%%Can not store a procedure into the buffer %s", visible_text(b->name.view()));
        return FALSE;
    }
    // Its lines are being run: emptying it would pull them away.
    if (b->exec_count > 0) {
        message("%%Can not store into an executing procedure");
        return FALSE;
    }
    b->flags |= BUF_INVISIBLE;
    int status = clear_buffer(b);
    if (status != TRUE) return status;
    for (ProcedureParam* p = b->params; p != nullptr;) {
        ProcedureParam* next = p->next;
        memory_delete(p);
        p = next;
    }
    b->params = nullptr;
    b->param_count = 0;
    ProcedureParam** tail = &b->params;
    for (;;) {
        std::string param;
        line_cursor = next_token(line_cursor, param, PARAM_NAME_SIZE);
        if (param.empty() || param[0] == ';') break;
        auto* p = memory_new<ProcedureParam>();
        if (p == nullptr) {
            message("Can not create macro");
            return FALSE;
        }
        p->name = param;
        *tail = p;
        tail = &p->next;
        ++b->param_count;
    }
    storing_procedure = true;
    store_target = b;
    return TRUE;
}

int execute_procedure(int f, int n) {
    std::string name;
    int status = ask_reply("Execute procedure: ", name, MAX_PROCEDURE_NAME + 1);
    if (status != TRUE) return status;
    Buffer* b = find_buffer("[" + name + "]", false, 0);
    if (b == nullptr) {
        message("No such procedure");
        return FALSE;
    }
    return repeat(f, n, [b] { return run_procedure(b); });
}

int execute_buffer(int f, int n) {
    Buffer* b = ask_buffer("Execute buffer: ", current_buffer->name.view(), false);
    if (b == nullptr) return ABORT;
    return repeat(f, n, [b] { return run_procedure(b); });
}

int execute_file(int f, int n) {
    std::string name;
    int status = ask_reply("File to execute: ", name, MAX_EXECUTE_FILE_NAME + 1);
    if (status != TRUE) return status;
    std::optional<std::string> path = find_on_path(name, true);
    if (!path && name.find('.') == std::string::npos) path = find_on_path(name + ".cmd", true);
    if (!path) {
        if (!from_command_line) message("%%No such file as %s", visible_text(name));
        return FALSE;
    }
    if (std::string why = unsafe_to_run(*path); !why.empty()) {
        message_important(visible_text("[Not running " + *path + ": " + why + "]"));
        return FALSE;
    }
    return repeat(f, n, [&path] { return run_file(*path); });
}

void reset_procedures_state() {
    storing_procedure = false;
    store_target = nullptr;
    run_depth = 0;
    lines_since_check = 0;
    interrupted = false;
    kept_lines.clear();
    running_buffers.clear();
}

const StateReset procedures_state_reset{Floor::MACRO, "procedures", reset_procedures_state};

}  // namespace kelva

#include "syntax/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace kelva {

namespace {

pcre2_code* code_of(void* p) { return static_cast<pcre2_code*>(p); }

// One block of match data per thread, grown to the largest pattern seen:
// allocating it per match would cost more than most matches.
struct MatchData {
    pcre2_match_data* data = nullptr;
    std::uint32_t pairs = 0;
    ~MatchData() { pcre2_match_data_free(data); }
    pcre2_match_data* get(std::uint32_t needed) {
        if (data == nullptr || pairs < needed) {
            pcre2_match_data_free(data);
            pairs = needed < 16 ? 16 : needed;
            data = pcre2_match_data_create(pairs, nullptr);
        }
        return data;
    }
};
thread_local MatchData match_data;

}  // namespace

std::string_view RegexMatch::text(std::string_view subject, int group) const {
    std::ptrdiff_t s = start(group), e = end(group);
    if (s < 0 || e < s || static_cast<std::size_t>(e) > subject.size()) return {};
    return subject.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
}

Regex::Regex(std::string_view pattern, const RegexOptions& options) : pattern_(pattern) {
    std::uint32_t flags = 0;
    if (options.caseless) flags |= PCRE2_CASELESS;
    if (options.extended) flags |= PCRE2_EXTENDED;
    if (options.dupnames) flags |= PCRE2_DUPNAMES;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    if (options.utf) flags |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    utf_ = options.utf;
    int code = 0;
    PCRE2_SIZE where = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                         pattern.size(), flags, &code, &where, nullptr);
    if (compiled == nullptr) {
        PCRE2_UCHAR text[256];
        pcre2_get_error_message(code, text, sizeof text);
        error_ = reinterpret_cast<const char*>(text);
        error_ += " at offset " + std::to_string(where);
        return;
    }
    // Without the JIT the interpreter gives the same results, only slower.
    jit_ = pcre2_jit_compile(
               compiled, PCRE2_JIT_COMPLETE | (options.partial ? PCRE2_JIT_PARTIAL_HARD : 0u)) == 0;
    std::uint32_t count = 0;
    pcre2_pattern_info(compiled, PCRE2_INFO_CAPTURECOUNT, &count);
    captures_ = static_cast<int>(count);
    needs_ = learn_what_matches_need(compiled);
    if (jit_ && !options.partial && (flags & PCRE2_UCP) != 0 && !needs_.first_known)
        make_ascii_form(pattern, flags & ~static_cast<std::uint32_t>(PCRE2_UCP));
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, MATCH_LIMIT);
    pcre2_set_depth_limit(context, DEPTH_LIMIT);
    match_context_ = context;
    code_ = compiled;
}

Regex::Needs Regex::learn_what_matches_need(void* p) {
    pcre2_code* code = code_of(p);
    Needs needs;
    std::uint32_t min_length = 0, type = 0, unit = 0;
    pcre2_pattern_info(code, PCRE2_INFO_MINLENGTH, &min_length);
    // A pattern that can match empty text needs nothing.
    if (min_length == 0) return needs;
    // Both cases of a letter count: the pattern may ignore case in part.
    auto both_cases = [](std::bitset<256>& bits, std::uint32_t u) {
        if (u >= 256) return;
        bits.set(u);
        if (u >= 'a' && u <= 'z') bits.set(u - 32);
        if (u >= 'A' && u <= 'Z') bits.set(u + 32);
    };
    pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &type);
    if (type == 1) {
        pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODEUNIT, &unit);
        both_cases(needs.first_bytes, unit);
        needs.first_known = unit < 256;
    } else if (type == 0) {
        const std::uint8_t* bitmap = nullptr;
        pcre2_pattern_info(code, PCRE2_INFO_FIRSTBITMAP, &bitmap);
        if (bitmap != nullptr) {
            for (int b = 0; b < 256; ++b)
                if ((bitmap[b / 8] >> (b % 8)) & 1)
                    both_cases(needs.first_bytes, static_cast<std::uint32_t>(b));
            needs.first_known = true;
        }
    }
    pcre2_pattern_info(code, PCRE2_INFO_LASTCODETYPE, &type);
    if (type == 1) {
        pcre2_pattern_info(code, PCRE2_INFO_LASTCODEUNIT, &unit);
        if (unit < 128 && !((unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z')))
            needs.required_byte = static_cast<int>(unit);
    }
    return needs;
}

void Regex::make_ascii_form(std::string_view pattern, std::uint32_t flags) {
    int code = 0;
    PCRE2_SIZE where = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                         pattern.size(), flags, &code, &where, nullptr);
    if (compiled == nullptr) return;
    std::uint32_t count = 0;
    pcre2_pattern_info(compiled, PCRE2_INFO_CAPTURECOUNT, &count);
    Needs needs = learn_what_matches_need(compiled);
    // Worth its room only when it can skip where the pattern cannot.
    if (static_cast<int>(count) != captures_ || !needs.first_known ||
        pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) != 0) {
        pcre2_code_free(compiled);
        return;
    }
    ascii_code_ = compiled;
    ascii_needs_ = needs;
}

Regex::~Regex() {
    pcre2_match_context_free(static_cast<pcre2_match_context*>(match_context_));
    pcre2_code_free(code_of(ascii_code_));
    pcre2_code_free(code_of(code_));
}

RegexMatch Regex::search(std::string_view subject, std::size_t offset, bool anchored) const {
    RegexMatch result;
    search(subject, offset, result, anchored);
    return result;
}

bool Regex::search(std::string_view subject, std::size_t offset, RegexMatch& result,
                   bool anchored) const {
    return find(subject, offset, result, anchored ? FIND_ANCHORED : 0) == RegexOutcome::MATCH;
}

RegexOutcome Regex::find(std::string_view subject, std::size_t offset, RegexMatch& result,
                         unsigned how) const {
    result.offsets_.clear();
    if (code_ == nullptr || offset > subject.size()) return RegexOutcome::FAILED;
    pcre2_match_data* data = match_data.get(static_cast<std::uint32_t>(captures_) + 1);
    if (data == nullptr) return RegexOutcome::FAILED;
    std::uint32_t flags = 0;
    if (how & FIND_ANCHORED) flags |= PCRE2_ANCHORED;
    if (how & FIND_PARTIAL) flags |= PCRE2_PARTIAL_HARD;
    if (how & FIND_NOT_EOL) flags |= PCRE2_NOTEOL;
    // An offset inside a UTF-8 sequence is refused by the library; the
    // invalid-UTF mode accepts any offset. A plain search goes straight to the machine code,
    // without the checks of the general entry; an anchored or partial one takes that entry.
    auto* context = static_cast<pcre2_match_context*>(match_context_);
    auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    pcre2_code* code = code_of((how & FIND_ASCII) && ascii_code_ != nullptr ? ascii_code_ : code_);
    int rc = jit_ && (how & (FIND_ANCHORED | FIND_PARTIAL)) == 0
                 ? pcre2_jit_match(code, text, subject.size(), offset, flags, data, context)
                 : pcre2_match(code, text, subject.size(), offset, flags, data, context);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    std::size_t pairs = static_cast<std::size_t>(captures_) + 1;
    if (rc == PCRE2_ERROR_PARTIAL) {
        result.offsets_.assign(pairs * 2, -1);
        result.offsets_[0] = static_cast<std::ptrdiff_t>(ovector[0]);
        result.offsets_[1] = static_cast<std::ptrdiff_t>(subject.size());
        return RegexOutcome::PARTIAL;
    }
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
        rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT)
        return RegexOutcome::LIMIT;
    if (rc == PCRE2_ERROR_NOMATCH) return RegexOutcome::NO_MATCH;
    if (rc <= 0) return RegexOutcome::FAILED;
    result.offsets_.resize(pairs * 2, -1);
    for (std::size_t i = 0; i < pairs && i < static_cast<std::size_t>(rc); ++i) {
        if (ovector[2 * i] == PCRE2_UNSET) continue;
        result.offsets_[2 * i] = static_cast<std::ptrdiff_t>(ovector[2 * i]);
        result.offsets_[2 * i + 1] = static_cast<std::ptrdiff_t>(ovector[2 * i + 1]);
    }
    // \K can put the start after the end; keep the match well formed.
    if (result.offsets_[0] > result.offsets_[1]) result.offsets_[0] = result.offsets_[1];
    return RegexOutcome::MATCH;
}

int Regex::group_number(std::string_view name) const {
    if (code_ == nullptr) return -1;
    std::string terminated(name);
    int n = pcre2_substring_number_from_name(code_of(code_),
                                             reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
    return n > 0 ? n : -1;
}

std::string regex_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_')) {
            if (u < 0x20 || u == 0x7F) {
                static const char hex[] = "0123456789abcdef";
                out += "\\x{";
                out += hex[u >> 4];
                out += hex[u & 15];
                out += '}';
                continue;
            }
            out += '\\';
        }
        out += c;
    }
    return out;
}

}  // namespace kelva

// Lua patterns for mods, with the matching counted against the run budget.
//
// The library's matcher runs inside one C call that the instruction hook
// never sees, and backtracking makes its work exponential in the pattern
// (("a*"):rep(5) .. "b" against sixty "a"s takes minutes). These versions of
// string.find, match, gmatch and gsub follow the same pattern language and
// results, and charge one tick per MODS_LUA_TICK_INSTRUCTIONS matching
// steps, so a pattern runs out of budget like any other code.
#include <lua.hpp>

#include <cctype>
#include <cstring>

#include "mods_lua.h"

namespace {

// Bounds the fixed capture array in MatchState; _start_capture raises an error rather than write
// past it.
constexpr int kMaxCaptures = 32;
// Limit on nested _match calls, which protects the C stack. Plain characters are consumed in a
// loop, so only captures and the suffixes * + - ? add depth.
constexpr int kMaxDepth = 200;
// Both markers are negative so that neither can be mistaken for a real capture length, which is
// zero or more.
constexpr int kCapUnfinished = -1;
constexpr int kCapPosition = -2;
constexpr char kEsc = '%';
constexpr char kSpecials[] = "^$*+?.([%-";

// State shared by the mutually recursive matchers. The src pointers and p_end point into Lua
// strings, which must stay reachable from the stack or the upvalues for as long as a match runs.
// Strings may hold zero bytes, so ends are found by pointer and not by a terminator.
struct MatchState {
    char const* src_init;
    char const* src_end;
    char const* p_end;
    lua_State* L;
    // Number of captures opened so far, closed or not; entries at or above it are stale.
    int level;
    int depth;
    // Steps not yet charged. Callers reset level and depth for each start position but leave this
    // alone, so many short failed attempts still add up to ticks.
    uint64_t steps;
    struct {
        char const* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

// Has to be called from each loop whose length depends on the subject or the pattern, otherwise
// that work escapes the budget.
void _step(MatchState* ms) {
    if (++ms->steps >= MODS_LUA_TICK_INSTRUCTIONS) {
        ms->steps = 0;
        mods_lua_charge(ms->L, 1);
    }
}

// Turns the digit of a back reference into a capture index: '1' gives 0. '0' gives -1 and is
// refused, as is a capture not yet closed, such as "(%1)". luaL_error does not return; the return
// only satisfies the compiler.
int _check_capture(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    return l;
}

// Searches from the newest capture down, so a ')' closes the innermost open one: in "((a)b)" the
// first ')' closes index 1 and the second index 0.
int _capture_to_close(MatchState* ms) {
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just past one single-character item, where a suffix may stand: for "%a+"
// that is the '+', for "[^x]*" the '*'. Malformed items are reported here, so the functions that
// test a character can assume a complete item.
char const* _class_end(MatchState* ms, char const* p) {
    if (p >= ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
    char ch = *p++;
    if (ch == kEsc) {
        if (p >= ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (ch == '[') {
        if (p < ms->p_end && *p == '^') p++;
        // The body runs before ']' is tested, so a ']' directly after '[' or '[^' is a member of
        // the set: "[]]" matches one ']'.
        do {
            if (p >= ms->p_end) luaL_error(ms->L, "malformed pattern (missing ']')");
            char cc = *p++;
            // An escaped character is skipped whole, so "%]" does not end the set.
            if (cc == kEsc && p < ms->p_end) p++;
        } while (p >= ms->p_end || *p != ']');
        return p + 1;
    }
    return p;
}

// c must be a byte value from 0 to 255, as the ctype functions require. An uppercase class letter
// negates the result, so %D matches what %d does not. Anything that is not a class letter stands
// for itself, which is how "%." matches a dot.
bool _match_class(int c, int cl) {
    bool res;
    switch (tolower(cl)) {
    case 'a': res = isalpha(c); break;
    case 'c': res = iscntrl(c); break;
    case 'd': res = isdigit(c); break;
    case 'g': res = isgraph(c); break;
    case 'l': res = islower(c); break;
    case 'p': res = ispunct(c); break;
    case 's': res = isspace(c); break;
    case 'u': res = isupper(c); break;
    case 'w': res = isalnum(c); break;
    case 'x': res = isxdigit(c); break;
    case 'z': res = c == 0; break;  // deprecated, still accepted
    default: return cl == c;
    }
    return isupper(cl) ? !res : res;
}

// p points at '[' and ec at the closing ']'. The first member that fits decides the result: sig is
// true for a plain set and false after '^'.
bool _match_bracket(int c, char const* p, char const* ec) {
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == kEsc) {
            // Steps to the character after '%', so the loop's own increment then moves past both.
            p++;
            if (_match_class(c, (unsigned char)*p)) return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            // A range needs a character on each side of '-', so in "[a-]" the '-' is an ordinary
            // member. Here p moves to the upper bound, and p - 2 is the lower one.
            p += 2;
            if ((unsigned char)*(p - 2) <= c && c <= (unsigned char)*p) return sig;
        } else if ((unsigned char)*p == c) {
            return sig;
        }
    }
    return !sig;
}

// Tests one subject character against the item from p to ep without moving. It fails at the end of
// the subject, which is what stops the expansion loops.
bool _single_match(MatchState* ms, char const* s, char const* p, char const* ep) {
    if (s >= ms->src_end) return false;
    int c = (unsigned char)*s;
    switch (*p) {
    case '.': return true;
    case kEsc: return _match_class(c, (unsigned char)*(p + 1));
    case '[': return _match_bracket(c, p, ep - 1);
    default: return (unsigned char)*p == c;
    }
}

char const* _match(MatchState* ms, char const* s, char const* p);

// p points at the two delimiters after "%b". Returns the position after the balancing closer, or
// null: on "(a(b)c)" with "%b()" cont goes 1, 2, 1, 0 and the whole text matches.
char const* _match_balance(MatchState* ms, char const* s, char const* p) {
    if (p >= ms->p_end - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (s >= ms->src_end || *s != *p) return nullptr;
    int b = *p, e = *(p + 1), cont = 1;
    while (++s < ms->src_end) {
        _step(ms);
        // The closer is tested before the opener, so with two equal delimiters the next occurrence
        // ends the match.
        if (*s == e) {
            if (--cont == 0) return s + 1;
        } else if (*s == b) {
            cont++;
        }
    }
    return nullptr;
}

// Greedy repetition: counts as many characters as fit, then gives them back one at a time until
// the rest of the pattern, after the suffix at ep, matches. For "a*ab" on "aaab", i reaches 3, the
// rest fails there, and it succeeds with i at 2.
char const* _max_expand(MatchState* ms, char const* s, char const* p, char const* ep) {
    ptrdiff_t i = 0;
    while (_single_match(ms, s + i, p, ep)) {
        _step(ms);
        i++;
    }
    while (i >= 0) {
        _step(ms);
        char const* res = _match(ms, s + i, ep + 1);
        if (res) return res;
        i--;
    }
    return nullptr;
}

// Lazy repetition: tries the rest of the pattern first and takes one more character only when that
// fails.
char const* _min_expand(MatchState* ms, char const* s, char const* p, char const* ep) {
    for (;;) {
        _step(ms);
        char const* res = _match(ms, s, ep + 1);
        if (res) return res;
        if (_single_match(ms, s, p, ep)) s++;
        else return nullptr;
    }
}

// what is the marker stored as the length: open, or a position capture, which needs no ')'.
char const* _start_capture(MatchState* ms, char const* s, char const* p, int what) {
    if (ms->level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[ms->level].init = s;
    ms->capture[ms->level].len = what;
    ms->level++;
    char const* res = _match(ms, s, p);
    // Undone on failure so that the caller can try another path with the captures it had;
    // _end_capture reopens its capture for the same reason.
    if (!res) ms->level--;
    return res;
}

char const* _end_capture(MatchState* ms, char const* s, char const* p) {
    int l = _capture_to_close(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    char const* res = _match(ms, s, p);
    if (!res) ms->capture[l].len = kCapUnfinished;
    return res;
}

// Matches the text of an earlier capture again. A position capture has length -2, which becomes
// huge as a size_t, so the length test rejects it before memcmp.
char const* _match_capture(MatchState* ms, char const* s, int l) {
    l = _check_capture(ms, l);
    size_t len = (size_t)ms->capture[l].len;
    if ((size_t)(ms->src_end - s) < len) return nullptr;
    // The comparison is one call of arbitrary length, so it is charged by its bytes and not as a
    // single step.
    mods_lua_charge_bytes(ms->L, len);
    if (memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

// Matches the pattern from p at exactly s and returns the end of the match, or null. Simple items
// advance s and p in the loop; captures and repetitions recurse for the rest of the pattern, so
// their result is final and they go to done, where depth is restored.
char const* _match(MatchState* ms, char const* s, char const* p) {
    if (++ms->depth > kMaxDepth) luaL_error(ms->L, "pattern too complex");
    for (;;) {
        _step(ms);
        // Pattern used up: s is the end of the match.
        if (p == ms->p_end) break;
        switch (*p) {
        case '(':
            s = p + 1 < ms->p_end && *(p + 1) == ')' ? _start_capture(ms, s, p + 2, kCapPosition)
                                                    : _start_capture(ms, s, p + 1, kCapUnfinished);
            goto done;
        case ')':
            s = _end_capture(ms, s, p + 1);
            goto done;
        case '$':
            if (p + 1 == ms->p_end) {
                s = s == ms->src_end ? s : nullptr;
                goto done;
            }
            break;  // an ordinary '$'
        case kEsc:
            if (p + 1 < ms->p_end && *(p + 1) == 'b') {
                s = _match_balance(ms, s, p + 2);
                if (s) {
                    // Skips "%b" and its two delimiters.
                    p += 4;
                    continue;
                }
                goto done;
            }
            if (p + 1 < ms->p_end && *(p + 1) == 'f') {
                p += 2;
                if (p >= ms->p_end || *p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                char const* ep = _class_end(ms, p);
                // The positions before the start and after the end count as a zero byte, so
                // "%f[%w]" can match at the first character and "%f[%W]" at the end of the
                // subject. Nothing is consumed.
                int prev = s == ms->src_init ? 0 : (unsigned char)*(s - 1);
                int cur = s < ms->src_end ? (unsigned char)*s : 0;
                if (!_match_bracket(prev, p, ep - 1) && _match_bracket(cur, p, ep - 1)) {
                    p = ep;
                    continue;
                }
                s = nullptr;
                goto done;
            }
            if (p + 1 < ms->p_end && isdigit((unsigned char)*(p + 1))) {
                s = _match_capture(ms, s, (unsigned char)*(p + 1));
                if (s) {
                    p += 2;
                    continue;
                }
                goto done;
            }
            break;
        default:
            break;
        }
        {
            char const* ep = _class_end(ms, p);
            char epc = ep < ms->p_end ? *ep : '\0';
            if (!_single_match(ms, s, p, ep)) {
                // These suffixes accept zero occurrences, so the item is skipped and the pattern
                // goes on at the same s.
                if (epc == '*' || epc == '?' || epc == '-') {
                    p = ep + 1;
                    continue;
                }
                s = nullptr;
                goto done;
            }
            switch (epc) {
            case '?': {
                // Tries with the character taken first; if the rest fails, the loop goes on
                // without it and no deeper nesting.
                char const* res = _match(ms, s + 1, ep + 1);
                if (res) {
                    s = res;
                    goto done;
                }
                p = ep + 1;
                continue;
            }
            // The first occurrence is already matched, so expansion starts one further on and can
            // never give it back.
            case '+': s = _max_expand(ms, s + 1, p, ep); goto done;
            case '*': s = _max_expand(ms, s, p, ep); goto done;
            case '-': s = _min_expand(ms, s, p, ep); goto done;
            default:
                s++;
                p = ep;
                continue;
            }
        }
    }
done:
    ms->depth--;
    return s;
}

// With no captures, index 0 means the whole match from s to e; this is what makes "%1" usable in a
// replacement for a pattern without parentheses.
void _push_onecapture(MatchState* ms, int i, char const* s, char const* e) {
    if (i >= ms->level) {
        if (i == 0) lua_pushlstring(ms->L, s, (size_t)(e - s));
        else luaL_error(ms->L, "invalid capture index");
        return;
    }
    ptrdiff_t l = ms->capture[i].len;
    if (l == kCapUnfinished) luaL_error(ms->L, "unfinished capture");
    // Positions are reported counting from 1.
    if (l == kCapPosition) lua_pushinteger(ms->L, ms->capture[i].init - ms->src_init + 1);
    else lua_pushlstring(ms->L, ms->capture[i].init, (size_t)l);
}

// A null s means that the whole match is not wanted when there are no captures: find has already
// returned its bounds.
int _push_captures(MatchState* ms, char const* s, char const* e) {
    int n = ms->level == 0 && s ? 1 : ms->level;
    luaL_checkstack(ms->L, n, "too many captures");
    for (int i = 0; i < n; i++) _push_onecapture(ms, i, s, e);
    return n;
}

// strpbrk stops at a zero byte, so the pattern is checked piece by piece, each piece starting
// after the previous zero.
bool _no_specials(char const* p, size_t l) {
    size_t upto = 0;
    do {
        if (strpbrk(p + upto, kSpecials)) return false;
        upto += strlen(p + upto) + 1;
    } while (upto <= l);
    return true;
}

// A plain search, charged by the bytes it compares.
char const* _find_plain(lua_State* L, char const* s1, size_t l1, char const* s2, size_t l2) {
    if (l2 == 0) return s1;
    if (l2 > l1) return nullptr;
    uint64_t work = 0;
    for (char const* p = s1; p + l2 <= s1 + l1; p++) {
        // Each position costs 1 plus a sixteenth of the needle, assuming the worst for memcmp: a
        // 160-byte needle costs 11.
        work += 1 + l2 / 16;
        if (work >= MODS_LUA_TICK_INSTRUCTIONS) {
            mods_lua_charge(L, work / MODS_LUA_TICK_INSTRUCTIONS);
            work %= MODS_LUA_TICK_INSTRUCTIONS;
        }
        if (*p == *s2 && memcmp(p, s2, l2) == 0) return p;
    }
    return nullptr;
}

// A negative position counts from the end: -1 in a string of 5 gives 5. One before the start gives
// 0, which _find_aux raises to 1.
size_t _posrelat(lua_Integer pos, size_t len) {
    if (pos >= 0) return (size_t)pos;
    if ((size_t)-pos > len) return 0;
    return len - (size_t)(-pos) + 1;
}

void _init_state(MatchState* ms, lua_State* L, char const* s, size_t ls, char const* p, size_t lp) {
    ms->L = L;
    ms->src_init = s;
    ms->src_end = s + ls;
    ms->p_end = p + lp;
    ms->level = 0;
    ms->depth = 0;
    ms->steps = 0;
}

int _find_aux(lua_State* L, bool find) {
    size_t ls, lp;
    char const* s = luaL_checklstring(L, 1, &ls);
    char const* p = luaL_checklstring(L, 2, &lp);
    size_t init = _posrelat(luaL_optinteger(L, 3, 1), ls);
    if (init < 1) init = 1;
    // Position ls + 1 is allowed, since an empty pattern can match just after the last character.
    if (init > ls + 1) {
        lua_pushnil(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || _no_specials(p, lp))) {
        char const* s2 = _find_plain(L, s + init - 1, ls - init + 1, p, lp);
        if (s2) {
            lua_pushinteger(L, s2 - s + 1);
            // The offset of the exclusive end equals the inclusive end counted from 1: "l" in
            // "hello" is found at offset 2 and returns 3, 3.
            lua_pushinteger(L, (lua_Integer)(s2 - s + lp));
            return 2;
        }
    } else {
        MatchState ms;
        char const* s1 = s + init - 1;
        bool anchor = lp > 0 && *p == '^';
        if (anchor) {
            p++;
            lp--;
        }
        _init_state(&ms, L, s, ls, p, lp);
        do {
            ms.level = 0;
            ms.depth = 0;
            char const* res = _match(&ms, s1, p);
            if (res) {
                if (find) {
                    lua_pushinteger(L, s1 - s + 1);
                    lua_pushinteger(L, res - s);
                    return _push_captures(&ms, nullptr, nullptr) + 2;
                }
                return _push_captures(&ms, s1, res);
            }
        } while (s1++ < ms.src_end && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int _str_find(lua_State* L) { return _find_aux(L, true); }
int _str_match(lua_State* L) { return _find_aux(L, false); }

// The iterator behind gmatch. Its upvalues are the subject, the pattern and the offset to resume
// from. A leading '^' is not treated as an anchor here and matches a literal '^'.
int _gmatch_aux(lua_State* L) {
    size_t ls, lp;
    char const* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    char const* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    MatchState ms;
    _init_state(&ms, L, s, ls, p, lp);
    for (char const* src = s + (size_t)lua_tointeger(L, lua_upvalueindex(3)); src <= ms.src_end;
         src++) {
        ms.level = 0;
        ms.depth = 0;
        char const* e = _match(&ms, src, p);
        if (e) {
            lua_Integer newstart = e - s;
            // Without this step an empty match would be found at the same place forever. On "ab"
            // the pattern "x*" gives three empty matches, and the stored offset 3 then ends the
            // iteration.
            if (e == src) newstart++;  // empty match: go at least one position
            lua_pushinteger(L, newstart);
            lua_replace(L, lua_upvalueindex(3));
            return _push_captures(&ms, src, e);
        }
    }
    return 0;
}

int _str_gmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Drops extra arguments so that exactly the two strings and the offset become upvalues, which
    // also keep the strings alive between calls.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, _gmatch_aux, 3);
    return 1;
}

// Expands a replacement string: %0 is the whole match, %1 to %9 are captures and %% is a percent
// sign. Any other use of % is an error.
void _add_s(MatchState* ms, luaL_Buffer* b, char const* s, char const* e) {
    size_t l;
    char const* news = lua_tolstring(ms->L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != kEsc) {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++;
        if (i >= l || !isdigit((unsigned char)news[i])) {
            if (i >= l || news[i] != kEsc)
                luaL_error(ms->L, "invalid use of '%c' in replacement string", kEsc);
            luaL_addchar(b, news[i]);
        } else if (news[i] == '0') {
            luaL_addlstring(b, s, (size_t)(e - s));
        } else {
            _push_onecapture(ms, news[i] - '1', s, e);
            // Takes the pushed capture off the stack; the buffer needs the stack level unchanged
            // between its operations.
            luaL_addvalue(b);
        }
    }
}

// Appends the replacement for one match. A function gets all captures as arguments, a table is
// indexed by the first one, and both leave one value on top.
void _add_value(MatchState* ms, luaL_Buffer* b, char const* s, char const* e, int tr) {
    lua_State* L = ms->L;
    switch (tr) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        int n = _push_captures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        _push_onecapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default:
        _add_s(ms, b, s, e);
        return;
    }
    if (!lua_toboolean(L, -1)) {
        // nil or false keeps the original text of the match.
        lua_pop(L, 1);
        lua_pushlstring(L, s, (size_t)(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int _str_gsub(lua_State* L) {
    size_t srcl, lp;
    char const* src = luaL_checklstring(L, 1, &srcl);
    char const* p = luaL_checklstring(L, 2, &lp);
    int tr = lua_type(L, 3);
    // One match per character plus an empty one at the end is the most there can be, so the
    // default sets no limit in practice.
    lua_Integer max_s = luaL_optinteger(L, 4, (lua_Integer)srcl + 1);
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION ||
                         tr == LUA_TTABLE,
                  3, "string/function/table expected");
    bool anchor = lp > 0 && *p == '^';
    if (anchor) {
        p++;
        lp--;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    _init_state(&ms, L, src, srcl, p, lp);
    lua_Integer n = 0;
    while (n < max_s) {
        ms.level = 0;
        ms.depth = 0;
        char const* e = _match(&ms, src, p);
        if (e) {
            n++;
            _add_value(&ms, &b, src, e, tr);
        }
        // A non-empty match moves past its text; after an empty match or none, one character is
        // copied so the loop advances. Thus gsub("ab", "", "-") gives "-a-b-" and 3.
        if (e && e > src) {
            src = e;
        } else if (src < ms.src_end) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) break;
    }
    // Copies what was not scanned, because the limit was reached or the pattern was anchored.
    luaL_addlstring(&b, src, (size_t)(ms.src_end - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

}  // namespace

void mods_lua_patterns_install(lua_State* L, int index) {
    // Made absolute because each function pushed would shift what a negative index refers to.
    index = lua_absindex(L, index);
    lua_pushcfunction(L, _str_find);
    lua_setfield(L, index, "find");
    lua_pushcfunction(L, _str_match);
    lua_setfield(L, index, "match");
    lua_pushcfunction(L, _str_gmatch);
    lua_setfield(L, index, "gmatch");
    lua_pushcfunction(L, _str_gsub);
    lua_setfield(L, index, "gsub");
}

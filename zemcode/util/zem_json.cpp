// json_decode drives the JSON automaton byte by byte and builds the var tree
// through json_ctx; json_encode writes a var tree as compact text.
//
// Builder invariant: stack holds the open containers from the outermost in,
// each as the address of the var that holds it (the caller's output var, a
// list element or a dict entry). While a container is open only it grows, so
// the addresses of its ancestors' elements stay valid.
#include "zem_json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "JSON_parser.h"
#include "zem_log.h"

namespace {

constexpr int kDecodeDepth = 16;
constexpr int kEncodeDepth = 512;

struct json_ctx {
    std::vector<var*> stack;
    var* current = nullptr;
    var* root = nullptr;
    std::string key;
    // The storage of current, so values go in without a lookup per item.
    _var_list* current_list = nullptr;
    _var_dict* current_dict = nullptr;

    void set_current(var* v) {
        current = v;
        current_list = nullptr;
        current_dict = nullptr;
        if (!v) return;
        if (v->__type__() == VAR_LIST) current_list = static_cast<_var_list*>(v->p);
        if (v->__type__() == VAR_DICT) current_dict = static_cast<_var_dict*>(v->p);
    }

    // Adds a value to the current container; the address of the stored
    // element, or null when no container is open.
    var* push(var value) {
        if (current_list) {
            current_list->value.push_back(std::move(value));
            return &current_list->value.back();
        }
        if (current_dict) {
            var& slot = current_dict->value.try_emplace(key).first->second;
            slot = std::move(value);  // a repeated key: the last one wins
            return &slot;
        }
        return nullptr;
    }

    void begin(var container) {
        var* slot;
        if (stack.empty()) {
            *root = container;
            slot = root;
        } else {
            slot = push(container);
        }
        if (!slot) return;
        stack.push_back(slot);
        set_current(slot);
    }

    void end() {
        if (!stack.empty()) stack.pop_back();
        set_current(stack.empty() ? nullptr : stack.back());
    }

    void set_key(char const* k, size_t n) { key.assign(k, strnlen(k, n)); }
};

// Strings end at their first NUL byte, as the parser's buffer does.
var _json_string(JSON_value const* v) {
    char const* s = v->vu.str.value;
    size_t n = v->vu.str.length;
    void const* nul = memchr(s, 0, n);
    if (nul) n = static_cast<size_t>(static_cast<char const*>(nul) - s);
    return var(static_cast<var_object*>(new _var_string(s, n)));
}

int _json_callback(void* ctxp, int type, JSON_value const* value);

// The parser of this thread, kept between decodes: a new one is a few KB
// on the heap, and its allocation cost more than parsing a small document.
// A decode that finds it taken (none does today) makes its own.
struct ParserCache {
    JSON_parser jc = nullptr;
    bool busy = false;
    ~ParserCache() { delete_JSON_parser(jc); }
};
thread_local ParserCache t_parser;

JSON_parser _json_new_parser(json_ctx* ctx) {
    JSON_config config;
    init_JSON_config(&config);
    config.callback = _json_callback;
    config.callback_ctx = ctx;
    config.depth = kDecodeDepth;
    config.allow_comments = 1;
    config.handle_floats_manually = 0;
    return new_JSON_parser(&config);
}

struct ParserLease {
    JSON_parser jc = nullptr;
    bool cached = false;
    bool large = false;  // the text may have grown the parser's buffer: do not keep it
    ParserLease(json_ctx* ctx, int len) : large(len > (64 << 10)) {
        if (!t_parser.busy) {
            if (!t_parser.jc) t_parser.jc = _json_new_parser(ctx);
            if (t_parser.jc) {
                t_parser.busy = cached = true;
                jc = t_parser.jc;
                JSON_parser_reset(jc);
                JSON_parser_set_callback(jc, _json_callback, ctx);
                return;
            }
        }
        jc = _json_new_parser(ctx);
    }
    ~ParserLease() {
        if (!cached) {
            delete_JSON_parser(jc);
            return;
        }
        t_parser.busy = false;
        if (large) {
            delete_JSON_parser(t_parser.jc);
            t_parser.jc = nullptr;
        }
    }
    ParserLease(ParserLease const&) = delete;
    ParserLease& operator=(ParserLease const&) = delete;
};

int _json_callback(void* ctxp, int type, JSON_value const* value) {
    json_ctx* ctx = static_cast<json_ctx*>(ctxp);
    switch (type) {
    case JSON_T_ARRAY_BEGIN: ctx->begin(var(static_cast<var_object*>(new _var_list()))); break;
    case JSON_T_OBJECT_BEGIN: ctx->begin(var(static_cast<var_object*>(new _var_dict()))); break;
    case JSON_T_ARRAY_END:
    case JSON_T_OBJECT_END: ctx->end(); break;
    case JSON_T_INTEGER: ctx->push(var(static_cast<double>(value->vu.integer_value))); break;
    case JSON_T_FLOAT: ctx->push(var(value->vu.float_value)); break;
    case JSON_T_NULL: ctx->push(var()); break;
    case JSON_T_TRUE: ctx->push(var(true)); break;
    case JSON_T_FALSE: ctx->push(var(false)); break;
    case JSON_T_STRING: ctx->push(_json_string(value)); break;
    case JSON_T_KEY: ctx->set_key(value->vu.str.value, value->vu.str.length); break;
    default:
        zem_log("json: unexpected value type %d\n", type);
        return 0;
    }
    return 1;
}

// How each byte of a string is written: 0 raw, 'u' as \u00xx, else the
// letter after a backslash.
struct EscapeTable {
    char c[256];
};

constexpr EscapeTable _json_build_escapes() {
    EscapeTable t{};
    for (int i = 1; i < 0x20; i++) t.c[i] = 'u';
    t.c[static_cast<unsigned char>('\b')] = 'b';
    t.c[static_cast<unsigned char>('\t')] = 't';
    t.c[static_cast<unsigned char>('\n')] = 'n';
    t.c[static_cast<unsigned char>('\f')] = 'f';
    t.c[static_cast<unsigned char>('\r')] = 'r';
    t.c[static_cast<unsigned char>('"')] = '"';
    t.c[static_cast<unsigned char>('\\')] = '\\';
    return t;
}

constexpr EscapeTable kEscapes = _json_build_escapes();

void _json_write_string(std::string& out, std::string const& s) {
    out += '"';
    char const* p = s.data();
    char const* end = p + s.size();
    char const* run = p;
    for (; p < end; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == 0) break;
        char esc = kEscapes.c[c];
        if (!esc) continue;
        out.append(run, static_cast<size_t>(p - run));
        if (esc == 'u') {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += '\\';
            out += esc;
        }
        run = p + 1;
    }
    out.append(run, static_cast<size_t>(p - run));
    out += '"';
}

void _json_write_number(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    std::string text = var_number_text(x);
    if (text.find('.') != std::string::npos) {
        // Six decimals lose digits (1e-7 would read back as 0): then the
        // shortest text that reads back exactly.
        double back = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        if (r.ec != std::errc() || back != x) {
            char buf[64];
            auto w = std::to_chars(buf, buf + sizeof buf, x);
            out.append(buf, w.ptr);
            return;
        }
    }
    out += text;
}

struct EncodeState {
    bool deep_logged = false;
};

void _json_write(std::string& out, var const& v, int depth, EncodeState& st) {
    switch (v.__type__()) {
    case VAR_NUMBER: _json_write_number(out, v.__num__()); return;
    case VAR_STRING: {
        _var_string const* s = dynamic_cast<_var_string const*>(v.p);
        _json_write_string(out, s ? s->value : v.__str__());
        return;
    }
    case VAR_BOOL: out += v.__bool__() ? "true" : "false"; return;
    case VAR_LIST:
    case VAR_DICT:
        if (depth >= kEncodeDepth) {
            if (!st.deep_logged) zem_log("json_encode: nesting deeper than %d written as null\n", kEncodeDepth);
            st.deep_logged = true;
            out += "null";
            return;
        }
        break;
    default: out += "null"; return;
    }
    if (_var_list const* l = dynamic_cast<_var_list const*>(v.p)) {
        out += '[';
        for (size_t i = 0; i < l->value.size(); i++) {
            if (i) out += ',';
            _json_write(out, l->value[i], depth + 1, st);
        }
        out += ']';
    } else if (_var_dict const* d = dynamic_cast<_var_dict const*>(v.p)) {
        out += '{';
        bool first = true;
        for (auto const& entry : d->value) {
            if (!first) out += ',';
            first = false;
            _json_write_string(out, entry.first);
            out += ':';
            _json_write(out, entry.second, depth + 1, st);
        }
        out += '}';
    } else {
        out += "null";
    }
}

}  // namespace

int json_decode(var& out, char const* text, int len) {
    if (!text || len < 0) {
        if (len < 0) zem_log("json_decode: negative length %d read as empty\n", len);
        return 0;
    }
    json_ctx ctx;
    ctx.root = &out;
    ParserLease lease(&ctx, len);
    JSON_parser jc = lease.jc;
    if (!jc) {
        _zem_iprintf(__FILE__, __LINE__, "json_decode", 0, "json_decode: out of memory\n");
        return 1;
    }
    // Byte by byte up to the length or the first NUL, whichever comes first.
    int fed = JSON_parser_chars(jc, text, len);
    if (JSON_parser_get_last_error(jc) != JSON_E_NONE) {
        _zem_iprintf(__FILE__, __LINE__, "json_decode", 0, "JSON_parser_char: syntax error, byte %d\n",
                     fed);
        return 1;
    }
    int done = JSON_parser_done(jc);
    if (!done) {
        _zem_iprintf(__FILE__, __LINE__, "json_decode", 0, "JSON_parser_end: syntax error\n");
        return 1;
    }
    return 0;
}

bool json_decode_strict(var& out, char const* text, int len) {
    var result(out);
    if (json_decode(result, text, len) != 0) return false;
    out = result;
    return true;
}

std::string json_encode(var const& value) {
    std::string out;
    EncodeState st;
    _json_write(out, value, 0, st);
    return out;
}

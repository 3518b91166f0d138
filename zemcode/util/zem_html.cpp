// One forward pass over the markup. Outside tags, bytes go to a text buffer
// (white space collapsed, entities decoded) that becomes the "content" of the
// record of the tag before it; each "<" hands the rest of the tag to a small
// three-state scanner (name, attribute, value). Every step returns the
// position where scanning resumes, always past what it read, so the pass
// ends for any input.
//
// Positions are ints: a text longer than INT_MAX bytes is read up to that
// length only.
#include "zem_html.h"

#include <climits>

namespace {

bool _html_is_word(unsigned char c) {
    return c == '-' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9');
}

bool _html_is_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The entity whose "&" is at p, decoded into exactly one character appended
// to out. The name runs over letters, digits and "#"; a ";" ends it and is
// eaten, any other byte ends it and is left for the caller.
int _html_code(std::string const& text, int p, int len, std::string& out) {
    std::string name;
    int i = p + 1;
    while (i < len && (_html_is_alnum(static_cast<unsigned char>(text[i])) || text[i] == '#'))
        name += text[i++];
    if (i < len && text[i] == ';') ++i;
    char c = '?';
    if (name == "amp") c = '&';
    else if (name == "lt") c = '<';
    else if (name == "gt") c = '>';
    else if (name == "quot") c = '"';
    else if (name == "apos") c = '\'';
    else if (name == "nbsp") c = ' ';
    else if (name == "#10") c = '\n';
    out += c;
    return i;
}

// The quoted value whose opening quote is at p, taken literally up to the
// same quote again (entities still decoded). Returns the position after the
// closing quote, or len when the text ends first.
int _html_value(std::string const& text, int p, int len, std::string& out) {
    char quote = text[p];
    int i = p + 1;
    while (i < len && text[i] != quote) {
        if (text[i] == '&') {
            i = _html_code(text, i, len, out);
        } else {
            out += text[i++];
        }
    }
    return i < len ? i + 1 : len;
}

// The word (see _html_is_word) that starts at p.
int _html_param(std::string const& text, int p, int len, std::string& out) {
    int i = p;
    while (i < len && _html_is_word(static_cast<unsigned char>(text[i]))) out += text[i++];
    return i;
}

enum { HTML_NAME, HTML_ATTRIBUTE, HTML_VALUE };

// One tag from its "<" at p into the dict el. Returns the position after the
// ">", or len when the text ends inside the tag.
int _html_tag(std::string const& text, int p, int len, var& el) {
    int state = HTML_NAME;
    std::string last;
    std::string word;
    int i = p;
    while (i < len) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (_html_is_word(c)) {
            word.clear();
            i = _html_param(text, i, len, word);
            if (state == HTML_NAME) {
                el["tag"] = var(word);
                last = word;
                state = HTML_ATTRIBUTE;
            } else if (state == HTML_ATTRIBUTE) {
                last = word;
            } else {
                el[last] = var(word);
                state = HTML_ATTRIBUTE;
            }
        } else if (c == '"' || c == '\'') {
            word.clear();
            i = _html_value(text, i, len, word);
            if (state == HTML_VALUE) {
                el[last] = var(word);
                state = HTML_ATTRIBUTE;
            }
        } else if (c == '=') {
            state = HTML_VALUE;
            ++i;
        } else if (c == '/') {
            el["closed"] = var(1);
            ++i;
        } else if (c == '>') {
            return i + 1;
        } else {
            ++i;
        }
    }
    return len;
}

}  // namespace

var html_parse(std::string const& text) {
    int len = text.size() > size_t(INT_MAX) ? INT_MAX : static_cast<int>(text.size());
    var result(VAR_LIST, 0);
    var current(VAR_DICT, 0);  // scratch for text before the first tag; never returned
    var const key_closed("closed");
    var const key_content("content");
    std::string buffer;
    bool last_not_space = false;
    int i = 0;
    while (i < len) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '&') {
            i = _html_code(text, i, len, buffer);
            last_not_space = true;
        } else if (c == '<') {
            if (!current.__has__(key_closed) && !current.__has__(key_content))
                current.__set__(key_content, var(buffer));
            buffer.clear();
            var el(VAR_DICT, 0);
            i = _html_tag(text, i, len, el);
            list_append(result, el);
            current.__destroy__();  // var assignment keeps an equal dict: share el itself
            current = el;
            last_not_space = false;
        } else {
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
            if (c != ' ' || last_not_space) {
                buffer += static_cast<char>(c);
                last_not_space = c != ' ';
            }
            ++i;
        }
    }
    return result;
}

#include "JsonNode.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace kvjson {

namespace {

thread_local const char *t_errorPtr = nullptr;

#ifndef KVJSON_NO_NODE_CACHE
// Released nodes are kept per thread for the next documents, so a frame built in the steady state
// allocates no node. A node may be released by another thread than the one that made it: all come
// from malloc. The sanitizer build goes without, so that every release is a real free.
constexpr int kNodeCacheSize = 64;

struct NodeCache
{
    JsonNode *head;
    int count;
    bool armed;  // the drain below is registered for this thread
    bool closed; // the thread is ending: releases go straight to free
};
// Trivially destructible, so it stays usable while later thread-exit destructors release nodes.
thread_local NodeCache t_nodeCache = {nullptr, 0, false, false};

struct NodeCacheDrain
{
    void arm() { t_nodeCache.armed = true; }
    ~NodeCacheDrain()
    {
        t_nodeCache.closed = true;
        while (JsonNode *node = t_nodeCache.head) {
            t_nodeCache.head = node->next;
            std::free(node);
        }
        t_nodeCache.count = 0;
    }
};
thread_local NodeCacheDrain t_nodeCacheDrain;
#endif

JsonNode *newNode(int type)
{
#ifndef KVJSON_NO_NODE_CACHE
    NodeCache &cache = t_nodeCache;
    if (JsonNode *node = cache.head) {
        cache.head = node->next;
        --cache.count;
        // The inline buffers need no clearing: valuestring and string point elsewhere until set.
        std::memset(node, 0, offsetof(JsonNode, inlineValue));
        node->type = type;
        return node;
    }
#endif
    auto *node = static_cast<JsonNode *>(std::malloc(sizeof(JsonNode)));
    if (node) {
        std::memset(node, 0, offsetof(JsonNode, inlineValue));
        node->type = type;
    }
    return node;
}

void releaseNode(JsonNode *node)
{
#ifndef KVJSON_NO_NODE_CACHE
    NodeCache &cache = t_nodeCache;
    if (cache.count < kNodeCacheSize && !cache.closed) {
        if (!cache.armed)
            t_nodeCacheDrain.arm();
        node->next = cache.head;
        cache.head = node;
        ++cache.count;
        return;
    }
#endif
    std::free(node);
}

// The text's own block, unless it is the node's inline buffer.
void releaseText(char *text, const char *inlineBuffer)
{
    if (text && text != inlineBuffer)
        std::free(text);
}

// A copy of the NUL-terminated text, in inlineBuffer when it fits; nullptr when memory runs out.
// text must not lie inside inlineBuffer.
char *copyText(char *inlineBuffer, std::size_t inlineSize, const char *text)
{
    // strlen and memcpy work a word or more at a time: cheaper than a byte loop even for keys.
    const std::size_t length = std::strlen(text);
    char *copy = length < inlineSize ? inlineBuffer : static_cast<char *>(std::malloc(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// A NUL-terminated copy of length bytes, in inlineBuffer when it fits; nullptr when memory runs out.
// text may lie inside inlineBuffer.
char *storeText(char *inlineBuffer, std::size_t inlineSize, const char *text, std::size_t length)
{
    char *copy = length < inlineSize ? inlineBuffer : static_cast<char *>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    std::memmove(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Saturates instead of the undefined conversion of out-of-range values.
uint64_t truncatedBits(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775808.0)
        return static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (value < -9223372036854775808.0)
        return static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

double integerAsDouble(uint64_t bits, int32_t sign)
{
    return sign < 0 ? static_cast<double>(static_cast<int64_t>(bits)) : static_cast<double>(bits);
}

struct FoldTable
{
    unsigned char lower[256];
    constexpr FoldTable()
        : lower()
    {
        for (int c = 0; c < 256; ++c)
            lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
};
constexpr FoldTable kFold;

bool keysEqual(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        const unsigned char ca = kFold.lower[static_cast<unsigned char>(*a)];
        if (ca != kFold.lower[static_cast<unsigned char>(*b)])
            return false;
        if (ca == 0)
            return true;
    }
}

// ---- parsing ----

struct Parser
{
    const char *end;
    const char *error;
};

const char *skipSpace(const char *p, const char *end)
{
    while (p < end && static_cast<unsigned char>(*p) >= 0x01 && static_cast<unsigned char>(*p) <= 0x20)
        ++p;
    return p;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Exactly four hexadecimal digits, all inside the text.
bool readHex4(const char *p, const char *end, unsigned *out)
{
    if (end - p < 4)
        return false;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    *out = value;
    return true;
}

char *putUtf8(char *out, unsigned cp)
{
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// p points at the opening quote. A missing closing quote ends the string at the end of the text.
// The result goes to inlineBuffer when the quoted bytes fit there.
const char *parseString(Parser &ps, const char *p, char *inlineBuffer, std::size_t inlineSize, char **result)
{
    const char *const end = ps.end;
    ++p;
    // Decoding never makes the text longer (an escape of 6 or 12 bytes gives at most 3 or 4),
    // so one block the size of the quoted bytes is enough.
    const char *close = p;
    while (close < end && *close != '"')
        close += (*close == '\\' && end - close >= 2) ? 2 : 1;
    const auto quoted = static_cast<std::size_t>(close - p);
    char *const buffer = quoted < inlineSize ? inlineBuffer : static_cast<char *>(std::malloc(quoted + 1));
    if (!buffer) {
        ps.error = p;
        return nullptr;
    }
    char *out = buffer;
    while (p < end && *p != '"') {
        if (*p != '\\') {
            *out++ = *p++;
            continue;
        }
        const char *escape = p;
        ++p;
        if (p == end)
            break;
        const char c = *p++;
        switch (c) {
        case 'b': *out++ = '\b'; break;
        case 'f': *out++ = '\f'; break;
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 't': *out++ = '\t'; break;
        case 'u': {
            unsigned cp = 0;
            if (!readHex4(p, end, &cp)) {
                releaseText(buffer, inlineBuffer);
                ps.error = escape;
                return nullptr;
            }
            p += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                unsigned low = 0;
                if (end - p >= 6 && p[0] == '\\' && p[1] == 'u' && readHex4(p + 2, end, &low) && low >= 0xDC00
                    && low <= 0xDFFF) {
                    p += 6;
                    out = putUtf8(out, 0x10000 + (((cp & 0x3FF) << 10) | (low & 0x3FF)));
                }
                // A high surrogate without its low half would not be valid UTF-8: dropped.
            } else if (cp != 0 && !(cp >= 0xDC00 && cp <= 0xDFFF)) {
                out = putUtf8(out, cp);
            }
            break;
        }
        default: *out++ = c; break;
        }
    }
    if (p < end && *p == '"')
        ++p;
    *out = '\0';
    *result = buffer;
    return p;
}

const char *parseNumber(Parser &ps, const char *p, JsonNode *item)
{
    const char *const end = ps.end;
    const char *const start = p;
    int32_t sign = 1;
    if (p < end && *p == '-') {
        sign = -1;
        ++p;
    }
    bool sawDigit = false;
    if (p < end && *p == '0') {
        sawDigit = true;
        ++p;
    }
    uint64_t integer = 0; // wraps on overflow, like the digits' value modulo 2^64
    double mantissa = 0.0;
    while (p < end && isDigit(*p)) {
        sawDigit = true;
        const unsigned digit = static_cast<unsigned>(*p - '0');
        integer = integer * 10u + digit;
        mantissa = mantissa * 10.0 + digit;
        ++p;
    }
    if (!sawDigit) {
        ps.error = start;
        return nullptr;
    }
    bool isDouble = false;
    int fractionDigits = 0;
    if (end - p >= 2 && *p == '.' && isDigit(p[1])) {
        isDouble = true;
        ++p;
        while (p < end && isDigit(*p)) {
            mantissa = mantissa * 10.0 + (*p - '0');
            if (fractionDigits < 1000000)
                ++fractionDigits;
            ++p;
        }
    }
    int exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        isDouble = true;
        ++p;
        int exponentSign = 1;
        if (p < end && (*p == '+' || *p == '-')) {
            exponentSign = *p == '-' ? -1 : 1;
            ++p;
        }
        while (p < end && isDigit(*p)) {
            if (exponent < 1000000)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        exponent *= exponentSign;
    }
    item->sign = sign;
    if (!isDouble) {
        item->type = kJsonInt;
        item->valueint = sign < 0 ? 0u - integer : integer;
        item->valuedouble = integerAsDouble(item->valueint, sign);
        return p;
    }
    // The digits times the power of ten, correctly rounded and independent of the C locale.
    double value = 0.0;
    const auto result = std::from_chars(start, p, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond double's range: the digits times the power of ten gives infinity or zero.
        const int power = exponent - fractionDigits;
        value = power >= 0 ? mantissa * std::pow(10.0, power) : mantissa / std::pow(10.0, -power);
        if (std::isnan(value))
            value = 0.0;
        if (sign < 0)
            value = -value;
    } else if (result.ec != std::errc()) {
        ps.error = start;
        return nullptr;
    }
    item->type = kJsonDouble;
    item->valuedouble = value;
    item->valueint = truncatedBits(value);
    return p;
}

const char *parseValue(Parser &ps, const char *p, JsonNode *item, int depth);

const char *parseArray(Parser &ps, const char *p, JsonNode *item, int depth)
{
    if (depth >= kJsonMaxNestingDepth) {
        ps.error = p;
        return nullptr;
    }
    item->type = kJsonArray;
    p = skipSpace(p + 1, ps.end);
    if (p < ps.end && *p == ']')
        return p + 1;
    JsonNode *last = nullptr;
    for (;;) {
        JsonNode *child = newNode(kJsonNull);
        if (!child) {
            ps.error = p;
            return nullptr;
        }
        if (last) {
            last->next = child;
            child->prev = last;
        } else {
            item->child = child;
        }
        last = child;
        p = parseValue(ps, skipSpace(p, ps.end), child, depth + 1);
        if (!p)
            return nullptr;
        p = skipSpace(p, ps.end);
        if (p < ps.end && *p == ',') {
            ++p;
            continue;
        }
        if (p < ps.end && *p == ']')
            return p + 1;
        ps.error = p;
        return nullptr;
    }
}

const char *parseObject(Parser &ps, const char *p, JsonNode *item, int depth)
{
    if (depth >= kJsonMaxNestingDepth) {
        ps.error = p;
        return nullptr;
    }
    item->type = kJsonObject;
    p = skipSpace(p + 1, ps.end);
    if (p < ps.end && *p == '}')
        return p + 1;
    JsonNode *last = nullptr;
    for (;;) {
        p = skipSpace(p, ps.end);
        if (p >= ps.end || *p != '"') {
            ps.error = p;
            return nullptr;
        }
        JsonNode *child = newNode(kJsonNull);
        if (!child) {
            ps.error = p;
            return nullptr;
        }
        if (last) {
            last->next = child;
            child->prev = last;
        } else {
            item->child = child;
        }
        last = child;
        p = parseString(ps, p, child->inlineKey, sizeof child->inlineKey, &child->string);
        if (!p)
            return nullptr;
        p = skipSpace(p, ps.end);
        if (p >= ps.end || *p != ':') {
            ps.error = p;
            return nullptr;
        }
        p = parseValue(ps, skipSpace(p + 1, ps.end), child, depth + 1);
        if (!p)
            return nullptr;
        p = skipSpace(p, ps.end);
        if (p < ps.end && *p == ',') {
            ++p;
            continue;
        }
        if (p < ps.end && *p == '}')
            return p + 1;
        ps.error = p;
        return nullptr;
    }
}

bool startsWith(const char *p, const char *end, const char *word)
{
    const std::size_t n = std::strlen(word);
    return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, word, n) == 0;
}

const char *parseValue(Parser &ps, const char *p, JsonNode *item, int depth)
{
    if (p >= ps.end) {
        ps.error = p;
        return nullptr;
    }
    if (startsWith(p, ps.end, "null")) {
        item->type = kJsonNull;
        return p + 4;
    }
    if (startsWith(p, ps.end, "false")) {
        item->type = kJsonFalse;
        return p + 5;
    }
    if (startsWith(p, ps.end, "true")) {
        item->type = kJsonTrue;
        item->valueint = 1;
        return p + 4;
    }
    switch (*p) {
    case '"':
        item->type = kJsonString;
        return parseString(ps, p, item->inlineValue, sizeof item->inlineValue, &item->valuestring);
    case '[': return parseArray(ps, p, item, depth);
    case '{': return parseObject(ps, p, item, depth);
    default:
        if (*p == '-' || isDigit(*p))
            return parseNumber(ps, p, item);
        ps.error = p;
        return nullptr;
    }
}

// ---- printing ----

// How many bytes each byte of a string takes in the text: 1 when copied, 2 for the short escapes
// (quote, backslash, \b \f \n \r \t), 6 for \u00xx; 0 for the NUL that ends the string.
struct EscapeTable
{
    unsigned char width[256];
    constexpr EscapeTable()
        : width()
    {
        for (int c = 0; c < 256; ++c) {
            const bool shortEscape =
                c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
            width[c] = c == 0 ? 0 : shortEscape ? 2 : c < 0x20 ? 6 : 1;
        }
    }
};
constexpr EscapeTable kEscape;

// Writes the escape of a byte whose width is 2 or 6 and returns the end.
char *writeQuotedByte(char *out, unsigned char c)
{
    static const char digits[] = "0123456789abcdef";
    *out++ = '\\';
    switch (c) {
    case '"': *out++ = '"'; break;
    case '\\': *out++ = '\\'; break;
    case '\b': *out++ = 'b'; break;
    case '\f': *out++ = 'f'; break;
    case '\n': *out++ = 'n'; break;
    case '\r': *out++ = 'r'; break;
    case '\t': *out++ = 't'; break;
    default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = digits[c >> 4];
        *out++ = digits[c & 0xF];
    }
    return out;
}

// The length of the run of bytes at p that are copied as they are.
std::size_t plainRun(const unsigned char *p)
{
    const unsigned char *q = p;
    while (kEscape.width[*q] == 1)
        ++q;
    return static_cast<std::size_t>(q - p);
}

// The bytes of text quoted and escaped.
std::size_t quotedWidth(const char *text)
{
    std::size_t n = 2;
    for (auto *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        n += kEscape.width[*p];
    return n;
}

// Writes text quoted and escaped at out and returns the end.
char *writeQuoted(char *out, const char *text)
{
    *out++ = '"';
    for (auto *p = reinterpret_cast<const unsigned char *>(text);;) {
        const std::size_t run = plainRun(p);
        std::memcpy(out, p, run);
        out += run;
        p += run;
        if (*p == '\0')
            break;
        out = writeQuotedByte(out, *p++);
    }
    *out++ = '"';
    return out;
}

// Printing runs twice over the tree: once counting the bytes, once writing them into a block of
// exactly that size. When the caller's buffer has room already, one bounded pass is tried first.
class CountSink
{
public:
    void operator+=(char) { ++m_size; }
    void operator+=(const char *text) { m_size += std::strlen(text); }
    void append(const char *, std::size_t n) { m_size += n; }
    void append(std::size_t n, char) { m_size += n; }
    void quoted(const char *text) { m_size += quotedWidth(text); }
    std::size_t size() const { return m_size; }

private:
    std::size_t m_size = 0;
};

class WriteSink
{
public:
    explicit WriteSink(char *out)
        : m_out(out)
    { }
    void operator+=(char c) { *m_out++ = c; }
    void operator+=(const char *text) { append(text, std::strlen(text)); }
    void append(const char *text, std::size_t n)
    {
        std::memcpy(m_out, text, n);
        m_out += n;
    }
    void append(std::size_t n, char c)
    {
        std::memset(m_out, c, n);
        m_out += n;
    }
    void quoted(const char *text) { m_out = writeQuoted(m_out, text); }

private:
    char *m_out;
};

// Writes while the text fits between out and end; after the first piece that does not fit it
// writes nothing more and reports the overflow.
class BoundedSink
{
public:
    BoundedSink(char *out, char *end)
        : m_out(out)
        , m_end(end)
    { }
    bool overflowed() const { return m_overflow; }
    char *end() const { return m_out; }
    void operator+=(char c)
    {
        if (room(1))
            *m_out++ = c;
    }
    void operator+=(const char *text) { append(text, std::strlen(text)); }
    void append(const char *text, std::size_t n)
    {
        if (room(n)) {
            std::memcpy(m_out, text, n);
            m_out += n;
        }
    }
    void append(std::size_t n, char c)
    {
        if (room(n)) {
            std::memset(m_out, c, n);
            m_out += n;
        }
    }
    // One loop that checks the room as it goes: the text is written once.
    void quoted(const char *text)
    {
        char *out = m_out;
        char *const end = m_end;
        if (m_overflow || end - out < 2) {
            m_overflow = true;
            return;
        }
        *out++ = '"';
        for (auto *p = reinterpret_cast<const unsigned char *>(text);;) {
            const std::size_t run = plainRun(p);
            if (static_cast<std::size_t>(end - out) < run) {
                m_overflow = true;
                return;
            }
            std::memcpy(out, p, run);
            out += run;
            p += run;
            if (*p == '\0')
                break;
            if (end - out < kEscape.width[*p]) {
                m_overflow = true;
                return;
            }
            out = writeQuotedByte(out, *p++);
        }
        if (out == end) {
            m_overflow = true;
            return;
        }
        *out++ = '"';
        m_out = out;
    }

private:
    bool room(std::size_t n)
    {
        if (!m_overflow && static_cast<std::size_t>(m_end - m_out) >= n)
            return true;
        m_overflow = true;
        return false;
    }

    char *m_out;
    char *m_end;
    bool m_overflow = false;
};

template<typename Sink> void printString(Sink &out, const char *text)
{
    out.quoted(text ? text : "");
}

template<typename Sink> void printNumber(Sink &out, const JsonNode *node)
{
    // Large enough for "%f" of any finite double.
    char buf[512];
    if (jsonTypeOf(node) == kJsonInt) {
        // The digits of "%d"/"%lld" for signed and "%u"/"%llu" for unsigned values.
        const auto result = node->sign < 0
            ? std::to_chars(buf, buf + sizeof buf - 1, static_cast<int64_t>(node->valueint))
            : std::to_chars(buf, buf + sizeof buf - 1, node->valueint);
        *result.ptr = '\0';
    } else {
        // Like "%.0f" and "%f" ("%lf" is the same conversion), but independent of the C locale:
        // a Qt program runs with the user's LC_NUMERIC, which may use a decimal comma.
        const double d = node->valuedouble;
        if (!std::isfinite(d)) {
            // JSON has no infinity or NaN ("inf" would not even read back).
            out += "null";
            return;
        }
        // A whole number beyond the 64-bit integers would print as a digit run that reads back as an
        // integer, wrapped: it keeps its value only in exponent form.
        if (d >= 18446744073709551616.0 || d < -9223372036854775808.0) {
            const auto result = std::to_chars(buf, buf + sizeof buf - 1, d, std::chars_format::scientific);
            *result.ptr = '\0';
            out += buf;
            return;
        }
        const int precision = std::fabs(std::floor(d) - d) <= 2.220446049250313e-16 ? 0 : 6;
        // A negative zero would print as "-0", which reads back as the integer 0 and prints as "0":
        // a copy of a copy would differ.
        const double shown = precision == 0 && d == 0.0 ? 0.0 : d;
        const auto result =
            std::to_chars(buf, buf + sizeof buf - 1, shown, std::chars_format::fixed, precision);
        *result.ptr = '\0';
    }
    out += buf;
}

template<typename Sink> void indent(Sink &out, std::size_t depth)
{
    out.append(depth, '\t');
}

struct Frame
{
    const JsonNode *container;
    const JsonNode *current;
};
// Station bodies are flat: the first levels live on the stack, deeper ones on the heap.
class FrameStack
{
public:
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    Frame &back() { return m_size <= kInline ? m_inline[m_size - 1] : m_heap[m_size - kInline - 1]; }
    void push_back(const Frame &frame)
    {
        if (m_size < kInline)
            m_inline[m_size] = frame;
        else
            m_heap.push_back(frame);
        ++m_size;
    }
    void pop_back()
    {
        if (m_size > kInline)
            m_heap.pop_back();
        --m_size;
    }

private:
    static constexpr std::size_t kInline = 16;
    Frame m_inline[kInline];
    std::vector<Frame> m_heap;
    std::size_t m_size = 0;
};

// Walks the tree with an explicit stack: documents built through the API have no depth limit.
// A value without members to walk: anything but an array or object that has children.
bool isLeaf(const JsonNode *node)
{
    return node->child == nullptr || (jsonTypeOf(node) != kJsonArray && jsonTypeOf(node) != kJsonObject);
}

// Prints a leaf and returns true, or returns false for an array or object with children.
template<typename Sink> bool printLeaf(Sink &out, const JsonNode *node)
{
    switch (jsonTypeOf(node)) {
    case kJsonFalse: out += "false"; break;
    case kJsonTrue: out += "true"; break;
    case kJsonNull: out += "null"; break;
    case kJsonInt:
    case kJsonDouble: printNumber(out, node); break;
    case kJsonString: printString(out, node->valuestring); break;
    case kJsonArray:
    case kJsonObject:
        if (node->child)
            return false;
        out += jsonTypeOf(node) == kJsonArray ? "[]" : "{}";
        break;
    default: break;
    }
    return true;
}

// Station bodies are one object of leaves: printed compactly without the walk's stack.
bool isFlat(const JsonNode *root)
{
    if (isLeaf(root))
        return true;
    for (const JsonNode *c = root->child; c; c = c->next) {
        if (!isLeaf(c))
            return false;
    }
    return true;
}

template<typename Sink> void printFlat(Sink &out, const JsonNode *root)
{
    if (printLeaf(out, root))
        return;
    const bool isObject = jsonTypeOf(root) == kJsonObject;
    out += isObject ? '{' : '[';
    for (const JsonNode *c = root->child; c; c = c->next) {
        if (c != root->child)
            out += ',';
        if (isObject) {
            printString(out, c->string);
            out += ':';
        }
        printLeaf(out, c);
    }
    out += isObject ? '}' : ']';
}

template<typename Sink> void printTree(Sink &out, const JsonNode *root, bool formatted)
{
    FrameStack stack;

    auto openValue = [&](const JsonNode *node) {
        if (printLeaf(out, node))
            return;
        out += jsonTypeOf(node) == kJsonArray ? '[' : '{';
        if (formatted && jsonTypeOf(node) == kJsonObject)
            out += '\n';
        stack.push_back({node, node->child});
    };

    openValue(root);
    while (!stack.empty()) {
        Frame &frame = stack.back();
        const bool isObject = jsonTypeOf(frame.container) == kJsonObject;
        const JsonNode *item = frame.current;
        if (!item) {
            if (isObject && formatted) {
                out += '\n';
                indent(out, stack.size() - 1);
            }
            out += isObject ? '}' : ']';
            stack.pop_back();
            continue;
        }
        const bool first = item == frame.container->child;
        frame.current = item->next;
        if (isObject) {
            if (!first)
                out += formatted ? ",\n" : ",";
            if (formatted)
                indent(out, stack.size());
            printString(out, item->string);
            out += formatted ? ":\t" : ":";
        } else if (!first) {
            out += formatted ? ", " : ",";
        }
        openValue(item); // may grow the stack: frame is not used after this
    }
}

template<typename Sink> void print(Sink &out, const JsonNode *node, bool formatted, bool flat)
{
    if (flat)
        printFlat(out, node);
    else
        printTree(out, node, formatted);
}

char *printToText(const JsonNode *node, bool formatted)
{
    if (!node)
        return nullptr;
    char *text = nullptr;
    try {
        const bool flat = !formatted && isFlat(node);
        CountSink count;
        print(count, node, formatted, flat);
        text = static_cast<char *>(std::malloc(count.size() + 1));
        if (!text)
            return nullptr;
        WriteSink write(text);
        print(write, node, formatted, flat);
        text[count.size()] = '\0';
        return text;
    } catch (const std::exception &) { // memory for the walk of a very deep tree
        std::free(text);
        return nullptr;
    }
}

void linkAfter(JsonNode *last, JsonNode *item)
{
    last->next = item;
    item->prev = last;
}

} // namespace

JsonNode *jsonParse(const char *text, std::size_t length)
{
    t_errorPtr = nullptr;
    if (!text)
        return nullptr;
    if (const void *nul = std::memchr(text, '\0', length))
        length = static_cast<std::size_t>(static_cast<const char *>(nul) - text);
    Parser ps {text + length, nullptr};
    JsonNode *root = newNode(kJsonNull);
    if (!root) {
        t_errorPtr = text;
        return nullptr;
    }
    const char *p = nullptr;
    try {
        p = parseValue(ps, skipSpace(text, ps.end), root, 0);
    } catch (const std::bad_alloc &) {
        ps.error = text;
    }
    if (!p) {
        jsonDelete(root);
        t_errorPtr = ps.error ? ps.error : text;
        return nullptr;
    }
    return root;
}

JsonNode *jsonParse(const char *text)
{
    return text ? jsonParse(text, std::strlen(text)) : nullptr;
}

const char *jsonGetErrorPtr()
{
    return t_errorPtr;
}

namespace {
// The text of the node written over out from start on; out must be at least start bytes long.
bool printOver(const JsonNode *node, bool formatted, std::string &out, std::size_t start)
{
    if (!node)
        return false;
    try {
        const bool flat = !formatted && isFlat(node);
        // A reused buffer (a frame builder's) usually holds the text already: one pass.
        if (out.capacity() - start >= 32) {
            // Not more than a frame's worth; only the bytes beyond the old size get cleared.
            out.resize(std::min(out.capacity(), start + std::size_t(65536)));
            BoundedSink bounded(&out[start], &out[0] + out.size());
            print(bounded, node, formatted, flat);
            if (!bounded.overflowed()) {
                out.resize(static_cast<std::size_t>(bounded.end() - &out[0]));
                return true;
            }
        }
        out.resize(start);
        CountSink count;
        print(count, node, formatted, flat);
        out.resize(start + count.size());
        WriteSink write(&out[start]);
        print(write, node, formatted, flat);
        return true;
    } catch (const std::exception &) { // bad_alloc or length_error
        out.resize(start);
        return false;
    }
}
} // namespace

bool jsonPrintTo(const JsonNode *node, bool formatted, std::string &out)
{
    return printOver(node, formatted, out, out.size());
}

bool jsonPrintInto(const JsonNode *node, bool formatted, std::string &out)
{
    if (printOver(node, formatted, out, 0))
        return true;
    out.clear();
    return false;
}

char *jsonPrint(const JsonNode *node)
{
    return printToText(node, true);
}

char *jsonPrintUnformatted(const JsonNode *node)
{
    return printToText(node, false);
}

void jsonDelete(JsonNode *node)
{
    // Children are spliced into the chain being deleted, so neither long sibling chains
    // nor deep nesting recurse.
    while (node) {
        JsonNode *next = node->next;
        const bool reference = (node->type & kJsonIsReference) != 0;
        if (!reference && node->child) {
            JsonNode *tail = node->child;
            while (tail->next)
                tail = tail->next;
            tail->next = next;
            next = node->child;
        }
        if (!reference)
            releaseText(node->valuestring, node->inlineValue);
        releaseText(node->string, node->inlineKey);
        releaseNode(node);
        node = next;
    }
}

JsonNode *jsonCreateNull()
{
    return newNode(kJsonNull);
}

JsonNode *jsonCreateBool(bool value)
{
    JsonNode *node = newNode(value ? kJsonTrue : kJsonFalse);
    if (node)
        node->valueint = value ? 1 : 0;
    return node;
}

JsonNode *jsonCreateInt(uint64_t value, int32_t sign)
{
    JsonNode *node = newNode(kJsonInt);
    if (node) {
        node->valueint = value;
        node->sign = sign < 0 ? -1 : 1;
        node->valuedouble = integerAsDouble(value, node->sign);
    }
    return node;
}

JsonNode *jsonCreateDouble(double value, int32_t sign)
{
    JsonNode *node = newNode(kJsonDouble);
    if (node) {
        node->valuedouble = value;
        node->valueint = truncatedBits(value);
        node->sign = sign < 0 ? -1 : 1;
    }
    return node;
}

JsonNode *jsonCreateString(const char *value)
{
    if (!value)
        return nullptr;
    JsonNode *node = newNode(kJsonString);
    if (!node)
        return nullptr;
    node->valuestring = copyText(node->inlineValue, sizeof node->inlineValue, value);
    if (!node->valuestring) {
        releaseNode(node);
        return nullptr;
    }
    return node;
}

JsonNode *jsonCreateArray()
{
    return newNode(kJsonArray);
}

JsonNode *jsonCreateObject()
{
    return newNode(kJsonObject);
}

int jsonGetArraySize(const JsonNode *array)
{
    if (!array)
        return 0;
    int size = 0;
    for (const JsonNode *c = array->child; c; c = c->next)
        ++size;
    return size;
}

JsonNode *jsonGetArrayItem(const JsonNode *array, int index)
{
    if (!array || index < 0)
        return nullptr;
    JsonNode *c = array->child;
    while (c && index > 0) {
        c = c->next;
        --index;
    }
    return c;
}

JsonNode *jsonGetObjectItem(const JsonNode *object, const char *key)
{
    if (!object || !key)
        return nullptr;
    for (JsonNode *c = object->child; c; c = c->next) {
        if (c->string && keysEqual(c->string, key))
            return c;
    }
    return nullptr;
}

bool jsonAddItemToArray(JsonNode *array, JsonNode *item)
{
    if (!array || !item)
        return false;
    if (!array->child) {
        array->child = item;
        return true;
    }
    JsonNode *last = array->child;
    while (last->next)
        last = last->next;
    linkAfter(last, item);
    return true;
}

bool jsonAddItemToArrayHead(JsonNode *array, JsonNode *item)
{
    if (!array || !item)
        return false;
    item->prev = nullptr;
    item->next = array->child;
    if (array->child)
        array->child->prev = item;
    array->child = item;
    return true;
}

namespace {
bool setKey(JsonNode *item, const char *key)
{
    if (!item || !key)
        return false;
    // key may be the item's own key: storeText copies overlapping bytes, and the old block goes last.
    char *const old = item->string;
    char *const copy = old == item->inlineKey
        ? storeText(item->inlineKey, sizeof item->inlineKey, key, std::strlen(key))
        : copyText(item->inlineKey, sizeof item->inlineKey, key);
    if (!copy)
        return false;
    if (old != copy)
        releaseText(old, item->inlineKey);
    item->string = copy;
    return true;
}
} // namespace

bool jsonAddItemToObject(JsonNode *object, const char *key, JsonNode *item)
{
    return object && setKey(item, key) && jsonAddItemToArray(object, item);
}

bool jsonAddItemToObjectHead(JsonNode *object, const char *key, JsonNode *item)
{
    return object && setKey(item, key) && jsonAddItemToArrayHead(object, item);
}

namespace {
JsonNode *detach(JsonNode *parent, JsonNode *item)
{
    if (!item)
        return nullptr;
    if (item->prev)
        item->prev->next = item->next;
    if (item->next)
        item->next->prev = item->prev;
    if (parent->child == item)
        parent->child = item->next;
    item->prev = item->next = nullptr;
    return item;
}

void replace(JsonNode *parent, JsonNode *old, JsonNode *item)
{
    item->next = old->next;
    item->prev = old->prev;
    if (item->next)
        item->next->prev = item;
    if (item->prev)
        item->prev->next = item;
    if (parent->child == old)
        parent->child = item;
    old->next = old->prev = nullptr;
    jsonDelete(old);
}
} // namespace

JsonNode *jsonDetachItemFromArray(JsonNode *array, int index)
{
    return array ? detach(array, jsonGetArrayItem(array, index)) : nullptr;
}

JsonNode *jsonDetachItemFromObject(JsonNode *object, const char *key)
{
    return object ? detach(object, jsonGetObjectItem(object, key)) : nullptr;
}

void jsonDeleteItemFromArray(JsonNode *array, int index)
{
    jsonDelete(jsonDetachItemFromArray(array, index));
}

void jsonDeleteItemFromObject(JsonNode *object, const char *key)
{
    jsonDelete(jsonDetachItemFromObject(object, key));
}

bool jsonReplaceItemInArray(JsonNode *array, int index, JsonNode *item)
{
    JsonNode *old = jsonGetArrayItem(array, index);
    if (!old || !item)
        return false;
    replace(array, old, item);
    return true;
}

bool jsonReplaceItemInObject(JsonNode *object, const char *key, JsonNode *item)
{
    JsonNode *old = jsonGetObjectItem(object, key);
    if (!old || !item || !setKey(item, old->string ? old->string : key))
        return false;
    replace(object, old, item);
    return true;
}

} // namespace kvjson

#include "JsonNode.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace kvjson {

namespace {

thread_local const char* t_errorPtr = nullptr;

JsonNode* newNode(int type)
{
    auto* node = static_cast<JsonNode*>(std::calloc(1, sizeof(JsonNode)));
    if (node)
        node->type = type;
    return node;
}

char* duplicate(const char* text, std::size_t length)
{
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* duplicate(const char* text) { return duplicate(text, std::strlen(text)); }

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

bool keysEqual(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// ---- parsing ----

struct Parser
{
    const char* end;
    const char* error;
};

const char* skipSpace(const char* p, const char* end)
{
    while (p < end && static_cast<unsigned char>(*p) >= 0x01 && static_cast<unsigned char>(*p) <= 0x20)
        ++p;
    return p;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
bool readHex4(const char* p, const char* end, unsigned* out)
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

void appendUtf8(std::string& out, unsigned cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// p points at the opening quote. A missing closing quote ends the string at the end of the text.
const char* parseString(Parser& ps, const char* p, char** result)
{
    const char* const end = ps.end;
    std::string out;
    ++p;
    while (p < end && *p != '"') {
        if (*p != '\\') {
            out += *p++;
            continue;
        }
        const char* escape = p;
        ++p;
        if (p == end)
            break;
        const char c = *p++;
        switch (c) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            unsigned cp = 0;
            if (!readHex4(p, end, &cp)) {
                ps.error = escape;
                return nullptr;
            }
            p += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                unsigned low = 0;
                if (end - p >= 6 && p[0] == '\\' && p[1] == 'u' && readHex4(p + 2, end, &low)
                    && low >= 0xDC00 && low <= 0xDFFF) {
                    p += 6;
                    appendUtf8(out, 0x10000 + (((cp & 0x3FF) << 10) | (low & 0x3FF)));
                }
                // A high surrogate without its low half would not be valid UTF-8: dropped.
            } else if (cp != 0 && !(cp >= 0xDC00 && cp <= 0xDFFF)) {
                appendUtf8(out, cp);
            }
            break;
        }
        default: out += c; break;
        }
    }
    if (p < end && *p == '"')
        ++p;
    *result = duplicate(out.data(), out.size());
    if (!*result) {
        ps.error = p;
        return nullptr;
    }
    return p;
}

const char* parseNumber(Parser& ps, const char* p, JsonNode* item)
{
    const char* const end = ps.end;
    const char* const start = p;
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

const char* parseValue(Parser& ps, const char* p, JsonNode* item, int depth);

const char* parseArray(Parser& ps, const char* p, JsonNode* item, int depth)
{
    if (depth >= kJsonMaxNestingDepth) {
        ps.error = p;
        return nullptr;
    }
    item->type = kJsonArray;
    p = skipSpace(p + 1, ps.end);
    if (p < ps.end && *p == ']')
        return p + 1;
    JsonNode* last = nullptr;
    for (;;) {
        JsonNode* child = newNode(kJsonNull);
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

const char* parseObject(Parser& ps, const char* p, JsonNode* item, int depth)
{
    if (depth >= kJsonMaxNestingDepth) {
        ps.error = p;
        return nullptr;
    }
    item->type = kJsonObject;
    p = skipSpace(p + 1, ps.end);
    if (p < ps.end && *p == '}')
        return p + 1;
    JsonNode* last = nullptr;
    for (;;) {
        p = skipSpace(p, ps.end);
        if (p >= ps.end || *p != '"') {
            ps.error = p;
            return nullptr;
        }
        JsonNode* child = newNode(kJsonNull);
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
        p = parseString(ps, p, &child->string);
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

bool startsWith(const char* p, const char* end, const char* word)
{
    const std::size_t n = std::strlen(word);
    return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, word, n) == 0;
}

const char* parseValue(Parser& ps, const char* p, JsonNode* item, int depth)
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
        return parseString(ps, p, &item->valuestring);
    case '[':
        return parseArray(ps, p, item, depth);
    case '{':
        return parseObject(ps, p, item, depth);
    default:
        if (*p == '-' || isDigit(*p))
            return parseNumber(ps, p, item);
        ps.error = p;
        return nullptr;
    }
}

// ---- printing ----

void printString(std::string& out, const char* text)
{
    out += '"';
    if (text) {
        for (const char* p = text; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
    }
    out += '"';
}

void printNumber(std::string& out, const JsonNode* node)
{
    // Large enough for "%f" of any finite double.
    char buf[512];
    if (jsonTypeOf(node) == kJsonInt) {
        if (node->sign < 0) {
            const int64_t value = static_cast<int64_t>(node->valueint);
            if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
                std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
            else
                std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
        } else {
            if (node->valueint < (uint64_t(1) << 32))
                std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(node->valueint));
            else
                std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(node->valueint));
        }
    } else {
        // Like "%.0f" and "%f" ("%lf" is the same conversion), but independent of the C locale:
        // a Qt program runs with the user's LC_NUMERIC, which may use a decimal comma.
        const double d = node->valuedouble;
        const int precision = std::fabs(std::floor(d) - d) <= 2.220446049250313e-16 ? 0 : 6;
        const auto result = std::to_chars(buf, buf + sizeof buf - 1, d, std::chars_format::fixed, precision);
        *result.ptr = '\0';
    }
    out += buf;
}

void indent(std::string& out, std::size_t depth) { out.append(depth, '\t'); }

// Walks the tree with an explicit stack: documents built through the API have no depth limit.
void printTree(std::string& out, const JsonNode* root, bool formatted)
{
    struct Frame
    {
        const JsonNode* container;
        const JsonNode* current;
    };
    std::vector<Frame> stack;

    auto openValue = [&](const JsonNode* node) {
        switch (jsonTypeOf(node)) {
        case kJsonFalse: out += "false"; break;
        case kJsonTrue: out += "true"; break;
        case kJsonNull: out += "null"; break;
        case kJsonInt:
        case kJsonDouble: printNumber(out, node); break;
        case kJsonString: printString(out, node->valuestring); break;
        case kJsonArray:
        case kJsonObject:
            if (!node->child) {
                out += jsonTypeOf(node) == kJsonArray ? "[]" : "{}";
                break;
            }
            out += jsonTypeOf(node) == kJsonArray ? '[' : '{';
            if (formatted && jsonTypeOf(node) == kJsonObject)
                out += '\n';
            stack.push_back({node, node->child});
            break;
        default: break;
        }
    };

    openValue(root);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const bool isObject = jsonTypeOf(frame.container) == kJsonObject;
        const JsonNode* item = frame.current;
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

char* printToText(const JsonNode* node, bool formatted)
{
    if (!node)
        return nullptr;
    try {
        std::string out;
        printTree(out, node, formatted);
        return duplicate(out.data(), out.size());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void linkAfter(JsonNode* last, JsonNode* item)
{
    last->next = item;
    item->prev = last;
}

} // namespace

JsonNode* jsonParse(const char* text, std::size_t length)
{
    t_errorPtr = nullptr;
    if (!text)
        return nullptr;
    if (const void* nul = std::memchr(text, '\0', length))
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    Parser ps{text + length, nullptr};
    JsonNode* root = newNode(kJsonNull);
    if (!root) {
        t_errorPtr = text;
        return nullptr;
    }
    const char* p = nullptr;
    try {
        p = parseValue(ps, skipSpace(text, ps.end), root, 0);
    } catch (const std::bad_alloc&) {
        ps.error = text;
    }
    if (!p) {
        jsonDelete(root);
        t_errorPtr = ps.error ? ps.error : text;
        return nullptr;
    }
    return root;
}

JsonNode* jsonParse(const char* text) { return text ? jsonParse(text, std::strlen(text)) : nullptr; }

const char* jsonGetErrorPtr() { return t_errorPtr; }

bool jsonPrintTo(const JsonNode* node, bool formatted, std::string& out)
{
    if (!node)
        return false;
    try {
        printTree(out, node, formatted);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

char* jsonPrint(const JsonNode* node) { return printToText(node, true); }

char* jsonPrintUnformatted(const JsonNode* node) { return printToText(node, false); }

void jsonDelete(JsonNode* node)
{
    // Children are spliced into the chain being deleted, so neither long sibling chains
    // nor deep nesting recurse.
    while (node) {
        JsonNode* next = node->next;
        const bool reference = (node->type & kJsonIsReference) != 0;
        if (!reference && node->child) {
            JsonNode* tail = node->child;
            while (tail->next)
                tail = tail->next;
            tail->next = next;
            next = node->child;
        }
        if (!reference)
            std::free(node->valuestring);
        std::free(node->string);
        std::free(node);
        node = next;
    }
}

JsonNode* jsonCreateNull() { return newNode(kJsonNull); }

JsonNode* jsonCreateBool(bool value)
{
    JsonNode* node = newNode(value ? kJsonTrue : kJsonFalse);
    if (node)
        node->valueint = value ? 1 : 0;
    return node;
}

JsonNode* jsonCreateInt(uint64_t value, int32_t sign)
{
    JsonNode* node = newNode(kJsonInt);
    if (node) {
        node->valueint = value;
        node->sign = sign < 0 ? -1 : 1;
        node->valuedouble = integerAsDouble(value, node->sign);
    }
    return node;
}

JsonNode* jsonCreateDouble(double value, int32_t sign)
{
    JsonNode* node = newNode(kJsonDouble);
    if (node) {
        node->valuedouble = value;
        node->valueint = truncatedBits(value);
        node->sign = sign < 0 ? -1 : 1;
    }
    return node;
}

JsonNode* jsonCreateString(const char* value)
{
    if (!value)
        return nullptr;
    JsonNode* node = newNode(kJsonString);
    if (!node)
        return nullptr;
    node->valuestring = duplicate(value);
    if (!node->valuestring) {
        std::free(node);
        return nullptr;
    }
    return node;
}

JsonNode* jsonCreateArray() { return newNode(kJsonArray); }

JsonNode* jsonCreateObject() { return newNode(kJsonObject); }

int jsonGetArraySize(const JsonNode* array)
{
    if (!array)
        return 0;
    int size = 0;
    for (const JsonNode* c = array->child; c; c = c->next)
        ++size;
    return size;
}

JsonNode* jsonGetArrayItem(const JsonNode* array, int index)
{
    if (!array || index < 0)
        return nullptr;
    JsonNode* c = array->child;
    while (c && index > 0) {
        c = c->next;
        --index;
    }
    return c;
}

JsonNode* jsonGetObjectItem(const JsonNode* object, const char* key)
{
    if (!object || !key)
        return nullptr;
    for (JsonNode* c = object->child; c; c = c->next) {
        if (c->string && keysEqual(c->string, key))
            return c;
    }
    return nullptr;
}

bool jsonAddItemToArray(JsonNode* array, JsonNode* item)
{
    if (!array || !item)
        return false;
    if (!array->child) {
        array->child = item;
        return true;
    }
    JsonNode* last = array->child;
    while (last->next)
        last = last->next;
    linkAfter(last, item);
    return true;
}

bool jsonAddItemToArrayHead(JsonNode* array, JsonNode* item)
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
bool setKey(JsonNode* item, const char* key)
{
    if (!item || !key)
        return false;
    char* copy = duplicate(key);
    if (!copy)
        return false;
    std::free(item->string);
    item->string = copy;
    return true;
}
} // namespace

bool jsonAddItemToObject(JsonNode* object, const char* key, JsonNode* item)
{
    return object && setKey(item, key) && jsonAddItemToArray(object, item);
}

bool jsonAddItemToObjectHead(JsonNode* object, const char* key, JsonNode* item)
{
    return object && setKey(item, key) && jsonAddItemToArrayHead(object, item);
}

namespace {
JsonNode* detach(JsonNode* parent, JsonNode* item)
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

void replace(JsonNode* parent, JsonNode* old, JsonNode* item)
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

JsonNode* jsonDetachItemFromArray(JsonNode* array, int index)
{
    return array ? detach(array, jsonGetArrayItem(array, index)) : nullptr;
}

JsonNode* jsonDetachItemFromObject(JsonNode* object, const char* key)
{
    return object ? detach(object, jsonGetObjectItem(object, key)) : nullptr;
}

void jsonDeleteItemFromArray(JsonNode* array, int index) { jsonDelete(jsonDetachItemFromArray(array, index)); }

void jsonDeleteItemFromObject(JsonNode* object, const char* key) { jsonDelete(jsonDetachItemFromObject(object, key)); }

bool jsonReplaceItemInArray(JsonNode* array, int index, JsonNode* item)
{
    JsonNode* old = jsonGetArrayItem(array, index);
    if (!old || !item)
        return false;
    replace(array, old, item);
    return true;
}

bool jsonReplaceItemInObject(JsonNode* object, const char* key, JsonNode* item)
{
    JsonNode* old = jsonGetObjectItem(object, key);
    if (!old || !item || !setKey(item, old->string ? old->string : key))
        return false;
    replace(object, old, item);
    return true;
}

} // namespace kvjson

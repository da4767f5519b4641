#ifndef KVJSON_JSONNODE_H
#define KVJSON_JSONNODE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvjson {

constexpr int kJsonFalse = 0;
constexpr int kJsonTrue = 1;
constexpr int kJsonNull = 2;
constexpr int kJsonInt = 3;
constexpr int kJsonDouble = 4;
constexpr int kJsonString = 5;
constexpr int kJsonArray = 6;
constexpr int kJsonObject = 7;
// A node with this flag does not own its valuestring nor its children.
constexpr int kJsonIsReference = 256;

// Deeper input fails to parse: the parser recurses once per level.
constexpr int kJsonMaxNestingDepth = 512;

// Keys and string values that fit (with their NUL) are kept inside the node: valuestring and
// string then point at inlineValue and inlineKey, otherwise at their own heap blocks.
constexpr std::size_t kJsonInlineValueSize = 32;
constexpr std::size_t kJsonInlineKeySize = 24;

struct JsonNode
{
    JsonNode *next;
    JsonNode *prev;
    JsonNode *child;
    int32_t type;
    int32_t sign;
    char *valuestring;
    uint64_t valueint;
    double valuedouble;
    char *string;
    char inlineValue[kJsonInlineValueSize];
    char inlineKey[kJsonInlineKeySize];
};

inline int jsonTypeOf(const JsonNode *node)
{
    return node->type & 0xFF;
}

// Parses up to the first NUL byte or `length` bytes, whichever comes first, and never reads beyond.
// Returns nullptr on failure; the failure position is then given by jsonGetErrorPtr (per thread).
JsonNode *jsonParse(const char *text, std::size_t length);
JsonNode *jsonParse(const char *text);
const char *jsonGetErrorPtr();

// Newly allocated NUL-terminated text (release with std::free), or nullptr.
char *jsonPrint(const JsonNode *node);
char *jsonPrintUnformatted(const JsonNode *node);
// Appends the text of the node (not of its following siblings) to out; false when memory runs out.
bool jsonPrintTo(const JsonNode *node, bool formatted, std::string &out);
// Replaces the contents of out with the text of the node, reusing its bytes; on failure out is empty.
bool jsonPrintInto(const JsonNode *node, bool formatted, std::string &out);

// Deletes the node and every sibling that follows it through next.
void jsonDelete(JsonNode *node);

JsonNode *jsonCreateNull();
JsonNode *jsonCreateBool(bool value);
JsonNode *jsonCreateInt(uint64_t value, int32_t sign);
JsonNode *jsonCreateDouble(double value, int32_t sign);
JsonNode *jsonCreateString(const char *value);
JsonNode *jsonCreateArray();
JsonNode *jsonCreateObject();

int jsonGetArraySize(const JsonNode *array);
JsonNode *jsonGetArrayItem(const JsonNode *array, int index);
// First member whose key matches, ASCII letters compared case-insensitively.
JsonNode *jsonGetObjectItem(const JsonNode *object, const char *key);

bool jsonAddItemToArray(JsonNode *array, JsonNode *item);
bool jsonAddItemToArrayHead(JsonNode *array, JsonNode *item);
bool jsonAddItemToObject(JsonNode *object, const char *key, JsonNode *item);
bool jsonAddItemToObjectHead(JsonNode *object, const char *key, JsonNode *item);

JsonNode *jsonDetachItemFromArray(JsonNode *array, int index);
JsonNode *jsonDetachItemFromObject(JsonNode *object, const char *key);
void jsonDeleteItemFromArray(JsonNode *array, int index);
void jsonDeleteItemFromObject(JsonNode *object, const char *key);
// The old item is deleted; the new one takes its place (and, in an object, its key).
bool jsonReplaceItemInArray(JsonNode *array, int index, JsonNode *item);
bool jsonReplaceItemInObject(JsonNode *object, const char *key, JsonNode *item);

} // namespace kvjson

#endif

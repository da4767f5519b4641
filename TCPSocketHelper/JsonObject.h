#ifndef KVJSON_JSONOBJECT_H
#define KVJSON_JSONOBJECT_H

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace kvjson {

struct JsonNode;

// A JSON document. Text is UTF-8 bytes in std::string. Copies and assignment go through the
// compact text. Parsing stops at the first NUL byte of the input.
class JsonObject
{
public:
    JsonObject();
    JsonObject(const JsonObject& other);
    explicit JsonObject(const std::string& strJson);
    virtual ~JsonObject();

    JsonObject& operator=(const JsonObject& other);
    bool operator==(const JsonObject& other) const;

    bool Parse(const std::string& strJson);
    void Clear();
    bool IsEmpty() const;
    bool IsArray() const;
    std::string ToString() const;
    std::string ToFormattedString() const;
    const std::string& GetErrMsg() const;

    bool Add(const std::string& strKey, const std::string& strValue);
    bool Add(const std::string& strKey, const char* strValue);

private:
    JsonNode* node() const;
    std::string print(bool formatted) const;
    JsonNode* objectForAdd();

    JsonNode* m_pJsonData = nullptr;
    JsonNode* m_pExternJsonDataRef = nullptr;
    std::string m_strErrMsg;
    std::multimap<int, JsonObject*> m_mapJsonArrayRef;
    std::multimap<std::string, JsonObject*> m_mapJsonObjectRef;
    std::list<std::string> m_listKeys;
    std::list<std::string>::const_iterator m_itKey;
};

} // namespace kvjson

#endif

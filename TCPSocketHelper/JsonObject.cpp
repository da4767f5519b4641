#include "JsonObject.h"

#include "JsonNode.h"

#include <cstdlib>
#include <new>

namespace kvjson {

namespace {
const char* const kParseError = "prase json string error at ";
const char* const kNoData = "json data is null!";
const char* const kNotObject = "not a json object! json array?";
} // namespace

JsonObject::JsonObject()
    : m_itKey(m_listKeys.cbegin())
{
}

JsonObject::JsonObject(const JsonObject& other)
    : JsonObject()
{
    Parse(other.ToString());
}

JsonObject::JsonObject(const std::string& strJson)
    : JsonObject()
{
    Parse(strJson);
}

JsonObject::~JsonObject()
{
    Clear();
}

JsonObject& JsonObject::operator=(const JsonObject& other)
{
    const std::string text = other.ToString(); // before Parse clears: other may be this
    Parse(text);
    return *this;
}

bool JsonObject::operator==(const JsonObject& other) const
{
    return ToString() == other.ToString();
}

bool JsonObject::Parse(const std::string& strJson)
{
    Clear();
    m_pJsonData = jsonParse(strJson.c_str(), strJson.size());
    if (!m_pJsonData) {
        const char* at = jsonGetErrorPtr();
        m_strErrMsg = kParseError;
        if (at)
            m_strErrMsg += at; // the input ends at its first NUL, so this is the unparsed rest
        return false;
    }
    return true;
}

void JsonObject::Clear()
{
    m_pExternJsonDataRef = nullptr;
    jsonDelete(m_pJsonData);
    m_pJsonData = nullptr;
    for (auto& entry : m_mapJsonArrayRef)
        delete entry.second;
    m_mapJsonArrayRef.clear();
    for (auto& entry : m_mapJsonObjectRef)
        delete entry.second;
    m_mapJsonObjectRef.clear();
    m_listKeys.clear();
    m_itKey = m_listKeys.cbegin();
}

bool JsonObject::IsEmpty() const
{
    return !m_pJsonData && !m_pExternJsonDataRef;
}

bool JsonObject::IsArray() const
{
    const JsonNode* n = node();
    return n && jsonTypeOf(n) == kJsonArray;
}

std::string JsonObject::ToString() const
{
    return print(false);
}

std::string JsonObject::ToFormattedString() const
{
    return print(true);
}

const std::string& JsonObject::GetErrMsg() const
{
    return m_strErrMsg;
}

bool JsonObject::Add(const std::string& strKey, const std::string& strValue)
{
    JsonNode* object = objectForAdd();
    if (!object)
        return false;
    JsonNode* item = jsonCreateString(strValue.c_str());
    if (!item)
        return false;
    if (!jsonAddItemToObject(object, strKey.c_str(), item)) {
        jsonDelete(item);
        return false;
    }
    if (!jsonGetObjectItem(object, strKey.c_str()))
        return false;
    m_listKeys.clear();
    m_itKey = m_listKeys.cbegin();
    return true;
}

bool JsonObject::Add(const std::string& strKey, const char* strValue)
{
    if (!strValue) {
        m_strErrMsg = "value is null!";
        return false;
    }
    return Add(strKey, std::string(strValue));
}

JsonNode* JsonObject::node() const
{
    return m_pJsonData ? m_pJsonData : m_pExternJsonDataRef;
}

std::string JsonObject::print(bool formatted) const
{
    const JsonNode* n = node();
    if (!n)
        return std::string();
    char* text = formatted ? jsonPrint(n) : jsonPrintUnformatted(n);
    if (!text)
        return std::string();
    std::string result;
    try {
        result = text;
    } catch (const std::bad_alloc&) {
        result.clear();
    }
    std::free(text);
    return result;
}

JsonNode* JsonObject::objectForAdd()
{
    if (!node())
        m_pJsonData = jsonCreateObject();
    JsonNode* n = node();
    if (!n) {
        m_strErrMsg = kNoData;
        return nullptr;
    }
    if (jsonTypeOf(n) != kJsonObject) {
        m_strErrMsg = kNotObject;
        return nullptr;
    }
    return n;
}

} // namespace kvjson

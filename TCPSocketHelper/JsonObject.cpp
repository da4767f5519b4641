/*
 * Gives a JSON tree of linked nodes a value-like interface: parse text, read, add, replace and
 * delete members or elements, and print the result. An object either owns its tree through
 * m_pJsonData or, as a view made by operator[], borrows a node of its parent's tree through
 * m_pExternJsonDataRef. Writes build a new node first and then pass it to a shared helper, which
 * attaches it or frees it; reads look up a node and convert it without changing the tree. Views
 * are owned by the object that made them, so they must be destroyed whenever their node is deleted
 * or replaced. Copies between objects go through text and share no nodes.
 */
#include "JsonObject.h"

#include "JsonNode.h"

#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace kvjson {

namespace {
const char *const kParseError = "prase json string error at ";
const char *const kNoData = "json data is null!";
const char *const kNotObject = "not a json object! json array?";
const char *const kNotArray = "not a json array! json object?";
const char *const kNullValue = "value is null!";
const char *const kEmptyValue = "value is an empty json document!";
const char *const kNoKey = "key not found: ";
const char *const kNoIndex = "index out of range!";

// Accepts a null item, so the numeric getters can pass on a failed lookup directly.
bool isNumber(const JsonNode *item)
{
    return item && (jsonTypeOf(item) == kJsonInt || jsonTypeOf(item) == kJsonDouble);
}

// The sign -1 marks the bits as signed, not the value as negative: 5 is also stored with -1. The
// value -1 is stored as 18446744073709551615 and becomes -1 again when the readers cast it back to
// int64_t.
JsonNode *signedNode(int64_t value)
{
    return jsonCreateInt(static_cast<uint64_t>(value), -1);
}
// The sign 1 makes readers take the bits as unsigned; with -1, a value above the int64_t maximum
// would be read as negative.
JsonNode *unsignedNode(uint64_t value)
{
    return jsonCreateInt(value, 1);
}
// Floats arrive here widened, so 0.1f is stored as the double nearest to 0.10000000149, not as
// 0.1. The getters in this class ignore sign for doubles.
JsonNode *doubleNode(double value)
{
    return jsonCreateDouble(value, -1);
}
// Only a pointer is passed on, so the value ends at its first NUL: the bytes ab, NUL, cd are
// stored as ab.
JsonNode *stringNode(const std::string &value)
{
    return jsonCreateString(value.c_str());
}
} // namespace

// The other constructors delegate here, so the key iterator already refers to this object's own
// list when Parse runs.
JsonObject::JsonObject()
    : m_itKey(m_listKeys.cbegin())
{ }

// Copying a view gives an object with its own tree, so the copy stays usable after the parent is
// gone.
JsonObject::JsonObject(const JsonObject &other)
    : JsonObject()
{
    Parse(other.ToString());
}

JsonObject::JsonObject(const std::string &strJson)
    : JsonObject()
{
    Parse(strJson);
}

// References obtained from operator[] die with this object, since Clear destroys its views.
JsonObject::~JsonObject()
{
    Clear();
}

// Assigning to a view unlinks it from its parent, because Parse clears the borrowed pointer first.
// The view then owns a separate tree and the parent's document stays as it was; Replace is the
// call that changes the parent.
JsonObject &JsonObject::operator=(const JsonObject &other)
{
    const std::string text = other.ToString(); // before Parse clears: other may be this or a view of it
    Parse(text);
    return *this;
}

// Compares compact text, so member order counts: {"a":1,"b":2} and {"b":2,"a":1} are not equal.
// Two empty objects are equal.
bool JsonObject::operator==(const JsonObject &other) const
{
    return ToString() == other.ToString();
}

// The old document is gone even when parsing fails; the object is then empty. All references to
// its views become invalid in both cases.
bool JsonObject::Parse(const std::string &strJson)
{
    Clear();
    m_pJsonData = jsonParse(strJson.c_str(), strJson.size());
    if (!m_pJsonData) {
        // The position is kept per thread and points into the input text, so it is fetched and
        // copied into the message right away.
        const char *at = jsonGetErrorPtr();
        m_strErrMsg = kParseError;
        if (at)
            m_strErrMsg += at; // the input ends at its first NUL, so this is the unparsed rest
        return false;
    }
    return true;
}

// For a view this only lets go of the borrowed node, which stays in the parent's tree. Deleting
// the owned tree before the views is fine because destroying a view does not read the node it
// borrowed.
void JsonObject::Clear()
{
    m_pExternJsonDataRef = nullptr;
    jsonDelete(m_pJsonData);
    m_pJsonData = nullptr;
    if (!m_mapJsonArrayRef.empty() || !m_mapJsonObjectRef.empty()) {
        std::vector<JsonObject *> views;
        takeViews(views);
        destroyViews(views);
    }
    // The key list was copied from the old tree and must not outlive it.
    resetKeys();
}

bool JsonObject::IsEmpty() const
{
    return !m_pJsonData && !m_pExternJsonDataRef;
}

bool JsonObject::IsArray() const
{
    const JsonNode *n = node();
    return n && jsonTypeOf(n) == kJsonArray;
}

std::string JsonObject::ToString() const
{
    return print(false);
}

// The result of jsonPrintInto can be ignored because it leaves the string empty on failure. The
// caller therefore sees the same output for a failed print and for an empty document.
void JsonObject::ToString(std::string &strJson) const
{
    const JsonNode *n = node();
    if (!n)
        strJson.clear();
    else
        jsonPrintInto(n, false, strJson);
}

std::string JsonObject::ToFormattedString() const
{
    return print(true);
}

// A later success does not clear the text, so read it only after a modifying call or Parse has
// returned false. The Get methods report failure by their result alone.
const std::string &JsonObject::GetErrMsg() const
{
    return m_strErrMsg;
}

// ---- object members ----

bool JsonObject::KeyExist(const std::string &strKey) const
{
    return node(strKey) != nullptr;
}

// A missing key also gives false; KeyExist tells the two cases apart.
bool JsonObject::IsNull(const std::string &strKey) const
{
    const JsonNode *item = node(strKey);
    return item && jsonTypeOf(item) == kJsonNull;
}

// Each call hands out one key from a snapshot taken on the first call. For {"a":1,"b":2} the calls
// give a, b and then false, and it stays false until ResetTraversing or a change of members
// through this object.
bool JsonObject::GetKey(std::string &strKey)
{
    const JsonNode *n = node();
    if (!n || jsonTypeOf(n) != kJsonObject)
        return false;
    if (m_listKeys.empty()) {
        for (const JsonNode *c = n->child; c; c = c->next)
            m_listKeys.emplace_back(c->string ? c->string : "");
        // The iterator must be set after the list is filled; the one taken while it was empty does
        // not point at the first key.
        m_itKey = m_listKeys.cbegin();
    }
    if (m_itKey == m_listKeys.cend())
        return false;
    strKey = *m_itKey++;
    return true;
}

// Rewinds within the existing snapshot; the keys are not collected again.
void JsonObject::ResetTraversing()
{
    m_itKey = m_listKeys.cbegin();
}

// The returned view belongs to this object and must not be deleted by the caller. It stays valid
// until its member is deleted or replaced, or this object is cleared or destroyed.
JsonObject &JsonObject::operator[](const std::string &strKey)
{
    JsonNode *item = node(strKey);
    if (item) {
        // Views are matched by node, not by the key they were stored under, since lookup ignores
        // ASCII case: "Name" and "name" can reach the same member and must then share one view.
        for (auto &entry : m_mapJsonObjectRef) {
            if (entry.second->m_pExternJsonDataRef == item)
                return *entry.second;
        }
    } else {
        // A missing key gives one detached view per key, so repeated lookups see the same object.
        auto range = m_mapJsonObjectRef.equal_range(strKey);
        for (auto it = range.first; it != range.second; ++it) {
            if (!it->second->m_pExternJsonDataRef)
                return *it->second;
        }
    }
    // With a missing key the borrowed pointer stays null. Adding to such a view builds a tree of
    // its own that is not attached to this document.
    auto *view = new JsonObject();
    view->m_pExternJsonDataRef = item;
    m_mapJsonObjectRef.emplace(strKey, view);
    return *view;
}

// Gives text for a value of whatever type. A missing key gives an empty string, while a JSON null
// gives its printed form.
std::string JsonObject::operator()(const std::string &strKey) const
{
    return valueText(node(strKey));
}

// Fills oValue with an independent copy, unlike operator[], so later changes to it do not reach
// this document.
bool JsonObject::Get(const std::string &strKey, JsonObject &oValue) const
{
    return getValue(node(strKey), oValue);
}
// Numbers and booleans are not converted and give false; operator() returns those as text.
bool JsonObject::Get(const std::string &strKey, std::string &strValue) const
{
    return getValue(node(strKey), strValue);
}
bool JsonObject::Get(const std::string &strKey, int32_t &iValue) const
{
    return getValue(node(strKey), iValue);
}
bool JsonObject::Get(const std::string &strKey, uint32_t &uiValue) const
{
    return getValue(node(strKey), uiValue);
}
bool JsonObject::Get(const std::string &strKey, int64_t &llValue) const
{
    return getValue(node(strKey), llValue);
}
bool JsonObject::Get(const std::string &strKey, uint64_t &ullValue) const
{
    return getValue(node(strKey), ullValue);
}
bool JsonObject::Get(const std::string &strKey, bool &bValue) const
{
    return getValue(node(strKey), bValue);
}
bool JsonObject::Get(const std::string &strKey, float &fValue) const
{
    return getValue(node(strKey), fValue);
}
bool JsonObject::Get(const std::string &strKey, double &dValue) const
{
    return getValue(node(strKey), dValue);
}

bool JsonObject::AddNull(const std::string &strKey)
{
    return addMember(strKey, jsonCreateNull(), false);
}
bool JsonObject::AddEmptySubObject(const std::string &strKey)
{
    return addMember(strKey, jsonCreateObject(), false);
}
bool JsonObject::AddEmptySubArray(const std::string &strKey)
{
    return addMember(strKey, jsonCreateArray(), false);
}

// The value is copied through text before this tree is touched, so oValue may be this object or
// one of its views. An empty oValue is refused.
bool JsonObject::Add(const std::string &strKey, const JsonObject &oValue)
{
    return addMember(strKey, makeNode(oValue), false);
}
bool JsonObject::Add(const std::string &strKey, const std::string &strValue)
{
    return addMember(strKey, stringNode(strValue), false);
}
bool JsonObject::Add(const std::string &strKey, int32_t iValue)
{
    return addMember(strKey, signedNode(iValue), false);
}
bool JsonObject::Add(const std::string &strKey, uint32_t uiValue)
{
    return addMember(strKey, unsignedNode(uiValue), false);
}
bool JsonObject::Add(const std::string &strKey, int64_t llValue)
{
    return addMember(strKey, signedNode(llValue), false);
}
bool JsonObject::Add(const std::string &strKey, uint64_t ullValue)
{
    return addMember(strKey, unsignedNode(ullValue), false);
}
bool JsonObject::Add(const std::string &strKey, bool bValue)
{
    return addMember(strKey, jsonCreateBool(bValue), false);
}
bool JsonObject::Add(const std::string &strKey, float fValue)
{
    return addMember(strKey, doubleNode(fValue), false);
}
bool JsonObject::Add(const std::string &strKey, double dValue)
{
    return addMember(strKey, doubleNode(dValue), false);
}

// Without this overload a string literal would pick the bool one, because pointer to bool is a
// built-in conversion and ranks above the conversion to std::string.
bool JsonObject::Add(const std::string &strKey, const char *strValue)
{
    if (!strValue) {
        m_strErrMsg = kNullValue;
        return false;
    }
    return addMember(strKey, jsonCreateString(strValue), false);
}

// Position matters for repeated keys, as lookup returns the first match: a member put at the head
// hides an existing one with the same key, while one added by Add stays behind it.
bool JsonObject::AddAsFirst(const std::string &strKey, const JsonObject &oValue)
{
    return addMember(strKey, makeNode(oValue), true);
}
bool JsonObject::AddAsFirst(const std::string &strKey, const std::string &strValue)
{
    return addMember(strKey, stringNode(strValue), true);
}
bool JsonObject::AddAsFirst(const std::string &strKey, int32_t iValue)
{
    return addMember(strKey, signedNode(iValue), true);
}
bool JsonObject::AddAsFirst(const std::string &strKey, uint32_t uiValue)
{
    return addMember(strKey, unsignedNode(uiValue), true);
}
bool JsonObject::AddAsFirst(const std::string &strKey, int64_t llValue)
{
    return addMember(strKey, signedNode(llValue), true);
}
bool JsonObject::AddAsFirst(const std::string &strKey, uint64_t ullValue)
{
    return addMember(strKey, unsignedNode(ullValue), true);
}
bool JsonObject::AddAsFirst(const std::string &strKey, bool bValue)
{
    return addMember(strKey, jsonCreateBool(bValue), true);
}
bool JsonObject::AddAsFirst(const std::string &strKey, float fValue)
{
    return addMember(strKey, doubleNode(fValue), true);
}
bool JsonObject::AddAsFirst(const std::string &strKey, double dValue)
{
    return addMember(strKey, doubleNode(dValue), true);
}

bool JsonObject::AddAsFirst(const std::string &strKey, const char *strValue)
{
    if (!strValue) {
        m_strErrMsg = kNullValue;
        return false;
    }
    return addMember(strKey, jsonCreateString(strValue), true);
}

// Changes existing members only; a missing key is an error and nothing is added.
bool JsonObject::Replace(const std::string &strKey, const JsonObject &oValue)
{
    return replaceMember(strKey, makeNode(oValue));
}
bool JsonObject::Replace(const std::string &strKey, const std::string &strValue)
{
    return replaceMember(strKey, stringNode(strValue));
}
bool JsonObject::Replace(const std::string &strKey, int32_t iValue)
{
    return replaceMember(strKey, signedNode(iValue));
}
bool JsonObject::Replace(const std::string &strKey, uint32_t uiValue)
{
    return replaceMember(strKey, unsignedNode(uiValue));
}
bool JsonObject::Replace(const std::string &strKey, int64_t llValue)
{
    return replaceMember(strKey, signedNode(llValue));
}
bool JsonObject::Replace(const std::string &strKey, uint64_t ullValue)
{
    return replaceMember(strKey, unsignedNode(ullValue));
}
bool JsonObject::Replace(const std::string &strKey, bool bValue)
{
    return replaceMember(strKey, jsonCreateBool(bValue));
}
bool JsonObject::Replace(const std::string &strKey, float fValue)
{
    return replaceMember(strKey, doubleNode(fValue));
}
bool JsonObject::Replace(const std::string &strKey, double dValue)
{
    return replaceMember(strKey, doubleNode(dValue));
}

bool JsonObject::Replace(const std::string &strKey, const char *strValue)
{
    if (!strValue) {
        m_strErrMsg = kNullValue;
        return false;
    }
    return replaceMember(strKey, jsonCreateString(strValue));
}

// Removes the first match only, so a later member with the same key becomes the one that lookups
// find.
bool JsonObject::Delete(const std::string &strKey)
{
    JsonNode *object = node();
    if (!object || jsonTypeOf(object) != kJsonObject) {
        m_strErrMsg = object ? kNotObject : kNoData;
        return false;
    }
    JsonNode *item = jsonDetachItemFromObject(object, strKey.c_str());
    if (!item) {
        m_strErrMsg = kNoKey + strKey;
        return false;
    }
    // Views of the detached node go before the node is freed, otherwise operator[] could later
    // return a view that points at freed memory.
    dropViewsOf(item);
    jsonDelete(item);
    resetKeys();
    return true;
}

// ---- array elements ----

int JsonObject::GetArraySize() const
{
    // An object gives 0 too, however many members it has.
    const JsonNode *n = node();
    return n && jsonTypeOf(n) == kJsonArray ? jsonGetArraySize(n) : 0;
}

bool JsonObject::IsNull(int iWhich) const
{
    const JsonNode *item = node(iWhich);
    return item && jsonTypeOf(item) == kJsonNull;
}

JsonObject &JsonObject::operator[](int iWhich)
{
    JsonNode *item = node(iWhich);
    if (item) {
        // The stored index is the one used when the view was made and is not updated as elements
        // move, so the node decides. After AddAsFirst, the view made for index 0 is returned for
        // index 1.
        for (auto &entry : m_mapJsonArrayRef) {
            if (entry.second->m_pExternJsonDataRef == item)
                return *entry.second;
        }
    } else {
        // An index with no element gets one detached view, which is reused for the same index.
        auto range = m_mapJsonArrayRef.equal_range(iWhich);
        for (auto it = range.first; it != range.second; ++it) {
            if (!it->second->m_pExternJsonDataRef)
                return *it->second;
        }
    }
    auto *view = new JsonObject();
    view->m_pExternJsonDataRef = item;
    m_mapJsonArrayRef.emplace(iWhich, view);
    return *view;
}

std::string JsonObject::operator()(int iWhich) const
{
    return valueText(node(iWhich));
}

bool JsonObject::Get(int iWhich, JsonObject &oValue) const
{
    return getValue(node(iWhich), oValue);
}
bool JsonObject::Get(int iWhich, std::string &strValue) const
{
    return getValue(node(iWhich), strValue);
}
bool JsonObject::Get(int iWhich, int32_t &iValue) const
{
    return getValue(node(iWhich), iValue);
}
bool JsonObject::Get(int iWhich, uint32_t &uiValue) const
{
    return getValue(node(iWhich), uiValue);
}
bool JsonObject::Get(int iWhich, int64_t &llValue) const
{
    return getValue(node(iWhich), llValue);
}
bool JsonObject::Get(int iWhich, uint64_t &ullValue) const
{
    return getValue(node(iWhich), ullValue);
}
bool JsonObject::Get(int iWhich, bool &bValue) const
{
    return getValue(node(iWhich), bValue);
}
bool JsonObject::Get(int iWhich, float &fValue) const
{
    return getValue(node(iWhich), fValue);
}
bool JsonObject::Get(int iWhich, double &dValue) const
{
    return getValue(node(iWhich), dValue);
}

bool JsonObject::AddNull()
{
    return addElement(jsonCreateNull(), false);
}
bool JsonObject::AddEmptySubObject()
{
    return addElement(jsonCreateObject(), false);
}
bool JsonObject::AddEmptySubArray()
{
    return addElement(jsonCreateArray(), false);
}

bool JsonObject::Add(const JsonObject &oValue)
{
    return addElement(makeNode(oValue), false);
}
bool JsonObject::Add(const std::string &strValue)
{
    return addElement(stringNode(strValue), false);
}
bool JsonObject::Add(int32_t iValue)
{
    return addElement(signedNode(iValue), false);
}
bool JsonObject::Add(uint32_t uiValue)
{
    return addElement(unsignedNode(uiValue), false);
}
bool JsonObject::Add(int64_t llValue)
{
    return addElement(signedNode(llValue), false);
}
bool JsonObject::Add(uint64_t ullValue)
{
    return addElement(unsignedNode(ullValue), false);
}
bool JsonObject::Add(bool bValue)
{
    return addElement(jsonCreateBool(bValue), false);
}
bool JsonObject::Add(float fValue)
{
    return addElement(doubleNode(fValue), false);
}
bool JsonObject::Add(double dValue)
{
    return addElement(doubleNode(dValue), false);
}

bool JsonObject::Add(const char *strValue)
{
    if (!strValue) {
        m_strErrMsg = kNullValue;
        return false;
    }
    return Add(std::string(strValue));
}

bool JsonObject::AddAsFirst(const JsonObject &oValue)
{
    return addElement(makeNode(oValue), true);
}
bool JsonObject::AddAsFirst(const std::string &strValue)
{
    return addElement(stringNode(strValue), true);
}
bool JsonObject::AddAsFirst(int32_t iValue)
{
    return addElement(signedNode(iValue), true);
}
bool JsonObject::AddAsFirst(uint32_t uiValue)
{
    return addElement(unsignedNode(uiValue), true);
}
bool JsonObject::AddAsFirst(int64_t llValue)
{
    return addElement(signedNode(llValue), true);
}
bool JsonObject::AddAsFirst(uint64_t ullValue)
{
    return addElement(unsignedNode(ullValue), true);
}
bool JsonObject::AddAsFirst(bool bValue)
{
    return addElement(jsonCreateBool(bValue), true);
}
bool JsonObject::AddAsFirst(float fValue)
{
    return addElement(doubleNode(fValue), true);
}
bool JsonObject::AddAsFirst(double dValue)
{
    return addElement(doubleNode(dValue), true);
}

bool JsonObject::AddAsFirst(const char *strValue)
{
    if (!strValue) {
        m_strErrMsg = kNullValue;
        return false;
    }
    return AddAsFirst(std::string(strValue));
}

bool JsonObject::Replace(int iWhich, const JsonObject &oValue)
{
    return replaceElement(iWhich, makeNode(oValue));
}
bool JsonObject::Replace(int iWhich, const std::string &strValue)
{
    return replaceElement(iWhich, stringNode(strValue));
}
bool JsonObject::Replace(int iWhich, int32_t iValue)
{
    return replaceElement(iWhich, signedNode(iValue));
}
bool JsonObject::Replace(int iWhich, uint32_t uiValue)
{
    return replaceElement(iWhich, unsignedNode(uiValue));
}
bool JsonObject::Replace(int iWhich, int64_t llValue)
{
    return replaceElement(iWhich, signedNode(llValue));
}
bool JsonObject::Replace(int iWhich, uint64_t ullValue)
{
    return replaceElement(iWhich, unsignedNode(ullValue));
}
bool JsonObject::Replace(int iWhich, bool bValue)
{
    return replaceElement(iWhich, jsonCreateBool(bValue));
}
bool JsonObject::Replace(int iWhich, float fValue)
{
    return replaceElement(iWhich, doubleNode(fValue));
}
bool JsonObject::Replace(int iWhich, double dValue)
{
    return replaceElement(iWhich, doubleNode(dValue));
}

bool JsonObject::Replace(int iWhich, const char *strValue)
{
    if (!strValue) {
        m_strErrMsg = kNullValue;
        return false;
    }
    return Replace(iWhich, std::string(strValue));
}

// Later elements move down by one index, and their views follow them because they are tied to
// nodes.
bool JsonObject::Delete(int iWhich)
{
    JsonNode *array = node();
    if (!array || jsonTypeOf(array) != kJsonArray) {
        m_strErrMsg = array ? kNotArray : kNoData;
        return false;
    }
    JsonNode *item = jsonDetachItemFromArray(array, iWhich);
    if (!item) {
        m_strErrMsg = kNoIndex;
        return false;
    }
    dropViewsOf(item);
    jsonDelete(item);
    return true;
}

// ---- reading values ----

bool JsonObject::getInteger(const JsonNode *item, int64_t &value)
{
    if (!isNumber(item))
        return false;
    if (jsonTypeOf(item) == kJsonDouble) {
        // Fractions are cut toward zero: 3.9 gives 3 and -3.9 gives -3.
        const double d = std::trunc(item->valuedouble);
        // The upper bound is exclusive because 2^63 is exact as a double but one too large for
        // int64_t. Writing the test as a negated range also rejects NaN, for which both
        // comparisons are false.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            return false;
        value = static_cast<int64_t>(d);
        return true;
    }
    // Only unsigned nodes can be too large here, for example 9223372036854775808; signed nodes
    // hold a bit pattern that came from an int64_t.
    if (item->sign > 0 && item->valueint > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return false;
    value = static_cast<int64_t>(item->valueint);
    return true;
}

bool JsonObject::getInteger(const JsonNode *item, uint64_t &value)
{
    if (!isNumber(item))
        return false;
    if (jsonTypeOf(item) == kJsonDouble) {
        const double d = std::trunc(item->valuedouble);
        // The test follows the truncation, so -0.5 becomes negative zero, passes and gives 0,
        // while -1.5 becomes -1 and is refused.
        if (!(d >= 0.0 && d < 18446744073709551616.0))
            return false;
        value = static_cast<uint64_t>(d);
        return true;
    }
    // A negative sign field alone is no reason to refuse, since it marks signed storage: a stored
    // 5 passes and a stored -1 does not.
    if (item->sign < 0 && static_cast<int64_t>(item->valueint) < 0)
        return false;
    value = item->valueint;
    return true;
}

bool JsonObject::getValue(const JsonNode *item, JsonObject &oValue)
{
    if (!item)
        return false;
    // The text is complete before Parse clears oValue, so oValue may even be the object that holds
    // item. A missing item leaves oValue unchanged.
    std::string text;
    if (!jsonPrintTo(item, false, text))
        return false;
    return oValue.Parse(text);
}

bool JsonObject::getValue(const JsonNode *item, std::string &strValue)
{
    if (!item || jsonTypeOf(item) != kJsonString)
        return false;
    strValue = item->valuestring ? item->valuestring : "";
    return true;
}

bool JsonObject::getValue(const JsonNode *item, int32_t &iValue)
{
    return getOther(item, iValue);
}
bool JsonObject::getValue(const JsonNode *item, uint32_t &uiValue)
{
    return getOther(item, uiValue);
}
bool JsonObject::getValue(const JsonNode *item, int64_t &llValue)
{
    return getInteger(item, llValue);
}
bool JsonObject::getValue(const JsonNode *item, uint64_t &ullValue)
{
    return getInteger(item, ullValue);
}

bool JsonObject::getValue(const JsonNode *item, bool &bValue)
{
    // Only true and false count; the numbers 0 and 1 are refused.
    if (!item || (jsonTypeOf(item) != kJsonTrue && jsonTypeOf(item) != kJsonFalse))
        return false;
    bValue = jsonTypeOf(item) == kJsonTrue;
    return true;
}

bool JsonObject::getValue(const JsonNode *item, float &fValue)
{
    double d = 0.0;
    if (!getValue(item, d))
        return false;
    // Narrowing can round: 16777217 arrives as 16777216.
    fValue = static_cast<float>(d);
    return true;
}

bool JsonObject::getValue(const JsonNode *item, double &dValue)
{
    if (!isNumber(item))
        return false;
    // For integers the sign field selects how the bits are read; without it a stored -1 would come
    // out as about 1.8e19. Integers beyond 2^53 may be rounded, so 9007199254740993 gives
    // 9007199254740992.
    if (jsonTypeOf(item) == kJsonDouble)
        dValue = item->valuedouble;
    else if (item->sign < 0)
        dValue = static_cast<double>(static_cast<int64_t>(item->valueint));
    else
        dValue = static_cast<double>(item->valueint);
    return true;
}

std::string JsonObject::valueText(const JsonNode *item)
{
    std::string text;
    if (!item)
        return text;
    // Strings are returned raw, without the quotes and escapes that printing would add.
    if (jsonTypeOf(item) == kJsonString)
        return item->valuestring ? item->valuestring : "";
    if (!jsonPrintTo(item, false, text))
        text.clear();
    return text;
}

// ---- helpers ----

JsonNode *JsonObject::node(const std::string &strKey) const
{
    // The type check keeps key lookup away from arrays and scalars, so callers get nullptr for an
    // empty document, a wrong kind and a missing key alike.
    const JsonNode *n = node();
    return n && jsonTypeOf(n) == kJsonObject ? jsonGetObjectItem(n, strKey.c_str()) : nullptr;
}

JsonNode *JsonObject::node(int iWhich) const
{
    const JsonNode *n = node();
    return n && jsonTypeOf(n) == kJsonArray ? jsonGetArrayItem(n, iWhich) : nullptr;
}

std::string JsonObject::print(bool formatted) const
{
    std::string text;
    const JsonNode *n = node();
    if (!n)
        return text;
    // Clearing drops text that may have been appended before the failure, so callers never see
    // half a document.
    if (!jsonPrintTo(n, formatted, text))
        text.clear();
    return text;
}

// The document's node, created as `type` when the document is empty; nullptr (with the message
// set) when it cannot be created or is of the other kind.
JsonNode *JsonObject::container(int type)
{
    // The first write decides the kind of an empty document: adding with a key makes an object,
    // and a later add without a key then fails with kNotArray.
    if (!node())
        m_pJsonData = type == kJsonArray ? jsonCreateArray() : jsonCreateObject();
    JsonNode *n = node();
    if (!n) {
        m_strErrMsg = kNoData;
        return nullptr;
    }
    if (jsonTypeOf(n) != type) {
        m_strErrMsg = type == kJsonArray ? kNotArray : kNotObject;
        return nullptr;
    }
    return n;
}

// Printing and parsing again yields a node with no links to the source tree, which can therefore
// be attached here without two owners.
JsonNode *JsonObject::makeNode(const JsonObject &oValue)
{
    const std::string text = oValue.ToString();
    JsonNode *item = text.empty() ? nullptr : jsonParse(text.c_str(), text.size());
    if (!item)
        m_strErrMsg = kEmptyValue;
    return item;
}

// Takes ownership of item: it ends up in the tree or is deleted. A null item means the value could
// not be built, and returning before container() leaves an empty document empty.
bool JsonObject::addMember(const std::string &strKey, JsonNode *item, bool asFirst)
{
    if (!item)
        return false;
    JsonNode *object = container(kJsonObject);
    const bool added = object
        && (asFirst ? jsonAddItemToObjectHead(object, strKey.c_str(), item)
                    : jsonAddItemToObject(object, strKey.c_str(), item));
    if (!added) {
        jsonDelete(item);
        return false;
    }
    // The member just added (or an earlier one with the same key) is now found by its key, so
    // the lookup that would confirm it is left out: it costs a walk over all members.
    resetKeys();
    return true;
}

bool JsonObject::replaceMember(const std::string &strKey, JsonNode *item)
{
    if (!item)
        return false;
    JsonNode *object = node();
    // This lookup and the replacement below both go by key, so the views dropped are those of the
    // node being replaced.
    JsonNode *old = node(strKey);
    if (!old) {
        m_strErrMsg = !object ? kNoData : jsonTypeOf(object) != kJsonObject ? kNotObject : kNoKey + strKey;
        jsonDelete(item);
        return false;
    }
    // The replacement deletes the old node, so its views must be gone by then.
    dropViewsOf(old);
    if (!jsonReplaceItemInObject(object, strKey.c_str(), item)) {
        jsonDelete(item);
        return false;
    }
    resetKeys();
    return true;
}

// Owns item in the same way as addMember. The key list needs no reset, because GetKey fills it for
// objects only.
bool JsonObject::addElement(JsonNode *item, bool asFirst)
{
    if (!item)
        return false;
    JsonNode *array = container(kJsonArray);
    if (!array || !(asFirst ? jsonAddItemToArrayHead(array, item) : jsonAddItemToArray(array, item))) {
        jsonDelete(item);
        return false;
    }
    return true;
}

bool JsonObject::replaceElement(int iWhich, JsonNode *item)
{
    if (!item)
        return false;
    JsonNode *array = node();
    JsonNode *old = node(iWhich);
    if (!old) {
        // Picks the message by the first condition that failed: no document, then wrong kind, then
        // bad index.
        m_strErrMsg = !array ? kNoData : jsonTypeOf(array) != kJsonArray ? kNotArray : kNoIndex;
        jsonDelete(item);
        return false;
    }
    dropViewsOf(old);
    if (!jsonReplaceItemInArray(array, iWhich, item)) {
        jsonDelete(item);
        return false;
    }
    return true;
}

// Removes this object's direct views of the node; views made from those views are collected by
// destroyViews. Detached views have a null pointer and are kept.
void JsonObject::dropViewsOf(const JsonNode *item)
{
    std::vector<JsonObject *> views;
    for (auto it = m_mapJsonObjectRef.begin(); it != m_mapJsonObjectRef.end();) {
        if (it->second->m_pExternJsonDataRef == item) {
            views.push_back(it->second);
            // erase returns the following entry, so the loop advances only in the other branch.
            it = m_mapJsonObjectRef.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_mapJsonArrayRef.begin(); it != m_mapJsonArrayRef.end();) {
        if (it->second->m_pExternJsonDataRef == item) {
            views.push_back(it->second);
            it = m_mapJsonArrayRef.erase(it);
        } else {
            ++it;
        }
    }
    destroyViews(views);
}

// Hands the views over to the caller's list, keeping what is already in it. Emptying the maps
// ensures that this object's destructor does not delete them a second time.
void JsonObject::takeViews(std::vector<JsonObject *> &views)
{
    for (auto &entry : m_mapJsonArrayRef)
        views.push_back(entry.second);
    m_mapJsonArrayRef.clear();
    for (auto &entry : m_mapJsonObjectRef)
        views.push_back(entry.second);
    m_mapJsonObjectRef.clear();
}

// Views of views are collected first, so a deep chain of views is not destroyed recursively.
void JsonObject::destroyViews(std::vector<JsonObject *> &views)
{
    while (!views.empty()) {
        JsonObject *view = views.back();
        views.pop_back();
        // Must come before the delete: with its maps emptied, the view's destructor finds no views
        // to destroy. For a chain where a holds b and b holds c, the list goes from a to b to c,
        // with one delete per round.
        view->takeViews(views);
        delete view;
    }
}

} // namespace kvjson

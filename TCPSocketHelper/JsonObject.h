/*
 * Declares a JSON value that can be read and edited in place, with members addressed by key and
 * array elements by index through parallel sets of Get, Add, AddAsFirst, Replace and Delete. Each
 * object works on a tree of nodes reached through one of two pointers, and node() decides which
 * one counts. Strings, nested documents, bool, floating point and the fixed-width integers have
 * overloads of their own. Other integer types go through templates that widen to 64 bits on the
 * way in and check the range on the way out.
 */
#ifndef KVJSON_JSONOBJECT_H
#define KVJSON_JSONOBJECT_H

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace kvjson {

// Only pointers to it appear below, so this declaration is enough and including code does not
// depend on the node's layout.
struct JsonNode;

// A JSON document. Text is UTF-8 bytes in std::string; a value or key is cut at its first NUL
// byte, and parsing stops at the first NUL byte of the input. Copies and assignment go through
// the compact text.
//
// operator[] hands out views into this document. A view stays valid until its member is deleted
// or replaced, or this document is cleared, parsed or assigned. Parse, Clear or assignment on a
// view detaches it from the document it came from.
class JsonObject
{
    // Integer types other than the fixed-width overloads (long long, short, char...) go through
    // the 64-bit overload of their signedness instead of being ambiguous or turning into bool.
    template<typename T>
    using IfOtherInteger =
        std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value, bool>;

public:
    JsonObject();
    // Written out because a memberwise copy would share the raw node pointers and bring over an
    // iterator into the other object's key list.
    JsonObject(const JsonObject &other);
    // Explicit, so text never turns into a document by an implicit conversion; a caller that wants
    // parsing has to name the constructor.
    explicit JsonObject(const std::string &strJson);
    virtual ~JsonObject();

    JsonObject &operator=(const JsonObject &other);
    bool operator==(const JsonObject &other) const;

    bool Parse(const std::string &strJson);
    void Clear();
    bool IsEmpty() const;
    bool IsArray() const;
    std::string ToString() const;
    // The compact text into strJson, reusing its storage (empty for an empty document).
    void ToString(std::string &strJson) const;
    std::string ToFormattedString() const;
    const std::string &GetErrMsg() const;

    // ---- object members, by key (lookup ignores ASCII case, the first match wins) ----
    bool KeyExist(const std::string &strKey) const;
    bool IsNull(const std::string &strKey) const;
    bool GetKey(std::string &strKey);
    void ResetTraversing();
    JsonObject &operator[](const std::string &strKey);
    std::string operator()(const std::string &strKey) const;

    bool Get(const std::string &strKey, JsonObject &oValue) const;
    bool Get(const std::string &strKey, std::string &strValue) const;
    bool Get(const std::string &strKey, int32_t &iValue) const;
    bool Get(const std::string &strKey, uint32_t &uiValue) const;
    bool Get(const std::string &strKey, int64_t &llValue) const;
    bool Get(const std::string &strKey, uint64_t &ullValue) const;
    bool Get(const std::string &strKey, bool &bValue) const;
    bool Get(const std::string &strKey, float &fValue) const;
    bool Get(const std::string &strKey, double &dValue) const;
    // Reads through the 64-bit getter and narrows afterwards. With T = short, a stored 70000
    // returns false and leaves value as it was.
    template<typename T, IfOtherInteger<T> = true> bool Get(const std::string &strKey, T &value) const
    {
        return getOther(node(strKey), value);
    }

    bool AddNull(const std::string &strKey);
    bool AddEmptySubObject(const std::string &strKey);
    bool AddEmptySubArray(const std::string &strKey);
    bool Add(const std::string &strKey, const JsonObject &oValue);
    bool Add(const std::string &strKey, const std::string &strValue);
    // Needed beside the std::string overload: for a literal, the built-in pointer-to-bool
    // conversion ranks above the conversion to std::string, so without this line Add("k", "text")
    // would pick the bool overload.
    bool Add(const std::string &strKey, const char *strValue);
    bool Add(const std::string &strKey, int32_t iValue);
    bool Add(const std::string &strKey, uint32_t uiValue);
    bool Add(const std::string &strKey, int64_t llValue);
    bool Add(const std::string &strKey, uint64_t ullValue);
    bool Add(const std::string &strKey, bool bValue);
    bool Add(const std::string &strKey, float fValue);
    bool Add(const std::string &strKey, double dValue);
    // The widened value is exactly int64_t or uint64_t, so the inner call resolves to that fixed
    // overload and does not come back to this template. A char is a number here: 'A' is added as
    // 65.
    template<typename T, IfOtherInteger<T> = true> bool Add(const std::string &strKey, T value)
    {
        return Add(strKey, widened(value));
    }

    bool AddAsFirst(const std::string &strKey, const JsonObject &oValue);
    bool AddAsFirst(const std::string &strKey, const std::string &strValue);
    // Kept for the same reason as the const char * overload of Add: a literal must not end up as a
    // bool.
    bool AddAsFirst(const std::string &strKey, const char *strValue);
    bool AddAsFirst(const std::string &strKey, int32_t iValue);
    bool AddAsFirst(const std::string &strKey, uint32_t uiValue);
    bool AddAsFirst(const std::string &strKey, int64_t llValue);
    bool AddAsFirst(const std::string &strKey, uint64_t ullValue);
    bool AddAsFirst(const std::string &strKey, bool bValue);
    bool AddAsFirst(const std::string &strKey, float fValue);
    bool AddAsFirst(const std::string &strKey, double dValue);
    template<typename T, IfOtherInteger<T> = true> bool AddAsFirst(const std::string &strKey, T value)
    {
        return AddAsFirst(strKey, widened(value));
    }

    bool Replace(const std::string &strKey, const JsonObject &oValue);
    bool Replace(const std::string &strKey, const std::string &strValue);
    bool Replace(const std::string &strKey, const char *strValue);
    bool Replace(const std::string &strKey, int32_t iValue);
    bool Replace(const std::string &strKey, uint32_t uiValue);
    bool Replace(const std::string &strKey, int64_t llValue);
    bool Replace(const std::string &strKey, uint64_t ullValue);
    bool Replace(const std::string &strKey, bool bValue);
    bool Replace(const std::string &strKey, float fValue);
    bool Replace(const std::string &strKey, double dValue);
    template<typename T, IfOtherInteger<T> = true> bool Replace(const std::string &strKey, T value)
    {
        return Replace(strKey, widened(value));
    }

    bool Delete(const std::string &strKey);

    // ---- array elements, by index ----
    int GetArraySize() const;
    bool IsNull(int iWhich) const;
    JsonObject &operator[](int iWhich);
    std::string operator()(int iWhich) const;

    bool Get(int iWhich, JsonObject &oValue) const;
    bool Get(int iWhich, std::string &strValue) const;
    bool Get(int iWhich, int32_t &iValue) const;
    bool Get(int iWhich, uint32_t &uiValue) const;
    bool Get(int iWhich, int64_t &llValue) const;
    bool Get(int iWhich, uint64_t &ullValue) const;
    bool Get(int iWhich, bool &bValue) const;
    bool Get(int iWhich, float &fValue) const;
    bool Get(int iWhich, double &dValue) const;
    // Same narrowing as the lookup by key, so a false result leaves the caller's default in value.
    template<typename T, IfOtherInteger<T> = true> bool Get(int iWhich, T &value) const
    {
        return getOther(node(iWhich), value);
    }

    bool AddNull();
    bool AddEmptySubObject();
    bool AddEmptySubArray();
    bool Add(const JsonObject &oValue);
    bool Add(const std::string &strValue);
    bool Add(const char *strValue);
    bool Add(int32_t iValue);
    bool Add(uint32_t uiValue);
    bool Add(int64_t llValue);
    bool Add(uint64_t ullValue);
    bool Add(bool bValue);
    bool Add(float fValue);
    bool Add(double dValue);
    // bool is excluded from the template, so true reaches the bool overload and is not widened to
    // the number 1.
    template<typename T, IfOtherInteger<T> = true> bool Add(T value) { return Add(widened(value)); }

    bool AddAsFirst(const JsonObject &oValue);
    bool AddAsFirst(const std::string &strValue);
    bool AddAsFirst(const char *strValue);
    bool AddAsFirst(int32_t iValue);
    bool AddAsFirst(uint32_t uiValue);
    bool AddAsFirst(int64_t llValue);
    bool AddAsFirst(uint64_t ullValue);
    bool AddAsFirst(bool bValue);
    bool AddAsFirst(float fValue);
    bool AddAsFirst(double dValue);
    template<typename T, IfOtherInteger<T> = true> bool AddAsFirst(T value)
    {
        return AddAsFirst(widened(value));
    }

    bool Replace(int iWhich, const JsonObject &oValue);
    bool Replace(int iWhich, const std::string &strValue);
    bool Replace(int iWhich, const char *strValue);
    bool Replace(int iWhich, int32_t iValue);
    bool Replace(int iWhich, uint32_t uiValue);
    bool Replace(int iWhich, int64_t llValue);
    bool Replace(int iWhich, uint64_t ullValue);
    bool Replace(int iWhich, bool bValue);
    bool Replace(int iWhich, float fValue);
    bool Replace(int iWhich, double dValue);
    template<typename T, IfOtherInteger<T> = true> bool Replace(int iWhich, T value)
    {
        return Replace(iWhich, widened(value));
    }

    bool Delete(int iWhich);

private:
    // Widening keeps the value because the signedness is kept: a short of -5 becomes int64_t -5,
    // an unsigned short of 65531 becomes uint64_t 65531. It has to be if constexpr: with a plain
    // if, both returns would be compiled and the deduced return type would conflict.
    template<typename T> static auto widened(T value)
    {
        if constexpr (std::is_signed<T>::value)
            return static_cast<int64_t>(value);
        else
            return static_cast<uint64_t>(value);
    }
    template<typename T> static bool getOther(const JsonNode *item, T &value)
    {
        using Wide = decltype(widened(value));
        // The type of this variable picks the getInteger overload, signed or unsigned, to match T.
        Wide wide = 0;
        // Same signedness, so the round trip is exactly the range check.
        if (!getInteger(item, wide) || static_cast<Wide>(static_cast<T>(wide)) != wide)
            return false;
        // Reached only when the value fits, so nothing is written on a failed read.
        value = static_cast<T>(wide);
        return true;
    }
    static bool getInteger(const JsonNode *item, int64_t &value);
    static bool getInteger(const JsonNode *item, uint64_t &value);
    static bool getValue(const JsonNode *item, JsonObject &oValue);
    static bool getValue(const JsonNode *item, std::string &strValue);
    static bool getValue(const JsonNode *item, int32_t &iValue);
    static bool getValue(const JsonNode *item, uint32_t &uiValue);
    static bool getValue(const JsonNode *item, int64_t &llValue);
    static bool getValue(const JsonNode *item, uint64_t &ullValue);
    static bool getValue(const JsonNode *item, bool &bValue);
    static bool getValue(const JsonNode *item, float &fValue);
    static bool getValue(const JsonNode *item, double &dValue);
    static std::string valueText(const JsonNode *item);

    // Inline: called on every member added, looked up or printed.
    JsonNode *node() const { return m_pJsonData ? m_pJsonData : m_pExternJsonDataRef; }
    // Hands out a mutable node from a const method: const on a JsonObject covers its own fields,
    // not the tree behind the pointer.
    JsonNode *node(const std::string &strKey) const;
    JsonNode *node(int iWhich) const;
    std::string print(bool formatted) const;
    JsonNode *container(int type);
    JsonNode *makeNode(const JsonObject &oValue);
    bool addMember(const std::string &strKey, JsonNode *item, bool asFirst);
    bool replaceMember(const std::string &strKey, JsonNode *item);
    bool addElement(JsonNode *item, bool asFirst);
    bool replaceElement(int iWhich, JsonNode *item);
    void dropViewsOf(const JsonNode *item);
    void takeViews(std::vector<JsonObject *> &views);
    static void destroyViews(std::vector<JsonObject *> &views);
    // Empties the key list and re-seats its iterator in one step. Clearing alone would leave
    // m_itKey pointing at an erased element whenever a traversal had begun.
    void resetKeys()
    {
        if (m_listKeys.empty())
            return; // the iterator is the end already
        m_listKeys.clear();
        // In the emptied list cbegin() equals cend(), which is the state the early return above
        // relies on.
        m_itKey = m_listKeys.cbegin();
    }

    // Takes precedence: while it is set, node() does not look at the other pointer.
    JsonNode *m_pJsonData = nullptr;
    // Used by node() only while m_pJsonData is null. With both null, node() returns null, so its
    // callers must allow for that.
    JsonNode *m_pExternJsonDataRef = nullptr;
    std::string m_strErrMsg;
    // Keyed by element index. The map holds plain pointers, so erasing an entry does not destroy
    // the object it points to; and since one index may have several entries, a search has to cover
    // the whole equal range.
    std::multimap<int, JsonObject *> m_mapJsonArrayRef;
    // Compares keys byte by byte, unlike the member lookup, which ignores ASCII case: "Name" and
    // "name" are separate entries here even when both lead to the same member.
    std::multimap<std::string, JsonObject *> m_mapJsonObjectRef;
    std::list<std::string> m_listKeys;
    // Points into this object's own m_listKeys, so it must never be taken over from another object
    // and has to be set again whenever the list is cleared.
    std::list<std::string>::const_iterator m_itKey;
};

} // namespace kvjson

#endif

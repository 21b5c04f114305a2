// CMarkup: a small XML document with a cursor, for the library's own files and
// payloads.
//
// It is not a validating parser. It keeps attributes in document order, takes
// any run of characters that is not white space, '=', '/', '<', '>' or a quote
// as a name (so "0" or "Ab.c:d" are names), and keeps text and attribute values
// verbatim apart from the five predefined entities and numeric character
// references (no line-break or attribute-value normalisation: CR LF stays CR LF).
// New elements go on lines of their own, separated by CR LF.
//
// The cursor works like this: a parent position (the document itself at the
// top), a main position among the parent's children, and a child position
// among the main element's children. FindElem moves the main position,
// FindChildElem the child position, IntoElem/OutOfElem go down and up a level.
#pragma once
#include "vcexport.h"

#include <string>
#include <vector>

class VC_API CMarkup {
public:
    CMarkup();
    explicit CMarkup(const wchar_t* doc);
    ~CMarkup();
    CMarkup(const CMarkup&);
    CMarkup& operator=(const CMarkup&);

    // Replaces the document by the text (up to its NUL, or `length` units).
    // False when the text is not a well-formed document; the document is then
    // empty. Empty text gives an empty document and true.
    bool SetDoc(const wchar_t* doc);
    bool SetDoc(const wchar_t* doc, size_t length);
    std::wstring GetDoc() const;
    bool IsWellFormed() const;
    // What the last SetDoc stopped at, for log lines; empty after success.
    const std::wstring& GetError() const { return m_error; }

    // Writes GetDoc as UTF-8 (no byte-order mark) to the path, replacing the
    // file in one step.
    bool Save(const wchar_t* path) const;

    void ResetPos();
    void ResetMainPos();
    void ResetChildPos();

    // Next element after the current one (main or child position) whose tag
    // equals `name`; null or empty matches any element.
    bool FindElem(const wchar_t* name = nullptr);
    bool FindChildElem(const wchar_t* name = nullptr);
    bool IntoElem();
    bool OutOfElem();

    // Adds an element after the main (child) position, or at the end when
    // there is none, and makes it the main (child) position. Only one
    // element may stand at the top of a document.
    bool AddElem(const wchar_t* name, const wchar_t* data = nullptr);
    bool AddChildElem(const wchar_t* name, const wchar_t* data = nullptr);

    std::wstring GetTagName() const;
    std::wstring GetChildTagName() const;
    // Text of the element when it holds no elements, else empty.
    std::wstring GetData() const;
    std::wstring GetChildData() const;

    std::wstring GetAttrib(const wchar_t* name) const;
    std::wstring GetChildAttrib(const wchar_t* name) const;
    bool HasAttrib(const wchar_t* name) const;
    // Name of the attribute at `index` (0 = first) of the main element; empty
    // past the last one.
    std::wstring GetAttribName(int index) const;
    // Sets the attribute of the main (child) element: replaces the value of an
    // attribute of that name in place, else appends it.
    bool SetAttrib(const wchar_t* name, const wchar_t* value);
    bool SetAttrib(const wchar_t* name, int value);
    bool SetChildAttrib(const wchar_t* name, const wchar_t* value);
    // Appends an attribute to the main element without looking for one of the
    // same name: for writers whose names are unique already (a map's keys),
    // so that a large element is built in linear time.
    bool AddAttrib(const wchar_t* name, const wchar_t* value);

    // Escaping used by the writer: the five predefined entities for attribute
    // values, '&', '<', '>' for text.
    static std::wstring EscapeText(const std::wstring& text, bool attribute);
    static std::wstring UnescapeText(const wchar_t* text, size_t length);

private:
    struct Attr {
        std::wstring name;
        std::wstring value;
    };
    enum NodeType { kDocument, kElement, kText, kCData, kRaw };
    struct Node {
        NodeType type;
        int parent;
        std::wstring name;  // element tag
        std::wstring text;  // text (decoded), CDATA content, raw markup
        std::vector<Attr> attrs;
        std::vector<int> children;
    };
    class Parser;

    int NewNode(NodeType type, int parent);
    int FindAfter(int parent, int after, const wchar_t* name) const;
    int Insert(int parent, int after, const wchar_t* name, const wchar_t* data);
    std::wstring DataOf(int node) const;
    std::wstring AttribOf(int node, const wchar_t* name) const;
    bool SetAttribOf(int node, const wchar_t* name, const wchar_t* value, bool replace = true);
    void Write(int node, std::wstring& out) const;
    void Clear();

    std::vector<Node> m_nodes;  // [0] is the document
    int m_parent;
    int m_main;
    int m_child;
    bool m_wellFormed;
    std::wstring m_error;
};

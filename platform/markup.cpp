// CMarkup: parser, cursor and writer.
#include "markup.h"

#include <windows.h>

#include <cwchar>

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Names are taken loosely: anything up to a delimiter of the markup itself.
bool IsNameChar(wchar_t c) {
    return c != 0 && !IsSpace(c) && c != L'=' && c != L'/' && c != L'<' && c != L'>' && c != L'"' &&
           c != L'\'';
}

// A null or empty name acts as a wildcard, which is how the searches step to the next element of
// whatever name.
bool Matches(const wchar_t* name, const std::wstring& tag) { return !name || !*name || tag == name; }

void AppendCodePoint(std::wstring& out, unsigned long cp) {
    // Values above 0xFFFF need two UTF-16 units. For 0x1F600 the subtraction leaves 0xF600, whose
    // top bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 | (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 | (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

// Decodes the reference starting at s[0] == '&'; returns the units consumed,
// or 0 when it is not a reference we know (the '&' is then kept as it is).
size_t DecodeReference(const wchar_t* s, size_t n, std::wstring& out) {
    // The semicolon is looked for at index 12 at the furthest, so a stray '&' in long text costs a
    // short look ahead and not a scan of the rest.
    size_t end = 1;
    while (end < n && end < 12 && s[end] != L';') ++end;
    if (end >= n || s[end] != L';') return 0;
    std::wstring body(s + 1, end - 1);
    static const struct {
        const wchar_t* name;
        wchar_t ch;
    } kNamed[] = {{L"amp", L'&'}, {L"lt", L'<'}, {L"gt", L'>'}, {L"apos", L'\''}, {L"quot", L'"'}};
    for (const auto& e : kNamed) {
        if (body == e.name) {
            out += e.ch;
            return end + 1;
        }
    }
    // What is left must be numeric. For "&#x41;" the body is "#x41", the digits start at 2, cp
    // goes 4, then 0x41, and 6 units are consumed.
    if (body.size() < 2 || body[0] != L'#') return 0;
    bool hex = body[1] == L'x' || body[1] == L'X';
    size_t i = hex ? 2 : 1;
    if (i >= body.size()) return 0;
    unsigned long cp = 0;
    for (; i < body.size(); ++i) {
        wchar_t c = body[i];
        unsigned d;
        if (c >= L'0' && c <= L'9') d = c - L'0';
        else if (hex && c >= L'a' && c <= L'f') d = c - L'a' + 10;
        else if (hex && c >= L'A' && c <= L'F') d = c - L'A' + 10;
        else return 0;
        cp = cp * (hex ? 16 : 10) + d;
        // Checked after each digit, so cp stays small enough that the next multiplication cannot
        // overflow 32 bits, however many digits follow.
        if (cp > 0x10FFFF) return 0;
    }
    // Zero and lone surrogates are not characters, so such a reference stays in the text as it was
    // typed.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    AppendCodePoint(out, cp);
    return end + 1;
}

const wchar_t kLineBreak[] = L"\r\n";

}  // namespace

// ---------------------------------------------------------------- parser

// Non-recursive, so a deeply nested input cannot exhaust the stack.
class CMarkup::Parser {
public:
    // The input is borrowed, not copied; it has to outlive Run(). Nodes receive their own copies
    // of the pieces they keep.
    Parser(CMarkup& doc, const wchar_t* s, size_t n) : m_doc(doc), m_s(s), m_n(n) {}

    bool Run() {
        if (m_n > 0 && m_s[0] == 0xFEFF) m_i = 1;
        for (size_t k = m_i; k < m_n; ++k)
            if (m_s[k] == 0) return Fail(L"NUL character");
        // Index of the innermost open element, with 0 for the document node. The parent links in
        // the tree take the place of a stack: a start tag moves cur down, a matching end tag moves
        // it back up.
        int cur = 0;
        bool haveRoot = false;
        while (m_i < m_n) {
            if (m_s[m_i] != L'<') {
                size_t start = m_i;
                while (m_i < m_n && m_s[m_i] != L'<') ++m_i;
                // Only white space may stand outside the root. It is still stored as a text node
                // under the document, so that writing gives it back.
                if (cur == 0) {
                    for (size_t k = start; k < m_i; ++k)
                        if (!IsSpace(m_s[k])) return Fail(L"text outside the root element");
                }
                int t = m_doc.NewNode(kText, cur);
                m_doc.m_nodes[t].text = UnescapeText(m_s + start, m_i - start);
                continue;
            }
            // The order of these tests matters: "<!--" and "<![CDATA[" also begin with "<!", so
            // the declaration branch must come after both.
            if (StartsWith(L"</")) {
                if (cur == 0) return Fail(L"end tag without start tag");
                m_i += 2;
                std::wstring name = ReadName();
                SkipSpace();
                if (m_i >= m_n || m_s[m_i] != L'>') return Fail(L"bad end tag");
                ++m_i;
                // The comparison is exact, including case, and is made only against the innermost
                // open element, so crossed tags such as <a><b></a></b> are refused.
                if (name != m_doc.m_nodes[cur].name) return Fail(L"end tag does not match");
                cur = m_doc.m_nodes[cur].parent;
            } else if (StartsWith(L"<!--")) {
                if (!Raw(cur, L"-->", kRaw, 0)) return Fail(L"unterminated comment");
            } else if (StartsWith(L"<![CDATA[")) {
                if (cur == 0) return Fail(L"CDATA outside the root element");
                if (!Raw(cur, L"]]>", kCData, 9)) return Fail(L"unterminated CDATA");
            } else if (StartsWith(L"<?")) {
                if (!Raw(cur, L"?>", kRaw, 0)) return Fail(L"unterminated processing instruction");
            } else if (StartsWith(L"<!")) {
                // Declarations are accepted only before the root element. Comments and processing
                // instructions have no such limit.
                if (cur != 0 || haveRoot) return Fail(L"misplaced declaration");
                if (!Declaration()) return Fail(L"unterminated declaration");
            } else {
                if (cur == 0 && haveRoot) return Fail(L"second root element");
                ++m_i;
                std::wstring name = ReadName();
                if (name.empty()) return Fail(L"element without a name");
                int e = m_doc.NewNode(kElement, cur);
                m_doc.m_nodes[e].name = name;
                if (cur == 0) haveRoot = true;
                // For <a/> this gives 0 and cur stays on the parent, so what follows becomes a
                // sibling; for <a> it gives 1 and the element becomes the parent of what follows.
                int open = StartTagRest(e);
                if (open < 0) return false;
                if (open) cur = e;
            }
        }
        if (cur != 0) return Fail(L"unclosed element");
        // Input that is nothing but a byte order mark passes as an empty document; other input
        // without an element is an error.
        if (!haveRoot && m_n > m_i0()) return Fail(L"no root element");
        return true;
    }

private:
    size_t m_i0() const { return (m_n > 0 && m_s[0] == 0xFEFF) ? 1 : 0; }

    // Records the reason with the current offset in wchar_t units, and returns false so that
    // callers can return the result directly. SetDoc relies on m_error being filled in here.
    bool Fail(const wchar_t* why) {
        wchar_t at[32];
        _snwprintf(at, 31, L" at %u", static_cast<unsigned>(m_i));
        at[31] = 0;
        m_doc.m_error = std::wstring(why) + at;
        return false;
    }
    bool StartsWith(const wchar_t* p) const {
        size_t len = wcslen(p);
        return m_n - m_i >= len && wmemcmp(m_s + m_i, p, len) == 0;
    }
    void SkipSpace() {
        while (m_i < m_n && IsSpace(m_s[m_i])) ++m_i;
    }
    std::wstring ReadName() {
        size_t start = m_i;
        while (m_i < m_n && IsNameChar(m_s[m_i])) ++m_i;
        return std::wstring(m_s + start, m_i - start);
    }
    size_t Find(const wchar_t* p, size_t from) const {
        size_t len = wcslen(p);
        // The bound keeps the comparison inside the input. A result of m_n means not found, which
        // no real match can give because the patterns are not empty.
        for (size_t k = from; k + len <= m_n; ++k)
            if (wmemcmp(m_s + k, p, len) == 0) return k;
        return m_n;
    }
    // A comment, processing instruction or CDATA section, kept whole (CDATA:
    // only its content).
    bool Raw(int parent, const wchar_t* terminator, NodeType type, size_t skip) {
        size_t end = Find(terminator, m_i + 2);
        if (end >= m_n) return false;
        size_t stop = end + wcslen(terminator);
        int r = m_doc.NewNode(type, parent);
        // For "<![CDATA[a<b]]>" the skip of 9 passes the opening and the text becomes "a<b". The
        // other kinds keep their delimiters, so the writer can copy them out unchanged.
        if (type == kCData)
            m_doc.m_nodes[r].text.assign(m_s + m_i + skip, end - m_i - skip);
        else
            m_doc.m_nodes[r].text.assign(m_s + m_i, stop - m_i);
        m_i = stop;
        return true;
    }
    // <!DOCTYPE ...> with an optional internal subset in brackets.
    bool Declaration() {
        size_t k = m_i + 2;
        int depth = 0;
        wchar_t quote = 0;
        // A '>' ends the declaration only outside quotes and brackets. In <!DOCTYPE a [<!ENTITY b
        // "x>y">]> the first is quoted, the second is at depth 1, and the third ends it.
        for (; k < m_n; ++k) {
            wchar_t c = m_s[k];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == L'"' || c == L'\'') {
                quote = c;
            } else if (c == L'[') {
                ++depth;
            } else if (c == L']') {
                --depth;
            } else if (c == L'>' && depth <= 0) {
                break;
            }
        }
        if (k >= m_n) return false;
        int r = m_doc.NewNode(kRaw, 0);
        m_doc.m_nodes[r].text.assign(m_s + m_i, k + 1 - m_i);
        m_i = k + 1;
        return true;
    }
    // Attributes and the end of a start tag: 1 when the element stays open,
    // 0 for an empty element, -1 on failure.
    int StartTagRest(int e) {
        for (;;) {
            // Remembered to tell whether white space was skipped. Without it, <a b="1"c="2"> would
            // pass as two attributes.
            size_t before = m_i;
            SkipSpace();
            // The comma discards the false from Fail and returns -1. Returning false itself would
            // convert to 0, which the caller reads as a well-formed empty element.
            if (m_i >= m_n) return Fail(L"unterminated start tag"), -1;
            if (m_s[m_i] == L'>') {
                ++m_i;
                return 1;
            }
            if (m_s[m_i] == L'/') {
                if (m_i + 1 < m_n && m_s[m_i + 1] == L'>') {
                    m_i += 2;
                    return 0;
                }
                return Fail(L"bad empty-element tag"), -1;
            }
            if (m_i == before) return Fail(L"attribute not separated by white space"), -1;
            Attr a;
            a.name = ReadName();
            if (a.name.empty()) return Fail(L"attribute without a name"), -1;
            SkipSpace();
            if (m_i >= m_n || m_s[m_i] != L'=') return Fail(L"attribute without a value"), -1;
            ++m_i;
            SkipSpace();
            if (m_i >= m_n || (m_s[m_i] != L'"' && m_s[m_i] != L'\'')) return Fail(L"unquoted attribute value"), -1;
            // The value runs to the same kind of quote that opened it, so the other kind may
            // appear inside unescaped.
            wchar_t quote = m_s[m_i++];
            size_t start = m_i;
            while (m_i < m_n && m_s[m_i] != quote) {
                if (m_s[m_i] == L'<') return Fail(L"'<' in attribute value"), -1;
                ++m_i;
            }
            if (m_i >= m_n) return Fail(L"unterminated attribute value"), -1;
            // References are decoded only after the end of the value is found, so &quot; cannot
            // close it and &lt; does not trip the test for '<'.
            a.value = UnescapeText(m_s + start, m_i - start);
            ++m_i;
            m_doc.m_nodes[e].attrs.push_back(std::move(a));
        }
    }

    CMarkup& m_doc;
    const wchar_t* m_s;
    size_t m_n;
    size_t m_i = 0;
};

// ---------------------------------------------------------------- document

CMarkup::CMarkup() { Clear(); }

CMarkup::CMarkup(const wchar_t* doc) { SetDoc(doc); }

CMarkup::~CMarkup() = default;
// Nodes refer to each other, and the cursor to them, by index and not by pointer. A memberwise
// copy therefore has its own tree and stands at the same position.
CMarkup::CMarkup(const CMarkup&) = default;
CMarkup& CMarkup::operator=(const CMarkup&) = default;

// Node 0 is the document itself and must exist at all times: parsing, searching and writing start
// from it. In the cursor, -1 means no element; m_parent is never -1, it falls back to 0.
void CMarkup::Clear() {
    m_nodes.clear();
    m_nodes.push_back(Node{kDocument, -1, {}, {}, {}, {}});
    m_parent = 0;
    m_main = -1;
    m_child = -1;
    m_wellFormed = true;
    m_error.clear();
}

// Nodes are only ever appended until the next Clear, so an index stays valid while the tree grows.
// References into m_nodes do not: push_back may move the array, which is why the parent is looked
// up afterwards.
int CMarkup::NewNode(NodeType type, int parent) {
    m_nodes.push_back(Node{type, parent, {}, {}, {}, {}});
    int index = static_cast<int>(m_nodes.size() - 1);
    m_nodes[parent].children.push_back(index);
    return index;
}

bool CMarkup::SetDoc(const wchar_t* doc) { return SetDoc(doc, doc ? wcslen(doc) : 0); }

bool CMarkup::SetDoc(const wchar_t* doc, size_t length) {
    Clear();
    // Null or empty input succeeds and leaves an empty document ready for AddElem, though
    // IsWellFormed() stays false until it has a root.
    if (!doc || length == 0) return true;
    Parser parser(*this, doc, length);
    if (!parser.Run()) {
        // Clear() drops the partly built tree but also wipes the message, so the message is
        // carried across it.
        std::wstring why = m_error;
        Clear();
        m_wellFormed = false;
        m_error = why;
        return false;
    }
    return true;
}

// Needs both a parse that did not fail and a root element, so a freshly cleared document answers
// false.
bool CMarkup::IsWellFormed() const {
    if (!m_wellFormed) return false;
    for (int c : m_nodes[0].children)
        if (m_nodes[c].type == kElement) return true;
    return false;
}

std::wstring CMarkup::GetDoc() const {
    std::wstring out;
    Write(0, out);
    return out;
}

void CMarkup::Write(int node, std::wstring& out) const {
    // Iterative for the same reason as the parser.
    const size_t kNotOpened = static_cast<size_t>(-1);
    // One level of the walk: the node, and the index of its next child to write. kNotOpened marks
    // a node whose start has not been written yet.
    struct Frame {
        int node;
        size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({node, kNotOpened});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Node& n = m_nodes[f.node];
        if (f.next == kNotOpened) {
            f.next = 0;
            if (n.type == kText || n.type == kCData || n.type == kRaw) {
                if (n.type == kText) {
                    out += EscapeText(n.text, false);
                } else if (n.type == kCData) {
                    out += L"<![CDATA[";
                    out += n.text;
                    out += L"]]>";
                } else {
                    out += n.text;
                }
                // Text, CDATA and raw nodes are finished at once, since they have no children or
                // end tag.
                stack.pop_back();
                continue;
            }
            if (n.type == kElement) {
                out += L'<';
                out += n.name;
                for (const Attr& a : n.attrs) {
                    out += L' ';
                    out += a.name;
                    out += L"=\"";
                    out += EscapeText(a.value, true);
                    out += L'"';
                }
                // An element without children takes the short form, so <a></a> is read and written
                // back as <a/>.
                if (n.children.empty()) {
                    out += L"/>";
                    stack.pop_back();
                    continue;
                }
                out += L'>';
            }
        }
        if (f.next < n.children.size()) {
            // The child index is advanced before the push, because push_back may move the stack
            // and leave f dangling. The loop then takes a fresh reference.
            int child = n.children[f.next++];
            stack.push_back({child, kNotOpened});
            continue;
        }
        if (n.type == kElement) {
            out += L"</";
            out += n.name;
            out += L'>';
        }
        stack.pop_back();
    }
}

// ---------------------------------------------------------------- escaping

std::wstring CMarkup::EscapeText(const std::wstring& text, bool attribute) {
    std::wstring out;
    out.reserve(text.size() + 8);
    for (wchar_t c : text) {
        // Each source character is replaced once, so the '&' of an inserted reference is not
        // escaped again. Quotes matter only within attribute values and stay as they are in text.
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"':
            if (attribute) out += L"&quot;";
            else out += c;
            break;
        case L'\'':
            if (attribute) out += L"&apos;";
            else out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

std::wstring CMarkup::UnescapeText(const wchar_t* text, size_t length) {
    std::wstring out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == L'&') {
            size_t used = DecodeReference(text + i, length - i, out);
            if (used) {
                // One less than the units consumed, because the loop adds the last step. An '&'
                // that starts no known reference falls through and is kept, so "a & b" is later
                // written as "a &amp; b".
                i += used - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// ---------------------------------------------------------------- cursor

void CMarkup::ResetPos() {
    m_parent = 0;
    m_main = -1;
    m_child = -1;
}

void CMarkup::ResetMainPos() {
    m_main = -1;
    m_child = -1;
}

void CMarkup::ResetChildPos() { m_child = -1; }

// Searches the children of parent for the next matching element behind the child after, or from
// the first child when after is negative. Text, comments and other nodes are passed over.
int CMarkup::FindAfter(int parent, int after, const wchar_t* name) const {
    const std::vector<int>& kids = m_nodes[parent].children;
    size_t i = 0;
    if (after >= 0) {
        while (i < kids.size() && kids[i] != after) ++i;
        if (i < kids.size()) ++i;
    }
    for (; i < kids.size(); ++i) {
        const Node& n = m_nodes[kids[i]];
        if (n.type == kElement && Matches(name, n.name)) return kids[i];
    }
    return -1;
}

// A failed search leaves the cursor where it was. After a success the child position starts
// afresh, since it belonged to the previous element.
bool CMarkup::FindElem(const wchar_t* name) {
    int found = FindAfter(m_parent, m_main, name);
    if (found < 0) return false;
    m_main = found;
    m_child = -1;
    return true;
}

bool CMarkup::FindChildElem(const wchar_t* name) {
    // Without a current element the next one under m_parent is selected first. That selection
    // remains even when the child search below fails.
    if (m_main < 0 && !FindElem()) return false;
    int found = FindAfter(m_main, m_child, name);
    if (found < 0) return false;
    m_child = found;
    return true;
}

// Moves the cursor one level down, and the current child becomes the current element. With parent
// 0, main 1, child 3 the result is parent 1, main 3, child -1; OutOfElem() restores the first
// state exactly.
bool CMarkup::IntoElem() {
    if (m_main < 0) return false;
    m_parent = m_main;
    m_main = m_child;
    m_child = -1;
    return true;
}

bool CMarkup::OutOfElem() {
    // The document node is the top level and cannot be left.
    if (m_parent <= 0) return false;
    m_child = m_main;
    m_main = m_parent;
    m_parent = m_nodes[m_parent].parent;
    return true;
}

// Adds an element among the children of parent and returns its index, or -1 when refused. All
// refusals come before the first change to the tree, and the cursor is left to the callers.
int CMarkup::Insert(int parent, int after, const wchar_t* name, const wchar_t* data) {
    if (!name || !*name) return -1;
    for (const wchar_t* p = name; *p; ++p)
        if (!IsNameChar(*p)) return -1;
    std::vector<int>& kids = m_nodes[parent].children;
    // The document takes a single root element, so a second one at the top level is refused.
    if (parent == 0) {
        for (int k : kids)
            if (m_nodes[k].type == kElement) return -1;
    }
    // Behind the given child if there is one, otherwise behind the last element, or at the very
    // end when parent has no elements.
    size_t at = kids.size();
    if (after >= 0) {
        for (size_t i = 0; i < kids.size(); ++i)
            if (kids[i] == after) at = i + 1;
    } else {
        for (size_t i = 0; i < kids.size(); ++i)
            if (m_nodes[kids[i]].type == kElement) at = i + 1;
    }
    // New elements go on lines of their own.
    m_nodes.push_back(Node{kElement, parent, name, {}, {}, {}});
    int e = static_cast<int>(m_nodes.size() - 1);
    if (data && *data) {
        // Data is stored unescaped, as parsed text is; Write() does the escaping.
        m_nodes.push_back(Node{kText, e, {}, data, {}, {}});
        m_nodes[e].children.push_back(static_cast<int>(m_nodes.size() - 1));
    }
    std::vector<int> add;
    bool prevEndsLine = false;
    if (at > 0) {
        const Node& prev = m_nodes[m_nodes[parent].children[at - 1]];
        prevEndsLine = prev.type == kText && !prev.text.empty() && prev.text.back() == L'\n';
    }
    // A break goes in front unless the preceding text already ends a line or this is the very
    // start of the document. Adding a, then child b, gives <a>, <b/> and </a> on three lines. A
    // further child c gets only the break in front, since the one behind b then follows c.
    if (!prevEndsLine && !(parent == 0 && at == 0)) {
        m_nodes.push_back(Node{kText, parent, {}, kLineBreak, {}, {}});
        add.push_back(static_cast<int>(m_nodes.size() - 1));
    }
    add.push_back(e);
    if (at == m_nodes[parent].children.size()) {
        m_nodes.push_back(Node{kText, parent, {}, kLineBreak, {}, {}});
        add.push_back(static_cast<int>(m_nodes.size() - 1));
    }
    // The list is looked up again because the push_backs above may have moved the nodes, leaving
    // the earlier kids reference dangling.
    std::vector<int>& kids2 = m_nodes[parent].children;
    kids2.insert(kids2.begin() + at, add.begin(), add.end());
    return e;
}

bool CMarkup::AddElem(const wchar_t* name, const wchar_t* data) {
    int e = Insert(m_parent, m_main, name, data);
    if (e < 0) return false;
    // The new element becomes the current one, so repeated calls add siblings in call order and
    // SetAttrib applies to it directly.
    m_main = e;
    m_child = -1;
    return true;
}

bool CMarkup::AddChildElem(const wchar_t* name, const wchar_t* data) {
    if (m_main < 0) return false;
    int e = Insert(m_main, m_child, name, data);
    if (e < 0) return false;
    m_child = e;
    return true;
}

// ---------------------------------------------------------------- element content

std::wstring CMarkup::GetTagName() const { return m_main >= 0 ? m_nodes[m_main].name : std::wstring(); }

std::wstring CMarkup::GetChildTagName() const { return m_child >= 0 ? m_nodes[m_child].name : std::wstring(); }

std::wstring CMarkup::DataOf(int node) const {
    std::wstring out;
    if (node < 0) return out;
    for (int k : m_nodes[node].children) {
        const Node& n = m_nodes[k];
        // Data exists only for elements without child elements; one child element makes the whole
        // result empty. Comments are skipped, so <a>x<!--c-->y</a> gives "xy".
        if (n.type == kElement) return std::wstring();
        if (n.type == kText || n.type == kCData) out += n.text;
    }
    return out;
}

std::wstring CMarkup::GetData() const { return DataOf(m_main); }

std::wstring CMarkup::GetChildData() const { return DataOf(m_child); }

std::wstring CMarkup::AttribOf(int node, const wchar_t* name) const {
    if (node < 0 || !name) return std::wstring();
    // The first entry with the name wins. A missing attribute and an empty one both give an empty
    // string; HasAttrib() tells them apart.
    for (const Attr& a : m_nodes[node].attrs)
        if (a.name == name) return a.value;
    return std::wstring();
}

std::wstring CMarkup::GetAttrib(const wchar_t* name) const { return AttribOf(m_main, name); }

std::wstring CMarkup::GetChildAttrib(const wchar_t* name) const { return AttribOf(m_child, name); }

bool CMarkup::HasAttrib(const wchar_t* name) const {
    if (m_main < 0 || !name) return false;
    for (const Attr& a : m_nodes[m_main].attrs)
        if (a.name == name) return true;
    return false;
}

// Attributes can be listed by counting up from 0 until the result is empty, because neither the
// parser nor SetAttribOf accepts an empty name.
std::wstring CMarkup::GetAttribName(int index) const {
    if (m_main < 0 || index < 0) return std::wstring();
    const std::vector<Attr>& attrs = m_nodes[m_main].attrs;
    return static_cast<size_t>(index) < attrs.size() ? attrs[index].name : std::wstring();
}

bool CMarkup::SetAttribOf(int node, const wchar_t* name, const wchar_t* value, bool replace) {
    if (node < 0 || !name || !*name) return false;
    // The same characters are refused as in parsing, so a name set here cannot break the start tag
    // when written. The value needs no check, as it is escaped on output.
    for (const wchar_t* p = name; *p; ++p)
        if (!IsNameChar(*p)) return false;
    std::vector<Attr>& attrs = m_nodes[node].attrs;
    const wchar_t* v = value ? value : L"";
    if (replace) {
        // An existing attribute is overwritten in place and keeps its position among the others.
        for (Attr& a : attrs) {
            if (a.name == name) {
                a.value = v;
                return true;
            }
        }
    }
    attrs.push_back(Attr{name, v});
    return true;
}

bool CMarkup::SetAttrib(const wchar_t* name, const wchar_t* value) { return SetAttribOf(m_main, name, value); }

bool CMarkup::SetAttrib(const wchar_t* name, int value) {
    // Large enough for the longest 32-bit value, "-2147483648", which takes 11 characters and the
    // terminator.
    wchar_t buf[16];
    _snwprintf(buf, 15, L"%d", value);
    buf[15] = 0;
    return SetAttribOf(m_main, name, buf);
}

bool CMarkup::SetChildAttrib(const wchar_t* name, const wchar_t* value) { return SetAttribOf(m_child, name, value); }

bool CMarkup::AddAttrib(const wchar_t* name, const wchar_t* value) { return SetAttribOf(m_main, name, value, false); }

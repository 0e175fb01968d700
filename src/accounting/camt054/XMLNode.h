#pragma once
// A small XML node layer over pugixml for typed bindings of schema documents: element
// lookup by tag in the parent's namespace, creation of absent elements on read (in memory),
// single-text-node values, and lists of repeated elements in document order.
//
// Loading refuses any document type declaration, so no DTD, internal entity or external
// entity is ever read or expanded.
#include "platform/core/Exception.h"

#include <QString>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <unordered_map>
#include <vector>

// The file cannot be read as XML (missing, unreadable, not well-formed, or with a DTD).
KV_EXCEPTION_CLASS(EDOMParseError, Exception)
// A node is not of the interface asked for (wrong root element or namespace).
KV_EXCEPTION_CLASS(EIntfCastError, Exception)
// An element read as a value does not hold a single text node.
KV_EXCEPTION_CLASS(EXMLDocError, Exception)
// A list index out of range.
KV_EXCEPTION_CLASS(EListError, Exception)

// The parsed document shared by every node object made from it.
class TXMLDocumentData {
public:
    pugi::xml_document Doc;
    QString FileName;

    // Change counter of the child list of one element, for the list caches.
    uint32_t ChildStamp(pugi::xml_node parent) const;
    void TouchChildren(pugi::xml_node parent);

private:
    std::unordered_map<const void*, uint32_t> FChildStamps;
};

// Reads FileName into a new document. Raises EDOMParseError when the file cannot be read,
// is not well-formed, or declares a document type.
std::shared_ptr<TXMLDocumentData> LoadXMLDocumentData(const QString& FileName);
// The namespace URI in scope for the prefix of node's name ("" when none is declared).
std::string ResolveNamespaceURI(pugi::xml_node node);
// The local part of a qualified name.
const char* LocalNameOf(const char* qualifiedName);

class TXMLNode : public std::enable_shared_from_this<TXMLNode> {
public:
    TXMLNode(std::shared_ptr<TXMLDocumentData> document, pugi::xml_node node, std::string namespaceURI);
    virtual ~TXMLNode();
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    pugi::xml_node DOMNode() const { return FNode; }
    QString NodeName() const;
    QString LocalName() const;
    QString NamespaceURI() const { return QString::fromStdString(FNamespaceURI); }
    // The value of the element's single text node: "" when it holds nothing (an empty text
    // node is then added in memory). Raises EXMLDocError when it holds anything else.
    QString Text();
    void SetText(const QString& value);

    // For the lists and the generated bindings.
    const std::shared_ptr<TXMLDocumentData>& Document() const { return FDocument; }
    const std::string& NamespaceURIUtf8() const { return FNamespaceURI; }
    // True when child is an element named tag in this element's namespace.
    bool IsChildElement(pugi::xml_node child, const char* tag) const;
    // A new child element named tag in this element's namespace: appended when anchor is
    // null, else right after (or before) anchor.
    pugi::xml_node NewChildElement(const char* tag, pugi::xml_node anchor = pugi::xml_node(), bool beforeAnchor = false);

protected:
    // The first child element named tag in this element's namespace; created (appended,
    // empty) when there is none.
    pugi::xml_node ChildElement(const char* tag);
    template <class T>
    std::shared_ptr<T> ChildNode(const char* tag)
    {
        return std::make_shared<T>(FDocument, ChildElement(tag), FNamespaceURI);
    }
    QString ChildText(const char* tag);
    void SetChildText(const char* tag, const QString& value);
    bool ChildBoolean(const char* tag);
    void SetChildBoolean(const char* tag, bool value);
    QString AttributeText(const char* name) const;
    void SetAttributeText(const char* name, const QString& value);
    // A list member shared with this node's lifetime.
    template <class L>
    std::shared_ptr<L> ListRef(L& member)
    {
        return std::shared_ptr<L>(shared_from_this(), &member);
    }

private:
    std::shared_ptr<TXMLDocumentData> FDocument;
    pugi::xml_node FNode;
    std::string FNamespaceURI;
    std::string FPrefix;
};

// Text of an element under the single-text-node rule.
QString ElementText(TXMLDocumentData& document, pugi::xml_node element);
void SetElementText(TXMLDocumentData& document, pugi::xml_node element, const QString& value);

// The child elements of one node that bear one tag, in document order.
class TXMLNodeCollection {
public:
    TXMLNodeCollection(TXMLNode* owner, const char* itemTag) : FOwner(owner), FItemTag(itemTag) {}
    TXMLNodeCollection(const TXMLNodeCollection&) = delete;
    TXMLNodeCollection& operator=(const TXMLNodeCollection&) = delete;

    int Count();
    void Clear();
    void Delete(int index);
    // Removes the element of node from the list; returns its former index, -1 when absent.
    int Remove(const std::shared_ptr<TXMLNode>& node);

protected:
    pugi::xml_node ItemElement(int index);
    pugi::xml_node AppendItem();
    pugi::xml_node InsertItem(int index);
    TXMLNode* Owner() const { return FOwner; }

private:
    const std::vector<pugi::xml_node>& Elements();

    TXMLNode* FOwner;
    const char* FItemTag;
    std::vector<pugi::xml_node> FCache;
    uint32_t FCacheStamp = 0;
    bool FCacheValid = false;
};

// A list whose items are nodes of one complex type.
template <class T>
class TXMLNodeItemList : public TXMLNodeCollection {
public:
    using TXMLNodeCollection::TXMLNodeCollection;
    std::shared_ptr<T> Add() { return Wrap(AppendItem()); }
    std::shared_ptr<T> Insert(int index) { return Wrap(InsertItem(index)); }
    std::shared_ptr<T> Items(int index) { return Wrap(ItemElement(index)); }
    std::shared_ptr<T> operator[](int index) { return Items(index); }

private:
    std::shared_ptr<T> Wrap(pugi::xml_node n)
    {
        return std::make_shared<T>(Owner()->Document(), n, Owner()->NamespaceURIUtf8());
    }
};

// A list whose items are plain texts.
class TXMLTextItemList : public TXMLNodeCollection {
public:
    using TXMLNodeCollection::TXMLNodeCollection;
    std::shared_ptr<TXMLNode> Add(const QString& text);
    std::shared_ptr<TXMLNode> Insert(int index, const QString& text);
    QString Items(int index);
    QString operator[](int index) { return Items(index); }
};

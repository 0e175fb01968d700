/*
 * Wraps a pugixml document in shared document data and gives element-level access to it. TXMLNode
 * reads and writes element text, attributes and child elements, matching children by local name
 * and namespace and creating a missing child on first access. TXMLNodeCollection lists the
 * children that carry one item tag and caches that list. The cache is invalidated by a per-parent
 * stamp that each structural change made through these classes increments. Loading reads the whole
 * file, parses it, and refuses any document type declaration.
 */
#include "accounting/camt054/XMLNode.h"

#include <QFile>
#include <cstring>

namespace {

// Whitespace-only text is kept when it is an element's only content, dropped between
// elements; a document type declaration is parsed only to be refused.
constexpr unsigned ParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;

QString Utf8(const char* s)
{
    return QString::fromUtf8(s);
}

bool IsTextNode(pugi::xml_node n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// Returns the element's only child when it is text or CDATA, and sets empty when the element has
// no child at all. Any other child, or more than one child, raises EXMLDocError.
pugi::xml_node SingleTextNode(pugi::xml_node element, bool& empty)
{
    const pugi::xml_node first = element.first_child();
    empty = !first;
    if (empty)
        return first;
    if (first.next_sibling() || !IsTextNode(first))
        throw EXMLDocError(QStringLiteral("L'élément « %1 » ne contient pas un seul nœud de texte").arg(Utf8(element.name())));
    return first;
}

// xs:boolean after whitespace collapsing.
bool ParseXmlBoolean(const QString& text)
{
    // Matching is case-sensitive after trimming, so "True" or an empty text raises EConvertError.
    const QString t = text.trimmed();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    throw EConvertError(QStringLiteral("« %1 » n'est pas une valeur booléenne XML").arg(text));
}

} // namespace

// A parent whose children were never changed through TouchChildren has stamp 0.
uint32_t TXMLDocumentData::ChildStamp(pugi::xml_node parent) const
{
    const auto it = FChildStamps.find(parent.internal_object());
    return it == FChildStamps.end() ? 0 : it->second;
}

// The first touch inserts 0 and increments it to 1, so it always differs from the 0 that
// ChildStamp reports for an untouched parent.
void TXMLDocumentData::TouchChildren(pugi::xml_node parent)
{
    ++FChildStamps[parent.internal_object()];
}

std::shared_ptr<TXMLDocumentData> LoadXMLDocumentData(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EDOMParseError(QStringLiteral("Impossible de lire le fichier « %1 » : %2").arg(FileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // A read that stops part way is caught here, not taken as a short document.
    if (file.error() != QFileDevice::NoError)
        throw EDOMParseError(QStringLiteral("Impossible de lire le fichier « %1 » : %2").arg(FileName, file.errorString()));

    auto data = std::make_shared<TXMLDocumentData>();
    data->FileName = FileName;
    // load_buffer copies the bytes into memory owned by Doc, so the QByteArray may go out of scope
    // after this.
    const pugi::xml_parse_result r = data->Doc.load_buffer(bytes.constData(), size_t(bytes.size()), ParseOptions);
    if (!r)
        throw EDOMParseError(QStringLiteral("Le fichier « %1 » n'est pas un document XML valide : %2 (position %3)")
                                 .arg(FileName, Utf8(r.description()))
                                 .arg(qlonglong(r.offset)));
    // Only the top-level children are examined, which is the only place a document type node can
    // appear.
    for (pugi::xml_node n = data->Doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            throw EDOMParseError(QStringLiteral("Le fichier « %1 » contient une déclaration de type de document (DTD) : "
                                                "les DTD et les entités ne sont pas acceptées")
                                     .arg(FileName));
    return data;
}

// Returns the text after the first colon, or the whole name when there is none; the result points
// into qualifiedName.
const char* LocalNameOf(const char* qualifiedName)
{
    const char* colon = std::strchr(qualifiedName, ':');
    return colon ? colon + 1 : qualifiedName;
}

// For "ns:Ntry", looks for "xmlns:ns" on the node and then on each enclosing element; without a
// prefix, it looks for "xmlns". Returns an empty string when no declaration is found.
std::string ResolveNamespaceURI(pugi::xml_node node)
{
    const char* name = node.name();
    const char* colon = std::strchr(name, ':');
    std::string attr = colon ? "xmlns:" + std::string(name, colon) : std::string("xmlns");
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent())
        if (const pugi::xml_attribute a = n.attribute(attr.c_str()))
            return a.value();
    return std::string();
}

// Reading an empty element appends an empty text node to it, so the read changes the document, and
// later writes fill that node.
QString ElementText(TXMLDocumentData&, pugi::xml_node element)
{
    bool empty = false;
    const pugi::xml_node text = SingleTextNode(element, empty);
    if (empty) {
        element.append_child(pugi::node_pcdata);
        return QString();
    }
    return Utf8(text.value());
}

// The value is stored as UTF-8 in the single text node, which is created when the element has
// none.
void SetElementText(TXMLDocumentData&, pugi::xml_node element, const QString& value)
{
    bool empty = false;
    pugi::xml_node text = SingleTextNode(element, empty);
    if (empty)
        text = element.append_child(pugi::node_pcdata);
    text.set_value(value.toUtf8().constData());
}

// FPrefix is the part of the node name before the colon, or empty. The namespace URI is taken as
// given and is not resolved here.
TXMLNode::TXMLNode(std::shared_ptr<TXMLDocumentData> document, pugi::xml_node node, std::string namespaceURI)
    : FDocument(std::move(document)), FNode(node), FNamespaceURI(std::move(namespaceURI))
{
    const char* name = FNode.name();
    if (const char* colon = std::strchr(name, ':'))
        FPrefix.assign(name, colon);
}

TXMLNode::~TXMLNode() = default;

QString TXMLNode::NodeName() const
{
    return Utf8(FNode.name());
}

QString TXMLNode::LocalName() const
{
    return Utf8(LocalNameOf(FNode.name()));
}

QString TXMLNode::Text()
{
    return ElementText(*FDocument, FNode);
}

void TXMLNode::SetText(const QString& value)
{
    SetElementText(*FDocument, FNode, value);
}

// Checks the local name first. A namespace declaration on the child for its own prefix decides
// next. Then a prefix equal to the parent's counts as the parent's namespace. Otherwise the URI is
// resolved through the ancestors. An unprefixed child of an unprefixed parent passes at the prefix
// step, with no lookup.
bool TXMLNode::IsChildElement(pugi::xml_node child, const char* tag) const
{
    if (child.type() != pugi::node_element)
        return false;
    const char* name = child.name();
    const char* colon = std::strchr(name, ':');
    if (std::strcmp(colon ? colon + 1 : name, tag) != 0)
        return false;
    const size_t prefixLength = colon ? size_t(colon - name) : 0;
    // A declaration on the child itself decides.
    for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
        const char* an = a.name();
        if (std::strncmp(an, "xmlns", 5) != 0)
            continue;
        // Without a prefix, only an attribute named exactly "xmlns" counts; with a prefix, only
        // "xmlns:" followed by that same prefix counts.
        const bool matches = prefixLength == 0 ? an[5] == '\0'
                                               : (an[5] == ':' && std::strlen(an + 6) == prefixLength &&
                                                  std::strncmp(an + 6, name, prefixLength) == 0);
        if (matches)
            return FNamespaceURI == a.value();
    }
    // The same prefix as the parent's names the parent's namespace.
    if (prefixLength == FPrefix.size() && std::strncmp(name, FPrefix.data(), prefixLength) == 0)
        return true;
    return ResolveNamespaceURI(child) == FNamespaceURI;
}

// The new element takes the owner's prefix, so it lands in the owner's namespace without a
// declaration of its own. Without an anchor it goes last. The stamp is touched so that collections
// of this parent rebuild.
pugi::xml_node TXMLNode::NewChildElement(const char* tag, pugi::xml_node anchor, bool beforeAnchor)
{
    const std::string name = FPrefix.empty() ? std::string(tag) : FPrefix + ':' + tag;
    pugi::xml_node n;
    if (!anchor)
        n = FNode.append_child(name.c_str());
    else if (beforeAnchor)
        n = FNode.insert_child_before(name.c_str(), anchor);
    else
        n = FNode.insert_child_after(name.c_str(), anchor);
    FDocument->TouchChildren(FNode);
    return n;
}

// When no child matches, a new one is appended, so reading a missing child adds an empty element
// to the document.
pugi::xml_node TXMLNode::ChildElement(const char* tag)
{
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling())
        if (IsChildElement(c, tag))
            return c;
    return NewChildElement(tag);
}

QString TXMLNode::ChildText(const char* tag)
{
    return ElementText(*FDocument, ChildElement(tag));
}

void TXMLNode::SetChildText(const char* tag, const QString& value)
{
    SetElementText(*FDocument, ChildElement(tag), value);
}

// A missing child is created with empty text, and ParseXmlBoolean then raises EConvertError on it.
bool TXMLNode::ChildBoolean(const char* tag)
{
    return ParseXmlBoolean(ChildText(tag));
}

void TXMLNode::SetChildBoolean(const char* tag, bool value)
{
    SetChildText(tag, value ? QStringLiteral("true") : QStringLiteral("false"));
}

// Looks the attribute up by its qualified name; a missing attribute gives an empty text.
QString TXMLNode::AttributeText(const char* name) const
{
    return Utf8(FNode.attribute(name).value());
}

void TXMLNode::SetAttributeText(const char* name, const QString& value)
{
    pugi::xml_attribute a = FNode.attribute(name);
    if (!a)
        a = FNode.append_attribute(name);
    a.set_value(value.toUtf8().constData());
}

// Rebuilds the list only when the parent's stamp differs from the stamp of the last build.
// Children added or removed directly through pugixml, without TouchChildren, are not seen. The
// returned reference stays valid only until the next rebuild.
const std::vector<pugi::xml_node>& TXMLNodeCollection::Elements()
{
    const pugi::xml_node parent = FOwner->DOMNode();
    const uint32_t stamp = FOwner->Document()->ChildStamp(parent);
    if (!FCacheValid || stamp != FCacheStamp) {
        FCache.clear();
        for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
            if (FOwner->IsChildElement(c, FItemTag))
                FCache.push_back(c);
        FCacheStamp = stamp;
        FCacheValid = true;
    }
    return FCache;
}

int TXMLNodeCollection::Count()
{
    return int(Elements().size());
}

pugi::xml_node TXMLNodeCollection::ItemElement(int index)
{
    const auto& items = Elements();
    if (index < 0 || size_t(index) >= items.size())
        throw EListError(QStringLiteral("Index de liste hors limites (%1)").arg(index));
    return items[size_t(index)];
}

// Inserts right after the last item, not at the end of the parent, so items stay together when
// other elements follow them. With no items, the new one is appended last.
pugi::xml_node TXMLNodeCollection::AppendItem()
{
    const auto& items = Elements();
    return items.empty() ? FOwner->NewChildElement(FItemTag) : FOwner->NewChildElement(FItemTag, items.back());
}

// With three items, index 3 appends, index 1 inserts before the second item, and index 4 raises
// EListError.
pugi::xml_node TXMLNodeCollection::InsertItem(int index)
{
    const auto& items = Elements();
    if (index < 0 || size_t(index) > items.size())
        throw EListError(QStringLiteral("Index de liste hors limites (%1)").arg(index));
    if (size_t(index) == items.size())
        return AppendItem();
    return FOwner->NewChildElement(FItemTag, items[size_t(index)], true);
}

void TXMLNodeCollection::Clear()
{
    // Iterates over a copy of the list. The stamp is touched once, after all removals.
    const std::vector<pugi::xml_node> items = Elements();
    pugi::xml_node parent = FOwner->DOMNode();
    for (const pugi::xml_node& n : items)
        parent.remove_child(n);
    FOwner->Document()->TouchChildren(parent);
}

void TXMLNodeCollection::Delete(int index)
{
    const pugi::xml_node n = ItemElement(index);
    pugi::xml_node parent = FOwner->DOMNode();
    parent.remove_child(n);
    FOwner->Document()->TouchChildren(parent);
}

// Items are compared by node identity. Returns the index the item had, or -1 for a null node or a
// node that is not in the list.
int TXMLNodeCollection::Remove(const std::shared_ptr<TXMLNode>& node)
{
    if (!node)
        return -1;
    const auto& items = Elements();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == node->DOMNode()) {
            Delete(int(i));
            return int(i);
        }
    return -1;
}

// The new element is wrapped with the owner's namespace URI, matching the prefix that
// NewChildElement gave it.
std::shared_ptr<TXMLNode> TXMLTextItemList::Add(const QString& text)
{
    const pugi::xml_node n = AppendItem();
    SetElementText(*Owner()->Document(), n, text);
    return std::make_shared<TXMLNode>(Owner()->Document(), n, Owner()->NamespaceURIUtf8());
}

std::shared_ptr<TXMLNode> TXMLTextItemList::Insert(int index, const QString& text)
{
    const pugi::xml_node n = InsertItem(index);
    SetElementText(*Owner()->Document(), n, text);
    return std::make_shared<TXMLNode>(Owner()->Document(), n, Owner()->NamespaceURIUtf8());
}

// Reading an empty item appends an empty text node to it, as ElementText does.
QString TXMLTextItemList::Items(int index)
{
    return ElementText(*Owner()->Document(), ItemElement(index));
}
